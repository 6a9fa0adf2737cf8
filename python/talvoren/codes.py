"""The error codes our library leaves in its error-code place, and what each
means to a human: the words library.py and errors.py share."""

OK = 0
NOT_INITIALIZED = 1
BAD_ARGUMENT = 2
NO_DEVICE = 3
BAD_HANDLE = 4
BAD_REGISTER = 5
FIFO_FULL = 6
FIFO_EMPTY = 7
LINK_BROKEN = 8
NO_DESCRIPTORS = 9
BOARD_BUSY = 10

CODE_NAMES = {
    OK: "QOR_OK",
    NOT_INITIALIZED: "QOR_ERR_NOT_INITIALIZED",
    BAD_ARGUMENT: "QOR_ERR_BAD_ARGUMENT",
    NO_DEVICE: "QOR_ERR_NO_DEVICE",
    BAD_HANDLE: "QOR_ERR_BAD_HANDLE",
    BAD_REGISTER: "QOR_ERR_BAD_REGISTER",
    FIFO_FULL: "QOR_ERR_FIFO_FULL",
    FIFO_EMPTY: "QOR_ERR_FIFO_EMPTY",
    LINK_BROKEN: "QOR_ERR_LINK_BROKEN",
    NO_DESCRIPTORS: "QOR_ERR_NO_DESCRIPTORS",
    BOARD_BUSY: "QOR_ERR_BOARD_BUSY",
}

_MEANINGS = {
    NOT_INITIALIZED: "the library was not started",
    BAD_ARGUMENT: "a null pointer where a place was needed",
    NO_DEVICE: "no such board",
    BAD_HANDLE: "a channel the library did not give out",
    BAD_REGISTER: "no such register",
    FIFO_FULL: "the board could not take the byte",
    FIFO_EMPTY: "the board held no byte",
    LINK_BROKEN: "the served board did not answer, hung up or broke the protocol",
    NO_DESCRIPTORS: "no file descriptor left to reach a served board",
    BOARD_BUSY: "another terminal holds the board: a board serves one at a time",
}


def describe(code):
    """A code as a human reads it: its name and what it means."""
    if code is None:
        return "the library was not called"
    name = CODE_NAMES.get(code, "error code %d" % code)
    meaning = _MEANINGS.get(code)
    return "%s: %s" % (name, meaning) if meaning else name
