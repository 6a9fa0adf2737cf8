#!/usr/bin/python3
"""Does the Verilog echo design still boot and answer? A test as a CI job runs it:

    ./dev.sh sim                                   # builds build/examples/verilog/verilog_board once
    TALVOREN_QORUTIL=build/qorutil PYTHONPATH=python python3 examples/test_verilog_board.py

(With the Debian package installed, python3 finds the module and the library by
itself.) It serves the design as its own board, in a boards folder of its own,
and talks to it with the talvoren module as the terminal would.
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import talvoren
from talvoren import library

HERE = os.path.dirname(os.path.abspath(__file__))
SIMULATOR = os.environ.get("TALVOREN_VERILOG_BOARD",
                           os.path.join(HERE, "..", "build", "examples", "verilog", "verilog_board"))
BOARD = "Verilog Echo"
# A slow machine may take this long to simulate an answer.
TIMEOUT = 20


class Tap:
    """The library, keeping a copy of every byte the board gives up. The
    timeouts are long for a slow machine; with this, an expect() that lets a
    match go by fails at its next exchange instead of at its timeout."""

    def __init__(self, lib):
        self.lib = lib
        self.taken = bytearray()
        self.watched = None  # (expect()'s pattern, compiled, where in taken its bytes start)

    def __getattr__(self, name):
        return getattr(self.lib, name)

    def open(self, name):
        if self.watched and self.watched[1].search(self.taken, self.watched[2]):
            raise AssertionError("expect(%r) asks the board for more though these bytes match: %r"
                                 % (self.watched[0], bytes(self.taken[self.watched[2]:])))
        return self.lib.open(name)

    def get(self, handle, address):
        value, code = self.lib.get(handle, address)
        if address == library.REG_DATA and value is not None:
            self.taken.append(value)
        return value, code

    def get_block(self, handle, capacity):
        data, ok, code = self.lib.get_block(handle, capacity)
        self.taken += data
        return data, ok, code


class VerilogEchoDesign(unittest.TestCase):
    def setUp(self):
        # A runtime folder of our own: the board is nobody else's, and theirs not ours.
        runtime = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, runtime, True)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        os.environ["XDG_RUNTIME_DIR"] = runtime
        self.simulator = subprocess.Popen([SIMULATOR, BOARD], env=env, stdout=subprocess.PIPE)
        self.addCleanup(self.stop)
        self.assertIn(b"Serving board", self.simulator.stdout.readline())
        self.tap = Tap(library.default())

    def stop(self):
        self.simulator.terminate()
        self.simulator.wait(30)
        self.simulator.stdout.close()

    def expect(self, board, pattern):
        regex = pattern if isinstance(pattern, re.Pattern) else re.compile(re.escape(pattern))
        self.tap.watched = (pattern, regex, len(self.tap.taken) - len(board.unread()))
        try:
            return board.expect(pattern, timeout=TIMEOUT)
        finally:
            self.tap.watched = None

    def test_banner_then_an_upper_cased_echo_and_the_prompt(self):
        with talvoren.Board(BOARD, lib=self.tap) as board:
            self.expect(board, b"Talvoren echo design ready\r\n> ")
            board.send(b"hello, board\r")
            echo = self.expect(board, re.compile(rb"(.*)\r\n> "))
            self.assertEqual(echo.group(1), b"HELLO, BOARD")
            self.assertEqual(board.read(timeout=0.1), b"")


if __name__ == "__main__":
    unittest.main()
