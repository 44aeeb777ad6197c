#!/bin/sh
# Builds the fuzz targets with clang and runs each one for a while on a copy
# of its seed corpus, so that the committed corpus does not grow.
#
#   fuzz/run.sh [SECONDS_PER_TARGET] [BUILD_DIR]
#
# SECONDS_PER_TARGET defaults to 30, BUILD_DIR to a fresh temporary
# directory. CXX names the compiler (clang++ by default) and JOBS the number
# of fuzzing processes per target (1 by default). Inputs that crash, and the
# fuzzer's log of each target, are kept under BUILD_DIR/findings. The exit
# status is 1 when any target found a crash or broke a rule.
set -eu

seconds=${1:-30}
here=$(cd "$(dirname "$0")" && pwd)
build=${2:-$(mktemp -d "${TMPDIR:-/tmp}/loquax-fuzz-build.XXXXXX")}
mkdir -p "$build"
build=$(cd "$build" && pwd)  # the targets run from elsewhere
jobs=${JOBS:-1}

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER="${CXX:-clang++}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/loquax-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
findings="$build/findings"
mkdir -p "$findings"

status=0
for target in config log_page photo line_reader index import block; do
  corpus="$scratch/corpus-$target"
  mkdir -p "$corpus" "$findings/$target"
  cp "$here/corpus/$target/"* "$corpus/"
  case $target in
    line_reader) max_len=30000 ;;
    photo | index) max_len=8192 ;;
    *) max_len=4096 ;;
  esac
  log="$findings/$target.log"
  # The targets make their sandboxes under TMPDIR, here inside the scratch
  # directory, so that none is left behind.
  if (cd "$scratch" && TMPDIR="$scratch" "$build/fuzz_$target" \
        -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
        -print_final_stats=1 -jobs="$jobs" -workers="$jobs" \
        -artifact_prefix="$findings/$target/" "$corpus") >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    status=1
  fi
  # With several jobs every one writes its own log beside the working
  # directory; their executions add up.
  cat "$scratch"/fuzz-*.log >>"$log" 2>/dev/null || true
  rm -f "$scratch"/fuzz-*.log
  executions=$(awk '/stat::number_of_executed_units/ { n += $2 } END { print n + 0 }' "$log")
  printf '%-12s %s: %s executions in %s s\n' "$target" "$result" "$executions" "$seconds"
  if [ "$result" = FAILED ]; then
    grep -E 'ERROR|broken rule|SUMMARY|Test unit written' "$log" | head -n 20 || true
  fi
done
exit "$status"
