#!/usr/bin/env python3
"""Serve a board to Talvoren Terminal from this process.

    python3 examples/board_server.py [--design stream] [--protocol 1] "My Board"

Listens on "<name>.board" in the user's boards folder until Ctrl+C. The terminal
lists the board after "Refresh"; every register access of the terminal becomes
one call of read() or write() of the design below, a block read as many status
and data reads as bytes wait (or one call of the design's read_block(), where it
has one), and a block write as many writes as the design takes (or one call of
its write_block()). Copy this file and put your own design (a simulation, a
bridge to hardware) in place of LoopbackDesign.
"""

import argparse
import collections
import os
import pwd
import select
import selectors
import signal
import socket
import stat
import sys
import time

# The wire protocol: every request is 4 bytes but a block write's, and so is
# every reply but a block read's; those are 4 bytes and then the bytes they
# announce.
VERSION = 3  # 1: reads and writes of one register; 2 adds the block read; 3 long blocks both ways


def greeting(version):
    return b"TVB" + bytes([version])  # sent once, on connect


BUSY = b"BUSY"  # sent in place of the greeting while another terminal holds the board


OP_READ = ord("R")  # request: op, address, value (writes; 0 for reads), 0
OP_WRITE = ord("W")  # reply: op, address, value, result
OP_READ_BLOCK = ord("B")  # request: op, address, most bytes wanted, 0
#                           reply: op, address, count, result; then count bytes
BLOCK_MAX = 255
OP_READ_LONG = ord("L")  # request: op, address, wanted high, wanted low
#                          reply: op, result, count high, count low; then count bytes
OP_WRITE_BLOCK = ord("P")  # request: op, address, count high, count low; then count bytes
#                            reply: op, result, taken high, taken low
LONG_BLOCK_MAX = 65535
DONE, NO_SUCH_REGISTER, FULL, EMPTY = 0, 1, 2, 3
MESSAGE = 4
REPLY_BOUND = 0.25  # seconds the terminal waits for a reply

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

    # A design may also have read_block(limit): up to `limit` bytes of the data
    # register at once, b"" when none waits (see StreamDesign, or the UART
    # bridge). Without it a block read asks read() byte by byte. Likewise
    # write_block(data): takes what it has room for, in order, and returns how
    # many; without it a block write calls write() byte by byte until full. One fed from a
    # descriptor may have input_fileno() and take_input(): the server then calls
    # take_input() whenever the descriptor is readable, between requests too
    # (input_fileno() returns None while the design wants no more).


class StreamDesign(LoopbackDesign):
    """Always holds a byte for the host: 0, 1, ..., 255 and round again, as fast
    as the host reads, like the terminal's built-in streaming board. Bytes
    written to it are taken and dropped."""

    # Any block of the count is a slice of this, wherever the count stands.
    COUNT = bytes(range(256)) * (LONG_BLOCK_MAX // 256 + 2)

    def __init__(self):
        super().__init__()
        self.next = 0

    def read(self, address):
        if address == STATUS:
            return DONE, 0
        if address == DATA:
            value, self.next = self.next, (self.next + 1) % 256
            return DONE, value
        return NO_SUCH_REGISTER, 0

    def write(self, address, value):
        return DONE if address == DATA else NO_SUCH_REGISTER

    def read_block(self, limit):
        block = self.COUNT[self.next:self.next + limit]
        self.next = (self.next + len(block)) % 256
        return block

    def write_block(self, data):
        return len(data)


DESIGNS = {"loopback": LoopbackDesign, "stream": StreamDesign}


class Upload:
    """The design's bytes on their way to the terminal. A byte the design gave
    up counts as taken only once a socket took it: the bytes of a reply that
    could not be sent wait here for the next read, in order, so a connection
    that breaks mid-reply loses and repeats nothing."""

    def __init__(self, design):
        self.design = design
        self.held = bytearray()

    def read(self, address):
        if not self.held:
            return self.design.read(address)
        if address == DATA:
            return DONE, self.held.pop(0)
        result, value = self.design.read(address)
        if address == STATUS and result == DONE:
            value &= ~UPLOAD_EMPTY
        return result, value

    def unsent(self, value):
        """A data read's byte whose reply did not go out."""
        self.held.insert(0, value)

    def take(self, limit):
        """Up to `limit` waiting bytes; they stay held until handed_over()."""
        read_block = getattr(self.design, "read_block", None)
        while len(self.held) < limit:
            if read_block is not None:
                more = read_block(limit - len(self.held))
                if not more:
                    break
                self.held += more
                continue
            result, bits = self.design.read(STATUS)
            if result != DONE or bits & UPLOAD_EMPTY:
                break
            result, value = self.design.read(DATA)
            if result != DONE:
                break
            self.held.append(value)
        return bytes(self.held[:limit])

    def handed_over(self, count):
        del self.held[:count]


def write_block(design, data):
    """(result, how many of `data` the design took), in order, while it had room."""
    method = getattr(design, "write_block", None)
    if method is not None:
        return DONE, max(0, min(method(data), len(data)))
    for taken, value in enumerate(data):
        result = design.write(DATA, value)
        if result != DONE:
            # Full is a design that filled: what it took stands.
            return (DONE if result == FULL or taken else result), taken
    return DONE, len(data)


def hung_up(conn):
    """True if the terminal has closed its end and nothing more will come."""
    try:
        return conn.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b""
    except (BlockingIOError, InterruptedError):
        return False
    except OSError:
        return True


def request_size(buffer, version):
    """How many bytes the request at the start of `buffer` has, once its first
    four are there; None before."""
    if len(buffer) < MESSAGE:
        return None
    if buffer[0] == OP_WRITE_BLOCK and version >= 3:
        return MESSAGE + (buffer[2] << 8 | buffer[3])
    return MESSAGE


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


def send_counted(conn, data):
    """Sends `data` within the terminal's bound; how many bytes the socket took."""
    sent = 0
    deadline = time.monotonic() + REPLY_BOUND
    while sent < len(data):
        try:
            sent += conn.send(data[sent:])
        except (BlockingIOError, InterruptedError):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([], [conn], [], left)[1]:
                break
        except OSError:
            break
    return sent


def respond(conn, upload, request, version):
    """Answers one request; False if the connection is to go (not a request, or
    the reply did not go out whole)."""
    op, address, value, reserved = request[:MESSAGE]
    if op == OP_READ_LONG and version >= 3:
        if address != DATA:
            reply = bytes([op, NO_SUCH_REGISTER, 0, 0])
            return send_counted(conn, reply) == len(reply)
        block = upload.take(min(value << 8 | reserved, LONG_BLOCK_MAX))
        reply = bytes([op, DONE, len(block) >> 8, len(block) & 0xFF]) + block
        sent = send_counted(conn, reply)
        upload.handed_over(max(0, sent - MESSAGE))
        return sent == len(reply)
    if op == OP_WRITE_BLOCK and version >= 3:
        # The terminal gave up on a request it hung up on, and counts none of it taken.
        if hung_up(conn):
            return False
        result, taken = NO_SUCH_REGISTER, 0
        if address == DATA:
            result, taken = write_block(upload.design, request[MESSAGE:])
        reply = bytes([op, result, taken >> 8, taken & 0xFF])
        return send_counted(conn, reply) == len(reply)
    if reserved != 0:
        return False
    if op == OP_READ:
        result, value = upload.read(address)
        reply = bytes([op, address, value & 0xFF, result])
        if send_counted(conn, reply) == len(reply):
            return True
        if address == DATA and result == DONE:
            upload.unsent(value)
        return False
    if op == OP_WRITE:
        reply = bytes([op, address, value, upload.design.write(address, value)])
        return send_counted(conn, reply) == len(reply)
    if op == OP_READ_BLOCK and version >= 2:
        if address != DATA:
            reply = bytes([op, address, 0, NO_SUCH_REGISTER])
            return send_counted(conn, reply) == len(reply)
        block = upload.take(min(value, BLOCK_MAX))
        reply = bytes([op, address, len(block), DONE]) + block
        sent = send_counted(conn, reply)
        upload.handed_over(max(0, sent - MESSAGE))
        return sent == len(reply)
    return False


def serve(name, design, version=VERSION):
    """Serves `design` as board `name` until interrupted, speaking protocol
    `version` (1 or 2 only to try a terminal with a board of an older kind)."""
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
    upload = Upload(design)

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
        try:
            conn.setblocking(False)  # four bytes fit a new socket's buffer; never wait on it
            conn.send(BUSY)
        except OSError:
            pass  # it hung up already: nobody is left to tell
        conn.close()

    watched_input = None  # the design's input descriptor while the selector watches it

    def watch_input():
        nonlocal watched_input
        fileno = getattr(design, "input_fileno", lambda: None)()
        if fileno == watched_input:
            return
        if watched_input is not None:
            selector.unregister(watched_input)
        if fileno is not None:
            selector.register(fileno, selectors.EVENT_READ, "input")
        watched_input = fileno

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("Serving board %r at %s; Ctrl+C stops it." % (name, path), flush=True)
    def take_requests(conn):
        """Answers every whole request the terminal has sent, and lets go of a
        terminal that hung up, so that a next one finds the board free."""
        while conn in pending:
            try:
                data = conn.recv(MESSAGE + LONG_BLOCK_MAX)
            except BlockingIOError:
                return
            except OSError:
                data = b""
            if not data:  # the terminal closed its channel
                drop(conn)
                return
            buffer = pending[conn]
            buffer += data
            size = request_size(buffer, version)
            while size is not None and len(buffer) >= size and conn in pending:
                request = bytes(buffer[:size])
                del buffer[:size]
                try:
                    if not respond(conn, upload, request, version):
                        drop(conn)
                except OSError:
                    drop(conn)
                size = request_size(buffer, version)

    try:
        while True:
            watch_input()
            # The listener last: a terminal that let go meanwhile frees the board
            # for the one that connects now.
            events = sorted(selector.select(), key=lambda event: event[0].fileobj is listener)
            for key, _ in events:
                if key.data == "input":
                    try:
                        design.take_input()
                    except OSError:
                        pass  # the next access that meets it fails
                    continue
                if key.fileobj is listener:
                    # A terminal that sent its last and hung up holds the board
                    # only until its hang-up is read.
                    for held in list(pending):
                        take_requests(held)
                    try:
                        conn, _ = listener.accept()
                        if pending:
                            refuse(conn)
                            continue
                        if not design.available():
                            conn.close()
                            continue
                        conn.sendall(greeting(version))
                    except OSError:
                        continue
                    conn.setblocking(False)
                    selector.register(conn, selectors.EVENT_READ)
                    pending[conn] = bytearray()
                    continue
                take_requests(key.fileobj)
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
    parser.add_argument("--design", choices=sorted(DESIGNS), default="loopback",
                        help="loopback (default): bytes written come back; stream: 0 to 255 without end")
    parser.add_argument("--protocol", type=int, choices=(1, 2, 3), default=VERSION,
                        help="the wire protocol version to greet with (default %d)" % VERSION)
    args = parser.parse_args()
    serve(args.name, DESIGNS[args.design](), args.protocol)


if __name__ == "__main__":
    main()
