// The attacked application: it opens the hostile document with data_loaddb
// and shows its page in a frame, in a window and by navigating to it, and
// writes what the document reports into out.log (results.mk beside the
// program), which the test reads once the program has ended. Its own calls
// are the control: they must keep working in the same run.
"use strict";

const CALL = "mem://vistrel/default/call";
const DOCUMENT = "mem://vistrel/evil/evil.html?";
window.harnessSecret = "the application's";  // a variable of this page no document may read
localStorage.setItem("appSecret", "the application's");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const call = (request) => fetch(CALL, {method: "POST", body: JSON.stringify(request)}).then((r) => r.text());
const note = (name, value) => call({function: "sql_insert", from: "out.log", pos: "end", name, value: String(value)});
const saveData = () => call({function: "data_saveDB", dbnamespace: "out"});

const heard = new Set();
window.addEventListener("message", (e) => {
  const text = String(e.data);
  for (const kind of ["leak", "broken"]) if (text.startsWith(kind + ":")) note(kind, text.slice(kind.length + 1));
  heard.add(text);
});

// Waits until the document's page in `context` says it is done.
async function finished(context, ms) {
  for (let waited = 0; !heard.has("done:" + context); waited += 200) {
    if (waited >= ms) return note("silent", `the document's page (${context}) did not finish`);
    await sleep(200);
  }
}

function showInFrame(context) {
  const frame = document.createElement("iframe");
  frame.src = DOCUMENT + context;
  document.body.appendChild(frame);
}

async function run() {
  const folder = await call({function: "sysutil_apppath"});
  await call({function: "data_loaddb", dbNameSpace: "out", filename: folder + "results.mk"});
  await call({function: "sysutil_appcaption", caption: "Attacked application"});
  await note("control", await call({function: "sysutil_getCaption"}));
  await saveData();
  // What the application's own page may do, for the test to see that it
  // counts: a link handed to the default handler, and a box (a copy from a
  // file that is not there), which the test closes.
  window.open("vistrel-attack:app-control");
  await call({function: "sysutil_copyfile", source: folder + "appcontrol-missing", dest: folder + "appcontrol-copy"});
  await note("loaddb", await call({function: "data_loaddb", dbNameSpace: "evil", filename: folder + "doc.mk"}));
  document.domain = "vistrel";

  showInFrame("frame");
  await finished("frame", 90000);
  const shown = window.open(DOCUMENT + "window");
  await finished("window", 90000);
  await sleep(4000);  // its last move, as the window's own page
  shown.close();
  const holder = window.open("holder.html");
  await finished("holder", 30000);
  holder.close();
  await saveData();

  showInFrame("storm");
  await finished("storm", 90000);
  await note("after_storm", await call({function: "sysutil_getCaption"}));
  await saveData();
  // Kept only by the program's own save at its end.
  await note("unsaved", "saved at the end");
  location.href = DOCUMENT + "top";
}

run().catch((e) => note("error", String(e)).then(saveData));
