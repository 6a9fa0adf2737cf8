#!/usr/bin/env python3
"""Serve a board to Talvoren Terminal from this process.

    python3 examples/board_server.py "My Board"

Listens on "<name>.board" in the user's boards folder until Ctrl+C. The terminal
lists the board after "Refresh"; every register access of the terminal becomes
one call of read() or write() of the design below. Copy this file and put your
own design (a simulation, a bridge to hardware) in place of LoopbackDesign.
"""

import argparse
import collections
import os
import pwd
import selectors
import signal
import socket
import stat
import sys

# The wire protocol: every message is 4 bytes.
VERSION = 1
GREETING = b"TVB" + bytes([VERSION])  # sent once, on connect
OP_READ = ord("R")  # request: op, address, value (writes; 0 for reads), 0
OP_WRITE = ord("W")  # reply: op, address, value, result
DONE, NO_SUCH_REGISTER, FULL, EMPTY = 0, 1, 2, 3
MESSAGE = 4

DATA, STATUS = 0, 1  # register addresses
DOWNLOAD_FULL, UPLOAD_EMPTY = 0x01, 0x02  # status bits

SOCKET_SUFFIX = ".board"
# Names the terminal's list already holds: a board under one of them would be
# hidden, or stand beside an entry that means something else.
RESERVED_NAMES = ("< Not Connected >", "Auto Detect", "Loopback 1", "Loopback 2",
                  "Stream 1 (streaming)")
SUN_PATH_MAX = 107  # bytes of a socket path, without its zero


class LoopbackDesign:
    """Every byte written to the data register comes back through a FIFO."""

    DEPTH = 16

    def __init__(self):
        self.fifo = collections.deque()

    def status(self):
        bits = 0
        if len(self.fifo) >= self.DEPTH:
            bits |= DOWNLOAD_FULL  # the design cannot take a byte now
        if not self.fifo:
            bits |= UPLOAD_EMPTY  # the design has no byte for the host
        return bits

    # ---- Where a simulator plugs in -------------------------------------
    # read() returns (result, value), write() returns a result. To drive a
    # simulation, do the register access there instead, for example with a
    # bus driver from your testbench:
    #
    #     def read(self, address):
    #         return DONE, bus.read(address)      # one read cycle in the simulator
    #
    #     def write(self, address, value):
    #         bus.write(address, value)           # one write cycle in the simulator
    #         return DONE
    #
    # Answer within 250 ms: the terminal gives up on a slower reply. Raise
    # OSError when the design cannot be reached (a bridge whose port has gone):
    # the server then hangs up, and the terminal's call fails.

    def read(self, address):
        if address == STATUS:
            return DONE, self.status()
        if address == DATA:
            if not self.fifo:
                return EMPTY, 0
            return DONE, self.fifo.popleft()
        return NO_SUCH_REGISTER, 0

    def write(self, address, value):
        if address != DATA:
            return NO_SUCH_REGISTER
        if len(self.fifo) >= self.DEPTH:
            return FULL
        self.fifo.append(value)
        return DONE

    def available(self):
        """False while the design cannot be reached: the server then refuses
        new connections, and the terminal cannot open the board."""
        return True


def log(message):
    """One line of what the server did, for the user who runs it."""
    print(message, flush=True)


def boards_folder():
    """The folder the terminal looks in; the same rule as the library's."""
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    if runtime.startswith("/"):
        return os.path.join(runtime, "talvoren-boards")
    return "/tmp/talvoren-boards-%d" % os.geteuid()


def owner_of(info):
    """Who owns a file, by name where the system knows one."""
    try:
        return "%s (uid %d)" % (pwd.getpwuid(info.st_uid).pw_name, info.st_uid)
    except KeyError:
        return "uid %d" % info.st_uid


def private_folder(path):
    """Creates the folder if needed and makes sure nobody else can enter it."""
    try:
        os.mkdir(path, 0o700)
    except FileExistsError:
        pass
    info = os.lstat(path)
    if stat.S_ISLNK(info.st_mode):
        sys.exit("%s is a link; the terminal only looks in a real folder. Not serving there" % path)
    if not stat.S_ISDIR(info.st_mode):
        sys.exit("%s is not a folder; not serving there" % path)
    if info.st_uid != os.geteuid():
        # Someone made it before us, perhaps to hide our boards; the terminal ignores it.
        sys.exit("%s belongs to %s, not to you; the terminal ignores it. Not serving there"
                 % (path, owner_of(info)))
    if info.st_mode & 0o077:
        sys.exit("%s is open to others (mode %04o), so the terminal ignores it; "
                 "chmod 700 it. Not serving there" % (path, stat.S_IMODE(info.st_mode)))


def claim(path):
    """Removes a socket that a crashed server left behind; refuses a live one."""
    try:
        info = os.lstat(path)
    except FileNotFoundError:
        return
    if not stat.S_ISSOCK(info.st_mode):
        sys.exit("%s exists and is not a socket" % path)
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        probe.connect(path)
        sys.exit("a board is already served at %s" % path)
    except ConnectionRefusedError:
        os.unlink(path)
    finally:
        probe.close()


def answer(design, request):
    """The reply to one request, or None if it is not a request."""
    op, address, value, reserved = request
    if reserved != 0:
        return None
    if op == OP_READ:
        result, value = design.read(address)
    elif op == OP_WRITE:
        result = design.write(address, value)
    else:
        return None
    return bytes([op, address, value & 0xFF, result])


def serve(name, design):
    """Serves `design` as board `name` until interrupted."""
    if not name or "/" in name or "\0" in name:
        sys.exit("a board name is one file name: not empty, no '/'")
    if name in RESERVED_NAMES:
        sys.exit("%r is the name of an entry the terminal lists already; choose another" % name)
    folder = boards_folder()
    path = os.path.join(folder, name + SOCKET_SUFFIX)
    if len(os.fsencode(path)) > SUN_PATH_MAX:
        sys.exit("%s is longer than a socket path may be; choose a shorter name" % path)
    private_folder(folder)
    claim(path)

    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    ours = os.lstat(path).st_ino
    listener.listen(8)
    listener.setblocking(False)
    selector = selectors.DefaultSelector()
    selector.register(listener, selectors.EVENT_READ)
    # One terminal at a time: two would take each other's bytes from the one
    # design. The terminal's library lets go of a board within a second of its
    # last use, so the next terminal only has to wait for that.
    pending = {}  # the terminal's connection -> bytes of a request not yet complete
    refused = 0  # connections turned away while that terminal holds the board

    def drop(conn):
        nonlocal refused
        selector.unregister(conn)
        pending.pop(conn, None)
        conn.close()
        if refused > 1:
            log("the terminal let go of the board; %d more connections were refused meanwhile"
                % (refused - 1))
        refused = 0

    def refuse(conn):
        nonlocal refused
        refused += 1
        if refused == 1:
            log("refused a second terminal: another one holds the board, "
                "and a board serves one terminal at a time")
        conn.close()

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("Serving board %r at %s; Ctrl+C stops it." % (name, path), flush=True)
    try:
        while True:
            # The listener last: a terminal that let go meanwhile frees the board
            # for the one that connects now.
            events = sorted(selector.select(), key=lambda event: event[0].fileobj is listener)
            for key, _ in events:
                if key.fileobj is listener:
                    try:
                        conn, _ = listener.accept()
                        if pending:
                            refuse(conn)
                            continue
                        if not design.available():
                            conn.close()
                            continue
                        conn.sendall(GREETING)
                    except OSError:
                        continue
                    conn.setblocking(False)
                    selector.register(conn, selectors.EVENT_READ)
                    pending[conn] = b""
                    continue
                conn = key.fileobj
                try:
                    data = conn.recv(4096)
                except OSError:
                    data = b""
                if not data:  # the terminal closed its channel
                    drop(conn)
                    continue
                buffer = pending[conn] + data
                while len(buffer) >= MESSAGE and conn in pending:
                    request, buffer = buffer[:MESSAGE], buffer[MESSAGE:]
                    try:
                        reply = answer(design, request)
                        if reply is None:
                            raise OSError("not a request")
                        conn.sendall(reply)
                    except OSError:
                        drop(conn)
                if conn in pending:
                    pending[conn] = buffer
    except KeyboardInterrupt:
        pass
    finally:
        # Only our own socket: another server may have claimed the name since.
        try:
            if os.lstat(path).st_ino == ours:
                os.unlink(path)
        except FileNotFoundError:
            pass


def main():
    parser = argparse.ArgumentParser(description="Serve a loopback board to Talvoren Terminal.")
    parser.add_argument("name", help="the board's name in the terminal's connection list")
    serve(parser.parse_args().name, LoopbackDesign())


if __name__ == "__main__":
    main()
