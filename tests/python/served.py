"""Served boards for the module's tests and benchmark: a runtime folder of their
own, board servers run as a user runs them, and an ssh tunnel on loopback."""

import os
import pwd
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import tty

EXAMPLES = os.environ.get("TALVOREN_EXAMPLES",
                          os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))


class RuntimeFolder:
    """XDG_RUNTIME_DIR at a fresh folder while it lives, so no test meets the
    user's boards or another test's."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="talvoren-py-")
        self.boards = os.path.join(self.path, "talvoren-boards")
        self._previous = os.environ.get("XDG_RUNTIME_DIR")
        os.environ["XDG_RUNTIME_DIR"] = self.path

    def close(self):
        if self._previous is None:
            os.environ.pop("XDG_RUNTIME_DIR", None)
        else:
            os.environ["XDG_RUNTIME_DIR"] = self._previous
        shutil.rmtree(self.path, ignore_errors=True)


class Server:
    """A board server process; started once it says "Serving board"."""

    def __init__(self, command):
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        line = self.process.stdout.readline()
        if b"Serving board" not in line:
            self.stop()
            raise RuntimeError("the board server did not start: %r" % line)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


def reference_server(name, *options):
    """examples/board_server.py with its loopback design (unless `options`, its
    command line's, choose otherwise)."""
    return Server([sys.executable, os.path.join(EXAMPLES, "board_server.py"), *options, name])


# The reference server with another design in its place, as its comment says to
# plug one in.
_DESIGN = """
import os, sys
sys.path.insert(0, sys.argv[1])
import board_server as s

class Sink:
    # Takes every byte, as the built-in streaming board does; after `dies_after`
    # bytes (if not negative) the process dies, as a crashed simulator does.
    def __init__(self, dies_after):
        self.taken, self.dies_after = 0, dies_after
    def read(self, address):
        if address == s.STATUS:
            return s.DONE, s.UPLOAD_EMPTY
        return (s.EMPTY, 0) if address == s.DATA else (s.NO_SUCH_REGISTER, 0)
    def write(self, address, value):
        if address != s.DATA:
            return s.NO_SUCH_REGISTER
        if self.taken == self.dies_after:
            os._exit(1)
        self.taken += 1
        return s.DONE
    def available(self):
        return True

s.serve(sys.argv[2], Sink(int(sys.argv[3])))
"""


def sink_server(name, dies_after=-1):
    """A served board that takes every byte; dies at byte `dies_after`."""
    return Server([sys.executable, "-c", _DESIGN, EXAMPLES, name, str(dies_after)])


# A board that holds some bytes for the host and says on its standard output
# once they have all reached it: when a request finds nothing left after one
# that did (the last reply went out whole before the host asked again).
_TELLER = """
import sys
sys.path.insert(0, sys.argv[1])
import board_server as s

class Teller(s.LoopbackDesign):
    def __init__(self, data):
        super().__init__()
        self.fifo.extend(data)
        self.found_empty = 0
    def read_block(self, limit):
        block = bytes(self.fifo.popleft() for _ in range(min(limit, len(self.fifo))))
        if not self.fifo and not block:
            self.found_empty += 1
            if self.found_empty == 2:
                print("all taken", flush=True)
        return block

s.serve(sys.argv[2], Teller(bytes.fromhex(sys.argv[3])))
"""


def telling_server(name, data):
    """A served board holding `data` (16 bytes at most) for the host, given
    in block reads; its process's next line, after the first, comes once the
    host has them all."""
    return Server([sys.executable, "-c", _TELLER, EXAMPLES, name, data.hex()])


# A serial line as uart_board.py serves one: lines of text come in at a fixed
# rate and wait in the bridge until the host reads them; a marker, in letters the
# text does not hold, stands at one place in them.
LINE_TEXT = b"the quick brown fox jumps over the lazy dog 0123456789\r\n"


def line_bytes(marker, at, first, count):
    """Bytes `first` to `first + count` of the line that holds `marker` at byte `at`."""
    phase = first % len(LINE_TEXT)
    block = bytearray((LINE_TEXT * ((phase + count) // len(LINE_TEXT) + 1))[phase:phase + count])
    low, high = max(first, at), min(first + count, at + len(marker))
    if low < high:
        block[low - first:high - first] = marker[low - at:high - at]
    return bytes(block)


def _serve_line(name, rate, start, marker, at):
    sys.path.insert(0, EXAMPLES)
    import board_server as s

    class Line:
        def __init__(self):
            self.given = 0

        def waiting(self):
            return max(0, int((time.monotonic() - start) * rate) - self.given)

        def read(self, address):
            if address == s.STATUS:
                return s.DONE, 0 if self.waiting() else s.UPLOAD_EMPTY
            if address != s.DATA:
                return s.NO_SUCH_REGISTER, 0
            block = self.read_block(1)
            return (s.DONE, block[0]) if block else (s.EMPTY, 0)

        def read_block(self, limit):
            count = min(limit, self.waiting())
            self.given += count
            return line_bytes(marker, at, self.given - count, count)

        def write(self, address, value):
            return s.DONE if address == s.DATA else s.NO_SUCH_REGISTER

        def available(self):
            return True

    s.serve(name, Line())


def line_server(name, rate, start, marker, at):
    """A served board whose data register is such a line: `rate` bytes a second
    from time.monotonic() `start` on (the clock every process shares)."""
    return Server([sys.executable, os.path.abspath(__file__), "line", name, repr(rate), repr(start),
                   marker.hex(), str(at)])


def _free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class SshTunnel:
    """sshd on a loopback port with keys made for it, and `ssh -N -L` forwarding
    `local` to `far`, as the README's recipe does. `error` says why not, if not."""

    def __init__(self, local, far):
        self.dir = tempfile.mkdtemp(prefix="talvoren-ssh-")
        self.processes = []
        self.error = self._start(local, far)

    def _file(self, name):
        return os.path.join(self.dir, name)

    def _start(self, local, far):
        sshd = shutil.which("sshd", path="/usr/sbin:/usr/local/sbin:" + os.environ.get("PATH", ""))
        ssh, keygen = shutil.which("ssh"), shutil.which("ssh-keygen")
        if not (sshd and ssh and keygen):
            return "OpenSSH (openssh-server, openssh-client) is not installed"
        for key in ("host_key", "user_key"):
            if subprocess.call([keygen, "-q", "-t", "ed25519", "-N", "", "-f", self._file(key)]) != 0:
                return "ssh-keygen failed"
        shutil.copy(self._file("user_key.pub"), self._file("authorized_keys"))
        if os.geteuid() == 0 and not os.path.exists("/run/sshd"):
            os.mkdir("/run/sshd", 0o755)
        port = _free_port()
        with open(self._file("sshd_config"), "w") as config:
            config.write("Port %d\nListenAddress 127.0.0.1\nHostKey %s\nAuthorizedKeysFile %s\n"
                         "PidFile none\nUsePAM no\nStrictModes no\nPermitRootLogin prohibit-password\n"
                         "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                         "PubkeyAuthentication yes\nX11Forwarding no\n"
                         "AllowStreamLocalForwarding local\nPermitTTY no\nUseDNS no\n"
                         % (port, self._file("host_key"), self._file("authorized_keys")))
        daemon = subprocess.Popen([sshd, "-D", "-e", "-f", self._file("sshd_config")],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.processes.append(daemon)
        said = b""
        while b"Server listening" not in said:
            line = daemon.stdout.readline()
            if not line:
                return "sshd did not start: %s" % said.decode(errors="replace").strip()
            said += line
        with open(self._file("known_hosts"), "w") as known, open(self._file("host_key.pub")) as key:
            known.write("[127.0.0.1]:%d %s" % (port, key.read()))
        user = pwd.getpwuid(os.geteuid()).pw_name
        client = subprocess.Popen([ssh, "-N", "-F", "/dev/null", "-p", str(port), "-i", self._file("user_key"),
                                   "-o", "IdentitiesOnly=yes", "-o", "BatchMode=yes",
                                   "-o", "UserKnownHostsFile=" + self._file("known_hosts"),
                                   "-o", "StrictHostKeyChecking=yes", "-o", "ExitOnForwardFailure=yes",
                                   "-o", "StreamLocalBindUnlink=yes", "-L", local + ":" + far,
                                   user + "@127.0.0.1"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.processes.insert(0, client)
        deadline = time.monotonic() + 15
        while not os.path.exists(local):
            if client.poll() is not None or time.monotonic() > deadline:
                return "ssh did not forward: %s" % client.stderr.read().decode(errors="replace").strip() \
                    if client.poll() is not None else "ssh did not forward in 15 s"
            time.sleep(0.02)
        return None

    def close(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
            process.wait()
            for stream in (process.stdout, process.stderr):
                if stream:
                    stream.close()
        shutil.rmtree(self.dir, ignore_errors=True)


if __name__ == "__main__":
    # served.py line NAME RATE START MARKER-HEX AT: line_server's process.
    if sys.argv[1:2] == ["line"]:
        _serve_line(sys.argv[2], float(sys.argv[3]), float(sys.argv[4]), bytes.fromhex(sys.argv[5]), int(sys.argv[6]))


# A boot loader's countdown as U-Boot prints it: "Hit any key to stop autoboot:"
# and a second counted down each `step` seconds; a key stops it at its prompt,
# else the kernel starts. It prints "stopped" or "booted" on its standard output.
_COUNTDOWN = """
import sys, time
sys.path.insert(0, sys.argv[1])
import board_server as s

class Countdown(s.LoopbackDesign):
    def __init__(self, seconds, step):
        super().__init__()
        self.left, self.step = seconds, step
        self.out = bytearray(b"U-Boot 2024.01\\r\\nHit any key to stop autoboot: %2d" % seconds)
        self.next = time.monotonic() + step
        self.done = False
    def tick(self):
        if self.done or time.monotonic() < self.next:
            return
        self.left -= 1
        self.next += self.step
        if self.left > 0:
            self.out += b"\\b\\b\\b%2d " % self.left
        else:
            self.out += b"\\b\\b\\b 0 \\r\\nStarting kernel ...\\r\\n"
            self.done = True
            print("booted", flush=True)
    def status(self):
        self.tick()
        return 0 if self.out else s.UPLOAD_EMPTY
    def read(self, address):
        if address == s.STATUS:
            return s.DONE, self.status()
        if address == s.DATA:
            self.tick()
            if not self.out:
                return s.EMPTY, 0
            return s.DONE, self.out.pop(0)
        return s.NO_SUCH_REGISTER, 0
    def read_block(self, limit):
        self.tick()
        block = bytes(self.out[:limit])
        del self.out[:limit]
        return block
    def write(self, address, value):
        if address != s.DATA:
            return s.NO_SUCH_REGISTER
        if not self.done:
            self.done = True
            self.out += b"\\r\\n=> "
            print("stopped", flush=True)
        return s.DONE

s.serve(sys.argv[2], Countdown(int(sys.argv[3]), float(sys.argv[4])))
"""


def countdown_server(name, seconds=3, step=0.5):
    """A served board counting down to its boot; a key stops it at "=> "."""
    return Server([sys.executable, "-c", _COUNTDOWN, EXAMPLES, name, str(seconds), str(step)])


class FarProgram:
    """A program at the far end of a serial line, its input and output the line.
    Through pipes and a copy both ways, not on the terminal itself: lrzsz's
    receivers flush their terminal as they exit, and on a pseudo-terminal that
    discards their last acknowledgement before the bridge has read it, where a
    UART's driver would have sent it."""

    def __init__(self, line, argv, cwd):
        self.line = line
        self.said = tempfile.TemporaryFile()
        self.received = bytearray()  # every byte that reached it, in order
        self.first_byte_at = None  # time.monotonic() when the first did
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.said,
                                        cwd=cwd)
        self.threads = [threading.Thread(target=self._to_program, daemon=True),
                        threading.Thread(target=self._from_program, daemon=True)]
        for thread in self.threads:
            thread.start()

    def _to_program(self):
        while self.process.poll() is None:
            if not select.select([self.line], [], [], 0.05)[0]:
                continue
            try:
                data = os.read(self.line, 65536)
                if self.first_byte_at is None:
                    self.first_byte_at = time.monotonic()
                self.received += data
                self.process.stdin.write(data)
                self.process.stdin.flush()
            except OSError:
                break

    def _from_program(self):
        while True:
            data = self.process.stdout.read1(65536)
            if not data:
                return
            view = memoryview(data)
            while view:
                try:
                    view = view[os.write(self.line, view):]
                except OSError:
                    return

    def wait(self, timeout):
        code = self.process.wait(timeout)
        for thread in self.threads:
            thread.join(5)
        return code

    def stderr(self):
        self.said.seek(0)
        return self.said.read()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.wait(30)
        for stream in (self.process.stdin, self.process.stdout, self.said):
            try:
                stream.close()
            except OSError:
                pass


class BridgedLine:
    """A serial line served as a board by a UART bridge: the compiled one where
    TALVOREN_UART_BRIDGE names it, else examples/uart_board.py. The bridge opens
    a pseudo-terminal's slave as its port; the master is the line's far end,
    where the board's programs run (lrzsz's rb, sz)."""

    def __init__(self, name):
        self.master, slave = os.openpty()
        tty.setraw(self.master)
        port = os.ttyname(slave)
        os.close(slave)
        bridge = os.environ.get("TALVOREN_UART_BRIDGE")
        if bridge and os.access(bridge, os.X_OK):
            command = [bridge, port, "--name", name]
        else:
            command = [sys.executable, os.path.join(EXAMPLES, "uart_board.py"), port, "--name", name]
        self.server = Server(command)
        self.far_programs = []

    def far(self, argv, cwd):
        """Starts a program on the far end."""
        program = FarProgram(self.master, argv, cwd)
        self.far_programs.append(program)
        return program

    def close(self):
        for program in self.far_programs:
            program.close()
        self.server.stop()
        os.close(self.master)
