#!/usr/bin/python3
"""talvoren-board exec moving a file with lrzsz across a serial line that the
UART bridge serves, beside the same programs on a bare pseudo-terminal pair, in
alternating rounds of one run:

- send: `talvoren-board exec NAME -- sb -k FILE` (YMODEM, 1 KiB blocks, each
  waiting for its acknowledgement) to `rb` on the line's far end; the floor is
  `sb -k FILE` with the pair's slave as its input and output;
- receive: `talvoren-board exec NAME -- rz` from `sz FILE` there (ZMODEM, streamed).

The far end is the same in both: the program behind pipes on the pair's master
(tests/python/served.py's FarProgram). Timed from the far end's first byte to
the near program's exit, so rb's one-second wait before it asks for the file
counts in neither; CPU is the near side's (exec, with the lrzsz program it ran,
beside that program alone). Each file that lands is compared with the one sent.

    /usr/bin/python3 bench/bench_board_exec.py --library build/qorutil/libqorutil.so.1 \\
        --bridge build/bridge/talvoren-uart-bridge [--size 1048576] [--rounds 3]
"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import tty

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path[:0] = [os.path.join(SOURCE, "python"), os.path.join(SOURCE, "tests", "python")]

import served  # noqa: E402


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def one_round(way, through, source, folder, round_number):
    """(seconds, near CPU seconds) of one transfer; raises if the file differs."""
    landed = os.path.join(folder, "%s-%s-%d" % (way, through, round_number))
    os.mkdir(landed)
    near_folder = landed if way == "receive" else folder
    far_argv = ["rb"] if way == "send" else ["sz", "-q", source]
    near_argv = ["sb", "-k", "-q", source] if way == "send" else ["rz", "-q"]
    far_folder = landed if way == "send" else folder
    if through == "exec":
        line = served.BridgedLine("Bench Line")
        master, near_io, closing = line.master, None, line.close
    else:
        master, slave = os.openpty()
        tty.setraw(master)
        tty.setraw(slave)
        line, near_io = None, slave

        def closing():
            os.close(master)
            os.close(slave)
    far = served.FarProgram(master, far_argv, far_folder)
    try:
        cpu = children_cpu()
        if through == "exec":
            near = subprocess.Popen([sys.executable, "-m", "talvoren", "exec", "Bench Line", "--", *near_argv],
                                    cwd=near_folder)
        else:
            near = subprocess.Popen(near_argv, stdin=near_io, stdout=near_io, cwd=near_folder)
        code = near.wait(600)
        ended = time.monotonic()
        cpu = children_cpu() - cpu
        far_code = far.wait(60)
        if (code, far_code) != (0, 0):
            raise RuntimeError("%s %s: near exited %d, far %d: %s" % (way, through, code, far_code,
                                                                     far.stderr()[-300:]))
    finally:
        far.close()
        closing()
    with open(source, "rb") as sent, open(os.path.join(landed, os.path.basename(source)), "rb") as got:
        if sent.read() != got.read():
            raise RuntimeError("%s %s: the file that landed differs" % (way, through))
    return ended - far.first_byte_at, cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--library", default=os.path.join(SOURCE, "build", "qorutil", "libqorutil.so.1"))
    parser.add_argument("--bridge", default=os.path.join(SOURCE, "build", "bridge", "talvoren-uart-bridge"),
                        help="the compiled bridge; examples/uart_board.py where it is not there")
    parser.add_argument("--size", type=int, default=1024 * 1024, help="bytes in the file (default 1 MiB)")
    parser.add_argument("--rounds", type=int, default=3)
    arguments = parser.parse_args()
    for program in ("sb", "rb", "sz", "rz"):
        if not shutil.which(program):
            sys.exit("%s not found: install Debian's lrzsz" % program)
    # The programs run in folders of their own: the paths must hold from there.
    os.environ["TALVOREN_QORUTIL"] = os.path.abspath(arguments.library)
    os.environ["TALVOREN_UART_BRIDGE"] = os.path.abspath(arguments.bridge)
    os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [os.path.join(SOURCE, "python"),
                                                             os.environ.get("PYTHONPATH")]))
    runtime = served.RuntimeFolder()
    folder = tempfile.mkdtemp(prefix="talvoren-bench-exec-")
    try:
        source = os.path.join(folder, "image.bin")
        with open(source, "wb") as file:
            file.write(os.urandom(arguments.size))
        bridge = arguments.bridge if os.access(arguments.bridge, os.X_OK) else "examples/uart_board.py"
        print("bench_board_exec: %d bytes, %d rounds, bridge %s" % (arguments.size, arguments.rounds, bridge))
        for way, what in (("send", "sb -k -> rb (YMODEM 1K)"), ("receive", "rz <- sz (ZMODEM)")):
            figures = {"bare": [], "exec": []}
            for round_number in range(arguments.rounds):
                for through in ("bare", "exec"):
                    figures[through].append(one_round(way, through, source, folder, round_number))
            rates = {}
            for through in ("bare", "exec"):
                seconds = statistics.median(f[0] for f in figures[through])
                cpu = statistics.median(f[1] for f in figures[through])
                rates[through] = arguments.size / seconds
                label = "bare pty pair" if through == "bare" else "exec via bridge"
                print("  %-26s %-16s %8.0f bytes/s  %6.3f s  near CPU %5.2f s  (median; files identical)"
                      % (what, label, rates[through], seconds, cpu))
            print("  %-26s exec / bare: %.2f" % ("", rates["exec"] / rates["bare"]))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        runtime.close()


if __name__ == "__main__":
    main()
