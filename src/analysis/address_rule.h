// Where an address of a message starts and ends under `address_rule :
// text`: as text reads, not as ASCII bytes do. No letter or digit of any
// script runs into its scheme; it runs to the first blank (a tab too); and
// the closing marks after it that it did not open are left out, of every
// script, brackets and quotes counted in pairs.
#pragma once

#include <cstddef>
#include <string_view>

namespace loquax {

// Whether a letter or digit ends text[0, at): of any script on a UTF-8
// page (utf8), of ASCII otherwise.
bool letter_before(std::string_view text, size_t at, bool utf8);

// Where the address at text[at] ends: at the first blank (a space, a tab,
// and on a UTF-8 page a no-break or ideographic space), or the text's end.
size_t address_end(std::string_view text, size_t at, bool utf8);

// The address without the marks that end the sentence around it or close
// a bracket or quote opened before it: "(see https://w.org/A_(b))." gives
// https://w.org/A_(b), "«https://x.org»" https://x.org; the scheme
// ("http://") always stays.
std::string_view without_closing_marks_of_text(std::string_view address, bool utf8);

}  // namespace loquax
