#!/usr/bin/env python3
"""Runs inside a terminal and records the bytes each key sends (tools/capture-keys).

Puts its tty in raw mode, writes the mode requests, records whatever the terminal
answers, then follows the driver's control FIFO:
  key NAME  start a record for NAME; answered "ok" once the bytes so far are kept
  end       the key has been typed: read until the terminal is quiet, answer
            "ok N" (N bytes came)
  end drop  the same for a key typed only to see that the terminal still sends
            keys to this program: its bytes are not kept
  quit      give the modes back and write the records
Each answer goes to the ack FIFO, so every byte is credited to the key typed
between its "key" and "end", including keys that send nothing.
"""

import os
import select
import sys
import termios
import time
import tty

QUIET = 0.12  # seconds without a byte after which a key's bytes are complete


def drain(fd, quiet):
    """Bytes that arrive until none has come for `quiet` seconds."""
    got = bytearray()
    while True:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            return bytes(got)
        got += os.read(fd, 4096)


def main():
    ctl_path, ack_path, out_path, start_hex, stop_hex = sys.argv[1:6]
    fd = sys.stdin.fileno()
    saved = termios.tcgetattr(fd)
    verase = saved[6][termios.VERASE][0]
    tty.setraw(fd)
    os.write(fd, bytes.fromhex(start_hex))
    reply = drain(fd, 0.5)
    ack = open(ack_path, "w")
    records = []
    stray = bytearray()
    name = None
    got = b""

    def answer(count=0):
        ack.write("ok %d\n" % count)
        ack.flush()

    answer()  # ready: the driver opens the control FIFO only now
    ctl = open(ctl_path, "r")
    for line in ctl:
        cmd, _, arg = line.rstrip("\n").partition(" ")
        if cmd == "key":
            stray.extend(drain(fd, 0.1))
            name = arg
            answer()
        elif cmd == "end":
            got = drain(fd, QUIET)
            if arg != "drop":
                records.append((name, got))
            answer(len(got))
        elif cmd == "quit":
            break
    os.write(fd, bytes.fromhex(stop_hex))
    time.sleep(0.1)
    termios.tcsetattr(fd, termios.TCSAFLUSH, saved)
    with open(out_path, "w") as out:
        out.write("reply\t%s\n" % reply.hex(" "))
        out.write("verase\t%d\n" % verase)
        out.write("stray\t%s\n" % bytes(stray).hex(" "))
        for key, data in records:
            out.write("%s\t%s\n" % (key, data.hex(" ")))
    answer()


if __name__ == "__main__":
    main()
