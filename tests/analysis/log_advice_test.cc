/*
 * Runs a table of chat messages through names_a_speaker, checking which ones open with a relayed
 * speaker's name.
 */
#include "analysis/log_advice.h"

#include <gtest/gtest.h>

namespace loquax {
namespace {

// A bare "ann:" addresses someone, so it must give false; behind a tag ("[web] ann:") or in bold
// ("**ann**:") it gives true.
TEST(NamesASpeaker, TheRelayFormsAndNotPeopleTalking) {
  // Literals break after \x03 because a hex escape takes every hex digit that follows: the 12
  // would join it.
  struct Case {
    const char* text;
    bool relayed;
  } cases[] = {
      {"<fokkonaut> hi", true},
      {"<Nils F.> hi", true},
      {"[discord] <ann> hi", true},
      {"[discord] [ann] hi", true},
      {"[discord] **ann** hi", true},
      {"[web] ann: hello", true},
      {"[web] Nils F.: hello", true},
      {"**ann**: hi", true},
      {"**<ann>** hi", true},
      {"__ann__ hi", true},
      {"__<ann>__ hi", true},
      {"\x03"
       "12<ann>\x03 hi",
       true},
      {"[discord] \x02<ann>\x02 hi", true},
      {"\x03"
       "04,12**ann**\x0f: hi",
       true},
      // People addressing, quoting a smiley, bracketing a word.
      {"ann: are you there?", false},
      {"<3 thanks", false},
      {"<> is the diamond", false},
      {"[off] going out", false},
      {"[a very long tag that no relay would ever write] <ann> hi", false},
      {"<a name far longer than any nick a network allows one to take> hi", false},
      {"plain words", false},
      {"", false},
  };
  // A failed row prints its text and the remaining rows still run.
  for (const auto& c : cases) EXPECT_EQ(names_a_speaker(c.text), c.relayed) << c.text;
}

}  // namespace
}  // namespace loquax
