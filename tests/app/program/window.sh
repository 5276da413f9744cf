#!/bin/sh
# The window as a browser's, in packed programs under a real X server: the
# caption follows the page's title when the manifest asks (and only then,
# sysutil_getCaption answering what it shows); the Save dialog of a download
# starts in the user's download folder, else home; the pages' console
# warnings, errors and uncaught errors reach stderr (every level with
# VISTREL_CONSOLE=all); a link no program opens is named in a box (read
# through AT-SPI, on a session bus of the test's own) and on stderr, but for
# a document's page on stderr only.
# usage: window.sh VISTREL VISTREL_TOOL SCREEN_PROBE KEYS BOX_TEXT WORK_DIR
set -eu
vistrel=$1 tool=$2 probe=$3 keys=$4 box_text=$5 work=$6
tab=$(printf '\t')
rm -rf "$work"
mkdir -p "$work"
log="$work/program.log"
pid= bus_pid=
stop_all() {
  for p in $pid $bus_pid; do kill "$p" 2> /dev/null || true; done
}
trap stop_all EXIT
. "$(dirname "$0")/../../support/program.sh"
fail() {
  echo "FAIL: $*"
  [ -f "$log" ] && sed 's/^/  program: /' "$log"
  exit 1
}
hex() { od -An -v -tx1 | tr -d ' \n'; }

bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
DBUS_SESSION_BUS_ADDRESS=$(printf '%s\n' "$bus" | sed -n 1p)
bus_pid=$(printf '%s\n' "$bus" | sed -n 2p)
export DBUS_SESSION_BUS_ADDRESS

# app NAME MANIFEST: a folder of that name with the manifest; its pages are
# written after.
app() {
  rm -rf "$work/$1"
  mkdir -p "$work/$1"
  printf '%s\n' "$2" > "$work/$1/vistrel.json"
}
# start NAME [VAR=VALUE...]: packs the folder into a program and runs it with
# a home and XDG folders of its own (user-dirs.dirs kept), logging anew.
start() {
  name=$1
  shift
  "$tool" pack "$work/$name" "$work/$name.mk" > /dev/null
  cat "$vistrel" "$work/$name.mk" > "$work/$name.app"
  chmod +x "$work/$name.app"
  rm -rf "$work/home" "$work/data" "$work/cache"
  mkdir -p "$work/home" "$work/data" "$work/cache" "$work/config"
  (cd "$work" && exec env HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
    XDG_CACHE_HOME="$work/cache" "$@" "$work/$name.app" < /dev/null > "$log" 2>&1) &
  pid=$!
}
stop() {
  kill "$pid"
  await_end 30 || fail "the program did not end"
}
window_listed() { "$probe" windows | grep -qxF "$1"; }
await_window() { await 60 window_listed "$1" || fail "no window \"$1\"; windows: $("$probe" windows | tr '\n' ';')"; }
logged() { grep -q "$1" "$log"; }
await_logged() { await 60 logged "$1" || fail "no line \"$1\" on stderr"; }

call_js='function call(request) {
  return fetch("mem://vistrel/default/call", {method: "POST", body: JSON.stringify(request)}).then((r) => r.text());
}'

# The caption: the page reads it after its title is set, after a script sets
# it, after its title changes, and on a page without a title; each answer
# waits a moment for the one the caption would show if it followed.
app caption '{}'
cat > "$work/caption/caption.js" << JS
$call_js
async function captionOnce(wanted) {
  let caption;
  for (let i = 0; i < 20; ++i) {
    caption = await call({function: "sysutil_getCaption"});
    if (caption === wanted) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  return caption;
}
JS
cat > "$work/caption/index.html" << 'HTML'
<!DOCTYPE html><html><head><meta charset="utf-8"><title>First</title><script src="caption.js"></script></head>
<body><script>
(async () => {
  const seen = [await captionOnce("First")];
  await call({function: "sysutil_appcaption", caption: "by script"});
  seen.push(await captionOnce("by script"));
  document.title = "Second";
  seen.push(await captionOnce("Second"));
  sessionStorage.seen = seen.join("|");
  location = "plain.html";
})();
</script></body></html>
HTML
cat > "$work/caption/plain.html" << 'HTML'
<!DOCTYPE html><html><head><meta charset="utf-8"><script src="caption.js"></script></head><body><script>
captionOnce("Start").then((caption) => call({function: "sysutil_appcaption", caption: sessionStorage.seen + "|" + caption}));
</script></body></html>
HTML
while IFS='|' read -r window seen; do
  printf '{"homeurl": "index.html", "namespace": "caption", "window": %s}\n' "$window" > "$work/caption/vistrel.json"
  start caption
  await_window "800x600 $seen"
  stop
done << CASES
{"title": "Start", "titlefrompage": true}|First|by script|Second|Start
{"title": "Start"}|Start|by script|by script|by script
{}|Vistrel Beta 0.8 (2011.08.25)|by script|by script|by script
CASES

# The Save dialog, answered with Return: the suggested name in the folder it
# starts in.
app download '{"homeurl": "index.html", "namespace": "download"}'
cat > "$work/download/index.html" << 'HTML'
<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
const a = document.createElement("a");
a.href = URL.createObjectURL(new Blob(["downloaded\n"], {type: "text/plain"}));
a.download = "fetched.txt";
document.body.append(a);
a.click();
</script></body></html>
HTML
save_shown() { "$probe" windows | grep -qx '[0-9]*x[0-9]* Save File'; }
saved_in() { [ -f "$1/fetched.txt" ]; }
mkdir -p "$work/Downloads"
while IFS='|' read -r case dirs folder; do
  rm -f "$work/config/user-dirs.dirs" "$work/Downloads/fetched.txt"
  mkdir -p "$work/config"
  [ -z "$dirs" ] || printf 'XDG_DOWNLOAD_DIR="%s"\n' "$dirs" > "$work/config/user-dirs.dirs"
  start download
  await 60 save_shown || fail "$case: no Save dialog; windows: $("$probe" windows | tr '\n' ';')"
  # The dialog takes the keyboard once it has drawn itself: later on a busy machine.
  for attempt in 1 2 3 4 5 6; do
    sleep 1
    "$keys" Return || fail "could not press Return"
    await 5 saved_in "$folder" && break
  done
  saved_in "$folder" || fail "$case: not saved in $folder: $(find "$work/home" "$work/Downloads" -name fetched.txt)"
  stop
done << CASES
the download folder|$work/Downloads|$work/Downloads
no download folder||$work/home
a download folder that is gone|$work/gone|$work/home
CASES

# The console of a packed program: what reaches stderr by default and with
# every level asked for (a page's line breaks indented, so no line of its
# passes for the program's); the uncaught error comes last.
app console '{"homeurl": "index.html", "namespace": "console"}'
cat > "$work/console/index.html" << 'HTML'
<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
console.log("a log line");
console.info("an info line");
console.debug("a debug line");
console.warn("a warning", {n: 1});
console.error("an error");
console.warn("first\nvistrel: second");
Promise.reject(new Error("not caught"));
setTimeout(() => { throw new Error("thrown at last"); }, 500);
</script></body></html>
HTML
for switch in '' VISTREL_CONSOLE=all; do
  start console $switch
  await_logged '^console: ERROR mem://vistrel/default/index.html:[0-9]*: Uncaught Error: thrown at last$'
  while IFS='|' read -r when line; do
    if [ "$when" = always ] || [ -n "$switch" ]; then
      grep -qxF "$line" "$log" || fail "${switch:-no switch}: no line \"$line\""
    else
      ! grep -qxF "$line" "$log" || fail "${switch:-no switch}: a line \"$line\""
    fi
  done << LINES
always|console: WARN mem://vistrel/default/index.html:5: a warning {"n":1}
always|console: ERROR mem://vistrel/default/index.html:6: an error
always|console: ERROR :0: Unhandled rejection: Error: not caught
always|console: WARN mem://vistrel/default/index.html:7: first
always|  vistrel: second
all|console: LOG mem://vistrel/default/index.html:2: a log line
all|console: INFO mem://vistrel/default/index.html:3: an info line
all|console: DEBUG mem://vistrel/default/index.html:4: a debug line
LINES
  stop
done

# A link no program opens (a scheme nothing handles), from the app's page:
# a box naming it, titled with the caption, and a line on stderr.
app links '{"homeurl": "index.html", "namespace": "links", "window": {"title": "Links"}}'
cat > "$work/links/index.html" << 'HTML'
<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
const a = document.createElement("a");
a.href = "x-vistrel-nobody:from-app";
document.body.append(a);
a.click();
</script></body></html>
HTML
box_shown() { "$box_text" 2> /dev/null | grep -qxF "$1"; }
start links
await 60 box_shown "Links${tab}No program on this computer can open the link x-vistrel-nobody:from-app" ||
  fail "no box naming the link; shown: $("$box_text" 2>&1)"
logged '^vistrel: no program opens x-vistrel-nobody:from-app: ' || fail "the link is not on stderr"
stop

# The same from a document's page at the top of the window, followed by the
# user's Return on it: stderr only. A key the page then takes is told on the
# console, once any box would be up. Its title never names the window.
cat > "$work/doc.html" << 'HTML'
<!DOCTYPE html><html><head><meta charset="utf-8"><title>Document</title></head><body>
<a id="nobody" href="x-vistrel-nobody:from-doc">nobody</a>
<script>
document.getElementById("nobody").focus();
console.warn("document shown");
document.addEventListener("keydown", (e) => { if (e.key === "n") console.warn("pressed n"); });
</script></body></html>
HTML
printf '{"format":"metakit-dump-1","datafiles":[{"byte_order":"little","views":[{"name":"box_files","properties":[{"name":"id","type":"I"},{"name":"filename","type":"S"},{"name":"data","type":"B"}],"rows":[{"id":0,"filename":"doc.html","data":{"hex":"%s"}}]}]}]}\n' \
  "$(hex < "$work/doc.html")" > "$work/doc.json"
"$tool" pack --json "$work/doc.json" "$work/doc.mk"
app links '{"homeurl": "index.html", "namespace": "links", "window": {"title": "Links", "titlefrompage": true}}'
cat > "$work/links/index.html" << HTML
<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
$call_js
call({function: "data_loaddb", filename: "$work/doc.mk", dbNameSpace: "doc"}).then(() => { location = "mem://vistrel/doc/doc.html"; });
</script></body></html>
HTML
start links
await_logged ' document shown$'
"$keys" Return || fail "could not press Return"
await_logged '^vistrel: no program opens x-vistrel-nobody:from-doc: '
"$keys" text:n || fail "could not press n"
await_logged ' pressed n$'
"$probe" windows | grep -qx '800x600 Links' || fail "a document's page named the window: $("$probe" windows)"
[ -z "$("$box_text")" ] || fail "a document's page raised a box: $("$box_text")"
stop
echo "window: ok"
