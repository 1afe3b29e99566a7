#!/usr/bin/python3
"""The web build's size and speed: the page's whole download, gzipped, and
each program's time in headless Chromium beside its native time.

In Chromium each run is what the page does: a fresh instance of the module
compiled once, the inputs in a fresh in-memory folder, the program to its
exit (bench/web/time.js). Natively it is the whole process. The inputs are
the benchmark's: the 200 KB O file, its O text, the 64K module pair, and
the four O files of the 600-member library.

    bench/web_bench.py NATIVE_BUILD WEB_BUILD [--runs N]

Debian's python3 runs it, as its selenium is Debian's (python3-selenium).

bench/run --web builds both and runs this.
"""
import argparse
import gzip
import http.server
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
SIZE_LIMIT = 1.2e6   # bytes of the page's download, gzipped
SPEED_LIMIT = 2.5    # times the native time
TIMEOUT = 300        # seconds for all of Chromium's runs


def run_quiet(cmd, **kw):
    result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
    if result.returncode != 0:
        sys.exit(f"failed ({result.returncode}): {' '.join(cmd)}\n{result.stdout}")
    return result.stdout


def page_download(page):
    """Each file of the page's folder gzipped, added up."""
    total = 0
    for name in sorted(os.listdir(page)):
        with open(os.path.join(page, name), "rb") as f:
            total += len(gzip.compress(f.read(), 9))
    return total


def make_inputs(folder):
    """The benchmark's inputs in `folder`; the cases that use them."""
    run_quiet([sys.executable, os.path.join(BENCH, "make_o_file.py"), "--kind", "program",
               "--size", "200000", "--seed", "1", "--out", os.path.join(folder, "prog.O")])
    run_quiet([sys.executable, os.path.join(BENCH, "make_diff_pair.py"), "--seed", "1",
               os.path.join(folder, "old.obj"), os.path.join(folder, "new.obj")])
    lib_inputs = run_quiet([sys.executable, os.path.join(BENCH, "make_lib_inputs.py"), folder]).split()
    lib_names = [os.path.basename(p) for p in lib_inputs]
    pair = ["old.obj", "new.obj"]
    return [
        dict(name="vesko, the 200 KB O file", program="vesko", words=["prog.O"], files=["prog.O"]),
        dict(name="vesko-list, the O file", program="vesko-list", words=["prog.O"], files=["prog.O"]),
        dict(name="vesko-oasm, its O text", program="vesko-oasm", words=["prog.otext", "-o", "re.O"],
             files=["prog.otext"]),
        dict(name="vesko-list -d, a 64K module", program="vesko-list", words=["-d", "new.obj"], files=["new.obj"]),
        dict(name="vesko-objdump -d, a 64K module", program="vesko-objdump", words=["-d", "new.obj"],
             files=["new.obj"]),
        dict(name="vesko-nm, a 64K module", program="vesko-nm", words=["new.obj"], files=["new.obj"]),
        dict(name="vesko-diff, the pair", program="vesko-diff", words=["--color=never"] + pair, files=pair),
        dict(name="vesko-diff --html, the pair", program="vesko-diff", words=["--html", "page.html"] + pair,
             files=pair),
        dict(name="vesko-lib, 600 members", program="vesko-lib", words=["create", "many.lib"] + lib_names,
             files=lib_names),
    ]


def native_ms(native, folder, case, runs):
    """The median wall time of the native program, run in a copy of the
    inputs' folder, and its status."""
    cmd = [os.path.join(native, case["program"])] + case["words"]
    times, status = [], None
    for _ in range(runs + 1):
        start = time.perf_counter()
        status = subprocess.run(cmd, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        times.append(time.perf_counter() - start)
    return statistics.median(times[1:]) * 1e3, status


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def chromium_ms(site, runs):
    """Each case's median in headless Chromium, from bench/web/time.js."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.support.ui import WebDriverWait

    handler = lambda *a, **kw: QuietHandler(*a, directory=site, **kw)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ("--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # its sandbox refuses to run as root
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"),
                              options=options)
    try:
        driver.get(f"http://127.0.0.1:{server.server_address[1]}/time.html")
        WebDriverWait(driver, TIMEOUT).until(
            lambda d: d.find_element("id", "result").text.strip() != "")
        answer = json.loads(driver.find_element("id", "result").text)
    finally:
        driver.quit()
        server.shutdown()
    if "error" in answer:
        sys.exit("the timing page failed: " + answer["error"])
    return answer["cases"]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("native", help="the native build's folder, with vesko and its tools")
    ap.add_argument("web", help="the web build's folder (cmake --preset web)")
    ap.add_argument("--runs", type=int, default=9)
    args = ap.parse_args()
    page = os.path.join(os.path.abspath(args.web), "page")
    download = page_download(page)
    print(f"the page's download, gzipped: {download / 1e6:.2f} MB "
          f"({'holds' if download <= SIZE_LIMIT else 'does not hold'}: at most {SIZE_LIMIT / 1e6:.1f} MB)")
    with tempfile.TemporaryDirectory(prefix="vesko-web-bench-") as site:
        cases = make_inputs(site)
        native = os.path.abspath(args.native)
        with open(os.path.join(site, "prog.otext"), "w") as f:
            f.write(run_quiet([os.path.join(native, "vesko-list"), "prog.O"], cwd=site))
        natives = {}
        for case in cases:
            work = os.path.join(site, "native")
            shutil.rmtree(work, ignore_errors=True)
            shutil.copytree(site, work, ignore=shutil.ignore_patterns("native"))
            natives[case["name"]] = native_ms(native, work, case, args.runs)
        shutil.rmtree(os.path.join(site, "native"))
        for name in ("vesko-web.js", "vesko-web.wasm"):
            shutil.copy(os.path.join(page, name), site)
        for name in ("time.html", "time.js"):
            shutil.copy(os.path.join(BENCH, "web", name), site)
        with open(os.path.join(site, "cases.json"), "w") as f:
            json.dump(dict(runs=args.runs, cases=cases), f)
        answers = chromium_ms(site, args.runs)
    print(f"{'program and input':<34} {'native ms':>10} {'Chromium ms':>12} {'ratio':>6}")
    held = True
    for answer in answers:
        ms, status = natives[answer["name"]]
        if answer["status"] != status:
            sys.exit(f"{answer['name']}: status {answer['status']} in Chromium, {status} natively")
        ratio = answer["ms"] / ms
        held &= ratio <= SPEED_LIMIT
        print(f"{answer['name']:<34} {ms:>10.1f} {answer['ms']:>12.1f} {ratio:>6.2f}")
    print(f"each within {SPEED_LIMIT}x its native time: {'holds' if held else 'does not hold'}")


if __name__ == "__main__":
    main()
