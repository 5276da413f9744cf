// The media benchmark's page: once run_media_bench.sh has read the program's
// memory (go1.mk), opens the stored 200 MB video, seeks to its middle and
// writes the times into out.log of results.mk; then waits for go2.mk.
"use strict";

const CALL_URL = "mem://vistrel/default/call";
const call = (request) => fetch(CALL_URL, { method: "POST", body: JSON.stringify(request) }).then((r) => r.text());
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const note = (name, value) => call({ function: "sql_insert", from: "out.log", pos: "end", name: name, value: String(value) });

async function waitFor(folder, flag) {
  for (;;) {
    await call({ function: "data_loaddb", dbNameSpace: flag, filename: folder + flag + ".mk" });
    const rows = await call({ function: "sql_query", querystr: `select id from ${flag}.flag where id=1` });
    if (rows.indexOf("id") >= 0) return;
    await sleep(100);
  }
}

function next(element, name) {
  return new Promise((resolve, reject) => {
    element.addEventListener(name, resolve, { once: true });
    element.addEventListener("error", () => reject(new Error("media error " + (element.error && element.error.code))), { once: true });
  });
}

async function run() {
  const folder = await call({ function: "sysutil_apppath" });
  await call({ function: "data_loaddb", dbNameSpace: "out", filename: folder + "results.mk" });
  await note("ready", "yes");
  await call({ function: "data_saveDB", dbnamespace: "out" });
  await waitFor(folder, "go1");

  const video = document.getElementById("clip");
  const start = performance.now();
  const metadata = next(video, "loadedmetadata");
  video.src = "clip.webm";
  await metadata;
  const opened = performance.now();
  const seeked = next(video, "seeked");
  video.currentTime = video.duration / 2;
  await seeked;
  const done = performance.now();
  await note("metadata_ms", (opened - start).toFixed(1));
  await note("seeked_ms", (done - start).toFixed(1));
  await note("seek_only_ms", (done - opened).toFixed(1));
  await note("position_s", video.currentTime.toFixed(2));
  await note("duration_s", video.duration.toFixed(2));
  await note("finished", "yes");
  await call({ function: "data_saveDB", dbnamespace: "out" });
  await waitFor(folder, "go2");
  await call({ function: "sysutil_appexit" });
}

window.addEventListener("load", () => {
  run().catch(async (e) => {
    await note("error", String(e));
    await note("finished", "yes");
    await call({ function: "data_saveDB", dbnamespace: "out" });
    await call({ function: "sysutil_appexit" });
  });
});
