#!/usr/bin/env python3
"""Types every key of tools/keykeys.py into a terminal running tools/keycap.py and
writes the table tests/data/keys/<name>.tsv (see tools/capture-keys).

  keydrive.py x11  NAME START STOP HOWTO -- TERMINAL-COMMAND...   ({cap} = keycap argv)
  keydrive.py tmux NAME START STOP HOWTO
START and STOP are the mode requests, as hex.
"""

import datetime
import os
import re
import select
import shlex
import subprocess
import sys
import tempfile
import time

import keykeys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT_DIR = os.path.join(os.path.dirname(HERE), "tests", "data", "keys")


class Capture:
    """The FIFO pair to keycap.py."""

    def __init__(self, tmp):
        self.ctl_path = os.path.join(tmp, "ctl")
        self.ack_path = os.path.join(tmp, "ack")
        self.out_path = os.path.join(tmp, "out")
        os.mkfifo(self.ctl_path)
        os.mkfifo(self.ack_path)
        self.ack = os.open(self.ack_path, os.O_RDONLY | os.O_NONBLOCK)
        self.ctl = None

    def argv(self, start, stop):
        return ["python3", os.path.join(HERE, "keycap.py"), self.ctl_path, self.ack_path,
                self.out_path, start, stop]

    def wait_ok(self, timeout=20):
        """The number keycap.py answered with: how many bytes the key sent."""
        deadline = time.time() + timeout
        got = b""
        while time.time() < deadline:
            ready, _, _ = select.select([self.ack], [], [], 0.5)
            if ready:
                got += os.read(self.ack, 64)
            if got.endswith(b"\n") and got.startswith(b"ok"):
                return int(got.split()[1])
        raise SystemExit("keycap.py did not answer")

    def send(self, line):
        if self.ctl is None:
            self.ctl = open(self.ctl_path, "w")
        self.ctl.write(line + "\n")
        self.ctl.flush()
        return self.wait_ok()

    def type_key(self, name, actions, drop=False):
        """The number of bytes the key sent."""
        self.send("key " + name)
        xdotool(*actions)
        time.sleep(0.03)
        return self.send("end drop" if drop else "end")


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


# xdotool's key names as tmux's send-keys spells them.
TMUX_NAMES = {"Prior": "PPage", "Next": "NPage", "Insert": "IC", "Delete": "DC",
              "BackSpace": "BSpace", "Return": "Enter", "Escape": "Escape", "space": "Space",
              "KP_Enter": "KPEnter", "KP_Divide": "KP/", "KP_Multiply": "KP*",
              "KP_Subtract": "KP-", "KP_Add": "KP+", "KP_Decimal": "KP.",
              "minus": "-", "equal": "=", "bracketleft": "[", "bracketright": "]",
              "semicolon": ";", "apostrophe": "'", "grave": "`", "backslash": "\\",
              "comma": ",", "period": ".", "slash": "/"}
TMUX_SHIFTED = dict(zip("1234567890-=[];'`\\,./", '!@#$%^&*()_+{}:"~|<>?'))
TMUX_MODS = {"ctrl": "C-", "alt": "M-", "shift": "S-"}


def tmux_key(name, actions):
    """The send-keys argument for a row, or None where tmux cannot type it."""
    if actions[0] != "key" or len(actions) != 2 or name in ("Num_Lock", "Caps_Lock"):
        return None
    *mods, key = name.split("+")
    if key.startswith("KP_") and key[3:].isdigit():
        key = "KP" + key[3:]
    elif key in TMUX_NAMES:
        key = TMUX_NAMES[key]
    elif not (len(key) == 1 or key[0] == "F" and key[1:].isdigit() or key in
              ("Home", "End", "Up", "Down", "Left", "Right", "Tab")):
        return None
    if "shift" in mods and len(key) == 1:
        mods.remove("shift")
        key = key.upper() if key.isalpha() else TMUX_SHIFTED[key]
    if key == ";":
        key = "\\;"  # a bare trailing ; ends a tmux command
    if mods == ["shift"] and key == "Tab":
        return "BTab"
    return "".join(TMUX_MODS[m] for m in ["ctrl", "alt", "shift"] if m in mods) + key


def find_window(proc):
    """The terminal's window: by its process, or where that sets no _NET_WM_PID
    (or the window is another program's, as weston's for foot), by CAPTURE_FIND,
    xdotool search's own arguments."""
    how = shlex.split(os.environ.get("CAPTURE_FIND", "")) or ["--pid", str(proc.pid)]
    return subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", *how],
                          capture_output=True, text=True, check=True).stdout.split()[-1]


# Esc sends a byte in every terminal and closes the menus, find bars and
# dialogs a terminal opens for a key of its own.
PROBE = ("probe:Escape", ["key", "Escape"])


def still_ours(cap, name):
    """After a key that sent nothing: the keys reach keycap.py again, with
    Esc typed as often as it takes (at most twice) to close what the key opened."""
    for _ in range(3):
        if cap.type_key(*PROBE, drop=True):
            return
    raise SystemExit("after %s the terminal no longer sends keys to keycap.py" % name)


def run_x11(cap, start, stop, command, rows):
    # KEY=ESCAPE_KEY,...: keys whose own binding in the terminal takes the keys
    # that follow, and the key that ends it.
    recover = dict(pair.split("=") for pair in os.environ.get("CAPTURE_RECOVER", "").split(",")
                   if pair)
    argv = [a for part in command for a in
            (cap.argv(start, stop) if part == "{cap}" else [part])]
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    cap.wait_ok(60)
    wid = find_window(proc)
    xdotool("windowfocus", "--sync", wid)
    xdotool("mousemove", "--window", wid, "20", "20")
    layout_done = False
    for name, actions, _ in rows:
        if name == keykeys.LAYOUT_KEYS[0][0] and not layout_done:
            subprocess.run(["setxkbmap", keykeys.ALTGR_LAYOUT], check=True)
            layout_done = True
        sent = cap.type_key(name, actions)
        if name in recover:  # out of a mode the key put the terminal in
            xdotool("key", recover[name])
        if not sent:
            still_ours(cap, name)
    if layout_done:
        subprocess.run(["setxkbmap", "us"], check=True)
    cap.send("quit")
    proc.wait(timeout=20)


def run_tmux(cap, start, stop, rows):
    sock = ["-L", "keycapture"]
    cmd = " ".join(shlex.quote(a) for a in cap.argv(start, stop))
    subprocess.run(["tmux", *sock, "-f", "/dev/null", "new-session", "-d", "-s", "cap",
                    "-x", "80", "-y", "24", cmd], check=True)
    cap.wait_ok(30)
    for name, actions, _ in rows:
        key = tmux_key(name, actions)
        if key is None:
            continue
        cap.send("key " + name)
        subprocess.run(["tmux", *sock, "send-keys", "-t", "cap", key], check=True)
        time.sleep(0.03)
        cap.send("end")
    cap.send("quit")
    subprocess.run(["tmux", *sock, "kill-server"], stderr=subprocess.DEVNULL)


def read_capture(path):
    meta, records = {}, []
    with open(path) as f:
        for i, line in enumerate(f):
            key, _, hexbytes = line.rstrip("\n").partition("\t")
            if i < 3:
                meta[key] = hexbytes
            else:
                records.append((key, hexbytes))
    return meta, records


def attribute(records, rows, verase):
    """Table rows: where a key's bytes are those of a key with fewer modifiers, or
    of several keys typed one after another, or none, the codes they stand for and
    a note naming the keys."""
    expect = {}
    for name, actions, exp in rows:
        expect.setdefault(name, []).append((exp, actions.count("key") > 1))
    typed = [(name, hexbytes, *expect[name].pop(0)) for name, hexbytes in records]
    seen = {}  # bytes -> (key, codes) of the key with the fewest modifiers that sent them
    # Character keys before the keypad's, then fewer modifiers first.
    for name, hexbytes, exp, several in sorted(typed, key=lambda t: ("KP_" in t[0], t[0].count("+"))):
        if hexbytes and not several and eighth_bit_text(name, hexbytes) is None \
                and not kept_by_terminal(hexbytes):
            seen.setdefault(tuple(hexbytes.split()), (name, exp))
    seen.update(alt_prefixed(seen))
    for hexbytes, name in chosen(verase).items():
        seen[tuple(hexbytes.split())] = (name, key_table()[name])
    table = []
    for name, hexbytes, exp, several in typed:
        note = ""
        parts = split_known(hexbytes.split(), seen, 0 if several else 2)
        text = eighth_bit_text(name, hexbytes, several)
        if not hexbytes and exp:
            exp, note = [], "sends-nothing"
        elif kept_by_terminal(hexbytes) and exp:
            exp, note = [], kept_by_terminal(hexbytes)
        elif name in READ_AS_RECORDS and RECORD.search(bytes.fromhex(hexbytes)):
            exp, note = key_table()[READ_AS_RECORDS[name]], "same-as:" + READ_AS_RECORDS[name]
        elif NO_KEY_CODE.search(bytes.fromhex(hexbytes)):
            exp, note = [], "no-such-key-code"
        elif text is not None:
            exp, note = [str(cp852(text))], "same-as:typed U+%04X" % ord(text)
        elif parts and parts[0][0] != name:
            codes = [c for _, cs in parts for c in cs]
            if codes != exp:
                exp, note = codes, "same-as:" + ",".join(k for k, _ in parts)
        table.append((name, hexbytes.replace(" ", ""), " ".join(exp) or "-", note))
    return table


def eighth_bit_text(name, hexbytes, several=False):
    """The character of an Alt key sent with its eighth bit set (U+00A0..U+00FF),
    or of an Alt+keypad code sent as the character of its number (the Linux
    console's, from U+00A0 on): typed text as far as the bytes tell. The C1
    range below is never typed."""
    if "alt" not in name:
        return None
    try:
        text = bytes.fromhex(hexbytes).decode("utf-8")
    except ValueError:
        return None
    top = 0x10FFFF if several else 0xFF
    return text if len(text) == 1 and 0xA0 <= ord(text) <= top else None


# Bytes that stand for more than one key of the PC, and the one they are read as.
CHOSEN = {
    "08": "ctrl+BackSpace",  # also Ctrl+H; 8 where the erase byte is 127
    "00": "ctrl+space",  # also Ctrl+2 and Ctrl+@, the rarer keys
    "1b 0a": "alt+Return",  # Alt+Ctrl+Enter; tmux's Alt with keypad Enter
    # Alt with keypad 5 where no Alt release is reported, so no Alt code can be
    # built: the key itself, two-step like any key with Alt.
    "1b 5b 31 3b 33 45": "KP_Begin",
    "1b 1b 5b 31 3b 33 45": "KP_Begin",  # the same with an ESC before it (mlterm)
    "1f": "ctrl+minus",  # also Ctrl+/ (xterm.js, also with keypad /)
}

# Rows whose key records say another key: xterm.js marks the Alt held with a
# key as the left one, whichever it is, and the left Alt makes keys two-step.
READ_AS_RECORDS = {"Alt_R+a": "alt+a"}
RECORD = re.compile(rb"\x1b\[[0-9;]*_")


def chosen(verase):
    """Where the erase byte is 8 (qterminal sets it so), byte 8 is Backspace."""
    return {**CHOSEN, "08": "BackSpace"} if verase == 8 else CHOSEN


# CSI u with a number past Unicode: tmux 3.3a's own key numbers leaking out.
NO_KEY_CODE = re.compile(rb"\x1b\[[0-9]{7,}[;u]")


def key_table():
    """Each key's codes, from the whole table: a key named in a reading may not
    have been typed in this run."""
    return {key: exp for key, _, exp in keykeys.all_keys() + keykeys.LAYOUT_KEYS}


def alt_prefixed(seen):
    """ESC and a character, as Alt with the key that types the character, also
    where the terminal sends that key's Alt otherwise (mlterm sends Alt+5 as
    CSI u, but Alt with keypad 5 as ESC 5)."""
    more = {}
    for hexbytes, (name, _) in seen.items():
        if len(hexbytes) == 1 and 0x20 <= int(hexbytes[0], 16) < 0x7F and "alt" not in name:
            exp = key_table().get("alt+" + name)
            if exp is not None:
                more[("1b",) + hexbytes] = ("alt+" + name, exp)
    return more


# kitty's reports of the modifier and lock keys themselves.
KITTY_MODIFIER = re.compile(rb"\x1b\[(5735[89]|57360|5744[1-9]|5745[0-4])(;[0-9:]*)?u")


# A kitty protocol report of a key's release (event type 3).
KITTY_RELEASE = re.compile(rb"\x1b\[[0-9:]*;[0-9]+:3(;[0-9:]*)?[u~A-Z]")


# Key records (win32-input-mode) of the modifier and lock keys (virtual keys
# 0x10-0x12, 0x14, 0x5B, 0x5C, 0x90, 0x91, 0xA0-0xA5), and of any key's release.
RECORD_MODIFIER = re.compile(rb"\x1b\[(1[678]|20|9[12]|14[45]|16[0-5]);[0-9;]*_")
RECORD_RELEASE = re.compile(rb"\x1b\[[0-9]*;[0-9]*;[0-9]*;0(;[0-9]*)*_")


def kept_by_terminal(hexbytes):
    """The note for a key the terminal kept for itself, reporting only the
    modifiers held, or those and the key's release (foot, the records of
    xterm.js); None for others."""
    data = bytes.fromhex(hexbytes)
    rest = RECORD_MODIFIER.sub(b"", KITTY_MODIFIER.sub(b"", data))
    if data and not rest:
        return "sends-modifiers-only"
    if rest and not RECORD_RELEASE.sub(b"", rest):
        return "sends-release-only"
    rest = KITTY_MODIFIER.sub(b"", data)
    if data and not rest:
        return "sends-modifiers-only"
    if rest and not KITTY_RELEASE.sub(b"", rest):
        return "sends-release-only"
    return None


def cp852(ch):
    try:
        return ch.encode("cp852")[0]
    except UnicodeEncodeError:
        return 63


def split_known(parts, seen, depth):
    """`parts` as a concatenation of at most 3 - depth byte strings already seen."""
    if not parts:
        return []
    if depth == 3:
        return None
    for n in range(len(parts), 0, -1):
        head = tuple(parts[:n])
        if head in seen:
            rest = split_known(parts[n:], seen, depth + 1)
            if rest is not None:
                return [seen[head]] + rest
    return None


def header(version, start, stop, howto, meta):
    return ["terminal: %s" % version,
            "mode requests at start: %s; at the end: %s" % (start or "(none)", stop or "(none)"),
            "answer to the requests: %s" % (meta["reply"] or "(none)"),
            ERASE_LINE + meta["verase"],
            "captured %s by tools/capture-keys: %s" % (datetime.date.today().isoformat(), howto)]


COUNT_LINE = "rows told apart: "
ERASE_LINE = "erase byte (VERASE): "


def write_table(path, head, table):
    told = sum(1 for _, _, _, note in table if not note)
    with open(path, "w") as out:
        for line in head + ["%s%d of %d; the others carry a note" % (COUNT_LINE, told, len(table))]:
            out.write("# " + line + "\n")
        out.write("key\tbytes\texpect\tnote\n")
        for row in table:
            out.write("\t".join(row) + "\n")
    print("%s: %d of %d rows told apart" % (path, told, len(table)))


def retable(path):
    """Works the codes and notes out again from a table's keys and bytes."""
    head, records, verase = [], [], 127
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("# " + ERASE_LINE):
                verase = int(line[2 + len(ERASE_LINE):])
            if line.startswith("# "):
                if not line[2:].startswith(COUNT_LINE):
                    head.append(line[2:])
            elif not line.startswith("key\t"):
                key, hexbytes = line.split("\t")[:2]
                records.append((key, " ".join(hexbytes[i:i + 2] for i in range(0, len(hexbytes), 2))))
    write_table(path, head, attribute(records, keykeys.all_keys() + keykeys.LAYOUT_KEYS, verase))


def main():
    if sys.argv[1] == "retable":
        for path in sys.argv[2:]:
            retable(path)
        return
    kind, name, version, start, stop, howto = sys.argv[1:7]
    rows = keykeys.all_keys()
    if kind == "x11":
        rows += keykeys.LAYOUT_KEYS
    only = os.environ.get("CAPTURE_ONLY")  # a regular expression: type just those keys
    if only:
        rows = [r for r in rows if re.search(only, r[0])]
    # Keys the terminal takes for itself in a way that ends the run (a new pty
    # in the window): names as a regular expression, not typed.
    skip = os.environ.get("CAPTURE_SKIP")
    if skip:
        rows = [r for r in rows if not re.fullmatch(skip, r[0])]
    with tempfile.TemporaryDirectory() as tmp:
        cap = Capture(tmp)
        if kind == "x11":
            run_x11(cap, start, stop, sys.argv[8:], rows)
        else:
            run_tmux(cap, start, stop, rows)
        meta, records = read_capture(cap.out_path)
    head = header(version, pretty(start), pretty(stop), howto, meta)
    write_table(os.path.join(OUT_DIR, name + ".tsv"), head,
                attribute(records, rows, int(meta["verase"])))


def pretty(hexbytes):
    """ESC [ > 31 u for 1b5b3e3175."""
    return " ".join("ESC" if b == 0x1B else chr(b) for b in bytes.fromhex(hexbytes))


if __name__ == "__main__":
    main()
