// The figures of a page as JSON, in a file beside it: every figure the page
// shows and the counts behind them, for programs to read. The layout is
// that of schema/figures.schema.json; a later version only adds keys.
#pragma once

#include <string>

#include "store/store.h"

namespace loquax {

// The version of the layout, the file's "version".
inline constexpr int kFiguresVersion = 1;

// The file of the figures of the page at page_path: its name with the last
// extension replaced by ".json" ("index.html" gives "index.json"), or with
// ".json" added when it has none.
std::string figures_path(const std::string& page_path);

// The figures of the current report period as JSON text. Every text is in
// UTF-8 (see json_text()); the bytes are the same for the same logs and
// settings, but for the random picks (quotes, topics, URLs) and the clock
// (`started`, `seconds`).
std::string figures_json(const Store& store);

// A text of a log in UTF-8 for the figures: on a UTF-8 page as the page
// writes it; on a page of the language's charset a text that is UTF-8 as it
// is, any other read in that charset, as a browser reads the page.
std::string json_text(const Store& store, std::string_view text);

// Writes figures_json() to figures_path(page_path), replacing the old file
// only by a complete new one (see FileReplacement). Fatal when that file is
// one this run has read, cannot be opened or cannot be written completely.
void write_figures(const Store& store, const std::string& page_path);

}  // namespace loquax
