"""A board as the terminal meets it: every byte sent in an exchange of its own
(open, status read, write, close), bytes received in exchanges too, and nothing
held open in between."""

import math
import re
import threading
import time

from . import library, relay, status
from .errors import BoardError, BoardFullError, ExpectTimeout

# Waiting for a board: asked again soon at first, then less often, so a quiet
# board costs little CPU and a busy one little delay.
_FIRST_WAIT = 0.0005
_LONGEST_WAIT = 0.01

# A read asks the board for at most block_size bytes whatever its size; a size
# beyond a 32-bit count is refused as the mistake it must be.
MAX_READ = 2**31 - 1


def _check_seconds(timeout):
    if math.isnan(timeout):
        raise ValueError("a timeout is a number of seconds, not nan")


def boards(lib=None):
    """The names of the boards the library lists, as the terminal lists them
    after its entries "< Not Connected >" and "Auto Detect" ("Auto Detect"
    opens the default board). Served boards are looked for afresh each call."""
    return [name.decode("latin-1") for name in (lib or library.default()).names()]


def _device_name(name):
    """The name as the library takes it: 8-bit text, as in the terminal's list."""
    raw = name.encode("latin-1") if isinstance(name, str) else bytes(name)
    if b"\0" in raw:
        raise ValueError("a board name holds no zero byte: %r" % name)
    return raw


def _compile(pattern):
    if isinstance(pattern, re.Pattern):
        if not isinstance(pattern.pattern, bytes):
            raise TypeError("expect a regular expression over bytes (rb'...'), not over text")
        return pattern, None
    if isinstance(pattern, str):
        raise TypeError("expect bytes (b'...') or re.compile(rb'...'), not text")
    literal = bytes(pattern)
    if not literal:
        raise ValueError("expect an empty pattern: it matches at once")
    return re.compile(re.escape(literal)), literal


def _bytes_needed(tail, literal):
    """The fewest bytes that could complete `literal` after `tail`: reading no
    more than that never takes a byte past the first match."""
    for overlap in range(min(len(literal) - 1, len(tail)), 0, -1):
        if tail.endswith(literal[:overlap]):
            return len(literal) - overlap
    return len(literal)


class Board:
    """One board of the terminal's list, by name ("Auto Detect" opens the
    default board). Use it in a `with` block: entering tries the board as the
    terminal's connection test does; leaving drops what was received and not yet
    read. Safe to share between threads: sends go one after another, so do reads."""

    # Bytes asked of the board in one exchange.
    block_size = 65536

    def __init__(self, name, lib=None):
        self.name = name if isinstance(name, str) else bytes(name).decode("latin-1")
        self._raw_name = _device_name(name)
        self._lib = lib or library.default()
        self._received = b""  # taken from the board, not yet read or matched
        self._start = 0  # where in _received the unread bytes start
        self._send_lock = threading.Lock()
        self._receive_lock = threading.Lock()

    def __enter__(self):
        self.check()
        return self

    def __exit__(self, *exc):
        with self._receive_lock:
            self._received, self._start = b"", 0
        return False

    def __repr__(self):
        return "Board(%r)" % self.name

    # ---- one exchange each --------------------------------------------

    def _fail(self, text, code, handle=None, sent=0):
        if handle is not None:
            self._lib.close(handle)  # the report stands; this close's result does not count
        raise BoardError(text, code, self.name, sent)

    def _open(self, sent=0):
        if len(self._raw_name) >= library.NAME_SIZE:
            self._fail(status.CONNECTION_ERROR, None, sent=sent)
        handle, code = self._lib.open(self._raw_name)
        if handle is None:
            self._fail(status.CONNECTION_ERROR, code, sent=sent)
        return handle

    def check(self):
        """Opens the board and closes it again, as the terminal does when the
        board is picked; raises BoardError where the terminal would not say
        "Connnected"."""
        handle = self._open()
        closed, code = self._lib.close(handle)
        if not closed:
            self._fail(status.CONNECTION_ERROR, code)

    def _put(self, value, sent):
        """Sends one byte; False when the board's download register is full."""
        handle = self._open(sent)
        bits, code = self._lib.get(handle, library.REG_STATUS)
        if bits is None:
            self._fail(status.DATA_TRANSFER_ERROR, code, handle, sent)
        if bits & library.DOWNLOAD_FULL:
            self._lib.close(handle)
            return False
        done, code = self._lib.put(handle, library.REG_DATA, value)
        if not done:
            self._fail(status.DATA_TRANSFER_ERROR, code, handle, sent)
        closed, code = self._lib.close(handle)
        if not closed:
            # The byte reached the board all the same: it counts as sent.
            self._fail(status.CONNECTION_ERROR, code, sent=sent + 1)
        return True

    def _put_block(self, data, sent):
        """Sends what the board has room for of data[sent:] in one exchange;
        how many bytes it took (0 while it is full)."""
        handle = self._open(sent)
        taken, ok, code = self._lib.put_block(handle, data, sent)
        if not ok:
            # Bytes taken before the failure are on the board: they count as sent.
            self._fail(status.DATA_TRANSFER_ERROR, code, handle, sent + taken)
        closed, code = self._lib.close(handle)
        if not closed:
            self._fail(status.CONNECTION_ERROR, code, sent=sent + taken)
        return taken

    def _take(self, capacity):
        """Takes up to `capacity` waiting bytes into _received; how many. Bytes
        taken before a failure are kept: the board has given them up."""
        handle = self._open()
        if self._lib.has_block_read:
            data, ok, code = self._lib.get_block(handle, capacity)
            self._keep(data)
            if not ok:
                self._fail(status.DATA_TRANSFER_ERROR, code, handle)
        else:
            taken = bytearray()
            try:
                while len(taken) < capacity:
                    bits, code = self._lib.get(handle, library.REG_STATUS)
                    if bits is None:
                        self._fail(status.DATA_TRANSFER_ERROR, code, handle)
                    if bits & library.UPLOAD_EMPTY:
                        break
                    value, code = self._lib.get(handle, library.REG_DATA)
                    if value is None:
                        self._fail(status.DATA_TRANSFER_ERROR, code, handle)
                    taken.append(value)
            finally:
                self._keep(bytes(taken))
            data = taken
        closed, code = self._lib.close(handle)
        if not closed:
            self._fail(status.CONNECTION_ERROR, code)
        return len(data)

    def _keep(self, data):
        if not data:
            return
        buffer = self._received
        if not isinstance(buffer, bytearray):
            # A match handed out may still read these bytes: they stay as they are.
            buffer = bytearray(buffer[self._start:])
            self._start = 0
        elif self._start > len(buffer) // 2:
            del buffer[:self._start]
            self._start = 0
        # Appended in place: a long wait costs each byte once, not once a take.
        buffer += data
        self._received = buffer

    def _frozen(self):
        """_received as bytes, for a match to hand out."""
        if isinstance(self._received, bytearray):
            self._received = bytes(self._received)
        return self._received

    def _unread(self):
        return bytes(self._received[self._start:])

    # ---- the API -------------------------------------------------------

    def send(self, data, timeout=10.0):
        """Sends the bytes in blocks, as many in an exchange as the board has
        room for, where the library has the block write; one by one, each as
        the terminal sends a typed byte, where it has not. While the board's
        download register is full it waits and asks again; it raises
        BoardFullError once the board has taken nothing for `timeout` seconds.
        Any other failure raises BoardError; `sent` says how many bytes went.
        Returns how many were sent."""
        if isinstance(data, str):
            raise TypeError("send bytes (b'...', or text.encode('latin-1')), not text")
        _check_seconds(timeout)
        data = bytes(data)
        with self._send_lock:
            if self._lib.has_block_write:
                return self._send_blocks(data, timeout)
            sent = 0
            for value in data:
                full_since = None
                wait = _FIRST_WAIT
                while not self._put(value, sent):
                    now = time.monotonic()
                    if full_since is None:
                        full_since = now
                    elif now - full_since >= timeout:
                        raise BoardFullError(status.DOWNLOAD_FULL, library.FIFO_FULL, self.name, sent)
                    time.sleep(min(wait, max(0.0, full_since + timeout - now)))
                    wait = min(wait * 2, _LONGEST_WAIT)
                sent += 1
            return sent

    def _send_blocks(self, data, timeout):
        sent = 0
        full_since = None
        wait = _FIRST_WAIT
        while sent < len(data):
            taken = self._put_block(data, sent)
            if taken:
                sent += taken
                full_since = None
                wait = _FIRST_WAIT
                continue
            now = time.monotonic()
            if full_since is None:
                full_since = now
            elif now - full_since >= timeout:
                raise BoardFullError(status.DOWNLOAD_FULL, library.FIFO_FULL, self.name, sent)
            time.sleep(min(wait, max(0.0, full_since + timeout - now)))
            wait = min(wait * 2, _LONGEST_WAIT)
        return sent

    def read(self, timeout=0.0, size=None):
        """What the board has for the host, at most `size` bytes (block_size when
        None): what waits now, or, when nothing does, the first bytes that arrive
        within `timeout` seconds. b"" when none came."""
        _check_seconds(timeout)
        size = self.block_size if size is None else size
        if size > MAX_READ:
            raise ValueError("read(size=%d): at most %d bytes a read" % (size, MAX_READ))
        if size <= 0:
            return b""
        with self._receive_lock:
            deadline = time.monotonic() + timeout
            wait = _FIRST_WAIT
            while len(self._received) == self._start:
                # Never more than a block: the buffer for it is as large as what is asked.
                if self._take(min(size, self.block_size)):
                    break
                now = time.monotonic()
                if now >= deadline:
                    return b""
                time.sleep(min(wait, deadline - now))
                wait = min(wait * 2, _LONGEST_WAIT)
            end = min(self._start + size, len(self._received))
            data = bytes(self._received[self._start:end])
            self._start = end
            return data

    def expect(self, pattern, timeout=10.0, exact=False):
        """Waits until what arrives matches `pattern` (bytes, or a regular
        expression compiled over bytes) and returns the re.Match; group() is what
        matched. The bytes up to the match's end are taken; those after it stay
        for the next read() or expect(). Raises ExpectTimeout, a TimeoutError
        that carries what did arrive (it stays, too). The board is asked at least
        once, also with a timeout of 0.

        exact: take no byte from the board past the first match, so that a
        process ending after the match leaves the rest on the board. Slower: an
        exchange asks for no more bytes than could complete the match (one, for
        a regular expression), which a fast line outruns."""
        regex, literal = _compile(pattern)
        _check_seconds(timeout)
        with self._receive_lock:
            deadline = time.monotonic() + timeout
            wait = _FIRST_WAIT
            # A literal cannot match again where it did not before; a regular
            # expression may, as more bytes arrive.
            searched = 0  # counted from _start, which a take may move
            asked = False
            drained = False  # the last take got less than it asked for
            while True:
                match = regex.search(self._received, self._start + searched)
                if match:
                    match = regex.search(self._frozen(), self._start + searched)
                    self._start = match.end()
                    return match
                if literal is not None:
                    searched = max(0, len(self._received) - self._start - len(literal) + 1)
                now = time.monotonic()
                if asked and now >= deadline:
                    raise ExpectTimeout(pattern, timeout, self._unread())
                if drained:
                    time.sleep(min(wait, deadline - now))
                    wait = min(wait * 2, _LONGEST_WAIT)
                if not exact:
                    capacity = self.block_size
                elif literal is None:
                    capacity = 1
                else:
                    tail = self._received[max(self._start, len(self._received) - len(literal) + 1):]
                    capacity = _bytes_needed(bytes(tail), literal)
                got = self._take(capacity)
                asked = True
                # Asked again at once while the board has more than a take holds;
                # a trickle is fetched less and less often, up to _LONGEST_WAIT apart.
                drained = got < capacity
                if not drained:
                    wait = _FIRST_WAIT

    def run(self, argv, timeout=10.0, stop=None, stop_wait=relay.STOP_WAIT, cwd=None, env=None):
        """Runs a program on the link and returns its exit status: its standard
        input gets every byte that arrives from the board (those taken and not
        yet read first), its standard output goes to the board, its standard
        error is this process's. argv is the program and its arguments, run
        without a shell: ["sb", "-k", "image.bin"], ["rz"], a flasher of one's own.

        While it runs the board is asked promptly, every waiting byte, as a
        stop-and-wait protocol needs; at most 64 KiB wait each way, so a program
        that stops reading leaves the board's bytes on the board. A full board
        is waited out as send() does: BoardFullError once it has taken nothing
        for `timeout` seconds. When the board fails, the program is stopped
        (SIGTERM, and SIGKILL after `stop_wait` seconds) and BoardError is
        raised. Ctrl+C stops it the same way, its last output (lrzsz's cancel
        sequence) still going to the board, and KeyboardInterrupt is raised
        again; a second Ctrl+C kills it at once. `stop`, a callable such as a
        threading.Event's is_set, stops it the same way once it returns true,
        and the program's status is returned.

        The status is as subprocess gives it: the exit code, or -N for a program
        that signal N ended. A program that cannot be started raises OSError
        (FileNotFoundError for one that does not exist) before anything moves.
        Bytes taken from the board that the program did not read stay for the
        next read() or expect()."""
        argv = relay._argv(argv)
        _check_seconds(timeout)
        _check_seconds(stop_wait)
        with self._send_lock, self._receive_lock:
            self.check()
            return relay.run(self, argv, timeout, stop, stop_wait, cwd, env)

    def unread(self):
        """The bytes taken from the board and not yet read or matched, without
        asking the board: what a timeout or an interrupt left. They stay."""
        with self._receive_lock:
            return self._unread()

    def put_back(self, data):
        """Puts bytes before the unread ones, as if they had arrived first: bytes
        another process took past its match (talvoren-board's --rest file)."""
        data = bytes(data)
        with self._receive_lock:
            self._received, self._start = data + self._unread(), 0
