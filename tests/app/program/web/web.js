// Checks that mem: answers like a web server and that stored media plays,
// as an ordinary web application would use them; writes what it saw into
// out.log of results.mk beside the program, then waits for go.mk.
"use strict";

const CALL_URL = "mem://vistrel/webcheck/call";

function call(request) {
  return fetch(CALL_URL, { method: "POST", body: JSON.stringify(request) }).then((r) => r.text());
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Resolves with the event's name, or "timeout: ..." with the element's state.
function next(element, name, ms = 15000) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      const error = element.error ? element.error.code + " " + element.error.message : "none";
      resolve(`timeout: readyState ${element.readyState}, error ${error}, src ${element.currentSrc}`);
    }, ms);
    element.addEventListener(name, () => { clearTimeout(timer); resolve(name); }, { once: true });
    element.addEventListener("error", () => {
      clearTimeout(timer);
      resolve("error " + (element.error ? element.error.code + " " + element.error.message : ""));
    }, { once: true });
  });
}

async function responses(note) {
  const data = await fetch("data.json");
  const text = await data.text();
  note("fetch_status", data.status);
  note("fetch_type", data.headers.get("Content-Type"));
  note("fetch_length_matches", data.headers.get("Content-Length") === String(text.length));
  note("fetch_json", JSON.parse(text).name);

  const { instance } = await WebAssembly.instantiateStreaming(fetch("answer.wasm"));
  note("wasm_answer", instance.exports.answer());

  const missing = await fetch("missing.txt");
  note("missing_status", missing.status);
  note("missing_ok", missing.ok);

  const part = await fetch("data.json", { headers: { Range: "bytes=0-9" } });
  note("range_status", part.status);
  note("range_content_range", part.headers.get("Content-Range"));
  note("range_body_matches", (await part.text()) === text.slice(0, 10));
  const suffix = await fetch("data.json", { headers: { Range: "bytes=-4" } });
  note("suffix_status", suffix.status);
  note("suffix_body_matches", (await suffix.text()) === text.slice(-4));
  const beyond = await fetch("data.json", { headers: { Range: "bytes=100000-" } });
  note("beyond_status", beyond.status);

  note("space_status", (await fetch("img/a b.png")).status);
  note("accent_status", (await fetch("img/é.png")).status);
  note("nested_status", (await fetch("a/b.txt")).status);
  note("escaped_slash_status", (await fetch("a%2Fb.txt")).status);

  // The engine keeps no cookies for a custom scheme; localStorage stands in.
  document.cookie = "visited=yes";
  note("cookie_empty", document.cookie === "");
  localStorage.setItem("visited", "yes");
  note("local_storage", localStorage.getItem("visited"));
}

// Plays, seeks to 2.5 s and reports where it landed.
async function playAndSeek(note, prefix, element) {
  if (element.readyState < 4) note(prefix + "_ready", await next(element, "canplaythrough"));
  else note(prefix + "_ready", "canplaythrough");
  element.muted = true;
  try {
    await element.play();
    note(prefix + "_play", "playing");
  } catch (e) {
    note(prefix + "_play", String(e));
  }
  const seeked = next(element, "seeked");
  element.currentTime = 2.5;
  note(prefix + "_seek", await seeked);
  note(prefix + "_near_2_5", Math.abs(element.currentTime - 2.5) < 0.3);
  element.pause();
}

// Stored media is the page's own, as a web server's media is: a frame of the
// stored video drawn to a canvas reads back.
function canvasRead(video) {
  const canvas = document.createElement("canvas");
  canvas.width = 64;
  canvas.height = 48;
  const context = canvas.getContext("2d");
  context.drawImage(video, 0, 0, 64, 48);
  try {
    const pixels = context.getImageData(0, 0, 64, 48).data;
    return pixels.some((value, i) => i % 4 !== 3 && value > 0) ? "read" : "black";
  } catch (e) {
    return e.name;
  }
}

// The stored sound through Web Audio: the loudest sample an analyser sees
// while it plays, unmuted and started without a click.
async function webAudioPeak(note) {
  const sound = new Audio("media/tone.mp3");
  const ready = next(sound, "canplaythrough");
  const context = new AudioContext();
  const analyser = context.createAnalyser();
  context.createMediaElementSource(sound).connect(analyser);
  analyser.connect(context.destination);
  note("web_audio_ready", await ready);
  try {
    await sound.play();
  } catch (e) {
    note("web_audio_play", String(e));
  }
  const samples = new Float32Array(analyser.fftSize);
  let peak = 0;
  for (let i = 0; i < 20 && peak < 0.05; ++i) {
    await sleep(100);
    analyser.getFloatTimeDomainData(samples);
    for (const sample of samples) peak = Math.max(peak, Math.abs(sample));
  }
  sound.pause();
  note("web_audio_context", context.state);
  note("web_audio_heard", peak > 0.05);
  note("web_audio_peak", peak.toFixed(3));
  await context.close();
}

// A mode the page sets itself loads as over http.
async function pageSetCrossOrigin(note) {
  for (const mode of ["anonymous", "use-credentials"]) {
    const video = document.createElement("video");
    video.crossOrigin = mode;
    video.preload = "auto";
    video.src = "media/clip.webm";
    note("page_cross_origin_" + mode, await next(video, "canplaythrough"));
  }
}

// A frame of no origin plays its stored media without CORS, which the server
// answers for no such origin.
function sandboxedFrameSound() {
  return new Promise((resolve) => {
    window.addEventListener("message", (e) => {
      if (String(e.data).startsWith("sandboxed:")) resolve(String(e.data).slice("sandboxed:".length));
    });
    const frame = document.createElement("iframe");
    frame.sandbox = "allow-scripts";
    frame.src = "sandboxed.html";
    document.body.appendChild(frame);
    setTimeout(() => resolve("silent"), 15000);
  });
}

// Sound without a click: the application's own pages play as a desktop
// program does.
async function unmutedPlay(note) {
  const sound = new Audio("media/tone.mp3");
  try {
    await sound.play();
    note("unmuted_play", sound.muted ? "muted" : "playing");
  } catch (e) {
    note("unmuted_play", e.name);
  }
  sound.pause();
}

async function media(note) {
  const tone = document.getElementById("tone");
  await playAndSeek(note, "audio", tone);
  note("media_server", /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/default\/media\/tone\.mp3$/.test(tone.currentSrc));
  // Read by a script as from its own web server, a range included.
  const part = await fetch(tone.currentSrc, { headers: { Range: "bytes=0-99" } });
  const range = (part.headers.get("Content-Range") || "none").replace(/\/\d+$/, "/SIZE");
  note("media_fetch_range", `${part.status} ${range} ${(await part.arrayBuffer()).byteLength}`);
  const clip = document.getElementById("clip");
  await playAndSeek(note, "video", clip);
  note("video_canvas", canvasRead(clip));
  await unmutedPlay(note);
  await webAudioPeak(note);
  await pageSetCrossOrigin(note);
  note("sandboxed_frame_sound", await sandboxedFrameSound());
  await playAndSeek(note, "new_audio", new Audio("media/tone.mp3"));
  const later = document.createElement("audio");
  later.src = new URL("media/tone.mp3", location.href).href;  // an absolute mem: URL
  document.body.appendChild(later);
  await playAndSeek(note, "property_audio", later);
  return tone.currentSrc;
}

async function run() {
  const seen = [];
  const note = (name, value) => seen.push([name, String(value)]);
  const folder = await call({ function: "sysutil_apppath" });
  await call({ function: "data_loaddb", dbNameSpace: "out", filename: folder + "results.mk" });
  await responses(note);
  const mediaUrl = await media(note);
  for (const [name, value] of seen)
    await call({ function: "sql_insert", from: "out.log", pos: "end", name: name, value: value });
  // The test asks the loopback server itself, from outside, at this address.
  await call({ function: "sql_insert", from: "out.log", pos: "end", name: "media_url", value: mediaUrl });
  await call({ function: "sql_insert", from: "out.log", pos: "end", name: "finished", value: "yes" });
  await call({ function: "data_saveDB", dbnamespace: "out" });
  for (;;) {
    await call({ function: "data_loaddb", dbNameSpace: "go", filename: folder + "go.mk" });
    const flag = await call({ function: "sql_query", querystr: "select id from go.flag where id=1" });
    if (flag.indexOf("id") >= 0) break;
    await sleep(200);
  }
  await call({ function: "sysutil_appexit" });
}

window.addEventListener("load", () => {
  run().catch((e) => {
    call({ function: "sql_insert", from: "out.log", pos: "end", name: "error", value: String(e) })
      .then(() => call({ function: "sql_insert", from: "out.log", pos: "end", name: "finished", value: "yes" }))
      .then(() => call({ function: "data_saveDB", dbnamespace: "out" }))
      .finally(() => call({ function: "sysutil_appexit" }));
  });
});
