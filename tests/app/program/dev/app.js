// The live-run test page: says which version it is, reads the manifest's table, then fails.
console.log("version 1", { of: "app.js" });
fetch("mem://vistrel/default/call", {method: "POST", body: JSON.stringify({function: "sql_query", querystr: "select id,title from devtest.notes"})})
  .then((r) => r.text())
  .then((rows) => console.info("rows " + JSON.stringify(JSON.parse(rows))));
throw new Error("boom");
