#include "import/archive_forget.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "import/archive.h"
#include "import/steps.h"

namespace loquax::import {

namespace {

// The sources that given names: its id, else its name as listed. A name
// that several sources have, or an id that is another source's name,
// names none: the user says which by its id.
bool find(const std::vector<SourceRecord>& sources, const std::string& given, int64_t& id, std::string& error) {
  std::vector<int64_t> found;
  for (const SourceRecord& r : sources) {
    if (std::to_string(r.id) == given || name_of(r.name) == given) found.push_back(r.id);
  }
  if (found.size() == 1) {
    id = found[0];
    return true;
  }
  error = found.empty() ? "--forget " + given + ": the archive has no source of that id or name (see --check --archive)"
                        : "--forget " + given + ": " + std::to_string(found.size()) +
                              " sources answer to it: give the id of one (see --check --archive)";
  return false;
}

}  // namespace

int forget_sources(const Options& o) {
  Archive a;
  std::string error;
  if (!a.open(o.archive, true, error)) {
    fail(error);
    return 1;
  }
  std::set<int64_t> ids;
  std::vector<int64_t> order;
  for (const std::string& given : o.forget) {
    int64_t id = 0;
    if (!find(a.sources(), given, id, error)) {
      fail(error);
      return 1;
    }
    if (ids.insert(id).second) order.push_back(id);
  }
  std::vector<std::string> lines;
  for (int64_t id : order) {
    std::string name;
    for (const SourceRecord& r : a.sources()) {
      if (r.id == id) name = name_of(r.name);
    }
    uint64_t blocks = 0, events = 0;
    if (!a.forget(id, blocks, events, error)) {
      fail(error);
      return 1;
    }
    lines.push_back("forgot the source " + std::to_string(id) + " \"" + name + "\": " + std::to_string(events) +
                    (events == 1 ? " event in " : " events in ") + std::to_string(blocks) +
                    (blocks == 1 ? " block" : " blocks"));
  }
  // The packs that held its blocks are written again without them.
  if (!a.pack(error) || !a.commit(error)) {
    fail(error);
    return 1;
  }
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  return 0;
}

}  // namespace loquax::import
