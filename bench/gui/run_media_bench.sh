#!/bin/sh
# The media benchmark: a 200 MB stored WebM (made here with ffmpeg, kept in
# WORK_DIR between runs) opened in a <video> of the program and seeked to its
# middle, N runs. Printed per run and as medians: the time from setting src to
# `seeked` (and to `loadedmetadata`), and how much resident memory grew
# meanwhile (peak, sampled every 20 ms, minus the value just before src was
# set), for the program (where the loopback server reads the datafile) and
# for its web process (where the media is demuxed and decoded). The program's
# growth is given whole (VmRSS) and as its private part (RssAnon): the rest
# is pages of the mapped datafile that were read, shared with the page cache.
# The goal is no whole copy of the file anywhere: growth well under 200 MB.
# usage: run_media_bench.sh VISTREL VISTREL_TOOL SOURCE_DIR WORK_DIR [RUNS]
set -eu
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" sh "$0" "$@"
fi
vistrel=$1 tool=$2 src=$3 work=$4 runs=${5:-5}
mkdir -p "$work"
video="$work/clip.webm"
# VP8 of a noisy picture at ~28 Mbit/s: about 200 MB for 60 s.
if [ ! -s "$video" ] || [ "$(stat -c %s "$video")" -lt 190000000 ]; then
  ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=480x270:rate=25,noise=alls=80:allf=t+u" -t 60 \
    -c:v libvpx -deadline realtime -cpu-used 8 -qmin 0 -qmax 2 -b:v 50M -g 25 -an "$video"
fi
rm -rf "$work/app" "$work/run"
mkdir -p "$work/app" "$work/run"
cp "$src/media_page/index.html" "$src/media_page/media.js" "$work/app/"
ln "$video" "$work/app/clip.webm" 2> /dev/null || cp "$video" "$work/app/clip.webm"
printf '{ "homeurl": "index.html", "namespace": "mediabench" }\n' > "$work/app/vistrel.json"
"$tool" pack "$work/app" "$work/app.mk"
"$tool" build --runtime "$vistrel" --out "$work/run/mediabench" "$work/app.mk"
"$tool" pack --json "$src/results.json" "$work/results.empty"
printf '{"format":"metakit-dump-1","datafiles":[{"byte_order":"little","views":[{"name":"flag","properties":[{"name":"id","type":"I"}],"rows":[%s]}]}]}\n' "" > "$work/wait.json"
printf '{"format":"metakit-dump-1","datafiles":[{"byte_order":"little","views":[{"name":"flag","properties":[{"name":"id","type":"I"}],"rows":[%s]}]}]}\n' '{"id":1}' > "$work/go.json"
"$tool" pack --json "$work/wait.json" "$work/wait.mk"
"$tool" pack --json "$work/go.json" "$work/go.mk"
echo "stored video: $(stat -c %s "$video") bytes; datafile: $(stat -c %s "$work/app.mk") bytes"

# kB of a /proc/PID/status field; 0 once the process is gone.
rss_kb() { v=$(awk -v f="$2:" '$1 == f { print $2 }' "/proc/$1/status" 2> /dev/null); echo "${v:-0}"; }
ended() { st=0; wait "$pid" || st=$?; echo "FAIL: the program ended (status $st)"; cat "$work/program.log"; exit 1; }
logged() { "$tool" dump "$work/run/results.mk" 2> /dev/null | grep -qF "\"name\": \"$1\""; }
value() { "$tool" dump "$work/run/results.mk" | sed -n "s/.*\"name\": \"$1\", \"value\": \"\\([^\"]*\\)\".*/\\1/p"; }
wait_logged() {
  tries=0
  until logged "$1"; do
    kill -0 "$pid" 2> /dev/null || ended
    tries=$((tries + 1))
    [ "$tries" -lt 1200 ] || { kill "$pid"; echo "FAIL: no $1"; exit 1; }
    sleep 0.05
  done
}

: > "$work/results.txt"
i=0
while [ "$i" -le "$runs" ]; do  # run 0 fills the page cache and is not counted
  rm -rf "$work/xdg"
  mkdir -p "$work/xdg/data" "$work/xdg/cache"
  cp "$work/results.empty" "$work/run/results.mk"
  cp "$work/wait.mk" "$work/run/go1.mk"
  cp "$work/wait.mk" "$work/run/go2.mk"
  XDG_DATA_HOME="$work/xdg/data" XDG_CACHE_HOME="$work/xdg/cache" "$work/run/mediabench" > "$work/program.log" 2>&1 &
  pid=$!
  wait_logged ready
  web=$(pgrep -P "$pid" -f WebKitWebProcess | head -n 1 || true)
  base=$(rss_kb "$pid" VmRSS) anonbase=$(rss_kb "$pid" RssAnon) webbase=$(rss_kb "${web:-0}" VmRSS)
  peak=$base anonpeak=$anonbase webpeak=$webbase
  cp "$work/go.mk" "$work/run/go.next" && mv "$work/run/go.next" "$work/run/go1.mk"  # the page reads it meanwhile
  until logged finished; do
    kill -0 "$pid" 2> /dev/null || ended
    now=$(rss_kb "$pid" VmRSS); [ "$now" -gt "$peak" ] && peak=$now
    now=$(rss_kb "$pid" RssAnon); [ "$now" -gt "$anonpeak" ] && anonpeak=$now
    now=$(rss_kb "${web:-0}" VmRSS); [ "$now" -gt "$webpeak" ] && webpeak=$now
    sleep 0.02
  done
  error=$(value error)
  [ -z "$error" ] || { echo "FAIL: $error"; kill "$pid"; exit 1; }
  cp "$work/go.mk" "$work/run/go.next" && mv "$work/run/go.next" "$work/run/go2.mk"
  wait "$pid"
  growth=$(((peak - base) / 1024)) anon=$(((anonpeak - anonbase) / 1024)) webgrowth=$(((webpeak - webbase) / 1024))
  line="$(value seeked_ms) $(value metadata_ms) $growth $anon $webgrowth"
  printf '  run %s: src to seeked %s ms (to metadata %s ms), at %s of %s s; growth: program %s MB (private %s MB), web process %s MB\n' \
    "$i" "$(value seeked_ms)" "$(value metadata_ms)" "$(value position_s)" "$(value duration_s)" "$growth" "$anon" "$webgrowth"
  [ "$i" -eq 0 ] || echo "$line" >> "$work/results.txt"
  i=$((i + 1))
done

median() {
  awk -v c="$1" '{ print $c }' "$work/results.txt" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
echo
echo "medians over $runs runs"
echo "  src to seeked (ms):             $(median 1)"
echo "  src to loadedmetadata (ms):     $(median 2)"
echo "  program memory growth (MB):     $(median 3)"
echo "  of it private (MB):             $(median 4)"
echo "  web process memory growth (MB): $(median 5)"
