"""What the module raises when a board or the library fails."""

from .codes import describe


class BoardError(Exception):
    """A step with a board failed. `status` is the text the terminal's status
    line shows for the same outcome, `code` the library's error code (None
    where the library was not called), `board` the board's name, and `sent`
    how many bytes of a send went before it failed (0 for anything else).
    `reason` is the message without the board's name."""

    def __init__(self, status, code, board, sent=0):
        self.status = status
        self.code = code
        self.board = board
        self.sent = sent
        reason = "%s (%s)" % (status, describe(code))
        if sent:
            reason += "; %d bytes went before" % sent
        self.reason = reason
        super().__init__(reason if board is None else "%s: %s" % (board, reason))


class BoardFullError(BoardError, TimeoutError):
    """The board took no byte of a send for the whole timeout: its download
    register stayed full."""


class ExpectTimeout(TimeoutError):
    """No match within the timeout. `received` is what did arrive and was not
    yet taken: it stays for the next read() or expect()."""

    def __init__(self, pattern, timeout, received):
        self.pattern = pattern
        self.timeout = timeout
        self.received = received
        super().__init__("no match for %r within %g s; %d bytes arrived: %r"
                         % (pattern, timeout, len(received), received[-200:]))
