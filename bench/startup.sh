#!/usr/bin/env bash
# Whole-process start-up of Vintrel系统 on the big database against a bare Qt Widgets window,
# both under QT_QPA_PLATFORM=offscreen, interleaved in one run so that the load of the machine
# hits both alike. Reports the medians of wall time and peak memory (RSS) and their ratio.
#   bash bench/startup.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-21}
main="$build/program/Vintrel系统"
bare="$build/bench/bare_window"
maker="$build/bench/make_big_db"
for f in "$main" "$bare" "$maker"; do
  [ -x "$f" ] || { echo "missing $f: configure with -DVINTREL_BUILD_BENCH=ON and build" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A program folder holding the main program alone: the updater and the notice viewer it would
# start are left out, so only the main program's own start is measured.
mkdir -p "$work/program/data"
cp "$main" "$work/program/"
"$maker" "$work/program/data/morvex.db" >&2

export QT_QPA_PLATFORM=offscreen VINTREL_QUIT_AFTER_STARTUP=1 VINTREL_AUTO_ANSWER=1
prog="$work/program/Vintrel系统"

# One timed run: prints "milliseconds kilobytes".
run_once() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/rss" "$@" 2>"$work/stderr" >/dev/null
  end=$(date +%s%N)
  if grep -q '^message:' "$work/stderr"; then
    echo "unexpected message from $1:" >&2
    cat "$work/stderr" >&2
    exit 1
  fi
  echo "$(( (end - start) / 1000 )) $(tail -n 1 "$work/rss")"
}

# The first start of the day makes the three backups and carries yesterday's plan over; it is
# timed once on its own. Every later start of the day finds both done.
first=$(run_once "$prog")
run_once "$bare" >/dev/null

: >"$work/main.txt"
: >"$work/bare.txt"
for _ in $(seq "$runs"); do
  run_once "$bare" >>"$work/bare.txt"
  run_once "$prog" >>"$work/main.txt"
done

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
bare_us=$(cut -d' ' -f1 "$work/bare.txt" | median)
main_us=$(cut -d' ' -f1 "$work/main.txt" | median)
bare_kb=$(cut -d' ' -f2 "$work/bare.txt" | median)
main_kb=$(cut -d' ' -f2 "$work/main.txt" | median)

# Qt WebEngine must not be loaded at start-up: the dynamic loader names every library it maps.
webengine=$(LD_DEBUG=files "$prog" 2>&1 >/dev/null | grep -ci 'webengine' || true)

awk -v runs="$runs" -v bu="$bare_us" -v mu="$main_us" -v bk="$bare_kb" -v mk="$main_kb" \
    -v first="$first" -v web="$webengine" 'BEGIN {
  split(first, f, " ")
  printf "runs: %d of each, interleaved (medians)\n", runs
  printf "bare window:  %7.1f ms  %6.1f MiB\n", bu / 1000, bk / 1024
  printf "Vintrel系统:  %7.1f ms  %6.1f MiB\n", mu / 1000, mk / 1024
  printf "first start of the day (backups, carry-over), once: %.1f ms  %.1f MiB\n", f[1] / 1000, f[2] / 1024
  printf "start-up ratio: %.2f (target <= 1.5)\n", mu / bu
  printf "peak memory: %.1f MiB, limit 1.5 x bare + 30 MiB = %.1f MiB (%s)\n", mk / 1024, (1.5 * bk / 1024) + 30,
         (mk / 1024 <= 1.5 * bk / 1024 + 30) ? "met" : "missed"
  printf "Qt WebEngine libraries mapped at start-up: %d\n", web
}'
