"""The talvoren module and the talvoren-board command, on our real library's
boards (built-in, served, through ssh) and on a scripted library for the failures
no real board gives on cue.

TALVOREN_QORUTIL is our libqorutil.so.1."""

import ast
import json
import os
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import talvoren
from talvoren import library, rules, status
from talvoren.board import Board

import served

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
BYTE_BY_BYTE = library.Library(os.environ["TALVOREN_QORUTIL"], block_read=False, block_write=False)
BLOCK_READ = library.Library(os.environ["TALVOREN_QORUTIL"])
LIBRARIES = {"byte by byte": BYTE_BY_BYTE, "blocks": BLOCK_READ}


class ScriptedLibrary:
    """Library's calls with the outcome of each step set by the test: `fail`
    maps a step (open, status, put, get, block, put block, close) to the code
    it fails with. The board holds `waiting` for the host and takes every byte;
    a failing block write takes one first."""

    def __init__(self, fail, waiting=b"", block_read=False, full=False, block_write=False):
        self.fail = fail
        self.waiting = bytearray(waiting)
        self.has_block_read = block_read
        self.has_block_write = block_write
        self.full = full  # the download register never empties
        self.written = bytearray()
        self.open_channels = 0
        self.opened = 0
        self.capacities = []  # of each block read

    def open(self, name):
        self.opened += 1
        if self.opened > 200:
            raise AssertionError("still asking the board after 200 exchanges")
        if "open" in self.fail:
            return None, self.fail["open"]
        self.open_channels += 1
        return object(), library.OK

    def close(self, handle):
        self.open_channels -= 1
        return ("close" not in self.fail), self.fail.get("close", library.OK)

    def get(self, handle, address):
        if address == library.REG_STATUS:
            if "status" in self.fail:
                return None, self.fail["status"]
            bits = (0 if self.waiting else library.UPLOAD_EMPTY) | (library.DOWNLOAD_FULL if self.full else 0)
            return bits, library.OK
        # Data: each byte comes but the last, whose read fails.
        if "get" in self.fail and not self.waiting[1:]:
            return None, self.fail["get"]
        return self.waiting.pop(0), library.OK

    def put(self, handle, address, value):
        if "put" in self.fail:
            return False, self.fail["put"]
        self.written.append(value)
        return True, library.OK

    def put_block(self, handle, data, start=0):
        if "put block" in self.fail:
            self.written += data[start:start + 1]
            return 1, False, self.fail["put block"]
        self.written += data[start:]
        return len(data) - start, True, library.OK

    def get_block(self, handle, capacity):
        self.capacities.append(capacity)
        given = bytes(self.waiting[:capacity])
        del self.waiting[:capacity]
        return given, "block" not in self.fail, self.fail.get("block", library.OK)


class TestErrors(unittest.TestCase):
    def setUp(self):
        self.runtime = served.RuntimeFolder()
        self.addCleanup(self.runtime.close)

    def test_each_failed_step_raises_the_terminal_status_and_the_code(self):
        # (what runs, its failing step and code, the text, bytes the send counts
        # as gone, bytes a read keeps)
        rows = [
            ("send", {"open": library.NO_DEVICE}, status.CONNECTION_ERROR, 0, b""),
            ("send", {"status": library.LINK_BROKEN}, status.DATA_TRANSFER_ERROR, 0, b""),
            ("send", {"put": library.FIFO_FULL}, status.DATA_TRANSFER_ERROR, 0, b""),
            ("send", {"put": library.BAD_REGISTER}, status.DATA_TRANSFER_ERROR, 0, b""),
            # The byte crossed the register before the close failed: it went.
            ("send", {"close": library.BAD_HANDLE}, status.CONNECTION_ERROR, 1, b""),
            ("send block", {"open": library.NO_DEVICE}, status.CONNECTION_ERROR, 0, b""),
            # The byte the board took before the failure went.
            ("send block", {"put block": library.LINK_BROKEN}, status.DATA_TRANSFER_ERROR, 1, b""),
            ("send block", {"close": library.BAD_HANDLE}, status.CONNECTION_ERROR, 2, b""),
            ("read", {"open": library.NO_DESCRIPTORS}, status.CONNECTION_ERROR, 0, b""),
            ("read", {"open": library.NOT_INITIALIZED}, status.CONNECTION_ERROR, 0, b""),
            ("read", {"status": library.BAD_ARGUMENT}, status.DATA_TRANSFER_ERROR, 0, b""),
            # Bytes the board gave up before a failure are not lost.
            ("read", {"get": library.FIFO_EMPTY}, status.DATA_TRANSFER_ERROR, 0, b"ab"),
            ("read block", {"block": library.LINK_BROKEN}, status.DATA_TRANSFER_ERROR, 0, b"abc"),
            ("read", {"close": library.BAD_HANDLE}, status.CONNECTION_ERROR, 0, b"abc"),
        ]
        for what, fail, text, sent, kept in rows:
            with self.subTest(what=what, fail=fail):
                scripted = ScriptedLibrary(fail, waiting=b"abc", block_read=what == "read block",
                                           block_write=what == "send block")
                board = Board("Scripted", lib=scripted)
                with self.assertRaises(talvoren.BoardError) as raised:
                    if what.startswith("send"):
                        board.send(b"xy")
                    else:
                        board.read()
                error = raised.exception
                self.assertEqual((error.status, error.code, error.board, error.sent),
                                 (text, list(fail.values())[0], "Scripted", sent))
                self.assertIn(library.CODE_NAMES[error.code], str(error))
                self.assertEqual(scripted.open_channels, 0)
                scripted.fail, scripted.waiting = {}, bytearray()
                self.assertEqual(board.read(), kept)

    def test_no_such_board(self):
        for mode, lib in LIBRARIES.items():
            with self.subTest(mode), self.assertRaises(talvoren.BoardError) as raised:
                with Board("No Such Board", lib=lib):
                    pass
            self.assertEqual((raised.exception.status, raised.exception.code),
                             (status.CONNECTION_ERROR, library.NO_DEVICE))
        too_long = Board("x" * 256, lib=BYTE_BY_BYTE)
        with self.assertRaises(talvoren.BoardError) as raised:
            too_long.check()
        self.assertEqual((raised.exception.status, raised.exception.code), (status.CONNECTION_ERROR, None))

    def test_a_full_board_past_the_timeout(self):
        for mode, lib in LIBRARIES.items():
            with self.subTest(mode):
                # Nobody reads Loopback 2's 16-byte FIFO: the 17th byte waits, then gives up.
                board = Board("Loopback 2", lib=lib)
                with self.assertRaises(TimeoutError) as raised:
                    board.send(bytes(range(20)), timeout=0.2)
                error = raised.exception
                self.assertIsInstance(error, talvoren.BoardFullError)
                self.assertEqual((error.status, error.code, error.sent),
                                 (status.DOWNLOAD_FULL, library.FIFO_FULL, 16))
                self.assertEqual(board.read(), bytes(range(16)))

    def test_a_board_that_dies_mid_send(self):
        server = served.sink_server("Dying Board", dies_after=100)
        self.addCleanup(server.stop)
        board = Board("Dying Board", lib=BYTE_BY_BYTE)
        with self.assertRaises(talvoren.BoardError) as raised:
            board.send(bytes(300))
        error = raised.exception
        self.assertEqual((error.status, error.code, error.sent),
                         (status.DATA_TRANSFER_ERROR, library.LINK_BROKEN, 100))
        # Its socket stays behind: the board no longer opens.
        with self.assertRaises(talvoren.BoardError) as raised:
            board.send(b"x")
        self.assertEqual((raised.exception.status, raised.exception.sent), (status.CONNECTION_ERROR, 0))

    def test_a_send_takes_an_exchange_a_block_where_the_library_has_the_block_write(self):
        scripted = ScriptedLibrary({}, block_write=True)
        data = bytes(range(256)) * 4
        self.assertEqual(Board("Scripted", lib=scripted).send(data), len(data))
        self.assertEqual((scripted.written, scripted.opened), (data, 1))

    def test_every_byte_once_through_a_served_board(self):
        # A sender and a reader on a served loopback board, whose FIFO of 16
        # fills mid-block over and over.
        data = bytes(range(256)) * 8
        for protocol in ("1", "2", "3"):
            for mode, lib in LIBRARIES.items():
                with self.subTest(protocol=protocol, mode=mode):
                    name = "Echo %s %s" % (protocol, mode)
                    server = served.reference_server(name, "--protocol", protocol)
                    self.addCleanup(server.stop)
                    board = Board(name, lib=lib)
                    received = bytearray()

                    def take():
                        while len(received) < len(data):
                            more = board.read(timeout=5)
                            if not more:
                                return  # lost: what came shows it
                            received.extend(more)

                    reader = threading.Thread(target=take)
                    reader.start()
                    self.assertEqual(board.send(data), len(data))
                    reader.join(60)
                    self.assertEqual(bytes(received), data)

    def test_misuse_is_refused_before_the_board_is_asked(self):
        nan = float("nan")
        rows = [
            ("send, nan timeout", lambda board: board.send(b"x", timeout=nan)),
            ("read, nan timeout", lambda board: board.read(timeout=nan)),
            ("expect, nan timeout", lambda board: board.expect(b"x", timeout=nan)),
            ("read of 2 GiB", lambda board: board.read(size=2**31)),
        ]
        for what, call in rows:
            with self.subTest(what):
                # Full and silent: a call that went on would never end.
                scripted = ScriptedLibrary({}, block_read=True, full=True)
                with self.assertRaises(ValueError):
                    call(Board("Scripted", lib=scripted))
                self.assertEqual(scripted.opened, 0)

    def test_a_large_read_asks_for_a_block_at_most(self):
        scripted = ScriptedLibrary({}, waiting=b"abc", block_read=True)
        board = Board("Scripted", lib=scripted)
        self.assertEqual(board.read(size=2**31 - 1), b"abc")
        self.assertEqual(scripted.capacities, [Board.block_size])

    def test_no_descriptor_left(self):
        # In a process of its own, with every descriptor taken.
        server = served.reference_server("Far Board")
        self.addCleanup(server.stop)
        child = subprocess.run([sys.executable, "-c", """
import os, resource, talvoren
from talvoren import library
lib = library.Library(os.environ["TALVOREN_QORUTIL"])
resource.setrlimit(resource.RLIMIT_NOFILE, (64, 64))
try:
    while True:
        os.open("/dev/null", os.O_RDONLY)
except OSError:
    pass
try:
    talvoren.Board("Far Board", lib=lib).check()
except talvoren.BoardError as error:
    print(error.status, error.code)
"""], capture_output=True, timeout=60)
        self.assertEqual(child.stdout.decode().strip(), "%s %d" % (status.CONNECTION_ERROR, library.NO_DESCRIPTORS),
                         child.stderr.decode())


class TestExpect(unittest.TestCase):
    def test_across_block_boundaries_and_on_a_regex(self):
        for mode, lib in LIBRARIES.items():
            with self.subTest(mode):
                board = Board("Loopback 1", lib=lib)
                board.block_size = 3
                board.send(b"say: hello\r\n> ")
                self.assertEqual(board.expect(b"hello\r", timeout=1).group(), b"hello\r")
                match = board.expect(re.compile(rb"\n(>) "), timeout=1)
                self.assertEqual(match.group(1), b">")
                self.assertEqual(board.read(), b"")
                # The wrap of the streaming board, 255 then 0, in blocks of 7.
                stream = Board("Stream 1 (streaming)", lib=lib)
                stream.block_size = 7
                self.assertEqual(stream.expect(b"\xfd\xfe\xff\x00\x01", timeout=1).group(), b"\xfd\xfe\xff\x00\x01")
                self.assertEqual(stream.read(size=1), b"\x02")

    def test_what_comes_after_a_match_stays(self):
        for mode, lib in LIBRARIES.items():
            with self.subTest(mode):
                board = Board("Loopback 1", lib=lib)
                board.send(b"one> two> three")
                self.assertEqual(board.expect(b"> ").group(), b"> ")
                self.assertEqual(board.read(), b"two> three")
                # exact: the rest stays on the board itself, for another Board (or process).
                for pattern in (b"> ", re.compile(rb">\s")):
                    board.send(b"> two")
                    board.expect(pattern, exact=True)
                    self.assertEqual(Board("Loopback 1", lib=lib).read(), b"two")

    def test_exact_takes_no_byte_past_the_match(self):
        # What the next Board finds is what followed the match. The patterns'
        # beginnings recur in them, so a match may be near after a miss.
        rows = [
            (b"> two", b"> ", b"two"),
            (b"aaab|rest", b"aab", b"|rest"),
            (b"abababc!", b"ababc", b"!"),
            (b"xyxyxz-", b"xyxz", b"-"),
            (b"aaaa", b"aa", b"aa"),
            (b"abcabd.", b"abd", b"."),
            (b"ab1cd", re.compile(rb"\d"), b"cd"),
            (b"say: ok\r\n> ", re.compile(rb"\r\n"), b"> "),
        ]
        for mode, lib in LIBRARIES.items():
            for sent, pattern, rest in rows:
                with self.subTest(mode=mode, sent=sent):
                    board = Board("Loopback 1", lib=lib)
                    board.send(sent)
                    match = board.expect(pattern, timeout=1, exact=True)
                    self.assertEqual(match.string[:match.end()] + rest, sent)
                    self.assertEqual(Board("Loopback 1", lib=lib).read(), rest)

    def test_a_zero_timeout_still_asks_the_board(self):
        for mode, lib in LIBRARIES.items():
            for exact in (False, True):
                with self.subTest(mode=mode, exact=exact):
                    board = Board("Loopback 1", lib=lib)
                    board.send(b"ok")
                    self.assertEqual(board.expect(b"ok", timeout=0, exact=exact).group(), b"ok")

    def test_bytes_put_back_come_first(self):
        # As the command's --rest file gives them back: unread() sees them without
        # asking the board, a match may run from them into what arrives.
        board = Board("Loopback 1", lib=BLOCK_READ)
        board.put_back(b"from before: ab")
        self.assertEqual(board.unread(), b"from before: ab")
        board.send(b"c, and after")
        self.assertEqual(board.expect(b"abc", timeout=1).string[:15], b"from before: ab")
        self.assertEqual(board.unread(), b", and after")
        board.put_back(b"then")
        self.assertEqual(board.read(), b"then, and after")

    def test_a_timeout_carries_what_arrived_and_keeps_it(self):
        board = Board("Loopback 1", lib=BLOCK_READ)
        board.send(b"no prompt")
        with self.assertRaises(TimeoutError) as raised:
            board.expect(re.compile(rb"> $"), timeout=0.1)
        self.assertEqual(raised.exception.received, b"no prompt")
        self.assertEqual(board.read(), b"no prompt")

    def test_a_board_that_never_stops_talking_still_times_out(self):
        stream = Board("Stream 1 (streaming)", lib=BLOCK_READ)
        with self.assertRaises(talvoren.ExpectTimeout) as raised:
            stream.expect(b"\xff\xff", timeout=0.2)
        self.assertGreater(len(raised.exception.received), 256)

    def test_threads_share_a_board(self):
        # A sender and a reader on one board, through its 16-byte FIFO: every
        # byte arrives once, in order; two sends do not interleave.
        board = Board("Loopback 1", lib=BLOCK_READ)
        first, second = bytes(range(0, 100)) * 5, bytes(range(100, 200)) * 5
        received = bytearray()

        def take():
            while len(received) < len(first) + len(second):
                received.extend(board.read(timeout=5))

        threads = [threading.Thread(target=board.send, args=(data,)) for data in (first, second)]
        threads.append(threading.Thread(target=take))
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(60)
        self.assertIn(bytes(received), (first + second, second + first))


def command(*arguments, **kwargs):
    return subprocess.run([sys.executable, "-m", "talvoren", *arguments], capture_output=True, timeout=60, **kwargs)


class TestCommand(unittest.TestCase):
    """Each command a process of its own, as a shell script runs them."""

    def setUp(self):
        self.runtime = served.RuntimeFolder()
        self.addCleanup(self.runtime.close)
        self.server = served.reference_server("Echo Board")
        self.addCleanup(self.server.stop)

    def test_exit_codes_and_output(self):
        with tempfile.NamedTemporaryFile() as file:
            file.write(b"\x00\xff\r\n")
            file.flush()
            rows = [
                (["list"], 0, b"Loopback 1\nLoopback 2\nStream 1 (streaming)\nEcho Board\n"),
                (["send", "Echo Board", "ready", "> go"], 0, b""),
                # Up to the match and no further: the next command gets the rest.
                (["expect", "Echo Board", "> "], 0, b"ready > "),
                (["expect", "Echo Board", "--regex", r"\w\w$", "--timeout", "0.3"], 0, b"go"),
                (["send", "Echo Board", "--file", file.name], 0, b""),
                (["expect", "Echo Board", "--hex", "0d0a"], 0, b"00 ff 0d 0a\n"),
                (["send", "Echo Board", "--hex", "41 42", "43"], 0, b""),
                (["expect", "Echo Board", "XYZ", "--timeout", "0.3"], 1, b"ABC"),
                (["read", "Echo Board", "--seconds", "0.2", "--hex"], 0, b""),
                (["expect", "Echo Board", "x", "--timeout", "-1"], 2, b""),
                (["send", "Echo Board", "--hex", "4g"], 2, b""),
                (["send", "Echo Board"], 2, b""),
                (["send", "Echo Board", "--hex"], 2, b""),
                (["send", "Echo Board", "--hex", ""], 2, b""),
                (["expect", "Echo Board", "--regex", "a{99999999999}"], 2, b""),
                (["expect", "Echo Board", "--regex", "(" * 2000 + ")" * 2000], 2, b""),
                (["expect", "Echo Board", "--regex", "(unclosed"], 2, b""),
                (["expect", "Echo Board", "x", "--rest", "/dev/null"], 2, b""),
                (["expect", "Echo Board", "x", "--rest", tempfile.gettempdir()], 2, b""),
                (["read", "Echo Board", "--seconds", "nan"], 2, b""),
                (["send", "No Board", "x"], 3, b""),
                (["expect", "No Board", "x"], 3, b""),
            ]
            for arguments, code, out in rows:
                with self.subTest(arguments=" ".join(arguments)[:60]):
                    done = command(*arguments)
                    self.assertEqual((done.returncode, done.stdout), (code, out), done.stderr.decode())
                    self.assertNotIn(b"Traceback", done.stderr)
        done = command("send", "No Board", "x")
        self.assertIn(b"No Board: Connection error (QOR_ERR_NO_DEVICE", done.stderr)

    def test_rest_keeps_what_came_past_the_match(self):
        # Each row a command; then what it printed and what its --rest file holds.
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        rest = os.path.join(folder, "rest")
        rows = [
            (["send", "Echo Board", "one> two> three"], 0, b"", None),
            # One block took all that waited; what followed the match went to the file.
            (["expect", "Echo Board", "> ", "--rest", rest], 0, b"one> ", b"two> three"),
            # The file's bytes first: this match is in them alone.
            (["expect", "Echo Board", "--hex", "3e20", "--rest", rest], 0, b"74 77 6f 3e 20\n", b"three"),
            (["send", "Echo Board", "!?"], 0, b"", b"three"),
            # A match that runs from the file into the board's bytes.
            (["expect", "Echo Board", "--regex", r"e!", "--rest", rest], 0, b"three!", b"?"),
            (["send", "Echo Board", "abc"], 0, b"", b"?"),
            # A timeout prints all that was taken: none of it stays behind.
            (["expect", "Echo Board", "XYZ", "--timeout", "0.2", "--rest", rest], 1, b"?abc", b""),
            (["send", "Echo Board", "four"], 0, b"", b""),
            (["expect", "Echo Board", "o", "--rest", rest], 0, b"fo", b"ur"),
            (["read", "Echo Board", "--seconds", "0.2", "--rest", rest], 0, b"ur", b""),
            # Without --rest nothing past the match leaves the board.
            (["send", "Echo Board", "five"], 0, b"", b""),
            (["expect", "Echo Board", "i"], 0, b"fi", b""),
            (["read", "Echo Board", "--seconds", "0.2", "--rest", rest], 0, b"ve", b""),
        ]
        for arguments, code, out, kept in rows:
            with self.subTest(arguments=arguments):
                done = command(*arguments)
                self.assertEqual((done.returncode, done.stdout), (code, out), done.stderr.decode())
                if kept is not None:
                    with open(rest, "rb") as file:
                        self.assertEqual(file.read(), kept)

    def test_output_that_cannot_be_written(self):
        def closed():
            os.close(1)

        rows = [
            (["list"], closed, b"standard output is closed"),
            (["read", "Echo Board", "--seconds", "0"], closed, b"standard output is closed"),
            (["expect", "Echo Board", "x"], closed, b"standard output is closed"),
            (["list"], "/dev/full", b"cannot write standard output: No space left on device"),
        ]
        for arguments, output, said in rows:
            with self.subTest(arguments=arguments, output=getattr(output, "__name__", output)):
                if output is closed:
                    done = subprocess.run([sys.executable, "-m", "talvoren", *arguments], stderr=subprocess.PIPE,
                                          preexec_fn=closed, timeout=60)
                else:
                    with open(output, "wb") as stdout:
                        done = subprocess.run([sys.executable, "-m", "talvoren", *arguments], stdout=stdout,
                                              stderr=subprocess.PIPE, timeout=60)
                self.assertEqual((done.returncode, done.stderr), (2, b"talvoren-board: " + said + b"\n"))

    def test_names_print_as_given(self):
        # A name in UTF-8, as a file name and as the shell passes it.
        server = served.reference_server("\u00e9 Board")
        self.addCleanup(server.stop)
        rows = [
            (["list"], 0, b"Loopback 1\nLoopback 2\nStream 1 (streaming)\nEcho Board\n\xc3\xa9 Board\n", b""),
            (["expect", "\u00e9 Board", "x", "--timeout", "0"], 1, b"",
             b"talvoren-board: \xc3\xa9 Board: no match within 0 s (0 bytes arrived)\n"),
            (["send", "\u00e9 Nothing", "x"], 3, b"",
             b"talvoren-board: \xc3\xa9 Nothing: Connection error (QOR_ERR_NO_DEVICE: no such board)\n"),
        ]
        for arguments, code, out, said in rows:
            with self.subTest(arguments=arguments):
                done = command(*arguments)
                self.assertEqual((done.returncode, done.stdout, done.stderr), (code, out, said))

    def test_a_board_another_terminal_holds(self):
        handle, code = BLOCK_READ.open(b"Echo Board")
        self.assertEqual(code, library.OK)
        try:
            done = command("send", "Echo Board", "x")
        finally:
            BLOCK_READ.close(handle)
        self.assertEqual(done.returncode, 3)
        self.assertEqual(done.stderr, b"talvoren-board: Echo Board: Connection error (QOR_ERR_BOARD_BUSY: "
                         b"another terminal holds the board: a board serves one at a time)\n")

    def test_ctrl_c_or_a_board_gone_prints_what_was_taken(self):
        # The board holds a few bytes and tells when they have all been read;
        # then the command gets SIGINT, or the board's process goes.
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        rest = os.path.join(folder, "rest")
        rows = [
            (["expect", "Teller", "never"], None, "interrupt", 130, b"partial answer"),
            (["expect", "Teller", "never", "--rest", rest], b"kept, ", "interrupt", 130, b"kept, partial answer"),
            (["expect", "Teller", "--regex", "never"], None, "interrupt", 130, b"partial answer"),
            (["read", "Teller", "--seconds", "60"], None, "interrupt", 130, b"partial answer"),
            (["expect", "Teller", "never", "--rest", rest], b"kept, ", "kill", 3, b"kept, partial answer"),
            (["read", "Teller", "--seconds", "60"], None, "kill", 3, b"partial answer"),
        ]
        for arguments, kept, end, code, out in rows:
            with self.subTest(arguments=arguments, end=end):
                if kept is not None:
                    with open(rest, "wb") as file:
                        file.write(kept)
                server = served.telling_server("Teller", b"partial answer")
                try:
                    process = subprocess.Popen([sys.executable, "-m", "talvoren", *arguments]
                                               + (["--timeout", "60"] if arguments[0] == "expect" else []),
                                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    said = b""
                    # The line comes, or the command ends first (then the row fails at once).
                    while not said and process.poll() is None:
                        if select.select([server.process.stdout], [], [], 0.1)[0]:
                            said = server.process.stdout.readline()
                    if end == "interrupt":
                        process.send_signal(signal.SIGINT)
                    else:
                        server.process.kill()
                    try:
                        stdout, stderr = process.communicate(timeout=10)
                    except subprocess.TimeoutExpired:
                        process.kill()
                        process.communicate()
                        self.fail("the command went on for 10 s after its " + end)
                finally:
                    server.stop()
                self.assertEqual(said, b"all taken\n")
                self.assertEqual((process.returncode, stdout), (code, out), stderr.decode())
                if kept is not None:
                    with open(rest, "rb") as file:
                        self.assertEqual(file.read(), b"")

    def test_read_streams_raw_bytes(self):
        command("send", "Echo Board", "--hex", "00 01 80 ff")
        done = command("read", "Echo Board", "--seconds", "0.3")
        self.assertEqual((done.returncode, done.stdout), (0, b"\x00\x01\x80\xff"), done.stderr.decode())


def rules_file(folder, rule_list, name="rules.json"):
    path = os.path.join(folder, name)
    with open(path, "w") as file:
        json.dump({"talvoren-rules": 1, "rules": rule_list}, file)
    return path


class TestRules(unittest.TestCase):
    """The rules as watch runs them: found as the terminal finds them, however
    the bytes are split, and a bad file refused with a reason."""

    def matches(self, rule, blocks):
        matcher = rules.Matcher(rules.from_json(json.dumps({"talvoren-rules": 1, "rules": [rule]}).encode())[0])
        found = []
        for block in blocks:
            found += matcher.feed(block)
        return found + matcher.feed(b"", quiet=True)

    def test_matches_the_same_at_every_split(self):
        stream = b"U-Boot\r\nHit any key to stop autoboot:  3\x08\x08\x08 2 t=12 t=345\r\nlogin: login:"
        rows = [
            ({"pattern": "Hit any key to stop autoboot"}, [(8, 36)]),
            ({"pattern": "login:"}, [(58, 64), (65, 71)]),
            ({"pattern": "\\r\\n"}, [(6, 8), (56, 58)]),
            ({"kind": "hex", "pattern": "08 08 08"}, [(40, 43)]),
            ({"kind": "regex", "pattern": "t=\\d+"}, [(46, 50), (51, 56)]),
            ({"kind": "regex", "pattern": "^login:"}, [(58, 64)]),
            ({"pattern": "login:", "often": "once"}, [(58, 64)]),
        ]
        for rule, expected in rows:
            for cut in range(len(stream) + 1):
                with self.subTest(rule=rule, cut=cut):
                    self.assertEqual(self.matches(rule, [stream[:cut], stream[cut:]]), expected)
            with self.subTest(rule=rule, cut="byte by byte"):
                self.assertEqual(self.matches(rule, [stream[i:i + 1] for i in range(len(stream))]), expected)

    def test_bad_files_are_refused_with_a_reason(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        fifo = os.path.join(folder, "fifo")
        os.mkfifo(fifo)
        huge = os.path.join(folder, "huge.json")
        with open(huge, "wb") as file:
            file.truncate(rules.MAX_FILE + 1)
        rows = [
            ("/dev/zero", "not a regular file"),
            (fifo, "not a regular file"),
            (huge, "larger than"),
            (os.path.join(folder, "none.json"), "cannot read"),
        ]
        with open(os.path.join(folder, "broken.json"), "wb") as file:
            file.write(b'{"talvoren-rules": 1, "rules": [')
        rows.append((os.path.join(folder, "broken.json"), "not JSON"))
        for fields, why in [({"pattern": "x", "colour": "red"}, 'unknown key "colour"'),
                            ({"send": "y"}, 'no "pattern"'),
                            ({"pattern": "x", "kind": "glob"}, '"kind" is "glob"'),
                            ({"pattern": "x", "exit": 256}, '"exit" is not a whole number'),
                            ({"pattern": "x", "exit": True}, '"exit" is not a whole number'),
                            ({"pattern": "x", "on": 1}, '"on" is not true or false'),
                            ({"pattern": "x", "transfer": "kermit", "transferFile": "f"}, '"transfer" is "kermit"'),
                            ({"pattern": "x", "transfer": "ymodem"}, "starts a transfer but names no file"),
                            ({"pattern": "\\q", "exit": 0}, "unknown escape"),
                            ({"kind": "regex", "pattern": "a*", "exit": 0}, "empty text"),
                            ({"kind": "regex", "pattern": "(", "exit": 0}, "does not read")]:
            rows.append((rules_file(folder, [fields], "r%d.json" % len(rows)), why))
        for path, why in rows:
            with self.subTest(path=os.path.basename(path), why=why):
                with self.assertRaises(rules.RulesError) as raised:
                    rules.read_file(path)
                self.assertIn(why, str(raised.exception))
                done = command("watch", "No Board", "--rules", path, "--timeout", "1")
                self.assertEqual(done.returncode, 2, done.stderr.decode())
                self.assertIn(why.encode(), done.stderr)
                self.assertNotIn(b"Traceback", done.stderr)


class TestWatch(unittest.TestCase):
    """talvoren-board watch on a served board that counts down to its boot."""

    def setUp(self):
        self.runtime = served.RuntimeFolder()
        self.addCleanup(self.runtime.close)
        self.server = served.countdown_server("Boot Board", seconds=4, step=0.5)
        self.addCleanup(self.server.stop)
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def test_the_ready_made_autoboot_rule_stops_the_countdown_and_a_rule_exits(self):
        # The dialog's autoboot example as it exports it, and a rule that ends the watch at the prompt.
        with open(os.path.join(HERE, "autoboot_rules.json")) as file:
            autoboot = json.load(file)["rules"]
        path = rules_file(self.folder, autoboot + [{"pattern": "=> ", "exit": 7}])
        done = command("watch", "Boot Board", "--rules", path, "--timeout", "20")
        self.assertEqual(done.returncode, 7, done.stderr.decode())
        self.assertTrue(done.stdout.startswith(b"U-Boot 2024.01\r\nHit any key to stop autoboot:  4"), done.stdout)
        self.assertTrue(done.stdout.endswith(b"\r\n=> "), done.stdout)
        self.assertNotIn(b"Starting kernel", done.stdout)
        self.assertEqual(self.server.process.stdout.readline(), b"stopped\n")

    def test_no_rule_exits_in_time(self):
        # Off, the autoboot rule answers nothing: the board boots, and the watch times out.
        path = rules_file(self.folder, [{"pattern": "Hit any key", "send": " ", "on": False},
                                        {"pattern": "=> ", "exit": 0},
                                        {"pattern": "ymodem", "transfer": "ymodem", "transferFile": "u-boot.img"}])
        done = command("watch", "Boot Board", "--rules", path, "--timeout", "3.5")
        self.assertEqual(done.returncode, 1, done.stderr.decode())
        self.assertIn(b"Starting kernel ...\r\n", done.stdout)
        self.assertIn(b"no rule exited within 3.5 s", done.stderr)
        self.assertIn(b"transfers a rule starts are the window's", done.stderr)
        self.assertEqual(self.server.process.stdout.readline(), b"booted\n")


def processes_with(marker):
    """The processes, not yet ended, whose command line holds `marker`."""
    found = []
    for pid in os.listdir("/proc"):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as file:
                if marker.encode() in file.read():
                    with open("/proc/%s/stat" % pid, "rb") as stat:
                        if stat.read().rsplit(b")", 1)[1].split()[0] != b"Z":
                            found.append(int(pid))
        except (OSError, ValueError):
            pass
    return found


def running_with(marker):
    return bool(processes_with(marker))


def kill_left(marker):
    """Ends what a failed row left running: each such process by its id."""
    for pid in processes_with(marker):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def exec_command(name, argv, **kwargs):
    return subprocess.Popen([sys.executable, "-m", "talvoren", "exec", name, "--", *argv],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)


class TestRun(unittest.TestCase):
    """Board.run and talvoren-board exec: lrzsz on both ends of a serial line
    that a UART bridge serves, and programs that fail, stop reading or are
    stopped."""

    def setUp(self):
        self.runtime = served.RuntimeFolder()
        self.addCleanup(self.runtime.close)
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.addCleanup(kill_left, self.folder)
        self.lines = 0

    def line(self):
        if not (shutil.which("sb") and shutil.which("rz")):
            self.fail("lrzsz is not installed (Debian's lrzsz; ./dev.sh installs it)")
        self.lines += 1
        line = served.BridgedLine("Serial %d" % self.lines)
        self.addCleanup(line.close)
        return line, "Serial %d" % self.lines

    def file(self, name, size):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as file:
            file.write(os.urandom(size))
        return path

    def folder_for(self, name):
        path = os.path.join(self.folder, name)
        os.mkdir(path)
        return path

    def test_files_cross_the_line_with_lrzsz(self):
        # (through, direction, library, bytes): YMODEM with 1 KiB blocks to rb,
        # ZMODEM from sz; each byte an exchange of its own over a library without
        # the block calls, on a smaller file.
        rows = [("module", "send", BLOCK_READ, 200 * 1024 + 77), ("command", "send", None, 200 * 1024 + 77),
                ("module", "receive", BLOCK_READ, 200 * 1024 + 77), ("command", "receive", None, 200 * 1024 + 77),
                ("module", "send", BYTE_BY_BYTE, 6 * 1024 + 77), ("module", "receive", BYTE_BY_BYTE, 6 * 1024 + 77)]
        for through, direction, lib, size in rows:
            with self.subTest(through=through, direction=direction, byte_by_byte=lib is BYTE_BY_BYTE):
                line, name = self.line()
                source = self.file("%s-%s-%d.bin" % (through, direction, size), size)
                landed = self.folder_for("%s-%s-%d" % (through, direction, size))
                if direction == "send":
                    far = line.far(["rb"], landed)
                    near, near_folder = ["sb", "-k", "-q", source], None
                else:
                    far = line.far(["sz", source], self.folder)
                    near, near_folder = ["rz", "-q"], landed
                if through == "module":
                    code = Board(name, lib=lib).run(near, cwd=near_folder)
                else:
                    process = exec_command(name, near, cwd=near_folder)
                    _, said = process.communicate(timeout=120)
                    code = process.returncode
                self.assertEqual((code, far.wait(60)), (0, 0), far.stderr().decode(errors="replace")[-300:])
                with open(source, "rb") as sent, open(os.path.join(landed, os.path.basename(source)), "rb") as got:
                    self.assertTrue(sent.read() == got.read(), "the file that landed differs")

    def test_the_program_status_passes_through(self):
        not_runnable = os.path.join(self.folder, "not-runnable")
        with open(not_runnable, "w") as file:
            file.write("#!/bin/sh\n")
        # (program, Board.run's status or what it raises, the command's status and what it says)
        rows = [
            (["sh", "-c", "echo from the program >&2; exit 0"], 0, 0, b"from the program\n"),
            (["sh", "-c", "echo failed >&2; exit 7"], 7, 7, b"failed\n"),
            (["sh", "-c", "exit 3"], 3, 3, b""),
            (["sh", "-c", "kill -KILL $$"], -signal.SIGKILL, 128 + signal.SIGKILL, b""),
            (["sh", "-c", "kill -TERM $$"], -signal.SIGTERM, 128 + signal.SIGTERM, b""),
            (["no-such-program-here", "-k"], FileNotFoundError, 127,
             b"talvoren-board: cannot run no-such-program-here: No such file or directory\n"),
            ([not_runnable], PermissionError, 126,
             b"talvoren-board: cannot run %s: Permission denied\n" % not_runnable.encode()),
        ]
        for argv, status_or_error, code, said in rows:
            with self.subTest(argv=argv):
                board = Board("Loopback 1", lib=BLOCK_READ)
                if isinstance(status_or_error, int):
                    self.assertEqual(board.run(argv), status_or_error)
                else:
                    with self.assertRaises(status_or_error):
                        board.run(argv)
                done = subprocess.run([sys.executable, "-m", "talvoren", "exec", "Loopback 1", "--", *argv],
                                      capture_output=True, timeout=60)
                self.assertEqual((done.returncode, done.stderr), (code, said))

    def test_a_board_that_goes_away_stops_the_program(self):
        # The bridge is killed mid-transfer, or while a program that touches
        # neither its input nor its output idles (closing its pipes would not end
        # it: only the stop does, which it notes in a file).
        for through in ("module", "command"):
            for program in ("sb", "idler"):
                with self.subTest(through=through, program=program):
                    line, name = self.line()
                    source = self.file("gone-%s-%s.bin" % (through, program), 1024 * 1024)
                    far = line.far(["rb"], self.folder_for("gone-%s-%s" % (through, program)))
                    noted = source + ".stopped"
                    if program == "sb":
                        argv, started = ["sb", "-k", "-q", source], lambda: len(far.received) > 50000
                    else:
                        argv = ["sh", "-c", "trap 'echo > %s; exit 0' TERM; echo > %s.running; "
                                "while :; do sleep 0.05; done" % (noted, source), source]
                        started = lambda: os.path.exists(source + ".running")
                    outcome = {}

                    def module_run():
                        try:
                            outcome["status"] = Board(name, lib=BLOCK_READ).run(argv, stop_wait=2)
                        except talvoren.BoardError as error:
                            outcome["error"] = error

                    if through == "module":
                        runner = threading.Thread(target=module_run)
                        runner.start()
                    else:
                        process = exec_command(name, argv)
                    wait_for(started, "the transfer never started")
                    line.server.process.kill()
                    if through == "module":
                        runner.join(30)
                        self.assertFalse(runner.is_alive(), "run went on for 30 s after the board went")
                        self.assertIn(getattr(outcome.get("error"), "status", None),
                                      (status.CONNECTION_ERROR, status.DATA_TRANSFER_ERROR), outcome)
                    else:
                        _, said = process.communicate(timeout=30)
                        self.assertEqual(process.returncode, 3, said.decode(errors="replace"))
                        self.assertRegex(said, rb"talvoren-board: Serial \d+: (Connection|Data transfer) error")
                    self.assertFalse(running_with(source), "the program still runs")
                    if program == "idler":
                        self.assertTrue(os.path.exists(noted), "the program was not asked to stop")

    def test_a_stop_sends_the_program_s_cancel_to_the_board(self):
        # Ctrl+C on the command, `stop` in the module: sb is asked to stop and its
        # cancel (CAN bytes, then backspaces over them) reaches the far end.
        for through in ("module", "command"):
            with self.subTest(through):
                line, name = self.line()
                source = self.file("stopped-%s.bin" % through, 1024 * 1024)
                far = line.far(["rb"], self.folder_for("stopped-" + through))
                stop = threading.Event()
                outcome = {}
                if through == "module":
                    runner = threading.Thread(target=lambda: outcome.update(
                        status=Board(name, lib=BLOCK_READ).run(["sb", "-k", source], stop=stop.is_set)))
                    runner.start()
                else:
                    process = exec_command(name, ["sb", "-k", source])
                wait_for(lambda: len(far.received) > 50000, "the transfer never started")
                if through == "module":
                    stop.set()
                    runner.join(30)
                    self.assertFalse(runner.is_alive(), "run went on for 30 s after its stop")
                    self.assertEqual(outcome.get("status"), 128 + signal.SIGTERM)  # sb's own, on SIGTERM
                else:
                    process.send_signal(signal.SIGINT)
                    _, said = process.communicate(timeout=30)
                    self.assertEqual(process.returncode, 130, said.decode(errors="replace"))
                cancelled = eventually(lambda: bytes(far.received).rstrip(b"\b").endswith(b"\x18" * 5), 10)
                self.assertTrue(cancelled, "no cancel reached the far end: it ends in %r" % bytes(far.received[-24:]))
                self.assertFalse(running_with(source), "sb still runs")

    def test_a_program_that_stops_reading_or_a_board_that_stops_taking(self):
        # The streaming board never stops sending; the program reads none of it:
        # what waits for it is bounded, and the run ends with the program.
        board = Board("Stream 1 (streaming)", lib=BLOCK_READ)
        self.assertEqual(board.run(["sh", "-c", "sleep 1; exit 4"]), 4)
        self.assertLessEqual(len(board.unread()), 65536)
        # A loopback board whose bytes nobody takes fills up behind a program that
        # writes on and never reads: the full board is waited out, then the
        # program is stopped.
        marker = os.path.join(self.folder, "stopped")
        writer = ["sh", "-c", "trap 'echo > %s; exit 0' TERM; while :; do echo xxxxxxxx; done" % marker]
        with self.assertRaises(talvoren.BoardFullError) as raised:
            Board("Loopback 1", lib=BLOCK_READ).run(writer, timeout=0.5)
        self.assertGreater(raised.exception.sent, 65536)
        self.assertTrue(os.path.exists(marker), "the program was not asked to stop")


def eventually(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def wait_for(condition, why, seconds=60):
    if not eventually(condition, seconds):
        raise AssertionError(why)


class TestThroughSsh(unittest.TestCase):
    def test_a_board_on_another_machine(self):
        far = served.RuntimeFolder()
        self.addCleanup(far.close)
        server = served.reference_server("Lab Board")
        self.addCleanup(server.stop)
        near = served.RuntimeFolder()
        self.addCleanup(near.close)
        os.mkdir(near.boards, 0o700)
        local = os.path.join(near.boards, "Lab Board.board")
        tunnel = served.SshTunnel(local, os.path.join(far.boards, "Lab Board.board"))
        self.addCleanup(tunnel.close)
        if tunnel.error:
            self.skipTest("no sshd on loopback here, so no tunnel to test: " + tunnel.error)
        for mode, lib in LIBRARIES.items():
            with self.subTest(mode):
                self.assertIn("Lab Board", talvoren.boards(lib))
                with Board("Lab Board", lib=lib) as board:
                    board.send(b"over ssh\r\n")
                    self.assertEqual(board.expect(re.compile(rb"o.*h\r\n"), timeout=5).group(), b"over ssh\r\n")
        tunnel.close()
        with self.assertRaises(talvoren.BoardError) as raised:
            Board("Lab Board", lib=BYTE_BY_BYTE).send(b"x")
        self.assertEqual(raised.exception.status, status.CONNECTION_ERROR)


class TestPackage(unittest.TestCase):
    def test_no_module_imports_itself_back(self):
        # Every import between the package's modules, also one inside a function.
        folder = os.path.dirname(talvoren.__file__)
        imports = {}
        for file in sorted(os.listdir(folder)):
            if not file.endswith(".py"):
                continue
            with open(os.path.join(folder, file)) as source:
                tree = ast.parse(source.read())
            names = set()
            for node in ast.walk(tree):
                if isinstance(node, ast.ImportFrom) and node.level == 1:
                    names.update([node.module] if node.module else [alias.name for alias in node.names])
            imports[file[:-3]] = names & {name[:-3] for name in os.listdir(folder)}

        def cycle_from(module, path):
            for imported in sorted(imports.get(module, ())):
                if imported in path:
                    return path[path.index(imported):] + [imported]
                found = cycle_from(imported, path + [imported])
                if found:
                    return found
            return None

        for module in imports:
            with self.subTest(module):
                self.assertIsNone(cycle_from(module, [module]))


class TestStatusTexts(unittest.TestCase):
    def test_the_terminal_catalogue(self):
        with open(os.path.join(SOURCE, "link", "status_texts.h")) as header:
            texts = header.read().split("namespace ConnectionEntry")[0]
        catalogue = dict(re.findall(r'QLatin1String (\w+)\{"([^"]*)"\}', texts))
        ours = {"NotConnected": status.NOT_CONNECTED, "ConnectionError": status.CONNECTION_ERROR,
                "Connected": status.CONNECTED, "DataTransferError": status.DATA_TRANSFER_ERROR,
                "DownloadFull": status.DOWNLOAD_FULL, "UploadEmpty": status.UPLOAD_EMPTY, "Ready": status.READY}
        for name, text in ours.items():
            self.assertEqual(catalogue[name], text, name)


if __name__ == "__main__":
    unittest.main()
