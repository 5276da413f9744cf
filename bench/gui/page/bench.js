// The measurements of the GUI speed benchmark; the same bytes run in vistrel
// and in vistrel-bare-webkit (whose host echoes every post; it has no
// bridge, so vistrel.js posts there). Results go back
// as rows of out.log: vistrel saves them into results.mk beside the program,
// the bare program prints them.
"use strict";

const CALL_URL = "mem://vistrel/default/call";
const CALLS = 1000;
const WARM_UP = 20;
const BATCH = 20;
const IN_FLIGHT = 100;

function xhrCall(request) {
  return new Promise((resolve, reject) => {
    const x = new XMLHttpRequest();
    x.open("POST", CALL_URL);
    x.onload = () => resolve(x.responseText);
    x.onerror = () => reject(new Error("xhr failed"));
    x.send(JSON.stringify(request));
  });
}

function quantile(sorted, q) {
  const i = (sorted.length - 1) * q;
  const lo = Math.floor(i), hi = Math.ceil(i);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * (i - lo);
}

function loadPicture(url) {
  return new Promise((resolve) => {
    const img = new Image();
    const start = performance.now();
    img.onload = () => resolve([performance.now() - start, img.naturalWidth]);
    img.onerror = () => resolve([-1, 0]);
    img.src = url;
  });
}

// WebKit gives performance.now() in whole milliseconds, coarser than one
// call; so the calls are timed in batches of BATCH, and the median is that
// of the batch means (the mean is that of all calls).
async function timeCalls(send) {
  for (let i = 0; i < WARM_UP; i++) await send();
  const times = [];
  let answer = "";
  const first = performance.now();
  for (let b = 0; b < CALLS / BATCH; b++) {
    const start = performance.now();
    for (let i = 0; i < BATCH; i++) answer = await send();
    times.push((performance.now() - start) / BATCH);
  }
  const total = performance.now() - first;
  times.sort((a, b) => a - b);
  return [
    ["calls", String(CALLS)],
    ["median_ms", quantile(times, 0.5).toFixed(4)],
    ["p10_ms", quantile(times, 0.1).toFixed(4)],
    ["p90_ms", quantile(times, 0.9).toFixed(4)],
    ["mean_ms", (total / CALLS).toFixed(4)],
    ["answer_bytes", String(answer.length)],
  ];
}

// Calls per second with IN_FLIGHT calls waiting at any time, CALLS in all.
async function callsInFlight(send) {
  let started = 0;
  const worker = async () => {
    while (started < CALLS) {
      started++;
      await send();
    }
  };
  const start = performance.now();
  await Promise.all(Array.from({ length: IN_FLIGHT }, worker));
  return (CALLS * 1000) / (performance.now() - start);
}

async function run(loadedAt) {
  const seen = [["load_event_epoch_ms", loadedAt.toFixed(3)]];
  const folder = await xhrCall({ function: "sysutil_apppath" });
  await xhrCall({ function: "data_loaddb", dbNameSpace: "out", filename: folder + "results.mk" });

  const query = { function: "sql_query", querystr: "select title from out.items where id=2" };
  const timed = async (prefix, send) => {
    for (const [name, value] of await timeCalls(() => send(query))) seen.push([prefix + "_" + name, value]);
  };
  await timed("xhr", xhrCall);
  // The same query through vistrel.js: vistrel's bridge, a posted fetch in the bare program.
  await timed("js", (request) => vistrel.call(request.function, request));
  seen.push(["xhr_flight_per_s", (await callsInFlight(() => xhrCall(query))).toFixed(0)]);
  seen.push(["js_flight_per_s", (await callsInFlight(() => vistrel.call(query.function, query))).toFixed(0)]);

  const [pictureMs, width] = await loadPicture("picture.png");
  seen.push(["picture_ms", pictureMs.toFixed(3)]);
  seen.push(["picture_width", String(width)]);

  for (const [name, value] of seen)
    await xhrCall({ function: "sql_insert", from: "out.log", pos: "end", name: name, value: value });
  await xhrCall({ function: "data_saveDB", dbnamespace: "out" });
  document.getElementById("state").textContent = "done";
  await xhrCall({ function: "sysutil_appexit" });
}

window.addEventListener("load", () => {
  const loadedAt = performance.timeOrigin + performance.now();
  run(loadedAt).catch((e) => {
    xhrCall({ function: "sql_insert", from: "out.log", pos: "end", name: "error", value: String(e) })
      .then(() => xhrCall({ function: "data_saveDB", dbnamespace: "out" }))
      .finally(() => xhrCall({ function: "sysutil_appexit" }));
  });
});
