#!/usr/bin/env bash
# Whole-process start-up of Vintrel系统 on the big database against a bare Qt Widgets window,
# both under QT_QPA_PLATFORM=offscreen, interleaved in one run so that the load of the machine
# hits both alike. Reports the medians of wall time and peak memory (RSS), their ratio, and the
# time from the request to quit to the end of the process.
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
trap 'pkill -f "$work/" 2>/dev/null || true; rm -rf "$work"' EXIT
# A program folder holding the main program alone: the updater and the notice viewer it would
# start are left out, so only the main program's own start is measured (a second folder has them).
mkdir -p "$work/program/data" "$work/companions/data"
cp "$main" "$work/program/"
"$maker" "$work/pristine.db" >&2
for f in Vintrel系统 update _通知_; do
  [ -x "$build/program/$f" ] && cp "$build/program/$f" "$work/companions/"
done

# The program asks to quit as "退出(&X)" does on the first turn of its event loop after the start
# (work left to the background, such as the backups, is cancelled then) and prints the moment.
export QT_QPA_PLATFORM=offscreen VINTREL_QUIT_AFTER_STARTUP=1 VINTREL_AUTO_ANSWER=1
prog="$work/program/Vintrel系统"

# One timed run: prints "microseconds kilobytes quit-microseconds" (the last 0 for the bare window).
run_once() {
  local start end requested quit=0
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/rss" "$@" 2>"$work/stderr" >/dev/null
  end=$(date +%s%N)
  if grep -q '^message:' "$work/stderr"; then
    echo "unexpected message from $1:" >&2
    cat "$work/stderr" >&2
    exit 1
  fi
  requested=$(sed -n 's/^quit: //p' "$work/stderr" | head -n 1)
  [ -n "$requested" ] && quit=$(( end / 1000 - requested * 1000 ))
  echo "$(( (end - start) / 1000 )) $(tail -n 1 "$work/rss") $quit"
}

# A first start of the day finds no backups of the day and yesterday's plan to carry over: each
# such run gets a fresh copy of the database (copied before the clock starts).
fresh_database() {
  rm -f "$1"/data/morvex.db*
  cp "$work/pristine.db" "$1/data/morvex.db"
}

: >"$work/main.txt"
: >"$work/bare.txt"
: >"$work/first.txt"
: >"$work/companions.txt"
# Warm-up, and the day's backups made, so that the loop starts with a later start of the day.
fresh_database "$work/program"
VINTREL_QUIT_AFTER_STARTUP=settled "$prog" 2>/dev/null >/dev/null
run_once "$bare" >/dev/null
if [ -x "$work/companions/update" ]; then
  fresh_database "$work/companions"
  VINTREL_QUIT_AFTER_STARTUP=settled "$work/companions/Vintrel系统" 2>/dev/null >/dev/null
  pkill -f "$work/companions/" 2>/dev/null || true
fi
for _ in $(seq "$runs"); do
  run_once "$bare" >>"$work/bare.txt"
  run_once "$prog" >>"$work/main.txt"
  fresh_database "$work/program"
  run_once "$prog" >>"$work/first.txt"
  # A later start again next time round: the first start of the day above made no backups (its
  # quit cancelled them), so make them now, outside the clock.
  VINTREL_QUIT_AFTER_STARTUP=settled "$prog" 2>/dev/null >/dev/null
  if [ -x "$work/companions/update" ]; then
    run_once "$work/companions/Vintrel系统" >>"$work/companions.txt"
    # The companions are left to end on their own in a user's session; here they go with the run.
    pkill -f "$work/companions/" 2>/dev/null || true
  fi
done

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
col() { cut -d' ' -f"$2" "$work/$1.txt" | median; }
bare_us=$(col bare 1)
main_us=$(col main 1)
first_us=$(col first 1)
bare_kb=$(col bare 2)
main_kb=$(col main 2)
first_kb=$(col first 2)
quit_us=$(col main 3)
first_quit_us=$(col first 3)
companions_us=$([ -s "$work/companions.txt" ] && col companions 1 || echo 0)

# Qt WebEngine must not be loaded at start-up: the dynamic loader names every library it maps.
webengine=$(LD_DEBUG=files "$prog" 2>&1 >/dev/null | grep -ci 'webengine' || true)

awk -v runs="$runs" -v bu="$bare_us" -v mu="$main_us" -v fu="$first_us" -v bk="$bare_kb" -v mk="$main_kb" \
    -v fk="$first_kb" -v qu="$quit_us" -v fq="$first_quit_us" -v cu="$companions_us" -v web="$webengine" 'BEGIN {
  printf "runs: %d of each, interleaved (medians)\n", runs
  printf "bare window:                    %7.1f ms  %6.1f MiB\n", bu / 1000, bk / 1024
  printf "Vintrel系统, later start:       %7.1f ms  %6.1f MiB  ratio %.2f (target <= 2.0)\n", mu / 1000, mk / 1024, mu / bu
  printf "Vintrel系统, first of the day:  %7.1f ms  %6.1f MiB  ratio %.2f (target <= 3.0)\n", fu / 1000, fk / 1024, fu / bu
  if (cu > 0)
    printf "Vintrel系统 with its companions: %6.1f ms              ratio %.2f\n", cu / 1000, cu / bu
  printf "quit request to process end:    %7.1f ms later start, %.1f ms first of the day (target <= 50)\n", qu / 1000, fq / 1000
  peak = (mk > fk ? mk : fk) / 1024
  printf "peak memory: %.1f MiB, limit bare + 20 MiB = %.1f MiB (%s)\n", peak, bk / 1024 + 20,
         (peak <= bk / 1024 + 20) ? "met" : "missed"
  printf "Qt WebEngine libraries mapped at start-up: %d\n", web
}'
