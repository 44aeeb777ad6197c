#!/usr/bin/env bash
# Throughput and memory of loquax on generated logs, beside cat and wc -l.
#
#   bench/run.sh [BUILD_DIR] [SIZE...]
#
# BUILD_DIR (default: build) holds the loquax binary; genlog is compiled
# into it when missing or older than its source. SIZE values (default:
# 100M 1G) are passed to genlog --size. Logs are generated once into
# $BENCH_DIR when set (and kept there for the next run, until genlog is
# rebuilt), otherwise into a temporary directory that is removed at the end.
#
# The commands run in turns, RUNS rounds (default 5) on the same file, the
# best wall time of each is kept, and loquax's peak resident memory comes
# from GNU time. loquax runs once a round for every value of THREADS
# (default "1 2 4 default"; each a LOQUAX_THREADS value, "default" leaves
# it unset).
# SCALE_SIZE (default 100M; "none" skips it) sets the size of the logs of
# the nick scaling lines, with 2000 and with 200000 distinct nicks, once
# with a few regulars doing most of the talking and once with every nick
# speaking with the same chance (genlog --even), each with every value of
# SCALE_THREADS (default "1 default").
# BASE (a build directory; default none) adds another build's loquax to
# every round, run with each value of BASE_THREADS (default "1"), on the
# lines marked "base": a release before a change, or the change undone.
# SETTINGS (default none) holds configuration lines for loquax's runs, not
# the base's, as KEYWORD=VALUE words: SETTINGS="history=yes week_map=yes"
# measures what sections that a base lacks cost.
# Every round also runs loquax with "charset : UTF-8" and "links :
# anywhere" in its configuration, with each value of UTF8_THREADS (default
# "1 default"; "none" skips it), on the lines marked UTF-8, and the ratio of
# its time to the time without them follows each size. UTF8_TEXT_SIZE
# (default none) adds logs of that size whose messages hold text of other
# scripts (genlog --utf8), timed with and without the two settings.
# CJK_SIZE (default none) adds a log of that size whose messages are all
# Chinese, Japanese or Thai (genlog --cjk), read on one thread with
# "charset : UTF-8", "word_break : dictionary" and "top_emoji : yes", in
# MB/s, beside the same without the two keywords.

set -u

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
[ $# -gt 0 ] && shift
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(100M 1G)
runs=${RUNS:-5}
scale_size=${SCALE_SIZE:-100M}
read -r -a threads <<<"${THREADS:-1 2 4 default}"
read -r -a scale_threads <<<"${SCALE_THREADS:-1 default}"
base=${BASE:-}
read -r -a settings <<<"${SETTINGS:-}"
read -r -a base_threads <<<"${BASE_THREADS:-1}"
read -r -a utf8_threads <<<"${UTF8_THREADS:-1 default}"
[ "${utf8_threads[0]:-}" = none ] && utf8_threads=()
utf8_text_size=${UTF8_TEXT_SIZE:-none}
cjk_size=${CJK_SIZE:-none}

. "$here/common.sh"
need_gnu_time
use_build "$build"
loquax=$build/loquax
use_bench_dir
if [ -n "$base" ]; then
  base=$(cd "$base" 2>/dev/null && pwd)/loquax
  [ -x "$base" ] || die "no loquax in ${BASE}"
fi

# The runs of loquax of one round, each a "WHO THREADS" pair: WHO is
# loquax or base.
runs_of_round=()
for t in "${threads[@]}"; do runs_of_round+=("loquax $t"); done
for t in "${utf8_threads[@]}"; do runs_of_round+=("utf8 $t"); done
if [ -n "$base" ]; then
  for t in "${base_threads[@]}"; do runs_of_round+=("base $t"); done
fi
scale_runs=()
for t in "${scale_threads[@]}"; do scale_runs+=("loquax $t"); done
if [ -n "$base" ]; then
  for t in "${base_threads[@]}"; do scale_runs+=("base $t"); done
fi

# binary WHO: the loquax binary that WHO (loquax, utf8 or base) names.
binary() { if [ "$1" = base ]; then echo "$base"; else echo "$loquax"; fi; }

# config LOG [WHO]: a configuration that turns LOG into a page beside it,
# with the SETTINGS lines unless WHO is base.
config() {
  local conf=${1%.log}${2:+-$2}.conf kv
  {
    printf 'debug : none\nchannel : #bench\n'
    if [ "${2:-}" != base ]; then
      for kv in "${settings[@]}"; do printf '%s : %s\n' "${kv%%=*}" "${kv#*=}"; done
    fi
    printf 'input : %s\noutput : %s\n' "$1" "${1%.log}${2:+-$2}.html"
  } >"$conf"
  printf '%s\n' "$conf"
}

# conf_of WHO CONF: the configuration WHO runs, CONF's own or, for utf8,
# CONF with "charset : UTF-8" and "links : anywhere" (made beside it).
conf_of() {
  if [ "$1" != utf8 ]; then echo "$2"; return; fi
  local utf8=${2%.conf}-utf8.conf
  { printf 'charset : UTF-8\nlinks : anywhere\n' && cat "$2"; } >"$utf8"
  printf '%s\n' "$utf8"
}

# utf8_ratios LABEL SIZE: for each value of UTF8_THREADS, the time with the
# UTF-8 settings over the time without them, on SIZE's runs.
utf8_ratios() {
  local t plain with
  for t in "${utf8_threads[@]}"; do
    lq_result "utf8 $2 $t"
    with=$lq_time
    lq_result "loquax $2 $t"
    plain=$lq_time
    if [ -n "$with" ] && [ -n "$plain" ]; then
      printf '%s, threads %s: charset UTF-8 and links anywhere %.3f s, without them %.3f s: %s times the time\n' \
        "$1" "$t" "$with" "$plain" "$(awk -v a="$with" -v b="$plain" 'BEGIN { printf "%.2f", a / b }')"
    else
      printf '%s, threads %s: UTF-8 ratio not measured (THREADS must hold %s too)\n' "$1" "$t" "$t"
    fi
  done
}

# threads_env N: the arguments of env that run a command with
# LOQUAX_THREADS=N, or without the variable for "default".
threads_env() {
  if [ "$1" = default ]; then echo "-u LOQUAX_THREADS"; else echo "LOQUAX_THREADS=$1"; fi
}

# lq_result LABEL: sets lq_time (empty when loquax failed or is missing) and
# lq_note.
lq_result() {
  lq_time=${best[$1]:-} lq_note=''
  if [ ! -x "$loquax" ]; then
    lq_time='' lq_note="no $loquax"
  elif [ -n "${fail[$1]:-}" ]; then
    lq_time='' lq_note="loquax ${fail[$1]}"
  fi
}

# The commands of one size run in turns, RUNS rounds of cat, wc -l and
# loquax with each thread count, so that each best time comes from the same
# stretch of machine load as the others: the ratios are the figures to trust.
notes=()
printf '%-6s %12s %9s %9s %13s %11s %13s %9s\n' size bytes "cat MB/s" "wc MB/s" threads "loquax MB/s" "loquax/wc -l" "RSS MiB"
for size in "${sizes[@]}"; do
  file=$(logfile "$size")
  [ -s "$file" ] || die "no log for $size"
  bytes=$(stat -c %s "$file")
  conf=$(config "$file")
  base_conf=$(config "$file" base)
  cat "$file" >/dev/null # into the page cache before the first timed run
  for ((i = 0; i < runs; i++)); do
    time_once "cat $size" cat "$file"
    time_once "wc $size" wc -l "$file"
    if [ -x "$loquax" ]; then
      for r in "${runs_of_round[@]}"; do
        read -r who t <<<"$r"
        c=$(conf_of "$who" "$conf")
        [ "$who" = base ] && c=$base_conf
        time_once "$who $size $t" env $(threads_env "$t") "$(binary "$who")" "$c"
      done
    fi
  done
  wc_t=${best["wc $size"]:-}
  for r in "${runs_of_round[@]}"; do
    read -r who t <<<"$r"
    lq_result "$who $size $t"
    if [ -n "$lq_time" ]; then
      lq_mbps=$(mbps "$bytes" "$lq_time")
      ratio=$(ratio "$lq_time" "$wc_t")
      lq_rss=$(mib "${rss["$who $size $t"]:-0}")
    else
      lq_mbps=failed ratio=- lq_rss=-
      notes+=("$size, $who, threads $t: $lq_note")
    fi
    shown=$t
    [ "$who" = base ] && shown="base $t"
    [ "$who" = utf8 ] && shown="$t UTF-8"
    printf '%-6s %12s %9s %9s %13s %11s %13s %9s\n' "$size" "$bytes" "$(mbps "$bytes" "${best["cat $size"]:-0}")" \
      "$(mbps "$bytes" "${wc_t:-0}")" "$shown" "$lq_mbps" "$ratio" "$lq_rss"
  done
  utf8_ratios "$size" "$size"
done

# Logs whose messages hold text of other scripts, with and without the
# UTF-8 settings, in turns.
if [ "$utf8_text_size" != none ] && [ -x "$loquax" ]; then
  file=$(logfile "$utf8_text_size" --utf8)
  [ -s "$file" ] || die "no log of UTF-8 text"
  conf=$(config "$file")
  cat "$file" >/dev/null
  for ((i = 0; i < runs; i++)); do
    for t in "${utf8_threads[@]}"; do
      for who in loquax utf8; do
        time_once "$who utf8text $t" env $(threads_env "$t") "$loquax" "$(conf_of "$who" "$conf")"
      done
    done
  done
  utf8_ratios "$utf8_text_size of UTF-8 text (genlog --utf8)" utf8text
fi

# A log of scripts without spaces, segmented and its emoji counted, on one
# thread: the figure is MB/s per thread.
if [ "$cjk_size" != none ] && [ -x "$loquax" ]; then
  file=$(logfile "$cjk_size" --cjk)
  [ -s "$file" ] || die "no log of CJK text"
  bytes=$(stat -c %s "$file")
  plain=${file%.log}-cjk-plain.conf words=${file%.log}-cjk-words.conf
  printf 'charset : UTF-8\ndebug : none\ninput : %s\noutput : %s\n' "$file" "${file%.log}-plain.html" >"$plain"
  printf 'charset : UTF-8\nword_break : dictionary\ntop_emoji : yes\ndebug : none\ninput : %s\noutput : %s\n' \
    "$file" "${file%.log}-words.html" >"$words"
  cat "$file" >/dev/null
  for ((i = 0; i < runs; i++)); do
    time_once "cjk plain" env LOQUAX_THREADS=1 "$loquax" "$plain"
    time_once "cjk words" env LOQUAX_THREADS=1 "$loquax" "$words"
  done
  printf '%s of CJK text (genlog --cjk), 1 thread: word_break and top_emoji %s MB/s, without them %s MB/s\n' \
    "$cjk_size" "$(mbps "$bytes" "${best["cjk words"]:-0}")" "$(mbps "$bytes" "${best["cjk plain"]:-0}")"
fi

if [ "$scale_size" != none ]; then
  kinds=(skewed even)
  declare -A scale_conf
  for kind in "${kinds[@]}"; do
    extra=()
    [ "$kind" = even ] && extra=(--even)
    for n in 2000 200000; do
      log=$(logfile "$scale_size" --nicks "$n" "${extra[@]}")
      [ -s "$log" ] || die "no log for the nick scaling"
      cat "$log" >/dev/null
      scale_conf[$kind $n]=$(config "$log")
      scale_conf[base $kind $n]=$(config "$log" base)
    done
  done
  for ((i = 0; i < runs; i++)); do
    [ -x "$loquax" ] || break
    for kind in "${kinds[@]}"; do
      for r in "${scale_runs[@]}"; do
        read -r who t <<<"$r"
        for n in 2000 200000; do
          c=${scale_conf[$kind $n]}
          [ "$who" = base ] && c=${scale_conf[base $kind $n]}
          time_once "$who $kind $n $t" env $(threads_env "$t") "$(binary "$who")" "$c"
        done
      done
    done
  done
  for kind in "${kinds[@]}"; do
    for r in "${scale_runs[@]}"; do
      read -r who t <<<"$r"
      label="nick scaling ($scale_size, $kind, threads $t)"
      [ "$who" = base ] && label="nick scaling ($scale_size, $kind, base, threads $t)"
      lq_result "$who $kind 2000 $t"
      few_t=$lq_time few_note=$lq_note
      lq_result "$who $kind 200000 $t"
      many_t=$lq_time many_note=$lq_note
      if [ -n "$few_t" ] && [ -n "$many_t" ]; then
        printf '%s: 2000 nicks %.3f s, 200000 nicks %.3f s (%.1f MiB), ratio %s\n' "$label" "$few_t" "$many_t" \
          "$(mib "${rss["$who $kind 200000 $t"]:-0}")" \
          "$(awk -v a="$many_t" -v b="$few_t" 'BEGIN { printf "%.2f", a / b }')"
      else
        printf '%s: not measured\n' "$label"
        [ -n "$few_note" ] && notes+=("$kind, 2000 nicks, $who, threads $t: $few_note")
        [ -n "$many_note" ] && notes+=("$kind, 200000 nicks, $who, threads $t: $many_note")
      fi
    done
  done
fi

for n in "${notes[@]}"; do echo "note: $n"; done
# Timed runs that failed are reported, not fatal.
exit 0
