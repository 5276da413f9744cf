// vistrel.js: the host calls of the Vistrel runtime as promises.
//
// Copy this file into your application folder and load it from your own
// datafile: <script src="vistrel.js"></script>. It defines one global,
// `vistrel`. Every function sends one JSON request to the host (through the
// program's bridge where the page has it, else posted to a mem: URL of the
// page's own namespace) and settles with the host's answer:
//   - it resolves with the answer turned into something useful (rows, an id,
//     a path);
//   - it rejects with an Error whose `answer` holds the host's text when the
//     host says the call failed ("Error: ..." texts, "S_FALSE", "insert fail",
//     "Not find any records by the Query", an unknown call, ...).
// A file dialog the user cancels is not a failure: such calls resolve null.
(function (global) {
  "use strict";

  // The page's own namespace: mem://vistrel/<namespace>/<file>.
  const own = /^mem:\/\/vistrel\/([^/?#]*)\//i.exec(global.location.href);
  const base = own ? own[0] : "mem://vistrel/default/";
  // The host reads only the body of a post; the URL just has to be ours.
  const endpoint = base + "vistrel-call";

  class VistrelError extends Error {
    constructor(request, answer) {
      super(request.function + ": " + (answer === "" ? "empty answer" : answer.trim()));
      this.name = "VistrelError";
      this.answer = answer;
      this.request = request;
    }
  }

  // Answers the dispatcher itself gives when it cannot hand the request on.
  const notDispatched = /^(Got \d+ posted bytes|The posted data can NOT be handled)$/;

  // The program's own pages have a faster way to the host than a post: a
  // bridge that takes the same request text and gives the same answer. A
  // call is a cancelable "vistrel-call" event at the document, detail
  // "ID REQUEST"; cancelled, the bridge took it and answers with a
  // "vistrel-answer" event, detail "ID ANSWER" (or "ID!WHY" when it failed;
  // "ID!post" when it ran nothing and the call is to be posted).
  const doc = global.document;
  const waiting = new Map();
  const ids = Math.random().toString(36).slice(2) + "-";
  let calls = 0;
  if (doc)
    doc.addEventListener("vistrel-answer", (event) => {
      const detail = String(event.detail);
      const end = detail.search(/[ !]/);
      const settle = end < 0 ? undefined : waiting.get(detail.slice(0, end));
      if (!settle) return;
      waiting.delete(detail.slice(0, end));
      settle(detail[end] === " ", detail.slice(end + 1));
    });

  // The answer text through the bridge, or nothing when no bridge took the call.
  function bridged(text) {
    if (!doc) return null;
    const id = ids + ++calls;
    const answer = new Promise((resolve, reject) =>
      waiting.set(id, (ok, value) => {
        if (ok) resolve(value);
        else if (value === "post") resolve(posted(text));
        else reject(new Error(value));
      }));
    const event = new CustomEvent("vistrel-call", { detail: id + " " + text, cancelable: true });
    if (!doc.dispatchEvent(event)) return answer;
    waiting.delete(id);
    return null;
  }

  function posted(text) {
    return global.fetch(endpoint, { method: "POST", body: text }).then((response) => response.text());
  }

  // Sends one request; resolves with the answer text, rejects on "Error: ..."
  // and on requests no call took.
  function call(request) {
    const text = JSON.stringify(request);
    return (bridged(text) || posted(text))
      .then((answer) => {
        if (answer.startsWith("Error: ") || notDispatched.test(answer)) throw new VistrelError(request, answer);
        return answer;
      });
  }

  // Resolves (with nothing) when the answer is `ok`, rejects otherwise.
  function done(request, ok) {
    return call(request).then((answer) => {
      if (answer !== ok) throw new VistrelError(request, answer);
    });
  }

  // Members for a dialog the host may show: { title, filter, extension }.
  function dialogMembers(dialog) {
    const d = dialog || {};
    return { dlgTitle: d.title || "", fileFilter: d.filter || "", fileDefaultExt: d.extension || "" };
  }

  // A list of paths as the builder reads it: separated by commas, a path
  // holding a comma or a quote in double quotes with its quotes doubled.
  function pathList(paths) {
    return paths.map((p) => (/[",]/.test(p) ? '"' + p.replace(/"/g, '""') + '"' : p)).join(",");
  }

  const vistrel = {
    VistrelError,
    // The namespace this page was served from, and the mem: URL of one of its files.
    namespace: own ? decodeURIComponent(own[1]) : "default",
    url: (file) => base + file,

    // Any call by name, for calls this file does not wrap: the raw answer text.
    call: (name, members) => call(Object.assign({ function: name }, members)),

    // Rows of "select a,b from ns.table [where column=value]": an array of
    // objects, [] when no row matches ("null"). Rejects on "S_FALSE" (no such
    // table or column, or a malformed query; the host has told the user).
    query(sql) {
      const request = { function: "sql_query", querystr: sql };
      return call(request).then((answer) => {
        if (answer.trim() === "null") return [];
        if (answer.trim().startsWith("[")) return JSON.parse(answer);
        throw new VistrelError(request, answer);
      });
    },

    // Inserts a row at pos ("end", "top", an index, or "where column=value":
    // just after that row). Resolves with the row's automatic id, or -1 when
    // the table has none.
    insert(table, pos, values) {
      const request = Object.assign({}, values, { function: "sql_insert", from: table, pos: String(pos) });
      return call(request).then((answer) => {
        if (!/^-?\d+$/.test(answer)) throw new VistrelError(request, answer);
        return Number(answer);
      });
    },

    // Changes the first row where "column=value". Rejects when no row matches.
    update(table, where, values) {
      const request = Object.assign({}, values, { function: "sql_update", from: table, where });
      return done(request, "updated successfully");
    },

    // Removes the first row where "column=value". Rejects when no row matches.
    remove(table, where) {
      return done({ function: "sql_delete", from: table, where }, "delete successfully");
    },

    // Makes a table with the columns of description ("name:TYPE,...", TYPE
    // one of I L F D S B), or adds to an existing table the columns it lacks.
    // Rejects when a column would change its type or the description is not
    // such a list ("Error: ..."); nothing changes then.
    createTable: (table, description) => done({ function: "sql_create", from: table, description }, "OK"),

    // Opens a datafile read-write under a namespace (a missing file is
    // created). Without a filename the user chooses one: resolves with the
    // path, or null when the dialog is cancelled.
    loadDb(namespace, filename, dialog) {
      const request = Object.assign(dialogMembers(dialog), { function: "data_loaddb", dbNameSpace: namespace });
      if (filename) request.filename = filename;
      return call(request).then((answer) => {
        if (filename && answer === "S_OK") return filename;
        if (!filename && answer === "S_FALSE") return null; // the dialog was cancelled
        if (!filename && answer !== "" && answer !== "S_OK") return answer; // the chosen path
        throw new VistrelError(request, answer);
      });
    },

    // Closes a datafile, dropping changes not saved. Rejects when none is open there.
    closeDb: (namespace) => done({ function: "data_closeDB", dbnamespace: namespace }, "S_OK"),

    // Writes a datafile's changes to its file. Rejects for a read-only datafile
    // (the program's own, or one the user picked for a missing namespace).
    saveDb: (namespace) => done({ function: "data_saveDB", dbnamespace: namespace }, "S_OK"),

    // Stores a disk file in the datafile's box_files (the user chooses it when
    // no filename is given). Resolves with the stored name, or null when the
    // dialog is cancelled.
    addFile(namespace, filename, dialog) {
      const request = Object.assign(dialogMembers(dialog), { function: "data_addfile", dbnamespace: namespace });
      if (filename) request.filename = filename;
      return call(request).then((answer) => {
        if (answer === "Fail" && !filename) return null;
        if (answer === "Fail" || answer === "") throw new VistrelError(request, answer);
        return answer;
      });
    },

    // Copies a disk file, replacing the destination; the user chooses the
    // destination when none is given. Resolves with the destination, or null
    // when the user cancelled or the host refused and said why ("S_FALSE").
    copyFile(source, dest, dialog) {
      const request = Object.assign(dialogMembers(dialog), { function: "sysutil_copyfile", source, dest: dest || "" });
      return call(request).then((answer) => {
        if (answer !== "S_FALSE") return answer;
        if (!dest) return null;
        throw new VistrelError(request, answer);
      });
    },

    // The window caption: with a text sets it, without one reads it.
    caption(text) {
      if (text === undefined) return call({ function: "sysutil_getCaption" });
      return done({ function: "sysutil_appcaption", caption: String(text) }, "OK");
    },

    // Maximized becomes normal, normal becomes maximized.
    toggleMaximized: () => done({ function: "sysutil_appscreen" }, "OK"),

    // Closes the window once this answer is out; the program then ends,
    // committing every open datafile.
    exit: () => done({ function: "sysutil_appexit" }, "OK"),

    // The program's folder, with its trailing slash.
    appPath: () => call({ function: "sysutil_apppath" }),

    // The application id the host reports.
    appId: () => call({ function: "sysutil_appid" }),

    // Builds a standalone program: this runtime followed by the datafiles
    // (paths; the first is the main one, whose start page the program shows).
    // The user chooses where to write it; the host reports the outcome itself.
    buildProgram: (datafiles) =>
      call({ function: "sysutil_appoutput", vistrels: pathList(datafiles) }).then(() => undefined),

    // One sound at a time: a stored file (a name in this namespace or a
    // mem: URL) or a file on disk.
    media: {
      play(source) {
        const absolute = source.includes(":") || source.startsWith("/") ? source : base + source;
        return done({ function: "mediaplay", action: "play", source: absolute }, "OK");
      },
      pause: () => media("pause"),
      resume: () => media("resume"),
      stop: () => media("stop"),
      // Plays from `ms` milliseconds into the sound.
      seek: (ms) => done({ function: "mediaplay", action: "seek", pos: Math.max(0, Math.floor(ms)) }, "OK"),
      // { duration, elapsed } in milliseconds, fmttime ("01:05 / 03:30") and
      // status: "no media", "stopped", "playing", "paused" or "wmt_eof" (ended).
      time() {
        const request = { function: "mediaplay", action: "fmttime" };
        return call(request).then((answer) => {
          const parsed = answer.trim().startsWith("[") ? JSON.parse(answer) : null;
          if (!parsed || !parsed[0]) throw new VistrelError(request, answer);
          return parsed[0];
        });
      },
    },
  };

  function media(action) {
    return done({ function: "mediaplay", action }, "OK");
  }

  global.vistrel = vistrel;
})(window);
