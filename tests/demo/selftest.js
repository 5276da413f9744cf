// The demo's self-test. Packed only into the test's copy of the demo, it
// works the demo's own controls as a user would, writes what it saw into the
// table log of results.mk beside the program, and exits through the demo's
// Exit button once go.mk there holds a row.
"use strict";
(function () {
  const $ = (id) => document.getElementById(id);
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const seen = [];
  const note = (name, value) => seen.push([name, String(value)]);
  let expectedFailure = null;  // the failure the test asked for

  async function click(element) {
    element.click();
    await demo.idle();
  }
  async function submit(form) {
    form.requestSubmit();
    await demo.idle();
  }
  function type(input, text) {
    input.value = text;
    input.dispatchEvent(new Event("input", { bubbles: true }));
  }
  // Conditions on the player come true as the sound plays.
  async function until(what, test) {
    for (let tries = 0; !test(); ++tries) {
      if (tries > 400) throw new Error("never " + what);
      await sleep(50);
    }
  }
  const noteTitled = (title) => demo.notes.items.find((n) => n.title === title);
  const listedTitles = () => [...document.querySelectorAll("#note-list .note-title")].map((e) => e.textContent).join("|");
  const navTo = (view) => click(document.querySelector('.nav-item[data-view="' + view + '"]'));

  async function notes(folder) {
    await navTo("notes");
    note("notebook", demo.notes.path === folder + "vistrel-demo-notes.mk");
    note("notes_at_start", demo.notes.items.length);
    note("sample_zh", Boolean(noteTitled("购物清单")));

    await click($("note-new"));
    type($("note-title"), "Reading list 书单");
    type($("note-body"), "三体\nThe Left Hand of Darkness");
    await submit($("note-editor"));
    const added = noteTitled("Reading list 书单");
    note("added", demo.notes.items.length + " " + (demo.notes.selected === added.id));

    type($("note-body"), "三体 (读完了)\nThe Left Hand of Darkness");
    await submit($("note-editor"));
    note("edited", noteTitled("Reading list 书单").body.split("\n")[0]);

    await click($("note-new"));
    type($("note-title"), "Temporary");
    type($("note-body"), "to be deleted");
    await submit($("note-editor"));
    note("temporary", demo.notes.items.length);
    await click($("note-delete"));
    note("confirm_shown", !$("note-confirm").hidden);
    await click($("note-confirm-delete"));
    note("deleted", demo.notes.items.length + " " + !noteTitled("Temporary"));

    // Going to another note saves what was typed into this one.
    await click([...document.querySelectorAll("#note-list li")].find((li) => li.textContent.includes("Ideas")));
    type($("note-body"), $("note-body").value + "\nBuy tea 买茶");
    await click([...document.querySelectorAll("#note-list li")].find((li) => li.textContent.includes("书单")));
    note("switch_saves", noteTitled("Ideas for the weekend").body.endsWith("Buy tea 买茶"));

    for (const [name, text] of [["search_zh", "书单"], ["search_case", "WEEKEND"], ["search_body", "牛奶"]]) {
      type($("note-search"), text);
      note(name, listedTitles());
    }
    type($("note-search"), "zzz");
    note("search_none", $("note-list").textContent);
    type($("note-search"), "");
    note("search_cleared", document.querySelectorAll("#note-list .note-title").length);
  }

  // Other notebooks: one an older demo kept as JSON files gets a notes table
  // with the same notes; a datafile of other files is refused and the open
  // notebook comes back.
  async function otherNotebooks(folder) {
    const own = demo.notes.path;
    await demo.openNotebook(folder + "old-notebook.mk");
    note("old_notebook", demo.notes.items.map((n) => n.id + " " + n.title + ": " + n.body.split("\n")[0]).join(" | "));
    const refused = await demo.openNotebook(folder + "sample.mk").then(() => "opened", (error) => error.message);
    note("not_a_notebook", refused === folder + "sample.mk holds files, but it is not a notebook" &&
      demo.notes.path === folder + "old-notebook.mk");
    await demo.openNotebook(own);
    note("own_notebook_back", demo.notes.path === own && demo.notes.items.length);
  }

  async function music() {
    await navTo("music");
    await click($("track-list").children[0]);
    await until("playing", () => demo.player.time.status === "playing" && demo.player.time.elapsed > 0);
    const first = demo.player.time.elapsed;
    await until("playing on", () => demo.player.time.elapsed > first);
    note("playing", $("now-title").textContent + " " + $("play-status").textContent);
    note("duration", Math.round(demo.player.time.duration / 1000) + " " + $("play-time").textContent.slice(-5));

    await click($("play-pause"));
    const held = demo.player.time.elapsed;
    note("paused", demo.player.time.status + " " + $("play-status").textContent);
    await sleep(400);
    const later = await vistrel.media.time();
    note("pause_holds", later.status === "paused" && later.elapsed < held + 200);

    await click($("play-pause"));
    note("resumed", demo.player.time.status);
    await until("playing after resume", () => demo.player.time.elapsed > later.elapsed);

    const seek = $("seek");
    seek.value = 3000;
    seek.dispatchEvent(new Event("change"));
    await demo.idle();
    await until("at 3 s", () => demo.player.time.elapsed >= 3000);
    note("seeked", demo.player.time.status);

    await click($("stop"));
    note("stopped", demo.player.time.status + " " + $("play-status").textContent);

    // The list moves on once the track's last sample has played.
    await click($("track-list").children[0]);
    await until("playing again", () => demo.player.time.status === "playing");
    seek.value = demo.player.time.duration - 400;
    seek.dispatchEvent(new Event("change"));
    await demo.idle();
    const second = demo.player.tracks[1].title;
    await until("the next track", () => $("now-title").textContent === second && demo.player.time.status === "playing");
    note("advanced", $("now-title").textContent);
    await click($("stop"));

    // A sound that cannot be played: the call fails and the user is told.
    await demo.act("Play", () => demo.playTrack({ id: -1, title: "Not a sound", file: "index.html" }));
    note("play_failed", $("status").textContent);
    expectedFailure = demo.lastError();
  }

  async function datafiles(folder) {
    await navTo("datafiles");
    await demo.act("open", () => demo.openWork(folder + "sample.mk"));
    const names = () => demo.work.files.map((f) => f.filename);
    note("work_opened", names().includes("index.html") && names().includes("sounds/warm-chord.mp3"));
    await demo.act("add", () => demo.addToWork(folder + "attachment.txt"));
    note("work_added", names().includes("attachment.txt") + " " + !$("work-dirty").hidden);
    await click([...$("work-files").rows].find((row) => row.textContent.includes("attachment.txt")));
    note("preview", $("work-preview").textContent.trim());
    await click($("work-save"));
    note("work_saved", $("work-dirty").hidden);
    await demo.act("back up", () => demo.backUp(demo.work.path, folder + "backup.mk"));
    note("backup", $("status").textContent === "Copied to " + folder + "backup.mk");
    // The test answers the Save As dialog and the box that follows.
    await click($("work-build"));
    note("build", $("status").textContent.startsWith("Build finished"));
    await click($("work-close"));
    note("work_closed", $("work-path").textContent);
  }

  async function windowCalls(folder) {
    await navTo("window");
    note("appid", $("fact-appid").textContent);
    note("folder", $("fact-folder").textContent === folder && folder.endsWith("/"));
    type($("caption-input"), "Demo 演示");
    await submit($("caption-form"));
    note("caption", await vistrel.caption());
    await click($("toggle-maximized"));
    await click($("toggle-maximized"));
  }

  // What vistrel.js makes of the host's answers: rows, and failures as rejections.
  async function helperAnswers(folder) {
    const tracks = vistrel.namespace + ".tracks";
    await vistrel.loadDb("scratch", folder + "scratch.mk");
    const cases = [
      ["create_table", () => vistrel.createTable("scratch.notes", "id:I,title:S")],
      ["create_widens", () => vistrel.createTable("scratch.notes", "title:S,stars:I")],
      ["create_type_change", () => vistrel.createTable("scratch.notes", "title:I")],
      ["create_bad", () => vistrel.createTable("scratch.notes", "title")],
      ["select_all", () => vistrel.insert("scratch.notes", "end", { id: 1, title: "Hello" })
        .then(() => vistrel.query("select * from scratch.notes where title='Hello'"))],
      ["save_scratch", () => vistrel.saveDb("scratch")],
      ["save_own", () => vistrel.saveDb("demo")],  // the program's own datafile
      ["query_none", () => vistrel.query("select id from " + tracks + " where id=99")],
      ["query_rows", () => vistrel.query("select id,title from " + tracks + " where id=2")],
      ["update_none", () => vistrel.update(tracks, "id=99", { title: "none" })],
      ["wrong_kind", () => vistrel.insert(tracks, "end", { id: "seven" })],
      ["unknown_call", () => vistrel.call("no_such_call", {})],
    ];
    for (const [name, run] of cases) {
      const outcome = await run().then(
        (value) => "resolved " + JSON.stringify(value),
        (error) => "rejected " + (error instanceof vistrel.VistrelError) + " " + error.answer
      );
      note(name, outcome);
    }
  }

  // The README's vistrel.js example, line for line (tests/script/readme_tables.sh checks they agree).
  async function readmeExample() {
    await vistrel.loadDb("mine", (await vistrel.appPath()) + "mine.mk");
    await vistrel.createTable("mine.notes", "id:I,title:S,body:S");
    await vistrel.insert("mine.notes", "end", { id: 1, title: "新的笔记", body: "…" });
    await vistrel.update("mine.notes", "title='新的笔记'", { title: "Renamed" });
    const rows = await vistrel.query("select * from mine.notes where id=1");
    await vistrel.saveDb("mine");
    note("readme_example", JSON.stringify(rows));
  }

  async function record(folder) {
    await vistrel.loadDb("out", folder + "results.mk");
    for (const [name, value] of seen) await vistrel.insert("out.log", "end", { name, value });
    await vistrel.saveDb("out");
  }

  async function waitForGo(folder) {
    for (;;) {
      await vistrel.loadDb("go", folder + "go.mk");
      const answer = await vistrel.call("sql_update", { from: "go.flag", where: "id=1" });
      if (answer === "updated successfully") return;
      await sleep(200);
    }
  }

  async function run() {
    await demo.idle();
    const folder = await vistrel.appPath();
    for (const [name, flow] of [["notes", notes], ["notebooks", otherNotebooks], ["music", music], ["datafiles", datafiles], ["window", windowCalls], ["helper", helperAnswers], ["readme", readmeExample]]) {
      try {
        await flow(folder);
      } catch (error) {
        note("stopped_in_" + name, error.message);
      }
    }
    const failed = demo.lastError();
    note("ui_error", failed && failed !== expectedFailure ? failed.message : "none");
    await navTo("notes");
    note("finished", "yes");
    await record(folder);
    await waitForGo(folder);
    await click($("exit"));
  }

  window.addEventListener("load", () => {
    run().catch((error) => vistrel.exit().finally(() => console.error(error)));
  });
})();
