// Reading the files of a run into the archive: which source a file
// extends or repeats, where its reading resumes, and its events into
// blocks.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "import/archive.h"
#include "import/archive_blocks.h"
#include "import/input.h"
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
  // channel: --channel, which of a Slack export's channels to read.
  Importer(Setup& s, Archive& archive, unsigned threads, const std::string& channel)
      : s_(s), archive_(archive), store_(archive, threads), channel_(channel) {
    for (size_t i = 0; i < archive_.sources().size(); ++i) index(i);
  }

  bool add(const std::string& path) {
    std::string error;
    bool ok = read(path, {}, error);
    if (!ok && !error.empty()) fail(error);
    return ok;
  }
  bool finish() {
    std::string error;
    if (!store_.drain(error)) {
      fail(error);
      return false;
    }
    return true;
  }

 private:
  void index(size_t i) {
    const SourceRecord& r = archive_.sources()[i];
    heads_[{r.head_lines, r.head}].push_back(i);
  }

  // One reading of path; excluded are sources found not to be its prefix.
  bool read(const std::string& path, std::vector<size_t> excluded, std::string& error);
  // A chat export (a folder too) found at path, read whole: nothing added
  // when a source holds the same events.
  bool read_export(const std::string& path, const Sniffed& found, std::string& error);
  bool grown_in_place(const std::string& path, const struct stat& st, Input& in, size_t& found);

  Setup& s_;
  Archive& archive_;
  BlockStore store_;
  const std::string& channel_;
  std::unordered_map<HeadKey, std::vector<size_t>, HeadKeyHash> heads_;
};

// Whether the plain file at path is a source read before grown in place (or
// as it was): the same file, at least as long, its first lines and the

}  // namespace loquax::import
