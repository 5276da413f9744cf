// Host calls and the results log (out.log of results.mk beside the program).
"use strict";

const CALL_URL = "mem://vistrel/default/call";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function call(request) {
  return fetch(CALL_URL, { method: "POST", body: JSON.stringify(request) }).then((r) => r.text());
}

let folder = "";
async function openLog() {
  folder = await call({ function: "sysutil_apppath" });
  await call({ function: "data_loaddb", dbNameSpace: "out", filename: folder + "results.mk" });
}

async function log(name, value) {
  await call({ function: "sql_insert", from: "out.log", pos: "end", name: name, value: String(value) });
  await call({ function: "data_saveDB", dbnamespace: "out" });
}

// Waits until the test gives NAME.mk beside the program a row.
async function waitForFlag(name) {
  for (;;) {
    await call({ function: "data_loaddb", dbNameSpace: "flag", filename: folder + name + ".mk" });
    const flag = await call({ function: "sql_query", querystr: "select id from flag.flag where id=1" });
    if (flag.indexOf("id") >= 0) return;
    await sleep(200);
  }
}
