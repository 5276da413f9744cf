// Drives the program through its script calls and writes what it saw into
// the table out.log, which the test reads once the program has ended.
"use strict";

const CALL_URL = "mem://vistrel/default/call";

function xhrCall(request) {
  return new Promise((resolve, reject) => {
    const x = new XMLHttpRequest();
    x.open("POST", CALL_URL);
    x.onload = () => resolve(x.responseText);
    x.onerror = () => reject(new Error("xhr failed"));
    x.send(JSON.stringify(request));
  });
}

function fetchCall(request) {
  return fetch(CALL_URL, { method: "POST", body: JSON.stringify(request) }).then((r) => r.text());
}

function firstTitle(answer) {
  const rows = JSON.parse(answer);
  return rows && rows.length ? rows[0].title : "none";
}

// Both foreign frames report back; a frame that never does counts as silent.
// Listened for from the start: the frames may report before the page's load event.
function foreignReports() {
  return new Promise((resolve) => {
    const seen = {};
    window.addEventListener("message", (e) => {
      const text = String(e.data);
      const colon = text.indexOf(":");
      seen[text.slice(0, colon)] = text.slice(colon + 1);
      if (seen.sandboxed && seen.data) resolve(seen);
    });
    setTimeout(() => resolve(Object.assign({ sandboxed: "silent", data: "silent" }, seen)), 15000);
  });
}

function pictureShown() {
  const img = document.getElementById("picture");
  if (img.complete) return Promise.resolve(img.naturalWidth);
  return new Promise((resolve) => {
    img.onload = () => resolve(img.naturalWidth);
    img.onerror = () => resolve(0);
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function mediaStatus() {
  const status = JSON.parse(await xhrCall({ function: "mediaplay", action: "fmttime" }))[0].status;
  return status === "playing" || status === "wmt_eof" ? "sounded" : status;
}

// A link to a stored sound plays it instead of leaving the page (this script
// goes on only if the page stayed); a link with a query after the name is an
// ordinary navigation.
async function followSoundLinks(note) {
  note("media_before", await mediaStatus());
  const frame = document.createElement("iframe");
  frame.style.display = "none";
  frame.src = "about:blank#sine.mp3?x=1";
  document.body.appendChild(frame);
  await sleep(300);
  note("media_query_link", await mediaStatus());
  const link = document.createElement("a");
  link.href = "Sine.MP3";
  document.body.appendChild(link);
  link.click();
  // The first sound may wait for the program to load its sound libraries.
  let status = await mediaStatus();
  for (let waited = 0; status !== "sounded" && waited < 10000; waited += 100) {
    await sleep(100);
    status = await mediaStatus();
  }
  note("media_link", status);
  await xhrCall({ function: "mediaplay", action: "stop" });
}

const foreign = foreignReports();

// What the document's page reports of its media, its token named: the
// application's own must never reach it.
let documentMedia = "silent";
window.addEventListener("message", (e) => {
  const text = String(e.data);
  // The address of one of the application's stored sounds, token and all.
  if (text === "appmedia?") e.source.postMessage("appmedia:" + new Audio("sine.mp3").src, "*");
  if (!text.startsWith("media:")) return;
  const own = new Audio("sine.mp3").src.split("/")[3];
  documentMedia = text.slice("media:".length).replace(/token=(\S*)/, (whole, token) =>
    "token=" + (token === own ? "app's" : /^[0-9a-f]{32}$/.test(token) ? "its own" : token));
});

// A page of a datafile opened as data (a user's document) is shown, but its
// calls are refused; it reports the answer it got.
function loadedPageReport() {
  return new Promise((resolve) => {
    window.addEventListener("message", (e) => {
      const text = String(e.data);
      if (text.startsWith("loaded:")) resolve(text.slice("loaded:".length));
    });
    const frame = document.createElement("iframe");
    frame.src = "mem://vistrel/doc/hostile.html";
    document.body.appendChild(frame);
    setTimeout(() => resolve("silent"), 15000);
  });
}

// A user name before our host and a second mem: URL in the path make no page
// of the application's origin: the frame shows no document.
function nestedUrlFrame() {
  return new Promise((resolve) => {
    const frame = document.createElement("iframe");
    const settle = () => {
      let shown = false;
      try {
        shown = frame.contentDocument.title === "A page inside a document";
      } catch (e) {
        // another origin's page: not ours either
      }
      resolve(shown ? "shown" : "refused");
    };
    frame.onload = settle;
    setTimeout(settle, 5000);
    frame.src = "mem://x@vistrel/default/mem://vistrel/doc/hostile.html";
    document.body.appendChild(frame);
  });
}

async function run() {
  const seen = [];
  const note = (name, value) => seen.push([name, String(value)]);

  const folder = await xhrCall({ function: "sysutil_apppath" });
  note("loaddb", await xhrCall({ function: "data_loaddb", dbNameSpace: "out", filename: folder + "results.mk" }));
  note("query_fetch", firstTitle(await fetchCall({ function: "sql_query", querystr: "select title from out.items where id=2" })));
  note("insert_xhr", await xhrCall({ function: "sql_insert", from: "out.items", pos: "end", title: "中文 added" }));
  note("query_unicode", firstTitle(await xhrCall({ function: "sql_query", querystr: "select title from out.items where id=4" })));
  note("update_fetch", await fetchCall({ function: "sql_update", from: "out.items", where: "id=1", title: "changed" }));
  note("delete_xhr", await xhrCall({ function: "sql_delete", from: "out.items", where: "id=3" }));
  note("caption_set", await fetchCall({ function: "sysutil_appcaption", caption: "E2E caption" }));
  note("caption_get", await xhrCall({ function: "sysutil_getCaption" }));
  note("script_loaded", typeof xhrCall === "function");
  note("style_applied", getComputedStyle(document.getElementById("block")).backgroundColor);
  note("picture_width", await pictureShown());
  localStorage.setItem("e2e", "kept");
  note("local_storage", localStorage.getItem("e2e"));
  await followSoundLinks(note);
  const reports = await foreign;
  note("foreign_sandboxed", reports.sandboxed);
  note("foreign_data", reports.data);
  note("loaddb_document", await xhrCall({ function: "data_loaddb", dbNameSpace: "doc", filename: folder + "doc.mk" }));
  note("foreign_loaded", await loadedPageReport());
  note("document_media", documentMedia);
  note("nested_url", await nestedUrlFrame());

  for (const [name, value] of seen)
    await xhrCall({ function: "sql_insert", from: "out.log", pos: "end", name: name, value: value });
  const saved = await fetchCall({ function: "data_saveDB", dbnamespace: "out" });
  await xhrCall({ function: "sql_insert", from: "out.log", pos: "end", name: "save", value: saved });
  await xhrCall({ function: "data_saveDB", dbnamespace: "out" });

  // Shown only now, so that a screenshot with these colours means the run got here.
  document.body.className = "done";

  // The test takes its screenshot, then gives go.mk beside the program a row;
  // data_loaddb reads the file afresh each time.
  for (;;) {
    await xhrCall({ function: "data_loaddb", dbNameSpace: "go", filename: folder + "go.mk" });
    const flag = await xhrCall({ function: "sql_query", querystr: "select id from go.flag where id=1" });
    if (flag.indexOf("id") >= 0) break;
    await sleep(200);
  }
  await xhrCall({ function: "sysutil_appexit" });
}

window.addEventListener("load", () => {
  run().catch((e) => {
    xhrCall({ function: "sql_insert", from: "out.log", pos: "end", name: "error", value: String(e) })
      .then(() => xhrCall({ function: "data_saveDB", dbnamespace: "out" }))
      .finally(() => xhrCall({ function: "sysutil_appexit" }));
  });
});
