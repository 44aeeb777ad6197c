# Shared by the benchmark scripts, which source it once they have set
# `here` (this directory). Nothing runs on sourcing.

# die MESSAGE: the script's name and MESSAGE on standard error, status 1.
die() { echo "$(basename "$0"): $*" >&2; exit 1; }

# need_gnu_time: GNU time reports the peak resident set size; the scripts
# install nothing (CI installs what they need).
need_gnu_time() {
  [ -x /usr/bin/time ] || die "GNU time (/usr/bin/time) is missing: apt-get install time"
}

# use_build DIR: sets build to the absolute path of DIR (created when
# missing) and genlog to the generator in it, compiled when missing or
# older than its source.
use_build() {
  mkdir -p "$1" || die "cannot create $1"
  build=$(cd "$1" && pwd)
  genlog=$build/genlog
  if [ ! -x "$genlog" ] || [ "$here/genlog.cc" -nt "$genlog" ]; then
    echo "building $genlog" >&2
    g++ -O2 -std=c++20 "$here/genlog.cc" -o "$genlog" || die "genlog does not build"
  fi
}

# use_bench_dir: sets work to $BENCH_DIR when set (logs kept there are
# reused), otherwise to a temporary directory removed at the end.
use_bench_dir() {
  if [ -n "${BENCH_DIR:-}" ]; then
    work=$BENCH_DIR
    mkdir -p "$work" || die "cannot create $work"
    work=$(cd "$work" && pwd)
  else
    work=$(mktemp -d "${TMPDIR:-/tmp}/loquax-bench.XXXXXX") || die "mktemp failed"
    trap 'rm -rf "$work"' EXIT
  fi
  # Configuration values are single words: the paths must not hold blanks.
  case $work in *[[:space:]]*) die "the work directory must not contain blanks: $work" ;; esac
}

# made NAME: true when the generated NAME is there and newer than genlog.
made() { [ -s "$1" ] && [ "$1" -nt "$genlog" ]; }

# log_name SIZE [GENLOG ARGS...]: where the log of those arguments goes,
# without its extension.
log_name() {
  local size=$1
  shift
  printf '%s\n' "$work/chan-$size$(printf '%s' "$*" | tr -d ' -')"
}

# logfile SIZE [GENLOG ARGS...]: path of a generated log, made on first use.
logfile() {
  local name
  name=$(log_name "$@").log
  if ! made "$name"; then
    echo "generating $name" >&2
    "$genlog" --size "$@" >"$name.tmp" || { rm -f "$name.tmp"; die "genlog failed"; }
    mv "$name.tmp" "$name"
  fi
  printf '%s\n' "$name"
}

# logdir SIZE [GENLOG ARGS...]: path of a directory of generated logs
# (genlog --out-dir, for the layouts that write a file per day), made on
# first use.
logdir() {
  local name
  name=$(log_name "$@").d
  if ! made "$name/.complete"; then
    echo "generating $name" >&2
    rm -rf "$name"
    "$genlog" --out-dir "$name" --size "$@" || { rm -rf "$name"; die "genlog failed"; }
    echo done >"$name/.complete"
  fi
  printf '%s\n' "$name"
}

now_ns() { date +%s%N; }

# time_once LABEL CMD...: runs CMD once with standard output discarded; the
# best wall time so far goes to best[LABEL] (seconds), the highest peak
# resident memory to rss[LABEL] (KiB), a failure to fail[LABEL].
declare -A best rss fail
time_once() {
  local label=$1
  shift
  local out=$work/time.out t0 t1 t rc m err
  t0=$(now_ns)
  /usr/bin/time -v -o "$out" "$@" >/dev/null 2>"$work/stderr.out"
  rc=$?
  t1=$(now_ns)
  if [ $rc -ne 0 ]; then
    err=$(grep -v -e '^Command exited with non-zero status' -e '^Command terminated by signal' "$work/stderr.out" | tail -n 1)
    [ -z "$err" ] && err=$(grep -m1 -e 'non-zero status' -e 'terminated by signal' "$out")
    fail[$label]="failed (exit $rc): $err"
    return
  fi
  t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
  if [ -z "${best[$label]:-}" ] || awk -v a="$t" -v b="${best[$label]}" 'BEGIN { exit !(a < b) }'; then
    best[$label]=$t
  fi
  m=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$out")
  if [ -n "$m" ] && [ "$m" -gt "${rss[$label]:-0}" ]; then rss[$label]=$m; fi
}

# mbps BYTES SECONDS: 10^6 bytes per second, "-" without a time.
mbps() { awk -v b="$1" -v t="$2" 'BEGIN { if (t > 0) printf "%.0f", b / t / 1e6; else print "-" }'; }

# ratio A B: A / B as "2.5x", "-" without B.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1fx", a / b; else print "-" }'; }

# mib KIB: KiB as MiB with one decimal.
mib() { awk -v k="${1:-0}" 'BEGIN { printf "%.1f", k / 1024 }'; }
