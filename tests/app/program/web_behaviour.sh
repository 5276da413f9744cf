#!/bin/sh
# A packed application (web/) that uses mem: as ordinary web pages use a web
# server: headers, ranges, 404s, escaped names, a wasm module, and stored
# sounds and videos through <audio>, <video> and new Audio(), as the page's
# own media (a canvas, Web Audio) and played without a click. The page writes
# what it saw into results.mk; meanwhile this script asks the loopback media
# server itself, from outside, what it refuses.
# web/answer.wasm exports answer() = 42; it was written with
#   printf '\0asm\1\0\0\0\1\5\1\140\0\1\177\3\2\1\0\7\12\1\6answer\0\0\12\6\1\4\0\101\52\13' > answer.wasm
# usage: web_behaviour.sh VISTREL VISTREL_TOOL SCREEN_PROBE SOURCE_DIR WORK_DIR
set -eu
vistrel=$1 tool=$2 probe=$3 src=$4 work=$5
rm -rf "$work"
mkdir -p "$work/app" "$work/data" "$work/cache"
fail() { echo "FAIL: $*"; [ -f "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log"; exit 1; }
pid=
trap '[ -z "$pid" ] || kill "$pid" 2> /dev/null || true' EXIT
. "$(dirname "$0")/../../support/program.sh"

# Stored names with a space and a non-ASCII letter, and the media fixtures
# (tests/fixtures/media/README.md).
cp -R "$src/web/." "$work/app/"
mkdir -p "$work/app/img" "$work/app/media"
cp "$src/app/block.png" "$work/app/img/a b.png"
cp "$src/app/block.png" "$work/app/img/é.png"
cp "$src/../../fixtures/media/tone-6s.mp3" "$work/app/media/tone.mp3"
cp "$src/../../fixtures/media/clip-6s.webm" "$work/app/media/clip.webm"
"$tool" pack "$work/app" "$work/app.mk"
"$tool" build --runtime "$vistrel" --out "$work/web-app" "$work/app.mk"
"$tool" pack --json "$src/results.json" "$work/results.mk"
"$tool" pack --json "$src/wait.json" "$work/go.mk"
"$tool" pack --json "$src/go.json" "$work/go.ready"

cd "$work"
XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" "$work/web-app" > "$work/program.log" 2>&1 &
pid=$!

finished() { "$tool" dump "$work/results.mk" 2> /dev/null | grep -qF '"name": "finished"'; }
tries=0
until finished; do
  kill -0 "$pid" 2> /dev/null || fail "the program ended before the page finished"
  tries=$((tries + 1))
  [ "$tries" -lt 240 ] || fail "the page did not finish"
  sleep 0.5
done
"$tool" dump "$work/results.mk" > "$work/results.txt"
# A missing stored file is a 404, never a message box.
"$probe" windows > "$work/windows.txt"
[ "$(wc -l < "$work/windows.txt")" -eq 1 ] || fail "windows besides the page: $(cat "$work/windows.txt")"

# The loopback server, asked directly: the page's own URL works; without the
# token, with a wrong one, by POST, or for what is not media it refuses.
url=$(sed -n 's/.*"name": "media_url", "value": "\([^"]*\)".*/\1/p' "$work/results.txt")
case "$url" in http://127.0.0.1:*) ;; *) fail "no loopback media URL from the page: '$url'" ;; esac
base=${url%/*/*/*}  # http://127.0.0.1:PORT/TOKEN -> without the token below
origin=${base%/*}
status() { curl -s -o /dev/null -w '%{http_code}' "$@"; }
failures=0
expect() {  # expect WHAT STATUS CURL-ARGS...
  what=$1 want=$2
  shift 2
  got=$(status "$@")
  [ "$got" = "$want" ] || { echo "FAIL: $what: HTTP $got, expected $want"; failures=$((failures + 1)); }
}
expect "GET with the token" 200 "$url"
expect "HEAD with the token" 200 -I "$url"
expect "a range with the token" 206 -H 'Range: bytes=0-99' "$url"
expect "GET without the token" 403 "$origin/default/media/tone.mp3"
expect "GET with another token" 403 "$origin/00000000000000000000000000000000/default/media/tone.mp3"
expect "POST with the token" 405 -X POST -d x "$url"
expect "a missing file" 404 "$base/default/media/none.mp3"
for page in index.html web.js "img/a%20b.png"; do expect "$page with the token" 403 "$base/default/$page"; done
# Never taken for another type, never run as a page of its own origin.
for asked in "$url" "$base/default/index.html" "$origin/default/media/tone.mp3"; do
  for header in 'X-Content-Type-Options: nosniff' 'Content-Security-Policy: sandbox'; do
    curl -sI "$asked" | tr -d '\r' | grep -qix "$header" || { echo "FAIL: no '$header' on $asked"; failures=$((failures + 1)); }
  done
done
# CORS for the application's own origin alone (a document's is another),
# its preflight included.
allowed() { curl -s -o /dev/null -D - "$@" | tr -d '\r' | sed -n 's/^access-control-allow-origin: //ip'; }
while IFS='|' read -r method origin want; do
  got=$(allowed -X "$method" -H "Origin: $origin" -H 'Access-Control-Request-Method: GET' "$url")
  [ "$got" = "$want" ] || { echo "FAIL: $method from $origin: allowed '$got', expected '$want'"; failures=$((failures + 1)); }
done << EOF
GET|mem://vistrel|mem://vistrel
OPTIONS|mem://vistrel|mem://vistrel
GET|mem://doc-64656661756c74|
OPTIONS|mem://doc-64656661756c74|
GET|http://127.0.0.1|
EOF
expect "a preflight" 204 -X OPTIONS -H 'Origin: mem://vistrel' -H 'Access-Control-Request-Method: GET' "$url"
expect "a document's preflight" 403 -X OPTIONS -H 'Origin: mem://doc-64656661756c74' "$url"
[ "$(curl -s -H 'Range: bytes=0-99' "$url" | wc -c)" -eq 100 ] || { echo "FAIL: the range's length"; failures=$((failures + 1)); }
curl -s "$url" | cmp -s - "$work/app/media/tone.mp3" || { echo "FAIL: the served bytes differ"; failures=$((failures + 1)); }

mv "$work/go.ready" "$work/go.mk"
await_end 60 || fail "the program did not exit"
[ "$status" -eq 0 ] || fail "exit status $status"

while IFS='|' read -r name value; do
  grep -qF "\"name\": \"$name\", \"value\": \"$value\"}" "$work/results.txt" || {
    echo "FAIL: $name: expected \"$value\", got: $(grep -F "\"name\": \"$name\"" "$work/results.txt" || echo nothing)"
    failures=$((failures + 1))
  }
done < "$src/web_expected.txt"
grep -F '"name": "error"' "$work/results.txt" && failures=$((failures + 1))
[ "$failures" -eq 0 ] || fail "$failures checks failed"
echo "web behaviour: all checks passed"
