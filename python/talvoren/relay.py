"""A program on the link: its standard input gets every byte that arrives from
the board, its standard output goes to the board, while it runs; what
Board.run and talvoren-board exec do, with lrzsz's sb and rz or a user's own
flasher."""

import errno
import os
import select
import subprocess
import time

from . import library, status
from .errors import BoardError, BoardFullError

# Bytes held on their way, each direction: past this the relay takes no more
# from that side (the board keeps its bytes, the program blocks in its write),
# so a program that stops reading, or a board that stops taking, costs no memory.
HELD_MAX = 65536

# Asking the board while nothing moves: a stop-and-wait protocol (XMODEM,
# YMODEM) waits for each acknowledgement, so the longest wait bounds its rate:
# 2 ms lets 1 KiB blocks move near 500 kB/s, where 10 ms would cap them at 100.
_FIRST_WAIT = 0.0002
_LONGEST_WAIT = 0.002

# Bytes sent one by one in a turn, over a library without the block write, before
# the board is read again.
_BYTES_A_TURN = 256

# How long a program asked to stop (SIGTERM) has to send its last bytes, such as
# lrzsz's cancel sequence, and exit, before it is killed.
STOP_WAIT = 5.0


def _argv(argv):
    if isinstance(argv, (str, bytes)):
        raise TypeError("run takes the program and its arguments as a list, "
                        "no shell: ['sb', '-k', 'image.bin'], not 'sb -k image.bin'")
    argv = list(argv)
    if not argv:
        raise ValueError("run needs a program: the argument list is empty")
    return argv


class _Relay:
    def __init__(self, board, process, timeout):
        self.board = board
        self.process = process
        self.timeout = timeout
        self.into = process.stdin.fileno()  # the program's standard input
        self.out = process.stdout.fileno()  # its standard output
        os.set_blocking(self.into, False)
        os.set_blocking(self.out, False)
        self.into_open = True
        self.out_open = True
        self.to_board = b""  # the program's output not yet on the board
        self.sent = 0  # of its output, on the board
        self.full_since = None
        self.board_ok = True
        self.stopping_since = None
        self.killed = False

    # ---- each direction, one turn -------------------------------------

    def _from_program(self):
        room = HELD_MAX - len(self.to_board)
        if not self.out_open or room <= 0:
            return False
        try:
            data = os.read(self.out, room)
        except BlockingIOError:
            return False
        except OSError:
            data = b""
        if not data:
            self.out_open = False
            return False
        if self.board_ok:
            self.to_board += data
        return True

    def _to_board(self, final=False):
        """Sends what the board takes now; False when it took nothing."""
        if not self.to_board or not self.board_ok:
            return False
        board = self.board
        try:
            if board._lib.has_block_write:
                taken = board._put_block(self.to_board, 0)
            else:
                taken = 0
                while taken < min(len(self.to_board), _BYTES_A_TURN) \
                        and board._put(self.to_board[taken], taken):
                    taken += 1
        except BoardError as error:
            # Counted over all of the program's output, as a send counts its bytes.
            raise type(error)(error.status, error.code, error.board, self.sent + error.sent) from None
        now = time.monotonic()
        if taken:
            self.to_board = self.to_board[taken:]
            self.sent += taken
            self.full_since = None
            return True
        # A full board is waited out as Board.send waits it out.
        if self.full_since is None:
            self.full_since = now
        elif now - self.full_since >= self.timeout:
            raise BoardFullError(status.DOWNLOAD_FULL, library.FIFO_FULL, board.name, self.sent)
        return False

    def _unread(self):
        board = self.board
        return len(board._received) - board._start

    def _from_board(self):
        """Takes every waiting byte there is room for; the bytes wait in the
        board's own unread buffer, so what the program does not take stays
        there for the next read."""
        if not (self.into_open and self.board_ok) or self.stopping_since is not None:
            return False
        room = min(HELD_MAX - self._unread(), self.board.block_size)
        if room <= 0:
            return False
        return self.board._take(room) > 0

    def _to_program(self):
        board = self.board
        if not self.into_open or not self._unread():
            return False
        data = bytes(board._received[board._start:board._start + HELD_MAX])
        try:
            written = os.write(self.into, data)
        except BlockingIOError:
            return False
        except OSError as error:
            if error.errno != errno.EPIPE:
                raise
            # The program closed its input: what it did not take stays unread.
            self._close_input()
            return False
        board._start += written
        return written > 0

    def _close_input(self):
        if self.into_open:
            self.into_open = False
            try:
                self.process.stdin.close()
            except OSError:
                pass

    # ---- the loop -----------------------------------------------------

    def _turn(self):
        moved = self._from_program()
        moved |= self._to_board()
        moved |= self._from_board()
        moved |= self._to_program()
        return moved

    def _wait(self, seconds):
        reading = [self.out] if self.out_open and len(self.to_board) < HELD_MAX else []
        writing = [self.into] if self.into_open and self._unread() else []
        if reading or writing:
            select.select(reading, writing, [], seconds)
        else:
            time.sleep(seconds)

    def ask_to_stop(self):
        if self.stopping_since is None:
            self.stopping_since = time.monotonic()
            if self.process.poll() is None:
                self.process.terminate()

    def _kill_when_due(self, stop_wait):
        if self.stopping_since is not None and not self.killed \
                and time.monotonic() - self.stopping_since >= stop_wait:
            self.kill()

    def kill(self):
        if not self.killed and self.process.poll() is None:
            self.process.kill()
        self.killed = True

    def loop(self, stop, stop_wait):
        wait = _FIRST_WAIT
        while True:
            if stop is not None and stop():
                self.ask_to_stop()
            self._kill_when_due(stop_wait)
            if self._turn():
                wait = _FIRST_WAIT
                continue
            if self.process.poll() is not None:
                break
            self._wait(wait)
            wait = min(wait * 2, _LONGEST_WAIT)
        # Gone: what it wrote before it exited is in the pipe; a child of its own
        # that still holds the pipe is not waited for.
        while self._from_program():
            pass
        self._close_input()
        self._flush()

    def _flush(self):
        wait = _FIRST_WAIT
        while self.to_board and self.board_ok:
            if self._to_board():
                wait = _FIRST_WAIT
                continue
            time.sleep(wait)
            wait = min(wait * 2, _LONGEST_WAIT)

    def wind_down(self, stop_wait):
        """After a failure or an interrupt: the program is asked to stop, its
        last output still goes to a board that has not failed, and it is
        killed once stop_wait has passed."""
        self.ask_to_stop()
        try:
            self.loop(None, stop_wait)
        except BaseException:
            # The board failing now, or a second interrupt: no more waiting.
            self.board_failed()
            self.kill()
            raise
        finally:
            self.kill()
            self.process.wait()

    def board_failed(self):
        # Its output is dropped from now on, so that a program blocked writing
        # to a board that stopped taking can see its stop and exit.
        self.board_ok = False
        self.to_board = b""

    def close(self):
        for stream in (self.process.stdin, self.process.stdout):
            try:
                stream.close()
            except OSError:
                pass


def run(board, argv, timeout, stop, stop_wait, cwd, env):
    """Board.run's work; the board's locks are held by the caller."""
    process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=cwd, env=env)
    relay = _Relay(board, process, timeout)
    try:
        try:
            relay.loop(stop, stop_wait)
        except BoardError:
            relay.board_failed()
            relay.wind_down(stop_wait)
            raise
        except BaseException:
            if relay.stopping_since is None:
                relay.wind_down(stop_wait)
            else:
                # A second interrupt while the program stops: no more waiting.
                relay.board_failed()
                relay.kill()
                process.wait()
            raise
        return process.wait()
    finally:
        relay.close()
