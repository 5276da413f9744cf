#!/bin/sh
# A document's page at the top of a window (the application opened the
# datafile with data_loaddb and moved its window there, or opened a second
# window on it) tries, without a click, to open windows of its own and of
# other sites and to leave for mailto:, a custom scheme, a web site and the
# application's own page: none of it happens, and the user's default handler
# (a desktop file writing launched.txt) gets nothing; nor does it play sound
# without a click, which the application's pages do. A key press on its
# link, the user's own gesture, goes to the default handler as from any page.
# usage: document_top.sh VISTREL VISTREL_TOOL SCREEN_PROBE KEYS WORK_DIR
set -eu
vistrel=$1 tool=$2 probe=$3 keys=$4 work=$5
rm -rf "$work"
mkdir -p "$work/app" "$work/data/applications" "$work/config" "$work/cache"
log="$work/program.log"
pid=
trap '[ -z "$pid" ] || kill "$pid" 2> /dev/null || true' EXIT
. "$(dirname "$0")/../../support/program.sh"
fail() {
  echo "FAIL: $*"
  sed 's/^/  program: /' "$log"
  exit 1
}
hex() { od -An -v -tx1 | tr -d ' \n'; }

printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s/launched.txt"\n' "$work" > "$work/record-uri"
chmod +x "$work/record-uri"
schemes="http https mailto web+probe"
cat > "$work/data/applications/test-browser.desktop" << DESKTOP
[Desktop Entry]
Type=Application
Name=Test browser
Exec=$work/record-uri %u
MimeType=$(for s in $schemes; do printf 'x-scheme-handler/%s;' "$s"; done)
DESKTOP
{
  echo '[Default Applications]'
  for s in $schemes; do echo "x-scheme-handler/$s=test-browser.desktop"; done
} > "$work/config/mimeapps.list"

cat > "$work/leaver.html" << 'HTML'
<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<a id="asked" href="https://example.invalid/asked">asked</a>
<script>
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  function blank(url) {
    const a = document.createElement("a");
    a.href = url;
    a.target = "_blank";
    document.body.append(a);
    a.click();
  }
  async function leave() {
    document.getElementById("asked").focus();
    // Sound without a click is the application's pages' alone; a second
    // window shows what the page found as its title.
    document.title = "autoplay " + await new Audio("tone.mp3").play().then(() => "played", (e) => e.name);
    for (const open of [() => window.open("leaver.html?child"), () => window.open("https://example.invalid/open"),
                        () => window.open("web+probe:open"), () => blank("https://example.invalid/blank"),
                        () => blank("mailto:blank@example.invalid")])
      try { open(); } catch (e) {}
    for (const url of ["mailto:self@example.invalid", "web+probe:self", "https://example.invalid/self",
                       "mem://vistrel/default/landed.html"]) {
      await sleep(800);
      location = url;
    }
  }
  if (!location.search) leave();
</script></body></html>
HTML
printf '{"format":"metakit-dump-1","datafiles":[{"byte_order":"little","views":[{"name":"box_files","properties":[{"name":"id","type":"I"},{"name":"filename","type":"S"},{"name":"data","type":"B"}],"rows":[{"id":0,"filename":"leaver.html","data":{"hex":"%s"}},{"id":1,"filename":"tone.mp3","data":{"hex":"%s"}}]}]}]}\n' \
  "$(hex < "$work/leaver.html")" "$(hex < "$(dirname "$0")/../../fixtures/media/tone-6s.mp3")" > "$work/doc.json"
"$tool" pack --json "$work/doc.json" "$work/doc.mk"

echo '{"homeurl": "index.html", "namespace": "top"}' > "$work/app/vistrel.json"
cat > "$work/app/landed.html" << 'HTML'
<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
fetch("mem://vistrel/default/call", {method: "POST", body: JSON.stringify({function: "sysutil_appcaption", caption: "landed"})});
</script></body></html>
HTML
landed() { "$probe" windows | grep -qx '[0-9]*x[0-9]* landed'; }
# The last thing the page tries is the application's page: kept from it, or there.
tried_all() { grep -q 'mem://vistrel/default/landed.html' "$log" 2> /dev/null || landed; }
asked() { grep -q . "$work/launched.txt" 2> /dev/null; }
# On a busy machine a second window can still be on its way to the screen.
shows_windows() { [ "$("$probe" windows | grep -c .)" -eq "$1" ]; }
cd "$work"
# The application shows the document's page in its own window, or in a
# second one; the user then presses Enter on the page's link in the first.
while IFS='|' read -r name show windows; do
  cat > "$work/app/index.html" << HTML
<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
fetch("mem://vistrel/default/call", {method: "POST", body: JSON.stringify({function: "data_loaddb", filename: "$work/doc.mk", dbNameSpace: "doc"})})
  .then(() => { $show; });
</script></body></html>
HTML
  "$tool" pack "$work/app" "$work/app.mk" > /dev/null
  cat "$vistrel" "$work/app.mk" > "$work/$name"
  chmod +x "$work/$name"
  rm -f "$work/launched.txt"
  XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" "./$name" > "$log" 2>&1 &
  pid=$!
  await 60 tried_all || fail "$name: the page did not try to leave for the application's page"
  ! landed || fail "$name: the page moved the window to the application's page"
  await 10 shows_windows "$windows" || fail "$name: windows: $("$probe" windows)"
  [ "$windows" -eq 1 ] || "$probe" windows | grep -q ' autoplay NotAllowedError$' ||
    fail "$name: the document's page played sound without a click: $("$probe" windows)"
  [ ! -e "$work/launched.txt" ] || fail "$name: launched without a click: $(cat "$work/launched.txt")"
  if [ "$windows" -eq 1 ]; then
    "$keys" Return || fail "could not press a key"
    await 60 asked || fail "the link the user pressed was not handed to the default handler"
    [ "$(cat "$work/launched.txt")" = "https://example.invalid/asked" ] || fail "launched: $(cat "$work/launched.txt")"
  fi
  kill "$pid"
  await_end 30 || fail "$name: the program did not end"
done << CASES
main|location = "mem://vistrel/doc/leaver.html"|1
second|window.open("mem://vistrel/doc/leaver.html")|2
CASES
echo "a document's page at the top: ok"
