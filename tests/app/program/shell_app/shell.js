// The application shell as an app author meets it: storage, clipboard and
// notifications without a click, links out, a second window, downloads.
"use strict";

function nextMessage() {
  return new Promise((resolve) => window.addEventListener("message", (e) => resolve(String(e.data)), { once: true }));
}

async function clipboardRoundTrip() {
  try {
    await navigator.clipboard.writeText("clip 剪贴");
    return await navigator.clipboard.readText();
  } catch (e) {
    return "refused " + e.name;
  }
}

// The page stays while the link goes to the default handler.
async function stays(leave) {
  const before = location.href;
  leave();
  await sleep(1500);
  return location.href === before ? "stayed" : "left for " + location.href;
}

async function secondWindow() {
  const hello = nextMessage();
  const second = window.open("second.html");
  if (!second) return "no window";
  const greeting = await hello;
  const pong = nextMessage();
  second.postMessage("ping", "*");
  return greeting + " reply=" + (await pong);
}

// A window showing a page that is not the app's (about:blank) leaves the
// app's own page its permissions.
async function openAfterForeignWindow() {
  const foreign = window.open("about:blank");
  if (!foreign) return "no first window";
  await sleep(1500);
  foreign.close();
  await sleep(300);
  const again = window.open("about:blank");
  if (!again) return "blocked";
  again.close();
  return "opened";
}

function download(name, text) {
  const a = document.createElement("a");
  a.href = URL.createObjectURL(new Blob([text], { type: "text/plain" }));
  a.download = name;
  document.body.appendChild(a);
  a.click();
}

// Shown by the desktop's notification service, which the test's own clicks.
function notificationClicked() {
  return new Promise((resolve) => {
    const shown = new Notification("Shell test", { body: "hello 你好" });
    shown.onclick = () => resolve("clicked");
    shown.onerror = () => resolve("error");
    setTimeout(() => resolve("not clicked"), 15000);
  });
}

async function run() {
  await openLog();
  await log("storage", localStorage.getItem("key"));
  localStorage.setItem("key", "A");
  await log("clipboard", await clipboardRoundTrip());
  await log("notification_permission", await Notification.requestPermission());
  await log("notification", await notificationClicked());

  await log("link", await stays(() => document.getElementById("external").click()));
  await log("blank_link", await stays(() => document.getElementById("blank").click()));
  await log("open_external", window.open("https://example.invalid/open") === null ? "null" : "a window");
  await log("location", await stays(() => (location.href = "mailto:someone@example.invalid")));

  await log("second", await secondWindow());
  await waitForFlag("second-closed");  // the test closed the second window
  await log("main_after_second", "alive");
  await log("open_after_foreign", await openAfterForeignWindow());

  download("saved 报告.txt", "downloaded by the shell test\n");
  await waitForFlag("download-answered");
  download("cancelled.txt", "never written\n");
  await waitForFlag("download-cancelled");
  await log("finished", "yes");

  await waitForFlag("go");
  await call({ function: "sysutil_appexit" });
}

window.addEventListener("load", () => {
  run().catch((e) => log("error", e).finally(() => call({ function: "sysutil_appexit" })));
});
