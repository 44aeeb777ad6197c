// The events as JSON Lines, for analyses of one's own: one object a line,
// its schema versioned by the key "v" of every line.
#pragma once

#include <string>
#include <string_view>

#include "base/charset.h"
#include "import/day_block.h"
#include "import/writer.h"

namespace loquax::import {

// The version of the objects' schema (see EXPORT in loquax-import(1)).
inline constexpr int kExportVersion = 1;

class JsonLines {
 public:
  explicit JsonLines(Output& out) : out_(out) {}
  // Text of lines that were not UTF-8 is read in from_charset; false with
  // error set when iconv does not know it.
  bool open(const std::string& from_charset, std::string& error);
  // Writes one event, as read from the source named source.
  void write(const StoredEvent& e, std::string_view source);

 private:
  Output& out_;
  Recoder to_utf8_;
  std::string line_, pieces_[5];
};

}  // namespace loquax::import
