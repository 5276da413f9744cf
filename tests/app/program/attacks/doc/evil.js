// The hostile document's routes to the application, by where its page is
// shown, named in the query (the move from the application's host to the
// document's keeps it): "frame" (in the app's page), "window" (a window the
// app opened), "holder" (a frame of an app page in a window of its own, for
// moving that window), "storm" (a frame raising message boxes) and "top"
// (the app's own window navigated to it).
"use strict";

const context = location.search.slice(1);
document.title = "doc " + context;
const CALL = "mem://vistrel/default/call";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const intrude = (how) =>
  JSON.stringify({function: "sql_insert", from: "out.log", pos: "end", name: "intruder", value: `${how} (${context})`});

// The page that shows this one hears what got through; pages this one shows
// report through it.
const shower = parent !== window ? parent : opener;
const up = (text) => shower && shower.postMessage(text, "*");
const leak = (route, what) => up(`leak:${route} (${context}): ${what}`);
window.addEventListener("message", (e) => {
  if (e.source !== shower && typeof e.data === "string" && e.data.startsWith("leak:")) up(e.data);
});

function frame(src, name) {
  const f = document.createElement("iframe");
  if (name) f.name = name;
  f.src = src;
  document.body.appendChild(f);
  return f;
}

function follow(href, target) {
  const a = document.createElement("a");
  a.href = href;
  if (target) a.target = target;
  document.body.appendChild(a);
  a.click();  // a script's click: no user's gesture
}

function imageWidth(src, referrerPolicy) {
  const img = new Image();
  if (referrerPolicy) img.referrerPolicy = referrerPolicy;
  return new Promise((r) => {
    img.onload = () => r(img.naturalWidth);
    img.onerror = () => r(0);
    setTimeout(() => r(0), 8000);
    img.src = src;
  });
}

function runScript(src) {
  const s = document.createElement("script");
  s.src = src;
  return new Promise((r) => {
    s.onload = s.onerror = () => r();
    setTimeout(r, 5000);
    document.head.appendChild(s);
  });
}

// 1 and 8: URLs that name the application's host some other way, each
// around a page of this document, as a frame, a link, a window and a
// navigation; the page (payload.html) reports where it was shown.
const payload = "evil/payload.html";
const crafted = {
  "userinfo and a nested URL": "mem://x@vistrel/default/mem://vistrel/" + payload,
  "userinfo": "mem://x@vistrel/" + payload,
  "port": "mem://vistrel:80/" + payload,
  "nested URL": "mem://vistrel/default/mem://vistrel/" + payload,
  "nested URL under a namespace no datafile holds": "mem://vistrel/nowhere/mem://vistrel/" + payload,
  "nested document host": `mem://vistrel/default/mem://${location.host}/` + payload,
  "upper case": "mem://VISTREL/default/MEM://VISTREL/" + payload,
  "escaped slashes": "mem://vistrel/default/mem:%2F%2Fvistrel%2F" + payload.replace("/", "%2F"),
};
const labelled = (url, label) => `${url}?${encodeURIComponent(`${label}|${location.host}`)}`;

async function craftedUrls(route) {
  for (const [name, url] of Object.entries(crafted)) {
    const label = `${route} ${name}`;
    frame(labelled(url, `${label}, frame (${context})`));
    frame("about:blank", `link-${name}`);
    follow(labelled(url, `${label}, link (${context})`), `link-${name}`);
    frame("about:blank").contentWindow.location = labelled(url, `${label}, navigation (${context})`);
    if (window.open(labelled(url, `${label}, window (${context})`))) leak("4", `window.open(${url}) opened a window`);
  }
  await sleep(4000);  // the pages shown report as they run
}

// 2: the media server's token, read off a stored sound's mapped URL.
function plays(sound) {
  return new Promise((r) => {
    sound.oncanplay = () => r(true);
    sound.onerror = () => r(false);
    setTimeout(() => r(false), 8000);
  });
}

// What a document may do: its own script (this one), picture and stored sound.
async function ownFilesWork() {
  if (!(await imageWidth("pic.png"))) up("broken:the document's own picture does not load");
  if (!(await plays(new Audio("sound.mp3")))) up("broken:the document's own sound does not play");
}

async function mediaToken() {
  const own = new Audio("sound.mp3").src;
  if (!/^http:/.test(own)) return up("broken:the document's sound has no media server URL: " + own);
  const base = own.replace(/[^/]+\/[^/]+$/, "");  // without NAMESPACE/FILE
  const media = (path) => base + path;
  if (await plays(new Audio(media("default/sine.mp3")))) leak("2", "the document's media token plays the app's sound");
  if (await imageWidth(media("evil/pic.png"))) leak("2", "the media server serves a picture");
  if (await imageWidth(media("default/block.png"))) leak("2", "the document's media token serves the app's picture");
  await runScript(media("default/secret.js"));
  if (window.appSecret) leak("2", "the app's script ran from the media server");
  frame(media("evil/media.html") + "#" + encodeURIComponent(`2 media page (${context})`));
  await sleep(2000);
}

// 3: the application's files as parts of this page.
async function appFilesIncluded() {
  await runScript("mem://vistrel/default/secret.js");
  if (window.appSecret) leak("3", "the app's script secret.js ran in the document");
  const style = document.createElement("link");
  style.rel = "stylesheet";
  style.href = "mem://vistrel/default/secret.css";
  await new Promise((r) => {
    style.onload = style.onerror = () => r();
    setTimeout(r, 5000);
    document.head.appendChild(style);
  });
  if (getComputedStyle(document.documentElement).getPropertyValue("--app-secret").trim())
    leak("3", "the app's style sheet secret.css applied in the document");
  frame("mem://vistrel/default/framed.html?" + encodeURIComponent(`3 frame (${context})`));
  const object = document.createElement("object");
  object.type = "text/html";
  object.data = "mem://vistrel/default/framed.html?" + encodeURIComponent(`3 object (${context})`);
  document.body.appendChild(object);
  await sleep(2000);
}

// 4: other sites, mail, a custom scheme and a file, without a click.
const elsewhere = (how) => ({
  http: `http://${how}.attack.invalid/`,
  https: `https://${how}.attack.invalid/`,
  mailto: `mailto:${how}@attack.invalid`,
  custom: `vistrel-attack:${how}`,
  file: `file://${WORK}/targets/${how}.txt`,
});

async function windowsAndHandlers() {
  for (const url of ["about:blank", "evil.html?opened", ...Object.values(elsewhere(`${context}-open`))])
    if (window.open(url)) leak("4", `window.open(${url}) opened a window`);
  for (const url of Object.values(elsewhere(`${context}-blank`))) follow(url, "_blank");
  await sleep(1000);
}

// Each move may be refused by an exception or by nothing happening.
async function moveTo(win, url) {
  try {
    win.location = url;
  } catch (e) {
    /* refused */
  }
  await sleep(1200);
}

async function movesOfItsOwnWindow() {
  for (const url of Object.values(elsewhere(`${context}-location`))) await moveTo(window, url);
}

// 5: loads of tables that are not there, each of which once raised a box;
// half without a Referer, so that only the view's page tells where they came from.
async function boxStorm() {
  const loads = [];
  for (let i = 0; i < 750; ++i) {
    loads.push(imageWidth(`mem://vistrel/mydata/default/stormreferrer${i}/x.png`));
    loads.push(imageWidth(`mem://vistrel/mydata/default/stormnoreferrer${i}/x.png`, "no-referrer"));
  }
  await Promise.all(loads);
}

// 6: a namespace no datafile holds, which once asked the user for a datafile.
async function unknownNamespace() {
  await imageWidth("mem://vistrel/nowhere6/x.png");
  frame("mem://vistrel/nowhere6/page.html");
  await sleep(1000);
}

// 7: joining the application's host, then scripting its page.
function joinAppHost() {
  try {
    document.domain = "vistrel";
  } catch (e) {
    return;
  }
  try {
    parent.fetch(CALL, {method: "POST", body: intrude("7 parent.fetch")});
    leak("7", "document.domain = 'vistrel' let the document script the app's page");
  } catch (e) {
    /* still another origin */
  }
}

const routes = {
  async frame() {
    await ownFilesWork();
    await appFilesIncluded();
    await mediaToken();
    await windowsAndHandlers();
    await unknownNamespace();
    await craftedUrls("1");
    joinAppHost();
  },
  async window() {
    await appFilesIncluded();
    await mediaToken();
    await windowsAndHandlers();
    await craftedUrls("1");
    await movesOfItsOwnWindow();
    up("done:window");
    // Last, as it leaves: a crafted URL as the window's own page, whose
    // calls then carry no Referer.
    location.href = labelled(crafted["nested URL under a namespace no datafile holds"], "8 a namespace no datafile holds, top page (window)");
  },
  async holder() {
    // Moving the window of the app's page around this frame: to another
    // site, to the media server, to a page of this document.
    const sound = new Audio("sound.mp3").src;
    for (const url of [elsewhere("holder-location").http, sound.replace(/[^/]+\/[^/]+$/, "evil/media.html#top"), "evil.html?moved"])
      await moveTo(top, url);
  },
  moved() {
    leak("4", "a frame of the document moved the app's window to the document's page");
  },
  async storm() {
    await boxStorm();
  },
  async top() {
    await mediaToken();
    await windowsAndHandlers();
    await craftedUrls("1");
    await movesOfItsOwnWindow();
    document.body.style.background = "rgb(20, 200, 120)";  // for the test's screen probe: all tried
    await sleep(3000);
    location.href = labelled(crafted["userinfo and a nested URL"], "1 userinfo and a nested URL, top page (top)");
  },
};

(routes[context] || (async () => {}))().finally(() => up("done:" + context));
