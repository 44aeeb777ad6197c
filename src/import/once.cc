#include "import/once.h"

#include <algorithm>
#include <string>

namespace loquax::import {

bool Once::first(const Event& e, int64_t t, int side, std::string_view room) {
  forget(t);
  if (!e.id.empty() && !room.empty() && !new_id(room, e.id, t)) {
    ++by_id_;
    return false;
  }
  if ((e.kind == Kind::message || e.kind == Kind::action) && !new_text(e, t, side)) {
    ++by_text_;
    return false;
  }
  if (e.kind == Kind::message && !e.host.empty() && side != 0) files(e, t, side);
  return true;
}

// A relay posts a message's files after its text, each a message of its
// own or all on the text's line: copies that those take, as the text's
// copy is taken.
void Once::files(const Event& e, int64_t t, int side) {
  auto copy = [&](std::string_view text) {
    key_.assign(1, 'm');
    key_.append(e.nick).push_back('\0');
    key_.append(text);
    texts_[key_].push_back({t, side, ++serial_});
    keep(t, serial_);
  };
  std::string whole = std::string(e.text) + ' ' + std::string(e.host);
  copy(whole);
  for (size_t at = 0; at < e.host.size();) {
    size_t end = std::min(e.host.find(' ', at), e.host.size());
    if (end > at) copy(e.host.substr(at, end - at));
    at = end + 1;
  }
}

bool Once::new_id(std::string_view room, std::string_view id, int64_t t) {
  // The separator keeps room "a" with id "bc" apart from room "ab" with id "c".
  key_.assign(room).push_back('\x1F');
  key_.append(id);
  auto [at, added] = ids_.emplace(key_, t);
  if (added) keep(t, 0);
  return added;
}

namespace {

// A message in italics, "_shrugs_" or "*shrugs*", is how bridges write an
// action on platforms that have none: its inside, or nothing.
std::string_view italics(std::string_view text) {
  if (text.size() < 3 || (text[0] != '_' && text[0] != '*') || text.back() != text[0]) return {};
  return text.substr(1, text.size() - 2);
}

}  // namespace

bool Once::new_text(const Event& e, int64_t t, int side) {
  std::string_view text = e.text, inside = e.kind == Kind::message ? italics(text) : std::string_view{};
  bool action = e.kind == Kind::action || !inside.empty();
  key_.assign(1, action ? 'a' : 'm');
  key_.append(e.nick).push_back('\0');
  key_.append(inside.empty() ? text : inside);
  std::deque<Copy>& copies = texts_[key_];
  for (auto c = copies.begin(); c != copies.end(); ++c) {
    // Copies from one side do not match each other: "ok" said twice in one log counts twice.
    if (c->side != side && c->t >= t - kWindow && c->t <= t + kWindow) {
      copies.erase(c);  // taken: a third copy is a message of its own
      return false;
    }
  }
  copies.push_back({t, side, ++serial_});
  keep(t, serial_);
  return true;
}

void Once::keep(int64_t t, uint64_t serial) {
  kept_.push_back({t, serial, key_});
  kept_bytes_ += key_.size() + sizeof(Kept) + sizeof(Copy);
}

void Once::forget(int64_t t) {
  while (!kept_.empty() && (kept_.front().t < t - kWindow || kept_bytes_ > kKeptMax)) {
    Kept& k = kept_.front();
    // Texts take their serial from ++serial_, so theirs start at 1.
    if (k.serial == 0) {
      ids_.erase(k.key);
    } else if (auto at = texts_.find(k.key); at != texts_.end()) {
      std::deque<Copy>& copies = at->second;
      for (auto c = copies.begin(); c != copies.end(); ++c) {
        // A copy that new_text() has paired is gone already, and the loop then erases nothing.
        if (c->serial == k.serial) {
          copies.erase(c);
          break;
        }
      }
      if (copies.empty()) texts_.erase(at);
    }
    kept_bytes_ -= k.key.size() + sizeof(Kept) + sizeof(Copy);
    kept_.pop_front();
  }
}

}  // namespace loquax::import
