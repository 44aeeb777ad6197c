#!/usr/bin/env bash
# Scale cases: loquax on logs far larger than a channel usually writes.
#
#   bench/scale.sh [BUILD_DIR]
#
# BUILD_DIR (default: build) holds the loquax binary; genlog is compiled
# into it when missing or older than its source. The cases:
#
#   one-user    10^6 message lines of a single user
#   nicks       2*10^5 distinct nicks, each with a few lines
#   words       10^6 distinct words (base-26 letter strings), each used once
#   huge        a generated log of over 2^31 bytes (2.2 GB)
#
# Each log is written to $SCALE_DIR when set, otherwise to a temporary
# directory, and deleted once its case has run. For every case the script
# prints the log size, loquax's wall time, its peak resident memory (GNU
# time), its exit status and whether the page is well-formed XML (converted
# from its declared charset with iconv, then read by xmllint; also checked
# against the XHTML 1.0 Strict DTD when that is installed). The script exits
# with status 1 when any case fails.
#
# Only the cases named in $SCALE_CASES (default: all four) are run.

set -u

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
cases=${SCALE_CASES:-one-user nicks words huge}
dtd=/usr/share/xml/w3c-sgml-lib/schema/dtd/REC-xhtml1-20020801/xhtml1-strict.dtd
huge_bytes=2200000000

. "$here/common.sh"

for tool in iconv xmllint awk; do
  command -v "$tool" >/dev/null || die "$tool is missing"
done
need_gnu_time

[ -d "$build" ] || die "no build directory $build"
use_build "$build"
loquax=$build/loquax
[ -x "$loquax" ] || die "no loquax in $build"

if [ -n "${SCALE_DIR:-}" ]; then
  mkdir -p "$SCALE_DIR" || die "cannot create $SCALE_DIR"
  work=$(mktemp -d "$(cd "$SCALE_DIR" && pwd)/loquax-scale.XXXXXX") || die "mktemp failed"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/loquax-scale.XXXXXX") || die "mktemp failed"
fi
trap 'rm -rf "$work"' EXIT
# Configuration values are single words: the path must not hold blanks.
case $work in *[[:space:]]*) die "the work directory must not contain blanks: $work" ;; esac

# Generators, each writing its log to standard output.

gen_one_user() {
  awk 'BEGIN {
    for (i = 0; i < 1000000; i++) {
      if (i % 40000 == 0 && i > 0) print "--- Day changed Mon Mar 04 2019"
      m = int(i / 28) % 1440
      printf "%02d:%02d <alice> line %d of the monologue, still going :)\n", int(m / 60), m % 60, i
    }
  }'
}

# Nick i is "u" and i in letters; they arrive in a scattered order
# (7919 is prime to 200000), three lines each.
gen_nicks() {
  awk 'function name(i,   s) { s = ""; do { s = sprintf("%c", 97 + i % 26) s; i = int(i / 26) } while (i > 0); return "u" s }
  BEGIN {
    n = 200000
    for (round = 0; round < 3; round++)
      for (k = 0; k < n; k++) {
        i = (k * 7919 + round) % n
        printf "%02d:%02d <%s> hello number %d\n", int(k / 9000) % 24, k % 60, name(i), round
      }
  }'
}

# Word i is the bijective base-26 form of i + 1 (a to z, aa to zz, ...):
# 10^6 distinct words of 1 to 5 letters, in a scattered order, ten a line.
gen_words() {
  awk 'function word(i,   s) { i++; s = ""; while (i > 0) { i--; s = sprintf("%c", 97 + i % 26) s; i = int(i / 26) } return s }
  BEGIN {
    n = 1000000
    for (k = 0; k < n; k += 10) {
      line = ""
      for (j = k; j < k + 10; j++) line = line " " word((j * 7919) % n)
      printf "%02d:%02d <w%d>%s\n", int(k / 40000) % 24, int(k / 10) % 60, int(k / 10) % 50, line
    }
  }'
}

gen_huge() { "$genlog" --seed 7 --size "$huge_bytes"; }

# generate CASE: the log of a case on standard output.
generate() {
  case $1 in
    one-user) gen_one_user ;;
    nicks) gen_nicks ;;
    words) gen_words ;;
    huge) gen_huge ;;
    *) return 1 ;;
  esac
}

# check_page PAGE: "valid", "well-formed" or what is wrong with it.
check_page() {
  local page=$1 charset utf8=$work/page.utf8
  [ -s "$page" ] || { echo "no page"; return; }
  charset=$(grep -o -m1 'charset=[A-Za-z0-9-]*' "$page" | cut -d= -f2)
  [ -n "$charset" ] || { echo "no charset"; return; }
  iconv -f "$charset" -t UTF-8 "$page" >"$utf8" 2>/dev/null || { echo "not $charset"; return; }
  if ! xmllint --noout "$utf8" 2>"$work/xmllint.err"; then
    echo "not well-formed: $(head -n 1 "$work/xmllint.err")"
    return
  fi
  if [ -f "$dtd" ]; then
    if xmllint --noout --dtdvalid "$dtd" "$utf8" 2>"$work/xmllint.err"; then
      echo "valid"
    else
      echo "well-formed, not valid: $(head -n 1 "$work/xmllint.err")"
    fi
  else
    echo "well-formed"
  fi
}

failed=0
printf '%-9s %14s %10s %9s %10s %7s  %s\n' case "log bytes" lines "time s" "RSS MiB" status page

# run_case NAME
run_case() {
  local name=$1
  local log=$work/$name.log conf=$work/$name.conf page=$work/$name.html times=$work/$name.time
  if [ "$name" = huge ]; then
    local room
    room=$(df -P -B1 "$work" | awk 'NR == 2 { print $4 }')
    if [ "${room:-0}" -lt $((huge_bytes + 100000000)) ]; then
      printf '%-9s skipped: %s has %s bytes free, %s needed\n' "$name" "$work" "$room" "$((huge_bytes + 100000000))"
      failed=1
      return
    fi
  fi
  echo "generating $name..." >&2
  if ! generate "$name" >"$log"; then
    printf '%-9s generator failed\n' "$name"
    failed=1
    rm -f "$log"
    return
  fi
  local bytes lines
  bytes=$(stat -c %s "$log")
  lines=$(wc -l <"$log")
  printf 'debug : none\nchannel : #scale\ninput : %s\noutput : %s\n' "$log" "$page" >"$conf"
  echo "running loquax on $name..." >&2
  local t0 t1 status
  t0=$(date +%s%N)
  /usr/bin/time -v -o "$times" "$loquax" "$conf" >/dev/null 2>"$work/$name.err"
  status=$?
  t1=$(date +%s%N)
  rm -f "$log"
  local secs rss verdict
  secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", (b - a) / 1e9 }')
  rss=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$times")
  verdict=$(check_page "$page")
  printf '%-9s %14s %10s %9s %10s %7s  %s\n' "$name" "$bytes" "$lines" "$secs" "${rss:--}" "$status" "$verdict"
  if [ "$status" -ne 0 ]; then
    echo "  loquax: $(tail -n 1 "$work/$name.err")"
    failed=1
  fi
  case $verdict in valid | well-formed) ;; *) failed=1 ;; esac
  rm -f "$page" "$work/page.utf8"
}

for c in $cases; do
  case $c in
    one-user | nicks | words | huge) run_case "$c" ;;
    *) die "unknown case $c" ;;
  esac
done
exit $failed
