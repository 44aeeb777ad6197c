/*
 * Opens a probed file and delivers an export's events, while the loops over a log's lines are in
 * the header. open() comes first and settles which of the two is read: export_ stays null for a
 * log, and next() and each() branch on that. Both ways add to the same report, from which the
 * warnings and the closing summary are printed.
 */
#include "import/file_events.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace loquax::import {

void warn_unknown(const Probe& p, const Report& r) {
  if (r.trailing_garbage) {
    std::fprintf(stderr, "loquax-import: %s: trailing garbage after the compressed data ignored\n",
                 name_of(p.path).c_str());
  }
  if (long unknown = r.counts[static_cast<int>(Kind::unknown)]; unknown != 0) {
    std::fprintf(stderr, "loquax-import: %s: %ld line%s not in the %s format left out, the first line %ld: %s\n",
                 name_of(p.path).c_str(), unknown, unknown == 1 ? "" : "s", std::string(p.format->name).c_str(),
                 r.first_unknown, r.unknown_text.c_str());
  }
}

bool FileEvents::open() {
  in_ = p_.kept ? p_.kept.get() : &fresh_;
  if (p_.exported == nullptr) {
    if (channel_.empty()) channel_ = kUnnamedChannel;
    if (!p_.kept && !fresh_.open(p_.path))
      return failure("cannot read \"" + name_of(p_.path) + "\": " + fresh_.error());
    return true;
  }
  std::unique_ptr<Input> in;
  // An input kept by the probe moves to the export's reader, leaving p_.kept null, so a later
  // open() on the same probe opens the path again. For a folder, in stays null.
  if (p_.kept) {
    in = std::move(p_.kept);
  } else if (!is_folder(p_.path)) {
    in = std::make_unique<Input>();
    if (!in->open(p_.path)) return failure("cannot read \"" + name_of(p_.path) + "\": " + in->error());
  }
  std::string error;
  ExportOptions eo{p_.path, o_.channel, p_.zip, o_.date_order};
  export_ = p_.exported->open(std::move(in), eo, error);
  if (export_ == nullptr) return failure(name_of(p_.path) + ": " + error);
  // The channel given in the options wins, then the export's own, then the one the constructor
  // took from the file name, and last kUnnamedChannel.
  if (o_.channel.empty() && !export_->channel().empty()) channel_ = export_->channel();
  if (channel_.empty()) channel_ = kUnnamedChannel;
  if (recoder_of_ != nullptr && !recoder_.emplace().open(o_.charset, o_.from_charset, error)) {
    return failure(error);
  }
  return true;
}

void FileEvents::first_unknown(std::string_view line) {
  // take() has already counted this line, so lines is its number, starting from 1.
  r_.first_unknown = r_.lines;
  r_.unknown_text = shown(line);
}

void FileEvents::new_channel(std::string_view channel, bool clean) {
  channel_.assign(channel);
  if (!clean) std::erase(channel_, '\0');
}

// "loquax-import: general.json: 12034 messages, 311 joins; left out: 4
// undecryptable, 2 empty": what an export held, and what of it was left
// out by rule, so that nothing goes missing unexplained.
// Said once a run for each file, however many passes read it.
void FileEvents::summarize() const {
  static std::mutex said_lock;
  static std::set<std::string> said;
  {
    // The set is shared by all readers of the process, hence the lock, which is released before
    // the line is put together.
    std::lock_guard<std::mutex> hold(said_lock);
    if (!said.insert(p_.path).second) return;
  }
  std::string line;
  for (int k = 0; k < kKinds; ++k) {
    if (r_.counts[k] == 0) continue;
    std::string_view what = kind_name(static_cast<Kind>(k));
    // A single one loses its plural: "joins" becomes "1 join", while "not recognised" stays as it
    // is.
    if (r_.counts[k] == 1 && what.ends_with("s")) what.remove_suffix(1);
    line += line.empty() ? ": " : ", ";
    line += std::to_string(r_.counts[k]) + " " + std::string(what);
  }
  if (line.empty()) line = ": no events";
  std::string left;
  for (const auto& [why, count] : export_->left_out()) left += (left.empty() ? "; left out: " : ", ") + std::to_string(count) + " " + why;
  std::fprintf(stderr, "loquax-import: %s%s%s\n", name_of(p_.path).c_str(), line.c_str(), left.c_str());
}

bool FileEvents::next_export(Event& e) {
  if (!export_->next(e)) {
    // An error ends the reading without a summary, as the counts would cover only part of the
    // export.
    if (!export_->error().empty()) return failure(name_of(p_.path) + ": " + export_->error());
    if (!summarized_) summarize();
    summarized_ = true;
    return false;
  }
  // Lines are events here: a message of three non-empty lines adds 3.
  ++r_.lines;
  ++r_.counts[static_cast<int>(e.kind)];
  if (recoder_) {
    // One recoder converts all three fields in turn, so each result is copied to a string of its
    // own, which e then views until the next event overwrites it.
    for (auto [field, copy] : {std::pair{&e.nick, &nick_}, {&e.other, &other_}, {&e.text, &text_}}) {
      copy->assign(recoder_->convert(*field, kConvertedKept));
      *field = *copy;
    }
  }
  e.channel = channel_;
  return true;
}

}  // namespace loquax::import
