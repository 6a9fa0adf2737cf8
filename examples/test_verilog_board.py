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

HERE = os.path.dirname(os.path.abspath(__file__))
SIMULATOR = os.environ.get("TALVOREN_VERILOG_BOARD",
                           os.path.join(HERE, "..", "build", "examples", "verilog", "verilog_board"))
BOARD = "Verilog Echo"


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

    def stop(self):
        self.simulator.terminate()
        self.simulator.wait(30)
        self.simulator.stdout.close()

    def test_banner_then_an_upper_cased_echo_and_the_prompt(self):
        with talvoren.Board(BOARD) as board:
            board.expect(b"Talvoren echo design ready\r\n> ", timeout=20)
            board.send(b"hello, board\r")
            echo = board.expect(re.compile(rb"(.*)\r\n> "), timeout=20)
            self.assertEqual(echo.group(1), b"HELLO, BOARD")
            self.assertEqual(board.read(timeout=0.1), b"")


if __name__ == "__main__":
    unittest.main()
