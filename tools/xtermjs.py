#!/usr/bin/env python3
"""xterm.js in Debian's Chromium, joined to a pty by a websocket on 127.0.0.1:
the terminal of the browser test (tests/browser/) and of tools/capture-keys.

  xtermjs.py [--records|--kitty] [--dir DIR] -- COMMAND...

runs COMMAND on a pty shown by xterm.js in Chromium on $DISPLAY and ends when
it ends. --records turns on the page's win32-input-mode and kitty protocol
options (xterm.js then honours the program's requests for them), --kitty the
kitty protocol's alone. DIR is where
the page and its npm packages go (default build/xtermjs); the packages are
installed from tests/browser/package-lock.json when they are not there yet.
"""

import asyncio
import fcntl
import json
import logging
import os
import pty
import queue
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(os.path.dirname(HERE), "tests", "browser")
PAGE_FILES = ["page.html", "package.json", "package-lock.json", ".npmrc"]
NEEDED = ["chromium", "node", "npm", "Xvfb", "xdotool"]


def websockets_module():
    try:
        import websockets
    except ImportError:  # Debian's python3-websockets, under another python3
        sys.path.append("/usr/lib/python3/dist-packages")
        try:
            import websockets
        except ImportError:
            return None
    return websockets


def missing_tools():
    """What the page needs and this machine lacks, known before anything starts."""
    missing = [tool for tool in NEEDED if shutil.which(tool) is None]
    if websockets_module() is None:
        missing.append("Python's websockets (python3-websockets)")
    return missing


class NotInstalled(Exception):
    """npm could not install xterm.js (no registry within reach, say)."""


def prepare(directory):
    """The page and xterm.js in `directory`, installed as the lock file says."""
    os.makedirs(directory, exist_ok=True)
    changed = False
    for name in PAGE_FILES:
        src, dst = os.path.join(SOURCE, name), os.path.join(directory, name)
        with open(src, "rb") as f:
            data = f.read()
        if not os.path.exists(dst) or open(dst, "rb").read() != data:
            with open(dst, "wb") as f:
                f.write(data)
            changed = changed or name != "page.html"
    if changed or not os.path.isdir(os.path.join(directory, "node_modules", "@xterm", "xterm")):
        # One retry, soon: a registry out of reach is said in seconds, not after a minute.
        npm = subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error",
                              "--fetch-retries=1", "--fetch-retry-mintimeout=2000",
                              "--fetch-retry-maxtimeout=5000"],
                             cwd=directory, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             text=True)
        if npm.returncode != 0:
            raise NotInstalled("npm ci could not install xterm.js into %s: %s" %
                               (directory, " / ".join(npm.stderr.strip().splitlines()[:3])))
    return os.path.abspath(os.path.join(directory, "page.html"))


def xterm_version(directory):
    with open(os.path.join(directory, "node_modules", "@xterm", "xterm", "package.json")) as f:
        return json.load(f)["version"]


class Xvfb:
    """An X server of its own, on the first free display."""

    def __init__(self):
        read, write = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
             "-noreset"], pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def close(self):
        self.proc.terminate()
        self.proc.wait()


def chromium_argv(url, profile):
    argv = ["chromium", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--no-default-browser-check", "--password-store=basic",
            "--user-data-dir=" + profile, "--window-position=0,0", "--window-size=1000,700",
            "--app=" + url]
    # Chromium's sandbox refuses to run as root.
    if os.geteuid() == 0:
        argv.insert(1, "--no-sandbox")
    return argv


class Page:
    """COMMAND on a pty shown by xterm.js: what it wrote, what the page sent it, and the cells."""

    def __init__(self, command, directory, records=False, cols=80, rows=25, env=None,
                 display=None, kitty=False):
        self.output = bytearray()  # everything the command wrote
        self.input = bytearray()  # everything the page sent it
        self.replies = queue.Queue()
        self.loop = asyncio.new_event_loop()
        self.socket = None
        self.child = None
        self.master = None
        self.status = None
        self.browser = None
        self.profile = None
        self.thread = None
        try:
            self._open(command, directory, records, cols, rows, env, display, kitty)
        except BaseException:
            self.close()  # what was started so far: the browser, the server's thread
            raise

    def _open(self, command, directory, records, cols, rows, env, display, kitty):
        page = prepare(directory)
        started = threading.Event()
        self.thread = threading.Thread(target=self._serve, args=(started,), daemon=True)
        self.thread.start()
        if not started.wait(30):
            raise RuntimeError("the page's websocket server did not start")
        self.profile = tempfile.mkdtemp(prefix="xtermjs-profile-")
        query = urllib.parse.urlencode({"port": self.port, "cols": cols, "rows": rows,
                                        "records": int(records), "kitty": int(kitty)})
        browser_env = dict(os.environ, **({"DISPLAY": display} if display else {}))
        self.browser = subprocess.Popen(chromium_argv("file://%s?%s" % (page, query),
                                                      self.profile),
                                        env=browser_env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        ready = self.replies.get(timeout=60)
        if ready.get("ready") != cols:
            raise RuntimeError("the page did not start: %r" % ready)
        self._start(command, cols, rows, env)

    def _serve(self, started):
        websockets = websockets_module()

        async def handler(socket, _path=None):
            self.socket = socket
            try:
                async for message in socket:
                    if isinstance(message, bytes):
                        self.input += message
                        if self.master is not None:
                            os.write(self.master, message)
                    else:
                        self.replies.put(json.loads(message))
            except websockets.exceptions.ConnectionClosed:
                pass  # the browser is gone

        async def main():
            server = await websockets.serve(handler, "127.0.0.1", 0, max_size=None)
            self.port = server.sockets[0].getsockname()[1]
            started.set()
            await asyncio.Future()

        logging.getLogger("websockets").setLevel(logging.CRITICAL)
        try:
            self.loop.run_until_complete(main())
        except RuntimeError:
            pass  # stopped by close()

    def _start(self, command, cols, rows, env):
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        self.child = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave,
                                      start_new_session=True, env=env,
                                      preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.master = master
        self.reading = True
        self.drained = threading.Event()  # set once the pty has given all the command wrote
        self.loop.call_soon_threadsafe(self.loop.add_reader, master, self._pty_readable)

    def _pty_readable(self):
        try:
            data = os.read(self.master, 65536)
        except OSError:
            data = b""
        if not data:  # the command and everything it started have closed the pty
            self.loop.remove_reader(self.master)
            self.reading = False
            self.drained.set()
            return
        self.output += data
        self.loop.create_task(self.socket.send(data))

    def screen(self):
        """The cells once the page has parsed all the command wrote so far."""
        time_out = time.time() + 20
        while self.output_pending() and time.time() < time_out:
            time.sleep(0.01)
        asyncio.run_coroutine_threadsafe(self.socket.send("cells"), self.loop).result(10)
        return self.replies.get(timeout=20)

    def output_pending(self):
        """Bytes the command wrote that the pty still holds for the page."""
        fut = asyncio.run_coroutine_threadsafe(self._pending(), self.loop)
        return fut.result(10)

    async def _pending(self):
        import select
        ready, _, _ = select.select([self.master], [], [], 0)
        return self.reading and bool(ready)

    def wait_until(self, predicate, timeout=20):
        """The screen that first satisfies predicate, or the last one seen."""
        deadline = time.time() + timeout
        while True:
            screen = self.screen()
            if predicate(screen) or time.time() > deadline:
                return screen
            time.sleep(0.05)

    def exited(self):
        """The command's exit status, once it has ended (None before)."""
        if self.status is None and self.child.poll() is not None:
            self.status = self.child.returncode
        return self.status

    def wait_exit(self, timeout=None):
        """The command's exit status once it has ended and all it wrote has been read (so that
        self.output holds its last words), or None after timeout seconds."""
        deadline = None if timeout is None else time.time() + timeout
        try:
            self.child.wait(timeout)
        except subprocess.TimeoutExpired:
            return None
        self.drained.wait(None if deadline is None else max(0, deadline - time.time()))
        return self.exited()

    def window(self, display=None):
        env = dict(os.environ, **({"DISPLAY": display} if display else {}))
        out = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                              str(self.browser.pid)], capture_output=True, text=True, env=env)
        ids = out.stdout.split()
        if not ids:  # the window belongs to one of the browser's children
            out = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--class",
                                  "chromium"], capture_output=True, text=True, env=env,
                                 check=True)
            ids = out.stdout.split()
        return ids[-1]

    def close(self):
        if self.child and self.child.poll() is None:
            os.killpg(self.child.pid, signal.SIGKILL)
        if self.child:
            self.child.wait()
        if self.browser:
            os.killpg(self.browser.pid, signal.SIGTERM)
            try:
                self.browser.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.browser.pid, signal.SIGKILL)
                self.browser.wait()
        if self.thread:
            self.loop.call_soon_threadsafe(self.loop.stop)
            self.thread.join(10)
        if self.master is not None:
            os.close(self.master)
            self.master = None
        if self.profile:
            shutil.rmtree(self.profile, ignore_errors=True)


def main():
    args = sys.argv[1:]
    records = "--records" in args[:args.index("--")]
    kitty = "--kitty" in args[:args.index("--")]
    directory = os.path.join(os.path.dirname(HERE), "build", "xtermjs")
    if "--dir" in args[:args.index("--")]:
        directory = args[args.index("--dir") + 1]
    command = args[args.index("--") + 1:]
    page = Page(command, directory, records=records, kitty=kitty)
    try:
        page.wait_exit()
    finally:
        page.close()
    sys.exit(page.status)


if __name__ == "__main__":
    main()
