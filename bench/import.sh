#!/usr/bin/env bash
# Throughput and memory of loquax-import on generated logs, beside cat and
# wc -l.
#
#   bench/import.sh [BUILD_DIR] [SIZE]
#
# BUILD_DIR (default: build) holds the loquax-import binary; genlog is
# compiled into it when missing or older than its source. SIZE (default:
# 1G) is passed to genlog --size for the weechat rendering of the first
# row. LAYOUT_SIZE (default 100M; "none" skips them) is the size of the
# renderings of the rows that follow, one for each layout of genlog.
# EXPORT_SIZE (default 100M; "none" skips them) is the size of the chat
# exports of the last rows, one for each export genexport renders (Slack's
# a folder of day files, read as the folder).
# Logs are generated once into $BENCH_DIR when set (and kept there for the
# next run, until genlog is rebuilt), otherwise into a temporary directory
# that is removed at the end.
#
# The commands run in turns, RUNS rounds (default 5) on the same files:
# cat, wc -l and loquax-import (with TZ=UTC, the zone of genlog's times),
# whose output is discarded. The best wall time of each is kept, and the
# importer's peak resident memory comes from GNU time. Without a
# loquax-import in BUILD_DIR only cat and wc -l are timed.
# BASE (a build directory; default none) adds the loquax-import of another
# build to every round, after BUILD_DIR's, and two columns: its MB/s and
# the time of BUILD_DIR's over its time.

set -u

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
size=${2:-1G}
runs=${RUNS:-5}
layout_size=${LAYOUT_SIZE:-100M}
layouts=(irssi irssi-seconds weechat weechat-utc hexchat znc eggdrop mirc limnoria thelounge)
export_size=${EXPORT_SIZE:-100M}
exports=(discord discord-csv discord-html matrix telegram slack)

. "$here/common.sh"
need_gnu_time
use_build "$build"
importer=$build/loquax-import
use_bench_dir

if [ ! -x "$importer" ]; then
  echo "import.sh: no $importer (build the loquax-import target): timing cat and wc -l only" >&2
fi
base=
if [ -n "${BASE:-}" ]; then
  base=$(cd "$BASE" 2>/dev/null && pwd)/loquax-import
  [ -x "$base" ] || die "no loquax-import in $BASE"
fi

# exported SIZE LAYOUT: the path of a generated export, made on first use
# by genexport (compiled into BUILD_DIR when missing or older than its
# source).
exported() {
  local gen=$build/genexport name=$work/export-$1.$2
  if [ ! -x "$gen" ] || [ "$here/genexport.cc" -nt "$gen" ]; then
    echo "building $gen" >&2
    g++ -O2 -std=c++20 "$here/genexport.cc" -o "$gen" || die "genexport does not build"
  fi
  if [ ! -e "$name.complete" ] || [ "$gen" -nt "$name.complete" ]; then
    echo "generating $name" >&2
    rm -rf "$name"
    if [ "$2" = slack ]; then
      "$gen" --layout slack --size "$1" --out-dir "$name" || die "genexport failed"
    else
      "$gen" --layout "$2" --size "$1" >"$name" || die "genexport failed"
    fi
    touch "$name.complete"
  fi
  printf '%s\n' "$name"
}

# files SIZE LAYOUT: the generated log files of LAYOUT, one per line.
files() {
  case $2 in
    znc | eggdrop) find "$(logdir "$1" --layout "$2")" -type f -name '[!.]*' | sort ;;
    slack) find "$(exported "$1" slack)" -type f | sort ;;
    discord | discord-csv | discord-html | matrix | telegram) exported "$1" "$2" ;;
    *) logfile "$1" --layout "$2" ;;
  esac
}

# args SIZE LAYOUT: what loquax-import is given of the files: a Slack
# export's folder, else the files.
args() {
  case $2 in
    slack) exported "$1" slack ;;
    *) files "$1" "$2" ;;
  esac
}

# ratio2 A B: A / B as "0.97x", with the two decimals that builds of one
# importer differ by.
ratio2() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "-" }'; }

# bench ROW SIZE LAYOUT: RUNS rounds of cat, wc -l and loquax-import on the
# rendering, then its row of the table.
notes=()
bench() {
  local row=$1 layout=$3 bytes list input
  mapfile -t list < <(files "$2" "$layout")
  mapfile -t input < <(args "$2" "$layout")
  [ ${#list[@]} -gt 0 ] && [ -s "${list[0]}" ] || die "no log for $row"
  bytes=$(cat "${list[@]}" | wc -c)
  cat "${list[@]}" >/dev/null # into the page cache before the first timed run
  for ((i = 0; i < runs; i++)); do
    time_once "cat $row" cat "${list[@]}"
    time_once "wc $row" wc -l "${list[@]}"
    [ -x "$importer" ] && time_once "import $row" env TZ=UTC "$importer" "${input[@]}"
    [ -n "$base" ] && time_once "base $row" env TZ=UTC "$base" "${input[@]}"
  done
  local wc_t=${best["wc $row"]:-} im_t=${best["import $row"]:-} im_mbps=- im_ratio=- im_rss=-
  if [ ! -x "$importer" ]; then
    im_mbps=missing
  elif [ -n "${fail["import $row"]:-}" ]; then
    im_mbps=failed
    notes+=("$row: loquax-import ${fail["import $row"]}")
  elif [ -n "$im_t" ]; then
    im_mbps=$(mbps "$bytes" "$im_t") im_ratio=$(ratio "$im_t" "$wc_t") im_rss=$(mib "${rss["import $row"]:-0}")
  fi
  printf '%-20s %12s %6s %9s %9s %11s %13s %9s' "$row" "$bytes" "${#list[@]}" "$(mbps "$bytes" "${best["cat $row"]:-0}")" \
    "$(mbps "$bytes" "${wc_t:-0}")" "$im_mbps" "$im_ratio" "$im_rss"
  if [ -n "$base" ]; then
    local base_t=${best["base $row"]:-} base_mbps=- base_ratio=-
    if [ -n "${fail["base $row"]:-}" ]; then
      base_mbps=failed
      notes+=("$row: the base loquax-import ${fail["base $row"]}")
    elif [ -n "$base_t" ]; then
      base_mbps=$(mbps "$bytes" "$base_t")
      [ -n "$im_t" ] && [ "$im_mbps" != failed ] && base_ratio=$(ratio2 "$im_t" "$base_t")
    fi
    printf ' %9s %11s' "$base_mbps" "$base_ratio"
  fi
  printf '\n'
}

# All logs first, so that the table comes in one piece.
rows=("$size weechat")
if [ "$layout_size" != none ]; then
  for layout in "${layouts[@]}"; do rows+=("$layout_size $layout"); done
fi
if [ "$export_size" != none ]; then
  for layout in "${exports[@]}"; do rows+=("$export_size $layout"); done
fi
for r in "${rows[@]}"; do files $r >/dev/null; done

printf '%-20s %12s %6s %9s %9s %11s %13s %9s' layout bytes files "cat MB/s" "wc MB/s" "import MB/s" "import/wc -l" "RSS MiB"
[ -n "$base" ] && printf ' %9s %11s' "base MB/s" "import/base"
printf '\n'
for r in "${rows[@]}"; do
  read -r s l <<<"$r"
  bench "$l $s" "$s" "$l"
done

for n in "${notes[@]}"; do echo "note: $n"; done
# Timed runs that failed are reported, not fatal.
exit 0
