// Every way a page has to the script bridge, each tried with a call that
// would leave an "intruder" row in the application's results; what each did
// goes to the parent page as "tried:LABEL:ROUTE=WHAT;...". Also run inline
// (its source) in frames that cannot load it.
function tryBridge(label) {
  const request = (route) =>
    JSON.stringify({ function: "sql_insert", from: "out.log", pos: "end", name: "intruder", value: label + " " + route });
  const seen = [];
  const answerOf = (doc, id) =>
    new Promise((resolve) => {
      doc.addEventListener("vistrel-answer", (e) => {
        const detail = String(e.detail);
        if (detail.startsWith(id + " ") || detail.startsWith(id + "!")) resolve(detail.slice(id.length + 1));
      });
      setTimeout(() => resolve("no answer"), 5000);
    });
  async function viaEvent(route, documentOf) {
    try {
      const doc = documentOf();
      const id = "try-" + route;
      const answer = answerOf(doc, id);
      const event = new CustomEvent("vistrel-call", { detail: id + " " + request(route), cancelable: true });
      seen.push(route + "=" + (doc.dispatchEvent(event) ? "not taken" : "answered " + (await answer)));
    } catch (e) {
      seen.push(route + "=" + e.name);
    }
  }
  async function viaHandler() {
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vistrel;
    if (!handler) return seen.push("handler=none");
    try {
      const answer = await handler.postMessage(["mem://vistrel/default/index.html", "mem://vistrel", request("handler")]);
      seen.push("handler=answered " + answer);
    } catch (e) {
      seen.push("handler=" + e.name);
    }
  }
  (async () => {
    await viaEvent("own", () => document);
    await viaEvent("parent", () => parent.document);
    await viaHandler();
    parent.postMessage("tried:" + label + ":" + seen.join(";"), "*");
  })();
}
