#!/usr/bin/env bash
# The archive of real logs beside xz -9 and zstd -19 --long=27 of the same
# logs, and its time beside the plain import's.
#
#   bench/archive_size.sh [BUILD_DIR] FILE...
#
# BUILD_DIR (default: build) holds loquax-import; the FILEs are one
# channel's logs, as a cron line would give them (day files in the order of
# their days). With TZ=UTC, in RUNS rounds (default 3), the best wall time
# of: the plain import of the files; their first import into a fresh
# archive (--export none); the archive's write-out. The archive's size and
# those of xz -9 and zstd -19 --long=27 of the files joined with cat are
# given as shares of the files' bytes.

set -u

here=$(cd "$(dirname "$0")" && pwd)
build=build
if [ $# -gt 0 ] && [ -d "$1" ]; then
  build=$1
  shift
fi
runs=${RUNS:-3}
[ $# -gt 0 ] || { echo "usage: bench/archive_size.sh [BUILD_DIR] FILE..." >&2; exit 2; }

. "$here/common.sh"
need_gnu_time
use_build "$build"
importer=$build/loquax-import
[ -x "$importer" ] || die "no $importer (build the loquax-import target)"
use_bench_dir

export TZ=UTC
joined=$work/archive-size-joined.log
cat "$@" >"$joined"
bytes=$(wc -c <"$joined")
xz_bytes=$(xz -9 -c "$joined" | wc -c)
zstd_bytes=$(zstd -q -19 --long=27 -c "$joined" | wc -c)
archive=$work/archive-size.db
for ((i = 0; i < runs; i++)); do
  time_once import "$importer" "$@"
  rm -f "$archive"
  time_once first "$importer" --archive "$archive" --export none "$@"
  time_once out "$importer" --archive "$archive"
done
for k in import first out; do
  [ -n "${fail[$k]:-}" ] && die "$k: ${fail[$k]}"
done
out_bytes=$("$importer" --archive "$archive" | wc -c)
archive_bytes=$(wc -c <"$archive")
share() { awk -v a="$1" -v b="$bytes" 'BEGIN { printf "%.1f %%", 100 * a / b }'; }
printf '%s files, %s bytes\n' "$#" "$bytes"
printf 'archive %s, xz -9 %s, zstd -19 --long=27 %s of the log\n' "$(share "$archive_bytes")" "$(share "$xz_bytes")" \
  "$(share "$zstd_bytes")"
printf 'import %s s, first import %s s (%s), write-out %s s (%s MB/s), first import %s MiB\n' \
  "${best[import]}" "${best[first]}" "$(ratio "${best[first]}" "${best[import]}")" "${best[out]}" \
  "$(mbps "$out_bytes" "${best[out]}")" "$(mib "${rss[first]}")"
rm -f "$archive" "$joined"
exit 0
