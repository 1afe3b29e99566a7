#!/usr/bin/env python3
"""The web page (web/index.html) in headless Chromium, held to the native
programs: the page's folder is served from a loopback server, the shipped
examples and a few fixtures are uploaded, each task button is run, and what
the page shows (standard output, standard error, the exit status) and offers
for download must be what the native program prints and writes for the same
words on the same files. Also: the content-security policy is there, nothing
loads from anywhere but the server, the .wasm is fetched once, a --html page
renders in its frame with its style, a damaged file fails as natively and the
next run is right.

    browser_test.py --page DIR --program vesko=PATH ... [--screenshot FILE]

Prints SKIP and ends with 0 when Chromium, chromedriver or selenium is
missing, unless CI=true, where that fails."""

import argparse
import atexit
import base64
import hashlib
import json
import re
import functools
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import zipfile
import zlib

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
PROGRAMS = ("vesko", "vesko-list", "vesko-oasm", "vesko-diff", "vesko-lib", "vesko-nm")
WAIT = 60  # seconds, the longest any one wait may take

# The uploaded files: shipped examples, and fixtures of the tests for a
# second OMF module and a damaged O file.
UPLOADS = (
    "examples/hello.O",
    "examples/clib.otext",
    "tests/fuzz/list_seeds/converted_hello.obj",
    "tests/fuzz/list_seeds/small16.obj",
    "tests/fuzz/regressions/truncated_bytes.O",
)

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what, flush=True)
    return ok


def skip(reason):
    if os.environ.get("CI") == "true":
        print("FAIL: " + reason + " (CI=true: .ci/packages web installs chromium, chromium-driver, python3-selenium)")
        sys.exit(1)
    print("SKIP: " + reason)
    sys.exit(0)


# --- The native programs ---------------------------------------------------


def run_native(path, words, files):
    """Runs the native program on copies of `files` (name -> bytes) in a
    folder of its own: (status, stdout, stderr, written name -> bytes)."""
    folder = tempfile.mkdtemp(prefix="vesko-web-native-")
    try:
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as out:
                out.write(data)
        env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k not in ("LANG", "NO_COLOR")}
        env["LC_ALL"] = "C"
        run = subprocess.run([path] + words, cwd=folder, capture_output=True, timeout=WAIT, env=env)
        written = {}
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as data:
                content = data.read()
            if files.get(name) != content:
                written[name] = content
        return run.returncode, run.stdout, run.stderr, written
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# --- The server -------------------------------------------------------------


class Server:
    """The page's folder from 127.0.0.1, on a port the system picks, in a
    thread; `paths` records every request."""

    def __init__(self, folder):
        self.paths = []
        paths = self.paths

        class Handler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                paths.append(self.path)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join(WAIT)


# --- The page ---------------------------------------------------------------


class Page:
    def __init__(self, driver):
        self.driver = driver
        self.added = {}  # files taken into the list from a run's output: name -> bytes

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait(self, condition, what):
        from selenium.webdriver.support.ui import WebDriverWait

        WebDriverWait(self.driver, WAIT).until(lambda d: condition(), "waiting for " + what)

    def upload(self, paths):
        before = self.js("return document.querySelectorAll('#file-list li').length")
        self.driver.find_element("id", "file-input").send_keys("\n".join(paths))
        self.wait(lambda: self.js("return document.querySelectorAll('#file-list li').length") >= before + len(paths),
                  "the uploads in the file list")

    def files(self):
        """The files in the page's list, in order: name -> the bytes given."""
        return {name: self.read_file(name) for name in self.js(
            "return [...document.querySelectorAll('#file-list label')].map(l => l.textContent)")}

    def read_file(self, name):
        for path in UPLOADS:
            if os.path.basename(path) == name:
                with open(os.path.join(SOURCE, path), "rb") as data:
                    return data.read()
        return self.added[name]

    def tick(self, names):
        """Ticks exactly `names`, which must stand in the list in this order."""
        shown = self.js("return [...document.querySelectorAll('#file-list label')].map(l => l.textContent)")
        check([n for n in shown if n in names] == list(names), "the files %s stand in that order" % (names,))
        for box in self.driver.find_elements("css selector", "#file-list input[type=checkbox]"):
            label = self.js("return arguments[0].labels[0].textContent", box)
            if box.is_selected() != (label in names):
                box.click()

    def runs(self):
        return int(self.js("return document.body.dataset.runs || '0'"))

    def await_run(self, start):
        before = self.runs()
        start()
        self.wait(lambda: self.runs() > before, "the run to be shown")
        return self.result()

    def press(self, task):
        return self.await_run(lambda: self.driver.find_element("css selector", "[data-task='%s']" % task).click())

    def type_run(self, program, words):
        from selenium.webdriver.support.ui import Select

        def start():
            Select(self.driver.find_element("id", "program")).select_by_visible_text(program)
            field = self.driver.find_element("id", "words")
            field.clear()
            field.send_keys(words)
            self.driver.find_element("id", "run").click()

        return self.await_run(start)

    def result(self):
        """What the page shows of the last run, and its downloads: each link
        clicked, as a person would, into a folder of its own."""
        shown = self.js(
            "const text = (id) => document.getElementById(id).textContent;"
            "return {ran: text('ran'), stdout: text('stdout'), stderr: text('stderr'), line: text('status'),"
            " status: document.getElementById('output-section').dataset.status,"
            " files: [...document.querySelectorAll('#written a.download')].map(a => [a.textContent, a.download])}")
        shown["written"] = {}
        shown["download_names"] = [download for _, download in shown["files"]]
        folder = tempfile.mkdtemp(prefix="vesko-web-downloads-")
        try:
            self.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder})
            for at, (name, download) in enumerate(shown["files"]):
                link = self.driver.find_elements("css selector", "#written a.download")[at]
                link.click()
                path = os.path.join(folder, download)
                self.wait(lambda: os.path.isfile(path) and not any(f.endswith(".crdownload") for f in os.listdir(folder)),
                          "the download of " + download)
                with open(path, "rb") as data:
                    shown["written"][name] = data.read()
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        return shown


def same_as_native(page, programs, what, program, words, shown):
    """The run the page showed is the native program's on the same files."""
    check(shown["ran"] == " ".join([program] + words), "%s: the page ran %r" % (what, shown["ran"]))
    status, out, err, written = run_native(programs[program], words, page.files())
    decode = lambda data: data.decode("utf-8", "replace")
    check(shown["status"] == str(status), "%s: status %s, natively %d (%s)" % (what, shown["status"], status,
                                                                                  shown["line"]))
    check(shown["stdout"] == decode(out), "%s: standard output\n--- page\n%s\n--- native\n%s" % (
        what, shown["stdout"], decode(out)))
    check(shown["stderr"] == decode(err), "%s: standard error\n--- page\n%s\n--- native\n%s" % (
        what, shown["stderr"], decode(err)))
    check(sorted(shown["written"]) == sorted(written), "%s: files written %s, natively %s" % (
        what, sorted(shown["written"]), sorted(written)))
    for name, data in written.items():
        check(shown["written"].get(name) == data, "%s: the bytes of %s" % (what, name))
    check(shown["download_names"] == [os.path.basename(n) for n, _ in shown["files"]],
          "%s: each download named as its file" % what)
    return status, out, err


# --- The checks -------------------------------------------------------------


def check_policy(page):
    policy = page.js(
        "const m = document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]');"
        "return m ? m.content : null")
    if not check(policy is not None, "the page has a Content-Security-Policy meta"):
        return
    for part in ("default-src 'none'", "script-src 'self' 'wasm-unsafe-eval'", "connect-src 'self'",
                 "base-uri 'none'", "form-action 'none'"):
        check(part in policy, "the policy holds %s: %s" % (part, policy))
    check("unsafe-inline" not in policy and "unsafe-eval'" not in policy.replace("wasm-unsafe-eval'", ""),
          "the policy allows nothing inline: " + policy)


def inked_share(png):
    """The share of a PNG's filtered pixel bytes that are neither 0 nor 255:
    about nothing for a blank area, much more where text is drawn."""
    at, data = 8, b""
    while at < len(png):
        length = int.from_bytes(png[at:at + 4], "big")
        if png[at + 4:at + 8] == b"IDAT":
            data += png[at + 8:at + 8 + length]
        at += 12 + length
    pixels = zlib.decompress(data)
    return sum(1 for b in pixels if b not in (0, 255)) / max(len(pixels), 1)


def check_diff_page(page, programs, shown):
    """The --html page renders in its sandboxed frame, styled."""
    driver = page.driver
    frame = driver.find_element("id", "page")
    check(frame.get_attribute("sandbox") == "", "the frame is sandboxed without exceptions")
    check(frame.is_displayed(), "the frame is shown")
    page.wait(lambda: page.js("return arguments[0].srcdoc.length", frame) > 0, "the frame's page")
    # Painted too, not only in the DOM: text is drawn in the frame (a
    # blank frame has about 0.0005 of its bytes inked, this page 0.05).
    page.js("arguments[0].scrollIntoView()", frame)
    page.wait(lambda: inked_share(frame.screenshot_as_png) > 0.01, "the frame's page to be painted")
    driver.switch_to.frame(frame)
    try:
        page.wait(lambda: driver.execute_script("return document.readyState") == "complete", "the frame to load")
        heading = driver.execute_script("const h = document.querySelector('h1'); return h ? h.textContent : ''")
        check(heading.startswith("OLD "), "the frame shows vesko-diff's page: " + repr(heading))
        check(driver.execute_script("return document.getElementById('summary') !== null"),
              "the frame's page has its summary")
        # Its own style applies: the policy lets the page's style through.
        font = driver.execute_script("return getComputedStyle(document.body).fontFamily")
        order = driver.execute_script("return getComputedStyle(document.querySelector('main')).order")
        check("monospace" in font and order == "3", "the frame's page is styled (font %r, order %r)" % (font, order))
    finally:
        driver.switch_to.default_content()
    # The hash in the policy is that of the style vesko-diff writes.
    written = run_native(programs["vesko-diff"], ["--html", "d.html", "converted_hello.obj", "small16.obj"],
                         {n: page.read_file(n) for n in ("converted_hello.obj", "small16.obj")})[3]
    style = re.search(rb"<style>(.*?)</style>", written["d.html"], re.S).group(1)
    digest = "'sha256-" + base64.b64encode(hashlib.sha256(style).digest()).decode() + "'"
    policy = page.js("return document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]').content")
    check(digest in policy, "the policy's style-src holds %s, the hash of vesko-diff's page style "
          "(put it in web/index.html)" % digest)


def check_loads(page, server, driver):
    """Everything came from the server, and the .wasm once."""
    names = page.js("return performance.getEntriesByType('navigation').concat("
                    "performance.getEntriesByType('resource')).map(e => e.name)")
    check(server.url + "vesko-web.wasm" in names, "the resource timings hold the .wasm: %s" % names)
    for name in names:
        check(name.startswith(server.url), "the page loaded only from the server: " + name)
    # Every request of the page and its frame, from the browser's own log;
    # the browser's own pages (a download's, chrome://) are none of them.
    asked = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message.get("method") != "Network.requestWillBeSent":
            continue
        params = message["params"]
        if params.get("documentURL", "").startswith("chrome://"):
            continue
        url = params["request"]["url"]
        asked.append(url)
        check(url.startswith(server.url) or url.startswith(("blob:" + server.url[:-1], "data:")),
              "the browser asked only the server: %s (for %s)" % (url, params.get("documentURL")))
    check(server.url + "vesko-web.wasm" in asked, "the browser's log holds the page's requests: %s" % asked)
    check(server.paths.count("/vesko-web.wasm") == 1, "the .wasm fetched once: %s" % server.paths)
    for entry in driver.get_log("browser"):
        check("Refused" not in entry["message"] and "Content Security Policy" not in entry["message"],
              "nothing refused by the policy: " + entry["message"])


def take_screenshot(driver, path):
    """The whole page, as tall as it is, in a PNG."""
    size = driver.execute_cdp_cmd("Page.getLayoutMetrics", {})["cssContentSize"]
    clip = {"x": 0, "y": 0, "width": size["width"], "height": size["height"], "scale": 1}
    shot = driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True,
                                                             "clip": clip})
    with open(path, "wb") as out:
        out.write(base64.b64decode(shot["data"]))


def exercise(page, programs, server, driver, screenshot):
    driver.get(server.url + "index.html")
    page.wait(lambda: page.js("return document.body.dataset.ready === 'true'"), "the programs to load")
    check_policy(page)
    check("never leave" in page.js("return document.getElementById('private').textContent"),
          "the page says that files never leave the browser")
    page.upload([os.path.join(SOURCE, path) for path in UPLOADS])

    # The tasks, each on the files it takes.
    tasks = (
        ("list", ["hello.O"], "vesko-list", ["hello.O"]),
        ("disassemble", ["converted_hello.obj"], "vesko-list", ["-d", "converted_hello.obj"]),
        ("symbols", ["converted_hello.obj"], "vesko-nm", ["converted_hello.obj"]),
        ("convert", ["hello.O"], "vesko", ["hello.O"]),
        ("compare", ["converted_hello.obj", "small16.obj"], "vesko-diff", ["converted_hello.obj", "small16.obj"]),
        ("compare-page", ["converted_hello.obj", "small16.obj"], "vesko-diff",
         ["--html", "diff.html", "converted_hello.obj", "small16.obj"]),
    )
    for task, ticked, program, words in tasks:
        page.tick(ticked)
        shown = page.press(task)
        status, out, _ = same_as_native(page, programs, task, program, words, shown)
        if task == "disassemble" and screenshot:
            take_screenshot(driver, screenshot)
        if task == "convert":
            # The end line has no line end, and arrives whole.
            check(not out.endswith(b"\n") and shown["stdout"].endswith(out.decode().rsplit("\n", 1)[-1]),
                  "the end line without a line end: %r" % shown["stdout"][-40:])
        if task == "compare-page":
            check_diff_page(page, programs, shown)
        if task != "compare-page":
            check(not page.js("return !document.getElementById('page-part').hidden"),
                  task + ": no page frame shown")

    # An O file beside a module is compared as the module the converter,
    # run inside the page, makes of it; one it refuses is told in its words.
    for words in (["hello.O", "converted_hello.obj"], ["truncated_bytes.O", "converted_hello.obj"],
                  ["converted_hello.obj", "hello.O"]):
        shown = page.type_run("vesko-diff", " ".join(words))
        same_as_native(page, programs, "vesko-diff " + " ".join(words), "vesko-diff", words, shown)

    # A run's folder holds the chosen files only: what the convert wrote is
    # gone (no such file, as natively where it was never made).
    shown = page.type_run("vesko-list", "hello.OBJ")
    status, _, _ = same_as_native(page, programs, "a fresh folder", "vesko-list", ["hello.OBJ"], shown)
    check(status == 2, "the file of an earlier run is not in the next run's folder")

    # A typed command; its output added to the files makes a library with
    # the example module.
    shown = page.type_run("vesko-oasm", "clib.otext -o CLIB.O")
    same_as_native(page, programs, "vesko-oasm", "vesko-oasm", ["clib.otext", "-o", "CLIB.O"], shown)
    page.added["CLIB.O"] = shown["written"].get("CLIB.O", b"")
    driver.find_element("css selector", "#written .keep").click()
    page.wait(lambda: "CLIB.O" in page.js(
        "return [...document.querySelectorAll('#file-list label')].map(l => l.textContent)"), "CLIB.O in the files")
    page.tick(["hello.O", "CLIB.O"])
    shown = page.press("library")
    same_as_native(page, programs, "library", "vesko-lib", ["create", "hello.lib", "hello.O", "CLIB.O"], shown)

    # A damaged file fails as natively (status 2, its message); the next run
    # in the same page is right.
    page.tick(["truncated_bytes.O"])
    shown = page.press("convert")
    status, _, _ = same_as_native(page, programs, "damaged", "vesko", ["truncated_bytes.O"], shown)
    check(status == 2 and "truncated_bytes.O" in shown["stderr"], "the damaged file fails with status 2")
    page.tick(["hello.O"])
    shown = page.press("list")
    same_as_native(page, programs, "after the damaged file", "vesko-list", ["hello.O"], shown)

    # A fault inside the instance (a throw from the runtime's function that
    # the program calls as the fault_at'th) fails that run alone, told on
    # the page, both as the runtime starts and as the program runs; the next
    # run gets a new instance and is right.
    page.js("""
        const real = WebAssembly.instantiate;
        window.vesko_calls = 0;
        window.vesko_fault_at = 0;
        WebAssembly.instantiate = (module, imports) => {
            const faulty = {};
            for (const [space, names] of Object.entries(imports)) {
                faulty[space] = {};
                for (const [name, value] of Object.entries(names))
                    faulty[space][name] = typeof value !== 'function' ? value : (...words) => {
                        if (++window.vesko_calls === window.vesko_fault_at) throw new Error('an injected fault');
                        return value(...words);
                    };
            }
            return real.call(WebAssembly, module, faulty);
        };""")
    page.tick(["hello.O"])
    page.js("window.vesko_calls = 0; window.vesko_fault_at = 0")
    same_as_native(page, programs, "counting the calls", "vesko-list", ["hello.O"], page.press("list"))
    calls = page.js("return window.vesko_calls")
    for fault_at, where in ((1, "the program did not start"), (calls, "vesko-list failed: Error: an injected fault")):
        page.js("window.vesko_calls = 0; window.vesko_fault_at = arguments[0]", fault_at)
        shown = page.press("list")
        check(shown["status"] == "failed" and where in shown["line"] and "an injected fault" in shown["line"],
              "a fault at call %d of %d is a failed run: %s (%s)" % (fault_at, calls, shown["status"], shown["line"]))
        page.js("window.vesko_fault_at = 0")
        same_as_native(page, programs, "after the fault", "vesko-list", ["hello.O"], page.press("list"))

    # A quote that is not closed is told, and nothing runs.
    before = page.runs()
    page.driver.find_element("id", "words").clear()
    page.driver.find_element("id", "words").send_keys('"open')
    page.driver.find_element("id", "run").click()
    check(page.runs() == before and "not closed" in page.js("return document.getElementById('status').textContent"),
          "an unclosed quote is told")
    # A file dropped on the page is taken as a chosen one is; × removes it.
    names = "return [...document.querySelectorAll('#file-list label')].map(l => l.textContent)"
    page.js("""
        const dropped = new DataTransfer();
        dropped.items.add(new File([new Uint8Array([0x80, 1, 0])], 'dropped.obj'));
        document.getElementById('drop').dispatchEvent(
            new DragEvent('drop', {dataTransfer: dropped, bubbles: true, cancelable: true}));""")
    page.wait(lambda: "dropped.obj" in page.js(names), "the dropped file in the list")
    check(page.js("return [...document.querySelectorAll('#file-list li')].pop().textContent").find("3 bytes") >= 0,
          "the dropped file's size is shown")
    driver.find_element("css selector", "button[aria-label='Remove dropped.obj']").click()
    check("dropped.obj" not in page.js(names), "× removes the file")
    check_loads(page, server, driver)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--page", help="the page's folder (build-web/page)")
    where.add_argument("--zip", help="the release's vesko-web.zip, whose folder vesko-web/ is the page's")
    parser.add_argument("--program", action="append", default=[], metavar="NAME=PATH",
                        help="a native program, e.g. vesko-list=build/vesko-list")
    parser.add_argument("--screenshot", help="a PNG of the page after the disassembly")
    args = parser.parse_args()
    programs = {name: os.path.abspath(path) for name, path in (word.split("=", 1) for word in args.program)}
    missing = [name for name in PROGRAMS if name not in programs]
    if missing:
        parser.error("no path for " + " ".join(missing))
    if args.zip:
        unpacked = tempfile.mkdtemp(prefix="vesko-web-zip-")
        atexit.register(shutil.rmtree, unpacked, ignore_errors=True)
        with zipfile.ZipFile(args.zip) as release:
            release.extractall(unpacked)
        args.page = os.path.join(unpacked, "vesko-web")
    for name in ("index.html", "page.js", "page.css", "vesko-web.js", "vesko-web.wasm"):
        if not os.path.isfile(os.path.join(args.page, name)):
            parser.error("%s holds no %s" % (args.page, name))
    for tool in (CHROMIUM, CHROMEDRIVER):
        if not os.access(tool, os.X_OK):
            skip(tool + " is not installed")
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        skip("python3's selenium is not installed")

    profile = tempfile.mkdtemp(prefix="vesko-web-chromium-")
    server = Server(os.path.abspath(args.page))
    driver = None
    try:
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for word in ("--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--disable-extensions",
                     "--window-size=1200,1500", "--hide-scrollbars", "--user-data-dir=" + profile):
            options.add_argument(word)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # its sandbox refuses to run as root
        options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
        driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        driver.set_page_load_timeout(WAIT)
        driver.set_script_timeout(WAIT)
        exercise(Page(driver), programs, server, driver, args.screenshot)
    finally:
        if driver is not None:
            driver.quit()
        server.close()
        shutil.rmtree(profile, ignore_errors=True)
    if failures:
        print("%d checks failed" % len(failures))
        return 1
    print("the page runs every task as the native programs do")
    return 0


if __name__ == "__main__":
    sys.exit(main())
