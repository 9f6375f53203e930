#!/usr/bin/env bash
# Compiler CPU of a cold clean build of everything (client, tests and
# benchmarks), per 1,000 lines of C++.
#
#   bench/build/measure-compile.sh [--rev REV] [--jobs N] [--keep] [build-dir]
#   bench/build/measure-compile.sh --report build-dir
#   bench/build/measure-compile.sh [--rev REV] [--jobs N] --units "TARGET..." [build-dir]
#
# Builds this checkout (or, with --rev, that commit exported from git) in a
# fresh build directory (default: a temporary one) with the compiler cache off.
# Every compile and link step runs under /usr/bin/time through a compiler
# wrapper; the figure is the sum of their user+sys CPU seconds divided by the
# lines counted. Lines: every line (blank and comment lines too) of the *.cpp,
# *.h and *.hpp files under src/, tests/ and bench/ of the tree built. Code
# generators (moc, rcc) and CMake itself are not compile steps and are not
# counted. The CPU sum does not depend on --jobs (default 2); wall time does.
# The machine's load is printed at the start and the end, and its mean over
# the build.
#
# Prints the figure, CPU by area (src/tests/bench, compile/link) and the 20
# heaviest translation units. The per-step log stays in
# <build-dir>/compile-steps.tsv (kind, user, sys, wall, output); --report
# prints the figures of such a directory again, after more steps ran in it
# (a step that ran again counts once, with its last run; a step whose output
# the build no longer has, as after a target was folded into another, does
# not count).
#
# --units compiles only the object files of the named targets (an object
# library counts under its area's name too: app_actions is app_actions_obj)
# and prints the CPU of those compile steps, unit by unit and summed: a fixed
# set measured before and after a change, side by side in one window (run the
# two at once, --jobs 1 each), is fairer than two whole builds hours apart on
# a shared machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
rev=""
jobs=2
keep=0
build=""
report=0
units=""
while (($#)); do
  case $1 in
    --rev) rev=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --report) report=1; build=$2; shift 2 ;;
    --units) units=$2; shift 2 ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1' "$0"; exit 0 ;;
    *) build=$1; shift ;;
  esac
done

count_lines() {
  find "$1/src" "$1/tests" "$1/bench" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print0 |
    xargs -0 cat | wc -l
}

print_figures() {
  local log=$1 lines=$2 prefix=$3
  # The last run of each step counts; steps without an output (compiler
  # probes) are summed as they come.
  awk -F'\t' -v lines="$lines" -v prefix="$prefix" '
    function area(o) {
      if (index(o, prefix) == 1) o = substr(o, length(prefix) + 1)
      if (o ~ /^tests\//) return "tests"
      if (o ~ /^bench\//) return "bench"
      return "src"
    }
    $1 == "compile" || $1 == "link" {
      key = ($5 == "-") ? NR : $5
      kind[key] = $1; cpu[key] = $2 + $3; out[key] = $5
    }
    END {
      for (k in cpu) {
        total += cpu[k]
        by[area(out[k]) " " kind[k]] += cpu[k]
        n[area(out[k]) " " kind[k]]++
      }
      printf "compile+link CPU: %.0f s over %d lines = %.2f s per 1,000 lines\n", total, lines, total * 1000 / lines
      for (k in by) printf "  %-14s %7.0f s  (%d steps)\n", k, by[k], n[k] | "sort"
      close("sort")
      print "heaviest translation units (CPU s):"
      for (k in cpu) if (kind[k] == "compile") printf "%8.1f  %s\n", cpu[k], out[k] | "sort -rn | head -20"
      close("sort -rn | head -20")
    }' "$log"
}

if ((report)); then
  build=$(cd "$build" && pwd)
  src=$(cat "$build/measure-source.txt")
  live=$(mktemp)
  ninja -C "$build" -t targets all | sed 's/: .*//' >"$live.outputs"
  awk -F'\t' 'NR == FNR { keep[$0] = 1; next } $5 == "-" || ($5 in keep)' "$live.outputs" \
    "$build/compile-steps.tsv" >"$live"
  print_figures "$live" "$(count_lines "$src")" "$build/"
  rm -f "$live" "$live.outputs"
  exit 0
fi

work=$(mktemp -d /tmp/measure-compile.XXXXXX)
cleanup() {
  [[ -n ${sampler:-} ]] && kill "$sampler" 2>/dev/null || true
  if ((keep == 0)); then rm -rf "$work"; fi
}
trap cleanup EXIT

src=$root
if [[ -n $rev ]]; then
  src=$work/src
  mkdir -p "$src"
  git -C "$root" archive "$rev" | tar -x -C "$src"
fi
if [[ -z $build ]]; then
  build=$work/build
fi
if [[ -e $build && -n $(ls -A "$build" 2>/dev/null) ]]; then
  echo "measure-compile: $build is not empty; a cold build needs a fresh directory" >&2
  exit 2
fi
mkdir -p "$build"
build=$(cd "$build" && pwd)

log=$build/compile-steps.tsv
: >"$log"
wrapper=$build/.measure/g++
mkdir -p "$(dirname "$wrapper")"
cat >"$wrapper" <<'WRAP'
#!/usr/bin/env bash
# Runs g++ under /usr/bin/time and appends one line per step to $MEASURE_LOG.
if [[ -z ${MEASURE_LOG:-} ]]; then exec /usr/bin/g++ "$@"; fi
kind=link out=-
prev=""
for a in "$@"; do
  case $a in
    -c) kind=compile ;;
    -E) kind=other ;;
  esac
  if [[ $prev == -o ]]; then out=$a; fi
  prev=$a
done
# mold links in a forked child that time cannot see: keep it in process.
extra=()
if [[ $kind == link && " $* " == *" -fuse-ld=mold "* ]]; then extra=(-Wl,--no-fork); fi
t=$(mktemp)
status=0
/usr/bin/time -f '%U %S %e' -o "$t" /usr/bin/g++ "$@" "${extra[@]}" || status=$?
read -r u s e <"$t" || true
rm -f "$t"
printf '%s\t%s\t%s\t%s\t%s\n' "$kind" "${u:-0}" "${s:-0}" "${e:-0}" "$out" >>"$MEASURE_LOG"
exit $status
WRAP
chmod +x "$wrapper"

echo "$src" >"$build/measure-source.txt"
lines=$(count_lines "$src")

export CCACHE_DISABLE=1
echo "source: $src${rev:+ ($rev = $(git -C "$root" rev-parse --short "$rev"))}"
echo "build:  $build (jobs $jobs)"
echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$wrapper" >"$build/configure.log"

(
  while sleep 15; do cut -d' ' -f1 /proc/loadavg >>"$build/load.txt"; done
) &
sampler=$!
start=$(date +%s)
if [[ -n $units ]]; then
  objects=()
  for unit in $units; do
    found=$(ninja -C "$build" -t targets all | sed -n "s@^\(.*/CMakeFiles/$unit\(_obj\)\?\.dir/.*\.o\): .*@\1@p")
    if [[ -z $found ]]; then
      echo "measure-compile: no object files for $unit" >&2
      exit 2
    fi
    mapfile -t -O "${#objects[@]}" objects <<<"$found"
  done
  MEASURE_LOG=$log ninja -C "$build" -j "$jobs" "${objects[@]}" >"$build/build.log" 2>&1 || {
    echo "measure-compile: the build failed, see $build/build.log" >&2
    tail -30 "$build/build.log" >&2
    exit 1
  }
  kill "$sampler" 2>/dev/null || true
  sampler=""
  echo "load at end:   $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "wall: $(($(date +%s) - start)) s"
  # Only the named units' own compile steps (their dependencies' generators
  # and probes are not theirs).
  printf '%s\n' "${objects[@]}" >"$build/units.txt"
  awk -F'\t' 'NR == FNR { keep[$0] = 1; next } $1 == "compile" && ($5 in keep) {
      cpu = $2 + $3; total += cpu; n++; printf "%8.1f  %s\n", cpu, $5 | "sort -rn" }
    END { close("sort -rn"); printf "units: %d compile steps, %.1f s CPU\n", n, total }' "$build/units.txt" "$log"
  exit 0
fi
MEASURE_LOG=$log cmake --build "$build" --parallel "$jobs" >"$build/build.log" 2>&1 || {
  echo "measure-compile: the build failed, see $build/build.log" >&2
  tail -30 "$build/build.log" >&2
  exit 1
}
end=$(date +%s)
kill "$sampler" 2>/dev/null || true
sampler=""

echo "load at end:   $(cut -d' ' -f1-3 /proc/loadavg)"
mean_load=$(awk '{s+=$1; n++} END {if (n) printf "%.2f", s/n; else print "n/a"}' "$build/load.txt" 2>/dev/null || echo n/a)
echo "mean 1-min load during the build: $mean_load (8 cores)"
echo "wall: $((end - start)) s"

print_figures "$log" "$lines" "$build/"
