# The demo driven from outside through WebKitWebDriver, as an app author's
# Selenium test drives it: add a note, search for it, play a sound, and read
# the notes table back, from the page and from the saved notebook; windows
# the page opens and the client asks for are WebDriver windows too.
# usage: webdriver_test.py PROGRAM VISTREL_TOOL
import json
import os
import subprocess
import sys
import time

from selenium import webdriver
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.support.ui import WebDriverWait

program, tool = sys.argv[1], sys.argv[2]
notebook = os.path.join(os.path.dirname(program), "vistrel-demo-notes.mk")
TITLE, BODY_LINES = "Driven 驱动", ["Written by a WebDriver", "第二行"]
BODY = "\n".join(BODY_LINES)


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def page_call(driver, script):
    """Runs `script` (the body of an async function) in the page; its result or its error."""
    return driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "(async () => { " + script + " })().then((value) => done({value}), (e) => done({error: String(e)}));")


def until(driver, what, condition):
    """Waits for the condition (a minute at most, for a busy machine); fails naming what did not come."""
    try:
        WebDriverWait(driver, 60).until(condition)
    except TimeoutException:
        status = text(driver, "status")
        fail("%s never came; the status bar says: %s" % (what, status))


def text(driver, element_id):
    return driver.find_element(By.ID, element_id).get_property("textContent")


def listed(driver):
    return [e.get_property("textContent") for e in driver.find_elements(By.CSS_SELECTOR, "#note-list .note-title")]


options = webdriver.WebKitGTKOptions()
options.binary_location = program
options.add_argument("--automation")
options.set_capability("browserName", "vistrel")
driver = webdriver.WebKitGTK(options=options)
try:
    by_id = driver.find_element
    if driver.capabilities.get("browserName") != "vistrel":
        fail("the session reports browser %r" % driver.capabilities.get("browserName"))
    # The session drives the program's own window, at the application's start page.
    if driver.current_url != "mem://vistrel/default/index.html":
        fail("the session starts at " + driver.current_url)
    until(driver, "the page started", lambda d: text(d, "status").startswith("Notes are kept in"))
    if text(driver, "status") != "Notes are kept in " + notebook:
        fail("the notebook is not beside the program: " + text(driver, "status"))
    samples = len(listed(driver))

    # A note, typed and saved as a user does.
    by_id(By.ID, "note-new").click()
    by_id(By.ID, "note-title").send_keys(TITLE)
    by_id(By.ID, "note-body").send_keys(BODY_LINES[0], Keys.ENTER, BODY_LINES[1])
    by_id(By.ID, "note-save").click()
    until(driver, "the note saved", lambda d: text(d, "status") == "Saved “%s”" % TITLE)
    titles = listed(driver)
    if len(titles) != samples + 1 or titles[0] != TITLE:
        fail("the list after saving: %r (had %d notes)" % (titles, samples))

    # Searching lists the matching notes only, whatever the letter case.
    by_id(By.ID, "note-search").send_keys("WEBDRIVER")
    until(driver, "the note found", lambda d: listed(d) == [TITLE])
    by_id(By.ID, "note-search").clear()
    by_id(By.ID, "note-search").send_keys("驱动")
    until(driver, "the note found by its Chinese title", lambda d: listed(d) == [TITLE])

    # A sound from the playlist: the page shows it playing, and the host's
    # play time moves on.
    by_id(By.CSS_SELECTOR, '.nav-item[data-view="music"]').click()
    by_id(By.CSS_SELECTOR, "#track-list li").click()
    until(driver, "the sound playing", lambda d: text(d, "play-status") == "Playing")
    first = page_call(driver, "return (await vistrel.media.time()).elapsed;")["value"]
    until(driver, "the play time moving", lambda d: page_call(d, "return (await vistrel.media.time()).elapsed;")["value"] > first)
    if text(driver, "now-title") != "Morning chime":
        fail("now playing: " + text(driver, "now-title"))
    by_id(By.ID, "stop").click()
    until(driver, "the sound stopped", lambda d: text(d, "play-status") == "Stopped")

    # The notes table, from the page...
    rows = page_call(driver, 'return await vistrel.query("select id,title,body from book.notes");')
    if "error" in rows:
        fail("the page could not query its notes: " + rows["error"])
    saved = [r for r in rows["value"] if r["title"] == TITLE]
    if len(rows["value"]) != samples + 1 or len(saved) != 1 or saved[0]["body"] != BODY:
        fail("the notes table as the page reads it: %r" % rows["value"])

    # ...and from outside, in the notebook as saved on disk.
    request = json.dumps({"function": "sql_query", "querystr": "select id,title,body from x.notes where id=%d" % saved[0]["id"]})
    answer = subprocess.run([tool, "call", "--open-ro", "x=" + notebook], input=request + "\n",
                            capture_output=True, text=True, check=True).stdout
    on_disk = json.loads(json.loads(answer))
    if on_disk != [{"id": saved[0]["id"], "title": TITLE, "body": BODY}]:
        fail("the saved notebook holds %r" % on_disk)

    # A window the page opens is a WebDriver window of its own.
    main = driver.current_window_handle
    driver.execute_script('window.open("index.html", "second")')
    until(driver, "a second window", lambda d: len(d.window_handles) == 2)
    driver.switch_to.window([h for h in driver.window_handles if h != main][0])
    until(driver, "the second window's page", lambda d: d.execute_script("return document.readyState") == "complete")
    if driver.execute_script("return window.opener !== null && location.href") != "mem://vistrel/default/index.html":
        fail("the second window shows " + driver.current_url)
    driver.close()
    driver.switch_to.window(main)
    if driver.window_handles != [main]:
        fail("windows after closing the second one: %r" % driver.window_handles)

    # So is a new window the client asks for; it shows the application's files too.
    driver.switch_to.new_window("window")
    driver.get("mem://vistrel/default/vistrel.js")
    if "class VistrelError" not in driver.page_source:
        fail("a new window does not show the application's files: " + driver.page_source[:200])
    driver.close()
    driver.switch_to.window(main)
finally:
    driver.quit()

# The end of the session closes the window, and the program ends as it would for the user.
for tries in range(120):
    running = subprocess.run(["ps", "-eo", "args"], capture_output=True, text=True).stdout.splitlines()
    if not any(line.startswith(program) for line in running):
        break
    time.sleep(0.5)
else:
    fail("the program still runs after the session ended")
print("demo through WebDriver: ok")
