// Reading the files of a run into the archive: which source a file
// extends or repeats, where its reading resumes, and its events into
// blocks. The files are probed and read by the reader every run shares.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "import/archive.h"
#include "import/archive_blocks.h"
#include "import/file_events.h"
#include "import/input.h"
#include "import/opt_outs.h"
#include "import/probe.h"
#include "import/steps.h"

namespace loquax::import {

struct HeadKey {
  uint64_t lines;
  LineHash hash;
  bool operator==(const HeadKey&) const = default;
};
struct HeadKeyHash {
  size_t operator()(const HeadKey& k) const { return k.hash.a ^ (k.lines * 0x9E3779B97F4A7C15ull); }
};

// Reads the files of a run into the archive.
class Importer {
 public:
  Importer(Setup& s, const Options& o, Archive& archive, unsigned threads)
      : s_(s), o_(o), log_options_(o), archive_(archive), store_(archive, threads) {
    log_options_.channel.clear();
    for (size_t i = 0; i < archive_.sources().size(); ++i) index(i);
  }

  // Adds what a probed file holds that no source does; false on an
  // error, reported.
  bool add(Probe& p);
  // Waits for the blocks still being stored, and says how many events of
  // people who opted out were left out; false on an error, reported.
  bool finish();

 private:
  // How one reading of a log goes on from what the archive holds.
  struct Reading {
    size_t source = SIZE_MAX;  // the source it extends, or SIZE_MAX for a new one
    bool resumed = false;      // at that source's offset, the same plain file grown
    bool plain = false;        // a plain file, which may still grow
    struct stat st {};
  };
  // What a reading from a source's lines found: the file read (whatever
  // it added), another file than the source, a file that ends before the
  // source's lines do, or an error.
  enum class Outcome { added, mismatch, shorter, failed };

  void index(size_t i) {
    const SourceRecord& r = archive_.sources()[i];
    heads_[{r.head_lines, r.head}].push_back(i);
  }
  bool read_export(Probe& p, std::string& error);
  bool read_log(Probe& p, std::string& error);
  // The source that the plain file at p is, grown in place or as it was:
  // the same file, at least as long, its first lines and the bytes before
  // the offset read unchanged; SIZE_MAX for none.
  size_t grown_in_place(const Probe& p, const struct stat& st);
  // The sources whose first lines the file starts with, the longest first.
  std::vector<size_t> heads_of(Probe& p, bool plain, std::string& error);
  // Whether the file is an older copy of the source it was read as (how.source),
  // shorter: its events the source's first ones, in their order.
  bool holds_start(Probe& p, const Reading& how, bool& held, std::string& error);
  // Opens a log's reading: in the format of the source it goes on, from
  // where that source was left or past its lines, the new source saved.
  bool start(Probe& p, const Reading& how, SourceRecord& r, FileEvents& events, std::string& error);
  // Keeps what a reading added (grown: the record as it read) in its
  // source's record r, and the file as the one it resumes in.
  bool keep(const Probe& p, const Reading& how, SourceRecord& r, const SourceRecord& grown, const FileEvents& events,
            std::string& error);
  // Reads a log from its start, or from where its source was left.
  Outcome read_lines(Probe& p, const Reading& how, std::string& error);
  // Makes the plain file just read the one that r's reading resumes in,
  // or none when it was not a plain file.
  bool own_file(SourceRecord& r, const Reading& how, std::string& error);
  // Keeps an input that cannot be opened again in p.kept, on a spool that
  // opens again.
  bool spool(Probe& p, std::string& error);
  bool reopen(Probe& p, std::string& error);

  // Whether e is of a person who opted out, counted in left_ if so.
  bool opted_out(const StoredEvent& e, uint64_t& left) {
    if (outs_.empty() || !outs_.holds(e, s_.people ? &*s_.people : nullptr)) return false;
    ++left;
    return true;
  }

  Setup& s_;
  const Options& o_;
  // A log's events are kept in their own channel, not --channel's, which
  // names them alike only when they are written: the channels' events
  // stay apart.
  Options log_options_;
  Archive& archive_;
  BlockStore store_;
  std::unordered_map<HeadKey, std::vector<size_t>, HeadKeyHash> heads_;
  std::unique_ptr<Spool> spool_;  // of the file being read, when it cannot be opened again
  // The latest instant of the files read so far, after which the events of
  // a new source without dates are written, as the plain import writes
  // them; 0 before any.
  int64_t after_ = 0;
  size_t last_ = SIZE_MAX;  // the source of the file read last
  OptOuts outs_;
  bool outs_loaded_ = false;
  uint64_t left_out_ = 0;  // events of the files kept that were of people who opted out
};

}  // namespace loquax::import
