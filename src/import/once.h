// Each message counted once when a run reads it twice: in an IRC log, as
// a bridge's relay wrote it, and in the export of the bridged platform
// (or the other way round, a platform's bridge bot posting what was said
// on IRC); or in two exports of one room that overlap.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include "import/event.h"

namespace loquax::import {

class Once {
 public:
  // How far apart in time two copies of a message may be: a bridge adds
  // seconds of delay, a burst it queues more, and a log whose stamps have
  // no seconds a minute less one more.
  static constexpr int64_t kWindow = 120;
  // What is kept of the window at most: a burst of more is forgotten
  // sooner, so that memory stays bounded whatever the stamps.
  static constexpr size_t kKeptMax = size_t{16} << 20;

  // Whether e, read at instant t from a source of the given side (0 for
  // IRC logs, one number for each platform) and room (the export's, "" for
  // logs), is new. It is not when an export of the same room gave the same
  // message id, or when a source of another side gave a message or action
  // of the same nick and the same text within kWindow seconds that no
  // other copy was taken for (a message in italics, "_shrugs_", being the
  // action "shrugs", as bridges write one). Calls come in time order, give
  // or take the window.
  bool first(const Event& e, int64_t t, int side, std::string_view room);

  // The copies left out: by their id, by their speaker and text.
  long by_id() const { return by_id_; }
  long by_text() const { return by_text_; }

 private:
  struct Copy {
    int64_t t;
    int side;
    uint64_t serial;
  };
  struct Kept {
    int64_t t;
    uint64_t serial;
    std::string key;
  };
  bool new_id(std::string_view room, std::string_view id, int64_t t);
  bool new_text(const Event& e, int64_t t, int side);
  // Copies of a message's files (its host) for a relay's copy to take.
  void files(const Event& e, int64_t t, int side);
  // Keeps key_, of a copy at t (serial 0 for an id), for forget().
  void keep(int64_t t, uint64_t serial);
  // Forgets what is older than the window before t.
  void forget(int64_t t);

  std::unordered_map<std::string, int64_t> ids_;
  std::unordered_map<std::string, std::deque<Copy>> texts_;
  std::deque<Kept> kept_;  // ids (serial 0) and texts, oldest first
  size_t kept_bytes_ = 0;
  uint64_t serial_ = 0;
  std::string key_;
  long by_id_ = 0, by_text_ = 0;
};

}  // namespace loquax::import
