#!/usr/bin/python3
"""The Python module (python/talvoren) beside the terminal and the library:

- send: 64 KiB to a served board that takes every byte (the reference server
  with such a design in place of its loopback), the module's send beside the
  terminal's own file send (bench_send --board) on the same board, in
  alternating rounds; time per byte.
- expect: 1 MiB of the built-in streaming board, in 4096 expects of one 256-byte
  period each, on a literal and on a regular expression: the module's own CPU
  per byte beside that of the library calls it made, which are then made again
  alone (through ctypes, as the module makes them) and timed.
- expect on a line: the command talvoren-board expect waiting for a marker that
  a served serial line (11 520 bytes a second, a UART at 115 200 baud) sends
  after --line-seconds of text, with and without --rest: how late it matched,
  its CPU, and whether every byte before and after the match came out.

Run by ./dev.sh bench as build-release/bench/bench_script, which passes the paths.
"""

import argparse
import os
import re
import resource
import statistics
import subprocess
import sys
import time

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path[:0] = [os.path.join(SOURCE, "python"), os.path.join(SOURCE, "tests", "python")]

from talvoren import library  # noqa: E402
from talvoren.board import Board  # noqa: E402

import served  # noqa: E402

STREAM = "Stream 1 (streaming)"
SINK = "Sink Board"
LINE = "Line Board"
LINE_RATE = 11520


class Recording:
    """The library with a list of every call made through it."""

    def __init__(self, lib):
        self.lib, self.calls = lib, []
        self.has_block_read = lib.has_block_read

    def open(self, name):
        self.calls.append(("open", name))
        return self.lib.open(name)

    def close(self, handle):
        self.calls.append(("close", None))
        return self.lib.close(handle)

    def get(self, handle, address):
        self.calls.append(("get", address))
        return self.lib.get(handle, address)

    def get_block(self, handle, capacity):
        self.calls.append(("block", capacity))
        return self.lib.get_block(handle, capacity)


def replay(lib, calls):
    """CPU seconds the same calls take alone."""
    handle = None
    started = time.process_time()
    for call, argument in calls:
        if call == "open":
            handle, _ = lib.open(argument)
        elif call == "close":
            lib.close(handle)
        elif call == "get":
            lib.get(handle, argument)
        else:
            lib.get_block(handle, argument)
    return time.process_time() - started


def send_figures(bench_send, lib, kib, rounds):
    runtime = served.RuntimeFolder()
    server = served.sink_server(SINK)
    try:
        data = bytes((i * 7) & 0xFF for i in range(kib * 1024))
        terminal, terminal_cpu, module, module_cpu = [], [], [], []
        for _ in range(rounds):
            # A board serves one terminal at a time, and this process's library lets go
            # of it only 0.75 to 1 s after its last use.
            time.sleep(1.5)
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            done = subprocess.run([bench_send, "--board", SINK, "--bytes", str(len(data))],
                                  capture_output=True, text=True,
                                  env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
            if done.returncode != 0:
                sys.exit("bench_send failed: " + done.stderr)
            terminal.append(float(done.stdout))
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            terminal_cpu.append((after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime)
                                / len(data) * 1e6)
            wall, cpu = time.perf_counter(), time.process_time()
            Board(SINK, lib=lib).send(data)
            module.append((time.perf_counter() - wall) / len(data) * 1e6)
            module_cpu.append((time.process_time() - cpu) / len(data) * 1e6)
    finally:
        server.stop()
        runtime.close()
    t, m = statistics.median(terminal), statistics.median(module)
    print("send of %d KiB to \"%s\" (served, takes every byte), median of %d alternating rounds:" % (kib, SINK, rounds))
    print("  the terminal's file send  %7.2f us a byte   (rounds: %s; its process's CPU %.2f us, start-up included)"
          % (t, " ".join("%.1f" % v for v in terminal), statistics.median(terminal_cpu)))
    print("  talvoren Board.send       %7.2f us a byte   (rounds: %s; its own process's CPU %.2f us)"
          % (m, " ".join("%.1f" % v for v in module), statistics.median(module_cpu)))
    return m / t, statistics.median(module_cpu) / statistics.median(terminal_cpu)


def expect_figures(lib, label, rounds):
    print("expect over 1 MiB of \"%s\", %s, median of %d rounds:" % (STREAM, label, rounds))
    ratios = []
    for name, pattern in (("literal b'\\xfe\\xff'", b"\xfe\xff"),
                          ("regex rb'\\xf0[\\xf1-\\xfe]+\\xff'", re.compile(rb"\xf0[\xf1-\xfe]+\xff"))):
        totals, calls_cpu = [], []
        for _ in range(rounds):
            recording = Recording(lib)
            board = Board(STREAM, lib=recording)
            board.expect(pattern)  # to a period's end, then 4096 periods
            recording.calls.clear()
            started = time.process_time()
            for _ in range(4096):
                board.expect(pattern)
            totals.append(time.process_time() - started)
            calls_cpu.append(replay(lib, recording.calls))
        total, calls = statistics.median(totals), statistics.median(calls_cpu)
        own = max(total - calls, 0.0)
        per_byte = 1e9 / (4096 * 256)
        print("  %-34s all %7.2f ns a byte; library calls %7.2f ns (%d calls); the module's own %7.2f ns: %5.2fx"
              % (name, total * per_byte, calls * per_byte, len(recording.calls), own * per_byte, own / calls))
        ratios.append(own / calls)
    return ratios


def line_figures(module, seconds):
    """talvoren-board expect (the module at `module`) on a served line."""
    print("talvoren-board expect on \"%s\", a served line of %d bytes a second, the marker after %g s:"
          % (LINE, LINE_RATE, seconds))
    supports_rest = b"--rest" in subprocess.run([sys.executable, "-m", "talvoren", "expect", "--help"],
                                                capture_output=True, env=dict(os.environ, PYTHONPATH=module)).stdout
    for marker in (b"OK", b"READY"):
        for mode in ("exact", "--rest") if supports_rest else ("exact",):
            runtime = served.RuntimeFolder()
            rest = os.path.join(runtime.path, "rest")
            at = int(seconds * LINE_RATE)
            start = time.monotonic() + 0.5
            server = served.line_server(LINE, LINE_RATE, start, marker, at)
            try:
                before = resource.getrusage(resource.RUSAGE_CHILDREN)
                began = time.monotonic()
                done = subprocess.run([sys.executable, "-m", "talvoren", "expect", LINE, marker.decode(),
                                       "--timeout", str(seconds * 10 + 10)]
                                      + (["--rest", rest] if mode == "--rest" else []),
                                      capture_output=True, env=dict(os.environ, PYTHONPATH=module))
                ended = time.monotonic()
                after = resource.getrusage(resource.RUSAGE_CHILDREN)
            finally:
                server.stop()
            cpu = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
            end = at + len(marker)
            kept = b""
            if mode == "--rest" and os.path.exists(rest):
                with open(rest, "rb") as file:
                    kept = file.read()
            runtime.close()
            whole = (done.returncode == 0 and done.stdout == served.line_bytes(marker, at, 0, end)
                     and kept == served.line_bytes(marker, at, end, len(kept)))
            print("  %-7s %-6s matched %6.2f s late, CPU %5.1f %% of %6.2f s; %s%s"
                  % (marker.decode(), mode, ended - (start + end / LINE_RATE), 100 * cpu / (ended - began),
                     ended - began, "every byte came out" if whole else "BYTES LOST OR WRONG (exit %d)"
                     % done.returncode, "; %d bytes past the match in the --rest file" % len(kept)
                     if mode == "--rest" else ""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bench-send", help="build-release/bench/bench_send (all but --line-only)")
    parser.add_argument("--library", required=True, help="our libqorutil.so.1")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--line-seconds", type=float, default=10,
                        help="seconds of the line before its marker (default 10)")
    parser.add_argument("--line-only", action="store_true", help="only the expect on a line")
    parser.add_argument("--module", default=os.path.join(SOURCE, "python"),
                        help="the folder holding the module talvoren for the line's command (another "
                             "version's, to compare)")
    arguments = parser.parse_args()
    os.environ["TALVOREN_QORUTIL"] = arguments.library
    if arguments.line_only:
        line_figures(arguments.module, arguments.line_seconds)
        return
    if not arguments.bench_send:
        parser.error("--bench-send is needed but for --line-only")

    ours = library.Library(arguments.library)
    print("The Python module talvoren (Python %s), library %s.\n" % (sys.version.split()[0], arguments.library))
    send_ratio, send_cpu_ratio = send_figures(arguments.bench_send, ours, 64, arguments.rounds)
    print()
    expect_ratios = expect_figures(ours, "block reads", arguments.rounds)
    byte_ratios = expect_figures(library.Library(arguments.library, block_read=False),
                                 "byte by byte (a library without the block read)", 1)
    print()
    line_figures(arguments.module, arguments.line_seconds)
    print("\nGoals:")
    print("  send: the module's byte / the terminal's file send's  <= 1.5 : %5.2f  (CPU a byte: %.2f)"
          % (send_ratio, send_cpu_ratio))
    print("  expect: the module's own CPU / its library calls'     <= 2   : %s (block reads)"
          % " ".join("%5.2f" % r for r in expect_ratios))
    print("                                                                 %s (byte by byte, no goal)"
          % " ".join("%5.2f" % r for r in byte_ratios))
    print("\nFrom one run on a shared, noisy machine: compare the figures as ratios within it.")


if __name__ == "__main__":
    main()
