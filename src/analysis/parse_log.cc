#include "analysis/parse_log.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "analysis/line_parser.h"
#include "analysis/log_advice.h"
#include "store/fatal.h"
#include "store/line_reader.h"

namespace loquax {

namespace {

// In pieces when they are worth it and can be had, otherwise in order.
// A read that fails (EIO from a failing disk or an NFS mount) is no end of
// the log: the page would count part of it, with status 0.
void read_log(Store& store, LineReader& reader, const PieceOptions& options) {
  uint64_t size = size_in_pieces(store, reader.descriptor(), options);
  if (size != 0 && parse_in_pieces(store, reader.descriptor(), size, options)) return;
  RunTracker run;
  read_lines(store, reader, run);
  if (reader.error() != 0) throw read_error{reader.error()};
}

}  // namespace

uint64_t size_in_pieces(const Store& store, int fd, const PieceOptions& options) {
  // Under quote_days a line before a piece's first date line could not tell
  // whether it is in the window: such logs are read in order.
  if ((options.threads <= 1 && options.splits.empty()) || store.debug == kDebugVerbose || store.quote_days > 0)
    return 0;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  auto size = static_cast<uint64_t>(st.st_size);
  return size < options.min_size ? 0 : size;
}

void parse_log(Store& store, const std::string& path) { parse_log(store, path, pieces_from_environment()); }

void parse_log(Store& store, const std::string& path, const PieceOptions& options) {
  LineReader reader;
  if (!reader.open(path)) fatal(format("can't open log file \"%s\"\n", path.c_str()));
  reader.note_in(store.read_files);
  if (store.debug != kDebugNone) std::printf("working on %s : ", store.channel.c_str());
  int32_t lines = store.lines;
  store.short_lines = {.base = store.totallines};
  try {
    read_log(store, reader, options);
  } catch (const read_error& e) {
    fatal(format("can't read log file \"%s\" : %s\n", path.c_str(), std::strerror(e.error)));
  }
  if (store.debug == kDebugNone) return;
  std::puts(" done");
  if (!store.advice) return;
  std::fflush(stdout);  // the advice follows the line of the log on a terminal
  write_short_lines(store);
  if (store.lines == lines) warn_of_layout(reader.descriptor(), path);
}

}  // namespace loquax
