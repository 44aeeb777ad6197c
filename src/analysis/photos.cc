#include "analysis/photos.h"

#include <cstring>

#include "base/charset.h"
#include "store/fatal.h"
#include "store/line_reader.h"

namespace loquax {

void parse_photo(Store& store, const std::string& path) {
  LineReader reader;
  if (!reader.open(path)) fatal(format("can't open photo file \"%s\"\n", path.c_str()));
  reader.note_in(store.read_files);
  std::string_view word;
  ToUtf8 to_utf8;
  while (reader.next_word(word)) {
    // On a UTF-8 page a nick of the logs is UTF-8, whatever charset its
    // lines were in.
    if (store.charset == kCharsetUtf8) word = to_utf8.convert(word);
    // A nick longer than a record holds can name no user of the logs: its
    // pair is passed over.
    bool fits = word.size() <= kNickMax;
    int32_t id = fits ? store.users.dichotomic(word, store.debug == kDebugVerbose) : -1;
    if (!reader.next_word(word)) break;
    if (fits && !word.empty()) store.users[id].photo.assign(word);
  }
  if (reader.error() != 0) {
    fatal(format("can't read photo file \"%s\" : %s\n", path.c_str(), std::strerror(reader.error())));
  }
}

}  // namespace loquax
