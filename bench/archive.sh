#!/usr/bin/env bash
# Speed, size and memory of loquax-import --archive beside the plain
# import of the same files, on a generated log in WeeChat's layout.
#
#   bench/archive.sh [BUILD_DIR] [SIZE]
#
# BUILD_DIR (default: build) holds loquax-import; SIZE (default: 1G) is
# passed to genlog --size. Logs are kept in $BENCH_DIR when set, as for
# bench/import.sh. In RUNS rounds (default 3), in turns on the same files
# and with TZ=UTC:
#   import      loquax-import LOG, the output discarded;
#   first       loquax-import --archive NEW LOG, into a fresh archive;
#   add a day   loquax-import --archive A --export none DAY, DAY being
#               10,000 lines of the day after the log's last, into a copy
#               of the archive of the whole log (nothing written out);
#   write out   loquax-import --archive A, the whole archive in loquax's
#               layout, the output discarded;
#   people      the same with --aliases (the 20 busiest speakers of the
#               log's first lines, as bench/import-people.sh writes them),
#               --ignore (services and bots), --fold-suffixes and
#               --charset ISO-8859-1, on the threads and on one thread
#               (LOQUAX_THREADS=1).
# The best wall time of each is kept, and its peak resident memory from
# GNU time; the archive's size is compared with the log's.
# BASE (a build directory; default none) adds another build's
# loquax-import to every round, for the first import and the write-out (of
# the archive this build made, so the base must read its layout), on the
# lines marked "base", with this build's time over the base's.

set -u

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
size=${2:-1G}
runs=${RUNS:-3}

. "$here/common.sh"
need_gnu_time
use_build "$build"
importer=$build/loquax-import
[ -x "$importer" ] || die "no $importer (build the loquax-import target)"
base=${BASE:-}
if [ -n "$base" ]; then
  base=$(cd "$base" 2>/dev/null && pwd)/loquax-import
  [ -x "$base" ] || die "no loquax-import in ${BASE}"
fi
use_bench_dir

log=$(logfile "$size" --layout weechat)
bytes=$(wc -c <"$log")
# The day after the log's last, 10,000 lines of it.
last=$(tail -n 1 "$log" | cut -c1-10)
next=$(date -u -d "$last + 1 day" +%F)
day=$work/day-$next.weechatlog
head -n 10000 "$log" | awk -v d="$next" 'BEGIN { FS = OFS = "\t" } { $1 = d substr($1, 11); print }' >"$day"
cat "$log" >/dev/null

aliases=$work/archive-aliases.txt
ignore=$work/archive-ignore.txt
head -n 200000 "$log" | awk -F'\t' '$2 !~ /^(<--|-->|--| \*|)$/ {
    n = $2; sub(/^[@%+~& ]/, "", n); c[n]++ } END { for (n in c) print c[n], n }' | sort -k1,1nr -k2 | head -n 20 |
  awk '{ b = $2; sub(/[_^`|]+$/, "", b); if (b == "") b = $2; printf "%s %s %s* %s|*\n", b, $2, b, b }' >"$aliases"
printf '%s\n' '# services and bots' ChanServ NickServ '*bot' '*serv' >"$ignore"
people=(--aliases "$aliases" --ignore "$ignore" --fold-suffixes --charset ISO-8859-1)

export TZ=UTC
archive=$work/bench-archive.db
rm -f "$archive" "$work/fresh.db"
"$importer" --archive "$archive" --export none "$log" || die "the archive of $log failed"
out_bytes=$("$importer" --archive "$archive" | wc -c)
for ((i = 0; i < runs; i++)); do
  time_once import "$importer" "$log"
  rm -f "$work/fresh.db"
  time_once first "$importer" --archive "$work/fresh.db" "$log"
  cp "$archive" "$work/grown.db"
  time_once day "$importer" --archive "$work/grown.db" --export none "$day"
  time_once out "$importer" --archive "$archive"
  time_once people "$importer" --archive "$archive" "${people[@]}"
  time_once people1 env LOQUAX_THREADS=1 "$importer" --archive "$archive" "${people[@]}"
  if [ -n "$base" ]; then
    rm -f "$work/fresh-base.db"
    time_once base_first "$base" --archive "$work/fresh-base.db" "$log"
    time_once base_out "$base" --archive "$archive"
  fi
done
for k in import first day out people people1 ${base:+base_first base_out}; do
  [ -n "${fail[$k]:-}" ] && die "$k: ${fail[$k]}"
done
archive_bytes=$(wc -c <"$archive")
rm -f "$work/fresh.db" "$work/grown.db" "$work/fresh-base.db"

printf '%-28s %10s %12s %9s\n' step seconds figure "RSS MiB"
printf '%-28s %10s %12s %9s\n' "import ($bytes bytes)" "${best[import]}" "$(mbps "$bytes" "${best[import]}") MB/s" "$(mib "${rss[import]}")"
printf '%-28s %10s %12s %9s\n' "first import into an archive" "${best[first]}" "$(ratio "${best[first]}" "${best[import]}") import" "$(mib "${rss[first]}")"
printf '%-28s %10s %12s %9s\n' "add a day of 10,000 lines" "${best[day]}" "$(awk -v t="${best[day]}" 'BEGIN { printf "%.0f ms", t * 1000 }')" "$(mib "${rss[day]}")"
printf '%-28s %10s %12s %9s\n' "write out ($out_bytes bytes)" "${best[out]}" "$(mbps "$out_bytes" "${best[out]}") MB/s" "$(mib "${rss[out]}")"
printf '%-28s %10s %12s %9s\n' "people options, on threads" "${best[people]}" "$(ratio "${best[people]}" "${best[out]}") out" "$(mib "${rss[people]}")"
printf '%-28s %10s %12s %9s\n' "people options, one thread" "${best[people1]}" "$(ratio "${best[people1]}" "${best[out]}") out" "$(mib "${rss[people1]}")"
# fine_ratio A B: A / B to three places, for builds that differ by little.
fine_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3fx", a / b; else print "-" }'; }
if [ -n "$base" ]; then
  printf '%-28s %10s %12s %9s\n' "base: first import" "${best[base_first]}" "$(fine_ratio "${best[first]}" "${best[base_first]}") base" "$(mib "${rss[base_first]}")"
  printf '%-28s %10s %12s %9s\n' "base: write out" "${best[base_out]}" "$(fine_ratio "${best[out]}" "${best[base_out]}") base" "$(mib "${rss[base_out]}")"
fi
printf '%-28s %10s %12s\n' "archive size" "$archive_bytes" "$(awk -v a="$archive_bytes" -v b="$bytes" 'BEGIN { printf "%.1f %%", 100 * a / b }') of the log"
exit 0
