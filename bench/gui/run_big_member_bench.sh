#!/bin/sh
# Peak memory for one script call with a large B member (100 MB by default):
# in `vistrel-tool call` (the body on standard input) and in the desktop
# program (a page posts it with fetch; the program's own process, not the web
# process), and beside them what a bare WebKitGTK program's own process costs
# for the same page and post: its handler reads the body into one buffer
# (bare-whole), or reads it in pieces it drops (bare-drop: WebKit's part
# alone). Each is printed beside the same call with a 1-byte member, so the
# part the member costs shows, as a multiple of the body.
# usage: run_big_member_bench.sh VISTREL VISTREL_TOOL BARE SOURCE_DIR WORK_DIR [MEMBER_BYTES]
set -eu
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" sh "$0" "$@"
fi
vistrel=$1 tool=$2 bare=$3 src=$4 work=$5 size=${6:-100000000}
rm -rf "$work"
mkdir -p "$work"
hex() { od -An -v -tx1 | tr -d ' \n'; }

# out.mk: the row the call changes, and a log of the answers.
out_json() {
  printf '{"format":"metakit-dump-1","datafiles":[{"byte_order":"little","views":[
{"name":"items","properties":[{"name":"id","type":"I"},{"name":"data","type":"B"}],"rows":[{"id":1,"data":{"hex":"78"}}]},
{"name":"log","properties":[{"name":"name","type":"S"},{"name":"value","type":"S"}],"rows":[]}]}]}\n'
}
peak_kb() { sed -n 's/^peak \([0-9]*\)$/\1/p' "$1"; }

tool_peak() {
  out_json > "$work/out.json"
  "$tool" pack --json "$work/out.json" "$work/out.mk"
  python3 -c "import json,sys; print(json.dumps({'function':'sql_update','from':'out.items','where':'id=1','data':'b'*int(sys.argv[1])}))" "$1" > "$work/body.txt"
  /usr/bin/time -f 'peak %M' -o "$work/time.txt" "$tool" call --open "out=$work/out.mk" < "$work/body.txt" > "$work/answer.txt"
  grep -qx '"updated successfully"' "$work/answer.txt" || { echo "tool: $(cat "$work/answer.txt")"; exit 1; }
  peak_kb "$work/time.txt"
}

program_peak() {
  printf '{"format":"metakit-dump-1","datafiles":[{"byte_order":"little","views":[{"name":"box_files","properties":[{"name":"id","type":"I"},{"name":"filename","type":"S"},{"name":"data","type":"B"}],"rows":[{"id":0,"filename":"index.html","data":{"hex":"%s"}},{"id":1,"filename":"size.txt","data":{"hex":"%s"}}]},{"name":"box_config","properties":[{"name":"homeurl","type":"B"}],"rows":[{"homeurl":{"hex":"%s"}}]},{"name":"sys_info","properties":[{"name":"name","type":"S"},{"name":"value","type":"B"}],"rows":[{"name":"namespace","value":{"hex":"%s"}}]}]}]}\n' \
    "$(hex < "$src/big_member/index.html")" "$(printf %s "$1" | hex)" "$(printf index.html | hex)" "$(printf bigmember | hex)" > "$work/app.json"
  "$tool" pack --json "$work/app.json" "$work/app.mk"
  cat "$vistrel" "$work/app.mk" > "$work/bigmember"
  chmod +x "$work/bigmember"
  out_json > "$work/out.json"
  "$tool" pack --json "$work/out.json" "$work/out.mk"
  rm -rf "$work/xdg"
  XDG_DATA_HOME="$work/xdg/data" XDG_CACHE_HOME="$work/xdg/cache" SDL_AUDIODRIVER=dummy \
    /usr/bin/time -f 'peak %M' -o "$work/time.txt" timeout 300 "$work/bigmember" > "$work/program.log" 2>&1
  "$tool" dump "$work/out.mk" | grep -q '"value": "updated successfully"' || { echo "program: no answer"; cat "$work/program.log"; exit 1; }
  peak_kb "$work/time.txt"
}

# bare_peak whole|chunks BYTES: the same page, served by vistrel-bare-webkit.
bare_peak() {
  rm -rf "$work/served" "$work/xdg"
  mkdir -p "$work/served"
  cp "$src/big_member/index.html" "$work/served/"
  printf %s "$2" > "$work/served/size.txt"
  XDG_DATA_HOME="$work/xdg/data" XDG_CACHE_HOME="$work/xdg/cache" \
    /usr/bin/time -f 'peak %M' -o "$work/time.txt" timeout 300 "$bare" "--posted=$1" "$work/served" index.html > "$work/bare.log" 2>&1
  grep -q '"name":"update","value":"ok"' "$work/bare.log" || { echo "bare $1: no answer"; cat "$work/bare.log"; exit 1; }
  peak_kb "$work/time.txt"
}

report() {
  awk -v name="$1" -v big="$2" -v small="$3" -v size="$size" 'BEGIN {
    printf "%-10s peak %7.1f MB with a %d MB member, %6.1f MB with 1 byte: the member costs %.2f x its size\n",
      name, big / 1024, size / 1e6, small / 1024, (big - small) * 1024 / size }'
}

report tool "$(tool_peak "$size")" "$(tool_peak 1)"
report program "$(program_peak "$size")" "$(program_peak 1)"
report bare-whole "$(bare_peak whole "$size")" "$(bare_peak whole 1)"
report bare-drop "$(bare_peak chunks "$size")" "$(bare_peak chunks 1)"
