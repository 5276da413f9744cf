#!/bin/sh
# The GUI speed benchmark: vistrel with a 50 MB application datafile appended
# beside vistrel-bare-webkit serving the same page and picture from memory,
# alternately, N runs each, on one X display (run under xvfb-run -a; started
# without DISPLAY, the script runs itself under xvfb-run). Every run starts
# with fresh XDG data and cache folders.
#
# Start-up: from just before the program is started (the script's clock) to
# the page's load event (performance.timeOrigin + performance.now() in the
# web process; the same wall clock). The figures of the other two come from
# the page itself:
# script call: 1,000 sequential async XHR posts of a small sql_query (bare:
# an echo), timed in batches of 20 (WebKit's clock ticks in whole ms), the
# median of the batch means and the mean per run; the same through
# vistrel.js (vistrel's bridge; the bare program has none, so a posted
# fetch); 1,000 calls with 100 in flight, by XHR and through vistrel.js, in
# calls per second; picture: from setting img.src to its load event.
# Printed: the median over the runs, ours / bare, and the bridge beside the
# bare program's posts.
# usage: run_gui_bench.sh VISTREL VISTREL_TOOL BARE DATA_TOOL SOURCE_DIR WORK_DIR [RUNS]
set -eu
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" sh "$0" "$@"
fi
vistrel=$1 tool=$2 bare=$3 data=$4 src=$5 work=$6 runs=${7:-10}

rm -rf "$work"
mkdir -p "$work/page" "$work/served" "$work/ours"
cp "$src/page/index.html" "$src/page/bench.js" "$src/../../demo/vistrel.js" "$work/page/"
cp "$work/page/"* "$work/served/"
"$data" "$work/page" "$work"
"$tool" pack --json "$work/app.json" "$work/app.mk"
rm -f "$work/app.json"
cat "$vistrel" "$work/app.mk" > "$work/ours/guibench"
chmod +x "$work/ours/guibench"
"$tool" pack --json "$src/results.json" "$work/results.empty"
echo "datafile appended: $(stat -c %s "$work/app.mk") bytes; picture: $(stat -c %s "$work/served/picture.png") bytes"

now_ms() { date +%s%N | awk '{ printf "%.3f", $1 / 1e6 }'; }

# Waits up to 180 s for a program to end; false on a timeout.
await_end() {
  tries=0
  while kill -0 "$1" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -lt 1800 ] || { kill "$1"; return 1; }
    sleep 0.1
  done
  wait "$1"
}

# run_one ours|bare RUN: appends "which run startup_ms xhr_median_ms picture_ms" to results.txt
run_one() {
  which=$1 run=$2
  rm -rf "$work/xdg"
  mkdir -p "$work/xdg/data" "$work/xdg/cache"
  export XDG_DATA_HOME="$work/xdg/data" XDG_CACHE_HOME="$work/xdg/cache"
  if [ "$which" = ours ]; then
    cp "$work/results.empty" "$work/ours/results.mk"
    start=$(now_ms)
    "$work/ours/guibench" > "$work/$which.log" 2>&1 &
    await_end $! || { echo "FAIL: $which run $run"; cat "$work/$which.log"; exit 1; }
    "$tool" dump "$work/ours/results.mk" | sed -n 's/.*"name": "\([a-z_0-9]*\)", "value": "\([^"]*\)".*/\1 \2/p' > "$work/values"
  else
    start=$(now_ms)
    "$bare" "$work/served" index.html > "$work/$which.log" 2>"$work/$which.err" &
    await_end $! || { echo "FAIL: $which run $run"; cat "$work/$which.err"; exit 1; }
    sed -n 's/.*"name":"\([a-z_0-9]*\)","value":"\([^"]*\)".*/\1 \2/p' "$work/$which.log" > "$work/values"
  fi
  grep -q '^error ' "$work/values" && { echo "FAIL: $which: $(grep '^error ' "$work/values")"; exit 1; }
  value() { awk -v n="$1" '$1 == n { print $2 }' "$work/values"; }
  loaded=$(value load_event_epoch_ms)
  [ -n "$loaded" ] || { echo "FAIL: $which run $run gave no results"; cat "$work/$which.log"; exit 1; }
  startup=$(awk -v a="$loaded" -v b="$start" 'BEGIN { printf "%.1f", a - b }')
  [ "$(value picture_width)" = 2608 ] || echo "warning: $which run $run: picture width $(value picture_width)"
  echo "$which $run $startup $(value xhr_median_ms) $(value picture_ms) $(value xhr_mean_ms)" \
    "$(value js_median_ms) $(value js_mean_ms) $(value xhr_flight_per_s) $(value js_flight_per_s)" >> "$work/results.txt"
  printf '  %-4s run %2s: start-up %7s ms, call median %s ms (p10 %s, p90 %s, mean %s), picture %s ms\n' \
    "$which" "$run" "$startup" "$(value xhr_median_ms)" "$(value xhr_p10_ms)" "$(value xhr_p90_ms)" "$(value xhr_mean_ms)" "$(value picture_ms)"
  printf '            vistrel.js call median %s ms (p10 %s, p90 %s, mean %s); 100 in flight: XHR %s/s, vistrel.js %s/s\n' \
    "$(value js_median_ms)" "$(value js_p10_ms)" "$(value js_p90_ms)" "$(value js_mean_ms)" \
    "$(value xhr_flight_per_s)" "$(value js_flight_per_s)"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
: > "$work/results.txt"
# A first run of each, not counted, fills the page cache.
run_one ours 0
run_one bare 0
: > "$work/results.txt"
i=1
while [ "$i" -le "$runs" ]; do
  if [ $((i % 2)) -eq 1 ]; then run_one ours "$i"; run_one bare "$i"
  else run_one bare "$i"; run_one ours "$i"; fi
  i=$((i + 1))
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

median() {  # median of column $2 for program $1
  awk -v w="$1" -v c="$2" '$1 == w { print $c }' "$work/results.txt" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
row() {  # row TITLE COLUMN
  ours=$(median ours "$2") bare=$(median bare "$2")
  printf '%-34s %10s %10s %7s\n' "$1" "$ours" "$bare" "$(awk -v a="$ours" -v b="$bare" 'BEGIN { printf "%.2f", a / b }')"
}
echo
echo "medians over $runs runs each"
printf '%-34s %10s %10s %7s\n' "" "vistrel" "bare" "ratio"
row "start-up to load event (ms)" 3
row "script call round trip (ms)" 4
row "20 MB picture to load event (ms)" 5
row "script call mean (ms)" 6
row "vistrel.js call round trip (ms)" 7
row "vistrel.js call mean (ms)" 8
row "XHR calls/s, 100 in flight" 9
row "vistrel.js calls/s, 100 in flight" 10
# vistrel's bridge against the bare program's posts: the same page's XHR echo.
across() {  # across TITLE OUR_COLUMN BARE_COLUMN
  ours=$(median ours "$2") bare=$(median bare "$3")
  printf '%-34s %10s %10s %7s\n' "$1" "$ours" "$bare" "$(awk -v a="$ours" -v b="$bare" 'BEGIN { printf "%.2f", a / b }')"
}
echo
printf '%-34s %10s %10s %7s\n' "" "bridge" "bare XHR" "ratio"
across "call round trip (ms)" 7 4
across "calls/s, 100 in flight" 10 9
