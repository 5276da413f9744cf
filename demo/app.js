// The Vistrel demo: notes kept in a table of a notebook datafile, a playlist of sounds
// stored in the program's own datafile, a look into other datafiles (and a
// standalone program built from one), and the window. Every host call goes
// through vistrel.js.
"use strict";

const NOTEBOOK = "book";          // namespace of the notebook datafile
const WORK = "work";              // namespace of the datafile opened in "Datafiles"
const NOTEBOOK_FILE = "vistrel-demo-notes.mk";
const DATAFILE_DIALOG = {
  title: "Open a datafile",
  filter: "Datafiles (*.mk, *.bdb, *.box)|*.mk;*.bdb;*.box|All files|*.*",
  extension: "*.mk",
};
const BACKUP_DIALOG = { title: "Back up to", filter: DATAFILE_DIALOG.filter, extension: "*.mk" };
const POLL_MS = 250;

const $ = (id) => document.getElementById(id);
const own = (table) => vistrel.namespace + "." + table;
const today = () => new Date().toISOString().slice(0, 10);

// ---------------------------------------------------------------- status --

function showStatus(text, isError) {
  const status = $("status");
  status.textContent = text;
  status.classList.toggle("error", Boolean(isError));
}

// One action at a time: host calls may show modal dialogs, and a second
// click must not interleave with the first. A failed action is reported in
// the status bar and resolves undefined.
let queue = Promise.resolve();
let lastError = null;
function act(label, action) {
  const done = queue.then(action).catch((error) => {
    lastError = error;
    showStatus(label + ": " + error.message, true);
    return undefined;
  });
  queue = done;
  return done;
}

// A path shown in a .path element, which cuts long paths at their start:
// isolated, so that its slashes keep their places in the right-to-left box.
function showPath(element, path, empty) {
  element.textContent = path ? "\u2066" + path + "\u2069" : empty;
  element.title = path;
}

function show(view) {
  for (const section of document.querySelectorAll(".view"))
    section.classList.toggle("active", section.id === "view-" + view);
  for (const item of document.querySelectorAll(".nav-item[data-view]"))
    item.classList.toggle("active", item.dataset.view === view);
}

// ----------------------------------------------------------------- notes --
//
// The notebook is a datafile the page opens read-write and gives tables with
// sql_create: `notes`, one row a note, and `notebook`, whose one row marks the
// datafile as a notebook (so that a notebook whose notes were all deleted is
// not filled with the samples again).

const notes = {
  path: "",
  items: [],        // { id, title, body, created }, newest first
  selected: null,   // a note's id, "new" for an unsaved draft, or null
  filter: "",
};

const NOTES = NOTEBOOK + ".notes";
const NOTE_COLUMNS = "id:I,title:S,body:S,created:S";
const MARK = NOTEBOOK + ".notebook";
const NOTEBOOK_KIND = "vistrel demo notebook";
// Notebooks of older demos kept each note as a JSON file in box_files.
const OLD_MARK_FILE = "notebook.json";
const OLD_NOTE_PREFIX = "notes/";

// Opens the notebook at `path` (the user chooses when path is null) in place
// of the open one, making it a notebook first when the datafile is new.
// Resolves false when the user cancelled; the open notebook then stays, as
// it comes back when the new one cannot be used.
async function openNotebook(path) {
  await saveNote();
  const previous = notes.path;
  const opened = await vistrel.loadDb(NOTEBOOK, path, DATAFILE_DIALOG);
  if (!opened) return false;
  try {
    if (opened === work.path) throw new Error(opened + " is open in Datafiles; close it there first");
    await prepareNotebook(opened);
  } catch (error) {
    await vistrel.closeDb(NOTEBOOK).catch(() => {});
    notes.path = "";
    if (previous) await openNotebook(previous);
    else showNoNotebook(error.message);
    throw error;
  }
  notes.path = opened;
  showPath($("notebook-path"), opened);
  $("no-notebook").hidden = true;
  $("note-editor").hidden = false;
  $("note-new").disabled = false;
  await loadNotes();
  return true;
}

// An update that changes nothing tells quietly whether a row is there, where
// a query of a missing table would stop the user with a message.
async function hasRow(table, where) {
  const answer = await vistrel.call("sql_update", { from: table, where });
  if (answer === "updated successfully") return true;
  if (answer === "Can not update to empty view") return false;
  if (answer === "Not find any records by the Query") return null;  // rows, but not that one
  throw new Error("cannot read " + table + ": " + answer);
}

async function prepareNotebook(path) {
  // A notebook already: sql_create only adds the columns a later demo needs.
  if (await hasRow(MARK, "kind=" + NOTEBOOK_KIND)) return vistrel.createTable(NOTES, NOTE_COLUMNS);
  const oldNotebook = await hasRow(NOTEBOOK + ".box_files", "filename=" + OLD_MARK_FILE);
  if (oldNotebook === null) throw new Error(path + " holds files, but it is not a notebook");
  await vistrel.createTable(NOTES, NOTE_COLUMNS);
  await vistrel.createTable(MARK, "kind:S,version:I");
  if (oldNotebook) {
    await moveOldNotes();
  } else {
    // A new notebook starts with the sample notes the program carries.
    const samples = await vistrel.query("select id,title,body,created from " + own("notes"));
    for (const sample of samples) await insertNote({ title: sample.title, body: sample.body, created: sample.created });
  }
  await vistrel.insert(MARK, "end", { kind: NOTEBOOK_KIND, version: 2 });
  await vistrel.saveDb(NOTEBOOK);
}

// Copies the notes of an older notebook into its notes table, keeping their
// ids; their files stay where they were.
async function moveOldNotes() {
  const files = await vistrel.query("select id,filename,data from " + NOTEBOOK + ".box_files");
  for (const file of files) {
    if (!file.filename.startsWith(OLD_NOTE_PREFIX)) continue;
    let note;
    try {
      note = JSON.parse(file.data);
    } catch (error) {
      note = { title: file.filename, body: "(this note could not be read: " + error.message + ")\n" + file.data };
    }
    await vistrel.insert(NOTES, "end", {
      id: file.id,
      title: String(note.title || ""),
      body: String(note.body || ""),
      created: String(note.created || ""),
    });
  }
}

async function loadNotes() {
  notes.items = (await vistrel.query("select id,title,body,created from " + NOTES)).sort((a, b) => b.id - a.id);
  if (notes.selected !== "new" && !notes.items.some((n) => n.id === notes.selected))
    notes.selected = notes.items.length ? notes.items[0].id : null;
  renderNotes();
  fillEditor();
}

async function insertNote(note) {
  const rows = await vistrel.query("select id from " + NOTES);
  const id = rows.reduce((max, row) => Math.max(max, row.id), 0) + 1;
  await vistrel.insert(NOTES, "end", { id, title: note.title, body: note.body, created: note.created });
  return id;
}

function matches(note, filter) {
  if (!filter) return true;
  return (note.title + "\n" + note.body).toLowerCase().includes(filter.toLowerCase());
}

function renderNotes() {
  const list = $("note-list");
  list.textContent = "";
  const shown = notes.items.filter((n) => matches(n, notes.filter));
  for (const note of shown) {
    const item = document.createElement("li");
    item.dataset.id = note.id;
    item.classList.toggle("selected", note.id === notes.selected);
    const title = document.createElement("div");
    title.className = "note-title";
    title.textContent = note.title || "Untitled";
    const snippet = document.createElement("div");
    snippet.className = "note-snippet";
    snippet.textContent = note.body.split("\n")[0] || "No text";
    item.append(title, snippet);
    item.addEventListener("click", () => act("Open note", () => selectNote(note.id)));
    list.append(item);
  }
  if (!shown.length) {
    const empty = document.createElement("li");
    empty.className = "empty";
    empty.textContent = notes.filter ? "No note contains “" + notes.filter + "”." : "No notes yet.";
    list.append(empty);
  }
  $("notes-count").textContent = notes.items.length || "";
}

function selectedNote() {
  return notes.items.find((n) => n.id === notes.selected) || null;
}

function fillEditor() {
  const note = selectedNote();
  const draft = notes.selected === "new";
  $("note-title").value = note ? note.title : "";
  $("note-body").value = note ? note.body : "";
  $("note-meta").textContent = note ? "Created " + note.created : draft ? "New note" : "";
  $("note-delete").disabled = !note;
  $("note-save").disabled = !note && !draft;
  $("note-title").disabled = $("note-body").disabled = !note && !draft;
  $("note-confirm").hidden = true;
  $("note-hint").textContent = "";
}

function editorChanged() {
  const note = selectedNote();
  if (notes.selected === "new") return $("note-title").value.trim() !== "" || $("note-body").value.trim() !== "";
  return Boolean(note) && ($("note-title").value !== note.title || $("note-body").value !== note.body);
}

// Writes the editor's note and commits the notebook.
async function saveNote() {
  if (!editorChanged()) return;
  const title = $("note-title").value.trim() || "Untitled";
  const body = $("note-body").value;
  if (notes.selected === "new") {
    notes.selected = await insertNote({ title, body, created: today() });
  } else {
    const note = selectedNote();
    await vistrel.update(NOTES, "id=" + note.id, { title, body });
  }
  await vistrel.saveDb(NOTEBOOK);
  await loadNotes();
  showStatus("Saved “" + title + "”");
}

// Switching notes keeps what was typed: the open note is saved first.
async function selectNote(id) {
  await saveNote();
  notes.selected = id;
  renderNotes();
  fillEditor();
}

async function newNote() {
  await saveNote();
  notes.selected = "new";
  renderNotes();
  fillEditor();
  $("note-title").focus();
}

async function deleteNote() {
  const note = selectedNote();
  if (!note) return;
  await vistrel.remove(NOTES, "id=" + note.id);
  await vistrel.saveDb(NOTEBOOK);
  notes.selected = null;
  await loadNotes();
  showStatus("Deleted “" + note.title + "”");
}

function searchNotes(text) {
  notes.filter = text.trim();
  renderNotes();
}

function showNoNotebook(reason) {
  $("note-editor").hidden = true;
  $("note-new").disabled = true;
  $("no-notebook").hidden = false;
  $("no-notebook-reason").textContent = reason + ". Open a datafile to keep your notes in (an empty file will do).";
  showPath($("notebook-path"), "", "none open");
  notes.items = [];
  renderNotes();
}

// ----------------------------------------------------------------- music --

const player = {
  tracks: [],
  current: null,    // the track last started
  time: { duration: 0, elapsed: 0, fmttime: "00:00 / 00:00", status: "no media" },
  timer: 0,
  dragging: false,
};

async function loadTracks() {
  player.tracks = await vistrel.query("select id,title,file,length,note from " + own("tracks"));
  const list = $("track-list");
  list.textContent = "";
  player.tracks.forEach((track, index) => {
    const item = document.createElement("li");
    item.dataset.id = track.id;
    const parts = [["num", index + 1], ["track-title", track.title], ["track-note", track.note], ["length", track.length]];
    for (const [name, text] of parts) {
      const span = document.createElement("span");
      span.className = name;
      span.textContent = text;
      item.append(span);
    }
    item.addEventListener("click", () => act("Play", () => playTrack(track)));
    list.append(item);
  });
}

// Plays a track of the list; one that cannot be played is marked in the
// list and the reason shown in the status bar.
async function playTrack(track) {
  const item = [...$("track-list").children].find((li) => Number(li.dataset.id) === track.id);
  try {
    await vistrel.media.play(track.file);
  } catch (error) {
    item?.classList.add("failed");
    if (item) item.title = error.answer || error.message;
    const reason = (error.answer || error.message).replace(/^Error: cannot play .*?: /, "");
    throw new Error("cannot play “" + track.title + "”: " + reason);
  }
  item?.classList.remove("failed");
  player.current = track;
  $("now-title").textContent = track.title;
  for (const li of $("track-list").children) li.classList.toggle("current", li === item);
  await pollTime();
}

async function playOrPause() {
  const status = player.time.status;
  if (status === "playing") await vistrel.media.pause();
  else if (status === "paused") await vistrel.media.resume();
  else await playTrack(player.current || player.tracks[0]);
  await pollTime();
}

async function stopPlaying() {
  await vistrel.media.stop();
  await pollTime();
}

async function seekTo(ms) {
  await vistrel.media.seek(ms);
  await pollTime();
}

// Reads the play time; while a sound plays it reads again every POLL_MS.
// A sound that has ended (its last sample played) hands over to the next one
// in the list.
async function pollTime() {
  clearTimeout(player.timer);
  const before = player.time.status;
  player.time = await vistrel.media.time();
  renderPlayer();
  const status = player.time.status;
  if (status === "playing") player.timer = setTimeout(() => pollTime().catch(reportPollError), POLL_MS);
  else if (status === "wmt_eof" && before === "playing") await playNext();
}

function reportPollError(error) {
  showStatus("Play time: " + error.message, true);
}

// The next track that plays; one that cannot be played is shown and passed.
async function playNext() {
  for (let index = player.tracks.indexOf(player.current) + 1; index > 0 && index < player.tracks.length; ++index) {
    try {
      return await playTrack(player.tracks[index]);
    } catch (error) {
      showStatus("Play: " + error.message, true);
    }
  }
}

const STATUS_WORDS = { "no media": "Nothing loaded", stopped: "Stopped", playing: "Playing", paused: "Paused", wmt_eof: "Ended" };

function renderPlayer() {
  const t = player.time;
  $("play-time").textContent = t.fmttime;
  $("play-status").textContent = STATUS_WORDS[t.status] || t.status;
  $("play-glyph").textContent = t.status === "playing" ? "❚❚" : "▶";
  $("play-pause").title = t.status === "playing" ? "Pause" : t.status === "paused" ? "Resume" : "Play";
  $("music-dot").hidden = t.status !== "playing";
  const seek = $("seek");
  seek.disabled = !t.duration;
  seek.max = t.duration;
  if (!player.dragging) seek.value = t.elapsed;
}

// ------------------------------------------------------------- datafiles --

const work = { path: "", files: [], dirty: false };

function renderWork() {
  const open = Boolean(work.path);
  showPath($("work-path"), work.path, "none open");
  $("work-dirty").hidden = !work.dirty;
  for (const id of ["work-add", "work-save", "work-close", "work-backup", "work-build"]) $(id).disabled = !open;
  // Opening another datafile here would drop the unsaved changes.
  $("work-open").disabled = work.dirty;
  $("work-confirm").hidden = true;
  const body = $("work-files");
  body.textContent = "";
  for (const file of work.files) {
    const row = document.createElement("tr");
    for (const text of [file.id, file.filename]) {
      const cell = document.createElement("td");
      cell.textContent = text;
      row.append(cell);
    }
    row.cells[0].className = "num";
    row.addEventListener("click", () => {
      for (const r of body.rows) r.classList.toggle("selected", r === row);
      act("Preview", () => previewStoredFile(file.filename));
    });
    body.append(row);
  }
  if (!open) setPreview("Open a datafile to see the files it stores.");
  else if (!work.files.length) setPreview("This datafile stores no files yet.");
  else setPreview("Choose a stored file to see it here.");
}

function setPreview(text) {
  const preview = $("work-preview");
  preview.textContent = "";
  const p = document.createElement("p");
  p.className = "muted";
  p.textContent = text;
  preview.append(p);
}

// Opens a datafile (the user chooses when path is null) under WORK, in
// place of the one open there.
async function openWork(path) {
  const opened = await vistrel.loadDb(WORK, path, DATAFILE_DIALOG);
  if (!opened) return false;
  // Two open copies of one datafile would each write over the other's commits.
  if (opened === notes.path) {
    await closeWork();
    throw new Error(opened + " is the open notebook");
  }
  work.path = opened;
  work.dirty = false;
  await listWork();
  showStatus("Opened " + opened);
  return true;
}

async function listWork() {
  work.files = await vistrel.query("select id,filename from " + WORK + ".box_files");
  renderWork();
}

async function addToWork(path) {
  const stored = await vistrel.addFile(WORK, path, { title: "Store a file in the datafile", filter: "All files|*.*" });
  if (!stored) return null;
  work.dirty = true;
  await listWork();
  showStatus("Stored " + stored + " (not saved yet)");
  return stored;
}

async function saveWork() {
  await vistrel.saveDb(WORK);
  work.dirty = false;
  renderWork();
  showStatus("Saved " + work.path);
}

async function closeWork() {
  await vistrel.closeDb(WORK);
  work.path = "";
  work.files = [];
  work.dirty = false;
  renderWork();
  showStatus("Closed the datafile");
}

// Copies a datafile as it is on disk; unsaved changes are not in the copy.
async function backUp(source, dest) {
  const copy = await vistrel.copyFile(source, dest, BACKUP_DIALOG);
  if (copy) showStatus("Copied to " + copy);
  return copy;
}

// The program is built from the file on disk, so changes are saved first.
async function buildProgram() {
  if (work.dirty) await saveWork();
  showStatus("Building a program from " + work.path + "…");
  await vistrel.buildProgram([work.path]);
  showStatus("Build finished for " + work.path);
}

const TEXT_FILE = /\.(html?|css|js|json|txt|xml|svg|md)$/i;
const PICTURE_FILE = /\.(png|jpe?g|gif|webp|svg)$/i;
const SOUND_FILE = /\.(mp3|wma)$/i;

async function previewStoredFile(name) {
  const url = "mem://vistrel/" + WORK + "/" + name;
  const preview = $("work-preview");
  if (SOUND_FILE.test(name)) {
    await vistrel.media.play(url);
    setPreview("Playing " + name + " — see Music for the controls.");
    player.current = { title: name };
    $("now-title").textContent = name;
    await pollTime();
  } else if (PICTURE_FILE.test(name)) {
    preview.textContent = "";
    const img = document.createElement("img");
    img.src = url;
    img.alt = name;
    preview.append(img);
  } else if (TEXT_FILE.test(name)) {
    const text = await fetch(url).then((r) => r.text());
    preview.textContent = "";
    const pre = document.createElement("pre");
    pre.textContent = text.length > 20000 ? text.slice(0, 20000) + "\n…" : text;
    preview.append(pre);
  } else {
    setPreview(name + " is stored here; it has no preview.");
  }
}

// ---------------------------------------------------------------- window --

async function setCaption(text) {
  await vistrel.caption(text);
  $("caption-input").value = await vistrel.caption();
  showStatus("Caption set");
}

async function loadFacts(folder) {
  $("fact-folder").textContent = folder;
  $("fact-appid").textContent = await vistrel.appId();
  $("fact-namespace").textContent = vistrel.namespace;
  $("fact-url").textContent = vistrel.url("");
  $("caption-input").value = await vistrel.caption();
}

// The runtime commits every open datafile as it ends; the note being typed
// is saved first.
async function exitProgram() {
  await saveNote();
  await vistrel.exit();
}

// ----------------------------------------------------------------- start --

function wire() {
  for (const item of document.querySelectorAll(".nav-item[data-view]"))
    item.addEventListener("click", () => show(item.dataset.view));
  $("exit").addEventListener("click", () => act("Exit", exitProgram));

  $("note-search").addEventListener("input", (e) => searchNotes(e.target.value));
  $("note-new").addEventListener("click", () => act("New note", newNote));
  $("note-editor").addEventListener("submit", (e) => {
    e.preventDefault();
    act("Save note", saveNote);
  });
  $("note-delete").addEventListener("click", () => ($("note-confirm").hidden = false));
  $("note-confirm-cancel").addEventListener("click", () => ($("note-confirm").hidden = true));
  $("note-confirm-delete").addEventListener("click", () => act("Delete note", deleteNote));
  for (const id of ["note-title", "note-body"])
    $(id).addEventListener("input", () => ($("note-hint").textContent = editorChanged() ? "Unsaved changes" : ""));
  $("no-notebook-open").addEventListener("click", () => act("Open notebook", () => openNotebook(null)));

  $("play-pause").addEventListener("click", () => act("Play", playOrPause));
  $("stop").addEventListener("click", () => act("Stop", stopPlaying));
  const seek = $("seek");
  seek.addEventListener("input", () => (player.dragging = true));
  seek.addEventListener("change", () => {
    player.dragging = false;
    act("Seek", () => seekTo(Number(seek.value)));
  });

  $("notebook-open").addEventListener("click", () => act("Open notebook", () => openNotebook(null)));
  $("notebook-backup").addEventListener("click", () => act("Back up notebook", () => backUp(notes.path, null)));
  $("work-open").addEventListener("click", () => act("Open datafile", () => openWork(null)));
  $("work-add").addEventListener("click", () => act("Add file", () => addToWork(null)));
  $("work-save").addEventListener("click", () => act("Save datafile", saveWork));
  $("work-close").addEventListener("click", () => {
    if (work.dirty) $("work-confirm").hidden = false;
    else act("Close datafile", closeWork);
  });
  $("work-confirm-cancel").addEventListener("click", () => ($("work-confirm").hidden = true));
  $("work-confirm-close").addEventListener("click", () => act("Close datafile", closeWork));
  $("work-backup").addEventListener("click", () => act("Back up datafile", () => backUp(work.path, null)));
  $("work-build").addEventListener("click", () => act("Build program", buildProgram));

  $("caption-form").addEventListener("submit", (e) => {
    e.preventDefault();
    act("Set caption", () => setCaption($("caption-input").value));
  });
  $("toggle-maximized").addEventListener("click", () => act("Maximize", vistrel.toggleMaximized));

  document.addEventListener("keydown", (e) => {
    if (!e.ctrlKey) return;
    const key = e.key.toLowerCase();
    if (key === "s") act("Save note", saveNote);
    else if (key === "n") act("New note", newNote);
    else if (key === "f") $("note-search").focus();
    else return;
    e.preventDefault();
    show("notes");
  });
}

async function start() {
  show("notes");
  renderWork();
  renderPlayer();
  await vistrel.caption("Vistrel Demo");
  const folder = await vistrel.appPath();
  await loadFacts(folder);
  await loadTracks();
  // Beside the program; where that folder is not writable (an installed
  // program), in the folder the program was started in.
  for (const place of [folder + NOTEBOOK_FILE, NOTEBOOK_FILE]) {
    try {
      await openNotebook(place);
      showStatus("Notes are kept in " + (place === NOTEBOOK_FILE ? "the current folder, " : "") + notes.path);
      return;
    } catch (error) {
      showStatus("Notes: " + error.message, true);
    }
  }
}

// What the end-to-end test drives; the page itself does not need it.
window.demo = {
  act,
  playTrack,
  idle: () => queue,
  lastError: () => lastError,
  notes,
  player,
  work,
  show,
  openNotebook,
  openWork,
  addToWork,
  backUp,
};

wire();
act("Start", start);
