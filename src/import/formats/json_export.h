// What the readers of an export that is one JSON document share: the file,
// its pieces, its head read up to the messages.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "import/export.h"
#include "import/input.h"
#include "import/json_reader.h"

namespace loquax::import {

class JsonExport : public ExportReader {
 public:
  explicit JsonExport(std::unique_ptr<Input> in) : in_(std::move(in)), bytes_(*in_), doc_(bytes_) {}

  // Reads the document's start, which head() takes; false with error set.
  bool start(std::string& error) {
    DocumentHead top;
    if (!doc_.start(top)) {
      error = doc_.error();
      return false;
    }
    head(top);
    return true;
  }

 protected:
  // Takes what the document's start says of the room.
  virtual void head(const DocumentHead& top) = 0;
  // The next message into handler; false at the end, or with error_ set.
  template <class Handler>
  bool next_message(Handler& handler) {
    if (doc_.next(handler)) return true;
    error_ = doc_.error();
    return false;
  }
  // Stops the reading at a message that lacks what, which the exporter
  // always writes: false.
  bool unreadable(std::string_view what) {
    error_ = unreadable_message(what, doc_.offset());
    return false;
  }
  // Stops the reading at a message whose time is written but is no date:
  // false. Read on, the export would lose the message, or date it wrongly.
  bool impossible_time(std::string_view time) {
    error_ = impossible_time_message(time, doc_.offset());
    return false;
  }

 private:
  std::unique_ptr<Input> in_;
  InputBytes bytes_;
  JsonElements doc_;
};

}  // namespace loquax::import
