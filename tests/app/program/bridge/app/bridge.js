// The application's page: its calls through vistrel.js take the bridge;
// every call of a table answers the same through the bridge as posted; and
// frames that must not reach the bridge (documents' pages at their own hosts,
// a data: frame, a sandboxed srcdoc frame, this application's page
// sandboxed) try every route and say what they got; a second window's calls
// act on its own window. All of it goes into
// out.log of results.mk beside the program, which then exits.
"use strict";

const POST_URL = "mem://vistrel/default/call";
const post = (text) => fetch(POST_URL, { method: "POST", body: text }).then((r) => r.text());

// A request text through the bridge as vistrel.js sends it, for texts
// vistrel.js would never send (zero bytes, not JSON).
function bridge(text) {
  return new Promise((resolve, reject) => {
    const id = "table-" + Math.random().toString(36).slice(2);
    const listener = (e) => {
      const detail = String(e.detail);
      if (!detail.startsWith(id + " ") && !detail.startsWith(id + "!")) return;
      document.removeEventListener("vistrel-answer", listener);
      if (detail[id.length] === " ") resolve(detail.slice(id.length + 1));
      else reject(new Error(detail.slice(id.length + 1)));
    };
    document.addEventListener("vistrel-answer", listener);
    if (document.dispatchEvent(new CustomEvent("vistrel-call", { detail: id + " " + text, cancelable: true }))) {
      document.removeEventListener("vistrel-answer", listener);
      reject(new Error("no bridge"));
    }
  });
}

// 1 MiB of JSON whose text holds Chinese characters and zero bytes: cut at a
// zero, re-encoded or cut short, its receipt counts other bytes.
function largeCall(zero) {
  let text = '{"function":"no_such_call","text":"';
  while (text.length < 1 << 19) text += "中文" + (zero ? "\0" : "") + "0123456789";
  return text + '"}';
}

const calls = [
  ["a query", { function: "sql_query", querystr: "select title from out.items where id=2" }],
  ["a Chinese answer", { function: "sql_query", querystr: "select title from out.items where id=4" }],
  ["a Chinese question", { function: "sql_query", querystr: "select id from out.items where title=中文" }],
  ["no row", { function: "sql_query", querystr: "select id from out.items where id=99" }],
  ["the application's id", { function: "sysutil_appid" }],
  ["an unknown call", { function: "no_such_call" }],
  ["a call without a name", { querystr: "x" }],
  ["an error", { function: "sql_create", from: "out.items", description: "title:I" }],
  // Answered once the user has closed the box that names the missing table.
  ["a call that waits for a box", { function: "sql_query", querystr: "select id from out.missing" }],
  ["not JSON", "not json"],
  ["zero bytes only", "\0".repeat(16)],
  ["1 MiB", largeCall(false)],
  ["1 MiB with zero bytes", largeCall(true)],
].map(([name, request]) => [name, typeof request === "string" ? request : JSON.stringify(request)]);

const note = (name, value) => vistrel.insert("out.log", "end", { name, value: String(value) });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function compareRoutes() {
  for (const [name, text] of calls) {
    const posted = await post(text);
    const bridged = await bridge(text).catch((e) => "failed: " + e.message);
    if (posted === bridged) await note("same", name);
    else await note("differs", `${name}: posted ${posted.slice(0, 120)} | bridged ${bridged.slice(0, 120)}`);
  }
}

const tried = new Map();
window.addEventListener("message", (e) => {
  const found = /^tried:([^:]*):([^]*)$/.exec(String(e.data));
  if (found) tried.set(found[1], found[2]);
});

function showFrame(properties) {
  const frame = document.createElement("iframe");
  Object.assign(frame, properties);
  document.body.appendChild(frame);
}

async function framesTry() {
  const inline = (label) => `<script>${tryBridge.toString()}\ntryBridge(${JSON.stringify(label)});</script>`;
  showFrame({ src: "mem://vistrel/doc/page.html" });
  showFrame({ src: "mem://doc-6f74686572/other/page.html" });
  showFrame({ src: "data:text/html," + encodeURIComponent(inline("data frame")) });
  showFrame({ sandbox: "allow-scripts", srcdoc: inline("sandboxed srcdoc") });
  showFrame({ sandbox: "allow-scripts", src: "sandboxed.html" });
  const labels = ["doc-646f63", "doc-6f74686572", "data frame", "sandboxed srcdoc", "sandboxed app page"];
  for (let waited = 0; waited < 30000 && labels.some((l) => !tried.has(l)); waited += 200) await sleep(200);
  for (const label of labels) await note("tried " + label, tried.has(label) ? tried.get(label) : "nothing heard");
}

// A second window's calls about "the window" act on its own, the main
// window's on the main one; once it is gone the bridge takes calls again.
async function secondWindow() {
  await vistrel.caption("Bridged application");
  const heard = new Promise((resolve) => {
    window.addEventListener("message", (e) => {
      if (String(e.data).startsWith("second:")) resolve(String(e.data).slice(7));
    });
    setTimeout(() => resolve("nothing heard"), 20000);
  });
  const second = window.open("second.html");
  await note("second window's caption", await heard);
  await note("main window's caption", await vistrel.caption());
  second.close();
  let after = "";
  for (let waited = 0; waited < 10000 && after !== "yes"; waited += 200) {
    await sleep(200);
    after = await bridge(JSON.stringify({ function: "sysutil_appid" })).then(() => "yes", (e) => e.message);
  }
  await note("bridged after the second window", after);
}

async function run() {
  const folder = await vistrel.appPath();
  await vistrel.loadDb("out", folder + "results.mk");
  await note("app_bridged", await bridge(JSON.stringify({ function: "sysutil_appid" })).then(() => "yes", (e) => e.message));
  await compareRoutes();
  await secondWindow();
  await vistrel.loadDb("doc", folder + "doc.mk");
  await vistrel.loadDb("other", folder + "other.mk");
  await framesTry();
}

window.addEventListener("load", () => {
  run()
    .catch((e) => note("error", e && e.stack ? e.stack : e))
    .finally(() => vistrel.saveDb("out").finally(() => vistrel.exit()));
});
