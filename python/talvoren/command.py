"""talvoren-board: drive a board of Talvoren Terminal from a shell script or a
Makefile. Exit status: 0 done (expect: matched), 1 expect found no match in
time, 2 a wrong command line, 3 the board or the library failed."""

import argparse
import os
import re
import sys

from . import board as boards_module
from .board import Board
from .errors import BoardError, ExpectTimeout

MAX_FILE = 64 * 1024 * 1024  # as the terminal's Send File

EXIT_OK, EXIT_NO_MATCH, EXIT_USAGE, EXIT_BOARD = 0, 1, 2, 3


class Usage(Exception):
    pass


def _argument_bytes(text):
    """An argument's bytes exactly as the shell passed them."""
    return os.fsencode(text)


def _hex_bytes(words):
    try:
        return bytes.fromhex(" ".join(words))
    except ValueError:
        raise Usage("not hex bytes: %s (write them as 0d 0a or 0d0a)" % " ".join(words))


def _read_file(path):
    if path == "-":
        data = sys.stdin.buffer.read(MAX_FILE + 1)
    else:
        try:
            with open(path, "rb") as file:
                data = file.read(MAX_FILE + 1)
        except OSError as error:
            raise Usage("cannot read %s: %s" % (path, error.strerror))
    if len(data) > MAX_FILE:
        raise Usage("%s holds more than 64 MiB; send it in parts" % path)
    return data


class _HexOut:
    """Bytes as two hex digits each, 16 to a line, across chunks."""

    def __init__(self, out):
        self.out = out
        self.column = 0

    def write(self, data):
        words = []
        for value in data:
            words.append(("\n" if self.column == 16 else " " if self.column else "") + "%02x" % value)
            self.column = 1 if self.column == 16 else self.column + 1
        self.out.write("".join(words).encode("ascii"))
        self.out.flush()

    def end(self):
        if self.column:
            self.out.write(b"\n")
            self.out.flush()


def _output(hex_view):
    out = sys.stdout.buffer
    if hex_view:
        return _HexOut(out)

    class Raw:
        def write(self, data):
            out.write(data)
            out.flush()

        def end(self):
            pass

    return Raw()


def run_list(_):
    for name in boards_module.boards():
        sys.stdout.buffer.write(name.encode("latin-1") + b"\n")
    return EXIT_OK


def run_send(arguments):
    if arguments.file is not None:
        if arguments.data:
            raise Usage("send takes DATA or --file, not both")
        data = _read_file(arguments.file)
    elif arguments.hex:
        data = _hex_bytes(arguments.data)
    else:
        if not arguments.data:
            raise Usage("send needs DATA or --file")
        data = b" ".join(_argument_bytes(word) for word in arguments.data)
    with Board(_argument_bytes(arguments.name)) as board:
        board.send(data, timeout=arguments.timeout)
    return EXIT_OK


def run_read(arguments):
    import time

    output = _output(arguments.hex)
    deadline = time.monotonic() + arguments.seconds
    with Board(_argument_bytes(arguments.name)) as board:
        try:
            while True:
                left = deadline - time.monotonic()
                data = board.read(timeout=max(0.0, left))
                if data:
                    output.write(data)
                elif left <= 0:
                    break
        finally:
            output.end()
    return EXIT_OK


def run_expect(arguments):
    pattern = _argument_bytes(arguments.pattern)
    if arguments.hex:
        pattern = _hex_bytes([arguments.pattern])
    if arguments.regex:
        try:
            pattern = re.compile(pattern, re.DOTALL)
        except re.error as error:
            raise Usage("not a regular expression: %s" % error)
    elif not pattern:
        raise Usage("an empty PATTERN matches at once")
    output = _output(arguments.hex)
    with Board(_argument_bytes(arguments.name)) as board:
        try:
            # Nothing past the match is taken: the next command finds it on the board.
            match = board.expect(pattern, timeout=arguments.timeout, exact=True)
        except ExpectTimeout as timeout:
            output.write(timeout.received)
            output.end()
            sys.stderr.write("talvoren-board: %s: no match within %g s (%d bytes arrived)\n"
                             % (board.name, arguments.timeout, len(timeout.received)))
            return EXIT_NO_MATCH
        output.write(match.string[:match.end()])
        output.end()
    return EXIT_OK


_EPILOG = ("Exit status: 0 done (expect: matched), 1 expect found no match in time, "
           "2 a wrong command line, 3 the board or the library failed (the terminal's "
           "status text is printed).")


def _command_parsers():
    """Each command's own parser: options may stand anywhere among its words."""
    def new(name, help_text):
        return argparse.ArgumentParser(prog="talvoren-board " + name, description=help_text, epilog=_EPILOG)

    listing = new("list", "The boards, one name a line.")
    listing.set_defaults(run=run_list)

    send = new("send", "Send bytes to board NAME, each as a typed byte goes.")
    send.add_argument("name", metavar="NAME")
    send.add_argument("data", metavar="DATA", nargs="*",
                      help="the bytes, as given; several are joined by a space")
    send.add_argument("--hex", action="store_true", help="DATA are hex bytes: 68 69 0d or 68690d")
    send.add_argument("--file", metavar="F", help="send the bytes of file F (- for standard input; at most 64 MiB)")
    send.add_argument("--timeout", metavar="S", type=float, default=10.0,
                      help="give up once the board has taken nothing for S seconds (default 10)")
    send.set_defaults(run=run_send)

    read = new("read", "Write what board NAME sends to standard output.")
    read.add_argument("name", metavar="NAME")
    read.add_argument("--seconds", metavar="S", type=float, default=1.0, help="read for S seconds (default 1)")
    read.add_argument("--hex", action="store_true", help="two hex digits a byte, 16 to a line")
    read.set_defaults(run=run_read)

    expect = new("expect", "Wait until what board NAME sends matches PATTERN; print what arrived up to "
                           "the match's end (all of it on a timeout). Takes no byte past the match.")
    expect.add_argument("name", metavar="NAME")
    expect.add_argument("pattern", metavar="PATTERN", help="the bytes to wait for")
    expect.add_argument("--timeout", metavar="S", type=float, default=10.0, help="wait at most S seconds (default 10)")
    expect.add_argument("--regex", action="store_true", help="PATTERN is a Python regular expression over bytes")
    expect.add_argument("--hex", action="store_true",
                        help="PATTERN is hex bytes (0d0a), and what arrived is printed in hex")
    expect.set_defaults(run=run_expect)
    return {"list": listing, "send": send, "read": read, "expect": expect}


def parser():
    top = argparse.ArgumentParser(
        prog="talvoren-board",
        description="Send to, read from and wait for a board of Talvoren Terminal. "
                    "talvoren-board COMMAND --help tells more.",
        epilog=_EPILOG)
    top.add_argument("command", choices=["list", "send", "read", "expect"], metavar="COMMAND",
                     help="list | send NAME [--hex] DATA... | send NAME --file F | "
                          "read NAME [--seconds S] [--hex] | expect NAME PATTERN [--timeout S] [--regex] [--hex]")
    top.add_argument("words", nargs=argparse.REMAINDER, help=argparse.SUPPRESS)
    return top


def _parse(argv):
    top = parser().parse_args(argv)
    command = _command_parsers()[top.command]
    arguments = command.parse_intermixed_args(top.words)
    arguments.error = command.error
    for name in ("timeout", "seconds"):
        value = getattr(arguments, name, 0.0)
        if not value >= 0:  # also refuses nan
            command.error("--%s takes a number of seconds, 0 or more" % name)
    return arguments


def main(argv=None):
    arguments = _parse(argv)
    try:
        return arguments.run(arguments)
    except Usage as error:
        arguments.error(str(error))
    except BrokenPipeError:
        # The reader went away (| head): what it did not want is no failure.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return EXIT_OK
    except (BoardError, OSError, ValueError) as error:
        sys.stderr.write("talvoren-board: %s\n" % error)
        return EXIT_BOARD
    except KeyboardInterrupt:
        return 130


if __name__ == "__main__":
    sys.exit(main())
