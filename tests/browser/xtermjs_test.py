#!/usr/bin/env python3
"""The program in xterm.js, in Chromium under an Xvfb of its own, keys typed with
xdotool: the page judged by xterm.js's own cells and colours, with the page's
default options and with win32-input-mode and the kitty protocol on.

  xtermjs_test.py VELMORA BUILD_DIR
Exits 77 (skipped), saying what is missing, when chromium, node, npm, Xvfb,
xdotool or Python's websockets is, or npm cannot install xterm.js; under
CI=true, where everything is installed, a skip is a failure (1).
"""

import os
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the sources
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import xtermjs  # noqa: E402

SKIPPED = 1 if os.environ.get("CI") == "true" else 77
PAGE_FG, PAGE_BG = "p0", "p7"  # black on light grey


def page_rows():
    """The page's rows, from their one home (tests/support/PageText.h)."""
    with open(os.path.join(ROOT, "tests", "support", "PageText.h"), encoding="utf-8") as f:
        text = f.read()
    block = re.search(r"kPageRows = \{(.*?)\};", text, re.S).group(1)
    return [bytes(s, "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")
            for s in re.findall(r'"((?:[^"\\]|\\.)*)"', block)]


def row_text(screen, y):
    return "".join(cell[0] or " " for cell in screen["rows"][y] if cell[1] != 0).rstrip()


def page_drawn(screen):
    return row_text(screen, 5) == page_rows()[5]


class Failures:
    def __init__(self):
        self.count = 0

    def check(self, ok, what):
        if not ok:
            self.count += 1
            print("FAIL: " + what)
        return ok


def check_page(f, screen, name):
    want = page_rows()
    for y in range(25):
        text = row_text(screen, y)
        expected = want[y] if y < len(want) else ""
        f.check(text == expected, "%s: row %d is %r, not %r" % (name, y + 1, text, expected))
    # A blank shows no foreground.
    off = [(x, y) for y in range(25) for x in range(80)
           if screen["rows"][y][x][3] != PAGE_BG or
           (screen["rows"][y][x][0].strip() and screen["rows"][y][x][2] != PAGE_FG)]
    f.check(not off, "%s: %d cells not black on light grey, the first at %s: %s" %
            (name, len(off), off[:1], off and screen["rows"][off[0][1]][off[0][0]]))


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def run(f, velmora, directory, records):
    began = time.time()
    name = "records" if records else "defaults"
    env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    page = xtermjs.Page([velmora], directory, records=records, env=env)
    try:
        xdotool("windowfocus", "--sync", page.window())
        # The program reads keys once it has asked for the device attributes, last.
        page.wait_until(lambda s: b"\x1b[c" in page.output)
        f.check(b"\x1b[c" in page.output, name + ": the program never asked its questions")
        if records:
            on = page.wait_until(lambda s: s["modes"]["win32InputMode"])
            f.check(on["modes"]["win32InputMode"], name + ": win32-input-mode is not on")
            # Shift alone is no key; Alt with keypad 6 and 5 is "A", one step, once Alt is let go.
            xdotool("key", "shift")
            xdotool("keydown", "alt", "key", "KP_6", "KP_5", "keyup", "alt")
        else:
            xdotool("key", "a")
        screen = page.wait_until(page_drawn)
        check_page(f, screen, name)
        mark = len(page.output)
        f.check(page.exited() is None and b"\x1b[?9001l" not in page.output,
                name + ": the first key ended the program")
        xdotool("key", "x")
        status = page.wait_exit(20)
        f.check(status == 0, "%s: the program ended with %r" % (name, status))
        f.check(b"\x1b[?9001l" in page.output[mark:], name + ": win32-input-mode not given back")
        after = page.screen()
        check_page(f, after, name + " after the end")
        f.check(not after["modes"]["win32InputMode"], name + ": xterm.js still sends records")
        sent = bytes(page.input)
        typed_records = re.findall(rb"\x1b\[[0-9;]*_", sent)
        if records:
            f.check(len(typed_records) >= 8, "%s: xterm.js sent %r" % (name, sent))
        else:
            f.check(sent.endswith(b"ax") and not typed_records, "%s: xterm.js sent %r" %
                    (name, sent))
    finally:
        page.close()
    print("%s: %.1f s" % (name, time.time() - began))


def skip(why):
    print("skipped: " + why)
    if SKIPPED != 77:
        print("FAIL: under CI=true the browser test must run")
    return SKIPPED


def main():
    velmora, build = sys.argv[1:3]
    missing = xtermjs.missing_tools()
    if missing:
        return skip("the browser test needs %s (tools/deps.sh browser)" % ", ".join(missing))
    directory = os.path.join(build, "xtermjs")
    try:
        xtermjs.prepare(directory)
    except xtermjs.NotInstalled as e:
        return skip(str(e))
    started = time.time()
    x = xtermjs.Xvfb()
    os.environ["DISPLAY"] = x.display
    f = Failures()
    try:
        print("xterm.js %s in %s" % (xtermjs.xterm_version(directory),
                                     subprocess.run(["chromium", "--version"],
                                                    capture_output=True, text=True).stdout.strip()))
        for records in (False, True):
            run(f, velmora, directory, records)
    finally:
        x.close()
    print("%d failures, %.1f s" % (f.count, time.time() - started))
    return 1 if f.count else 0


if __name__ == "__main__":
    sys.exit(main())
