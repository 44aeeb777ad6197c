#!/usr/bin/env bash
# What --aliases, --ignore, --ignore-nick, --bridge and --fold-suffixes
# cost loquax-import, beside the same import without them and wc -l.
#
#   bench/import-people.sh [BUILD_DIR] [SIZE]
#
# BUILD_DIR (default: build) holds the loquax-import binary; SIZE (default
# 1G) is genlog's --size of the weechat rendering timed. Of the 22 busiest
# speakers of the log's first lines, the first 20 get a line each in the
# aliases file, with three patterns (the nick less its ghost suffix, then
# it with "*" and with "|*" after it); the 21st is ignored with
# --ignore-nick and the 22nd is the --bridge. The ignore file holds
# services and "*bot"-style globs. The rows take
# turns, RUNS rounds (default 5); the best wall time of each is kept and
# divided by that of the import without options.

set -u

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
size=${2:-1G}
runs=${RUNS:-5}

. "$here/common.sh"
need_gnu_time
use_build "$build"
importer=$build/loquax-import
[ -x "$importer" ] || die "no $importer (build the loquax-import target)"
use_bench_dir

log=$(logfile "$size" --layout weechat)
bytes=$(wc -c <"$log")

aliases=$work/people-aliases.txt
ignore=$work/people-ignore.txt
mapfile -t busiest < <(head -n 200000 "$log" | awk -F'\t' '$2 !~ /^(<--|-->|--| \*|)$/ {
    n = $2; sub(/^[@%+~& ]/, "", n); c[n]++ } END { for (n in c) print c[n], n }' | sort -k1,1nr -k2 | head -n 22 |
  awk '{ print $2 }')
[ ${#busiest[@]} -eq 22 ] || die "fewer than 22 speakers in $log"
printf '%s\n' "${busiest[@]:0:20}" |
  awk '{ b = $1; sub(/[_^`|]+$/, "", b); if (b == "") b = $1; printf "%s %s %s* %s|*\n", b, $1, b, b }' >"$aliases"
printf '%s\n' '# services and bots' ChanServ NickServ '*bot' '*serv' >"$ignore"

rows=(plain people fold all)
declare -A args
args[plain]=""
args[people]="--aliases $aliases --ignore $ignore --ignore-nick ${busiest[20]} --bridge ${busiest[21]} --bridge *bridge*"
args[fold]="--fold-suffixes"
args[all]="${args[people]} --fold-suffixes"

set -f # the options' globs are for loquax-import, not for the shell
cat "$log" >/dev/null # into the page cache before the first timed run
for ((i = 0; i < runs; i++)); do
  time_once wc wc -l "$log"
  for r in "${rows[@]}"; do
    # shellcheck disable=SC2086 # the options are words without blanks
    time_once "$r" env TZ=UTC "$importer" ${args[$r]} "$log"
  done
done

echo "weechat $size: $bytes bytes; wc -l $(mbps "$bytes" "${best[wc]:-0}") MB/s"
printf '%-8s %11s %13s %14s  %s\n' options "import MB/s" "import/wc -l" "/ no options" arguments
for r in "${rows[@]}"; do
  if [ -n "${fail[$r]:-}" ]; then
    printf '%-8s %s\n' "$r" "${fail[$r]}"
    continue
  fi
  rel=$(awk -v a="${best[$r]}" -v b="${best[plain]:-0}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
  printf '%-8s %11s %13s %14s  %s\n' "$r" "$(mbps "$bytes" "${best[$r]}")" "$(ratio "${best[$r]}" "${best[wc]:-0}")" \
    "$rel" "${args[$r]//$work\//}"
done
exit 0
