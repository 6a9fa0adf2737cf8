"""talvoren-board: drive a board of Talvoren Terminal from a shell script or a
Makefile. Exit status: 0 done (expect: matched), 1 expect found no match in
time or no watch rule exited in time (a rule's exit gives its own code), 2 a
wrong command line or an output that cannot be written, 3 the board or the
library failed, 130 interrupted (Ctrl+C); exec gives its program's status (126
and 127 for a program that cannot be run, 128+N for one that signal N ended)."""

import argparse
import os
import re
import signal
import stat
import sys
import time

from . import board as boards_module
from . import rules as rules_module
from .board import Board
from .errors import BoardError, ExpectTimeout

MAX_FILE = 64 * 1024 * 1024  # as the terminal's Send File

EXIT_OK, EXIT_NO_MATCH, EXIT_USAGE, EXIT_BOARD = 0, 1, 2, 3
EXIT_INTERRUPTED = 128 + signal.SIGINT
# As a shell says a program could not run: not found, or not runnable.
EXIT_NOT_FOUND, EXIT_CANNOT_RUN = 127, 126

# Waits are cut into slices this long, so that Ctrl+C ends them soon.
_SLICE = 0.1


class Usage(Exception):
    pass


class OutputFailed(Exception):
    """Standard output or the --rest file cannot be written."""


def _argument_bytes(text):
    """An argument's bytes exactly as the shell passed them."""
    return os.fsencode(text)


def _tell(*parts):
    """A line on standard error; a board's name goes as the bytes it was given."""
    line = b": ".join([b"talvoren-board"] + [part if isinstance(part, bytes) else os.fsencode(part)
                                             for part in parts]) + b"\n"
    if sys.stderr is not None:
        sys.stderr.flush()
        sys.stderr.buffer.write(line)
        sys.stderr.buffer.flush()


def _hex_bytes(words):
    try:
        return bytes.fromhex(" ".join(words))
    except ValueError:
        raise Usage("not hex bytes: %s (write them as 0d 0a or 0d0a)" % " ".join(words))


def _read_file(path):
    if path == "-":
        if sys.stdin is None:
            raise Usage("standard input is closed")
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


class _Output:
    """Standard output, raw or as two hex digits a byte, 16 to a line."""

    def __init__(self, hex_view):
        if sys.stdout is None:
            raise OutputFailed("standard output is closed")
        self.out = sys.stdout.buffer
        self.hex_view = hex_view
        self.column = 0

    def _put(self, data):
        try:
            self.out.write(data)
            self.out.flush()
        except BrokenPipeError:
            raise
        except (OSError, ValueError) as error:
            raise OutputFailed("cannot write standard output: %s" % (getattr(error, "strerror", None) or error))

    def write(self, data):
        if not self.hex_view:
            self._put(data)
            return
        words = []
        for value in data:
            words.append(("\n" if self.column == 16 else " " if self.column else "") + "%02x" % value)
            self.column = 1 if self.column == 16 else self.column + 1
        self._put("".join(words).encode("ascii"))

    def end(self):
        if self.hex_view and self.column:
            self._put(b"\n")
            self.column = 0


class _Rest:
    """--rest F: bytes a command took from the board but did not print, kept in
    F for the next command given the same file, which starts with them."""

    def __init__(self, path):
        self.path = path
        try:
            self.fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o666)
        except OSError as error:
            raise Usage("cannot use %s for --rest: %s" % (path, error.strerror))
        info = os.fstat(self.fd)
        if not stat.S_ISREG(info.st_mode):
            os.close(self.fd)
            raise Usage("--rest takes a regular file; %s is not one" % path)
        if info.st_size > MAX_FILE:
            os.close(self.fd)
            raise Usage("%s holds more than 64 MiB: not a file --rest wrote" % path)
        chunks = []
        while True:
            chunk = os.read(self.fd, 1 << 20)
            if not chunk:
                break
            chunks.append(chunk)
        self.data = b"".join(chunks)

    def keep(self, data):
        try:
            os.ftruncate(self.fd, 0)
            done = 0
            while done < len(data):
                done += os.pwrite(self.fd, data[done:], done)
        except OSError as error:
            raise OutputFailed("cannot write %s: %s; %d bytes past the match are lost"
                               % (self.path, error.strerror, len(data)))


class _Interrupt:
    """Ctrl+C is noted, not raised, while bytes are on their way from the board
    to the output, so that none is lost; a second Ctrl+C stops at once."""

    def __enter__(self):
        self.noted = False
        self._previous = signal.getsignal(signal.SIGINT)
        # A shell that starts a job in the background has it ignore Ctrl+C.
        if self._previous is not signal.SIG_IGN:
            signal.signal(signal.SIGINT, self._note)
        return self

    def _note(self, signum, frame):
        if self.noted:
            raise KeyboardInterrupt
        self.noted = True

    def __exit__(self, *exc):
        if self._previous is not signal.SIG_IGN:
            signal.signal(signal.SIGINT, self._previous if self._previous is not None else signal.SIG_DFL)
        return False


def _opened(arguments):
    """The board of the command line, and its --rest file (None without)."""
    rest = _Rest(arguments.rest) if getattr(arguments, "rest", None) is not None else None
    return Board(_argument_bytes(arguments.name)), rest


def run_list(_):
    output = _Output(False)
    for name in boards_module.boards():
        output.write(name.encode("latin-1") + b"\n")
    return EXIT_OK


def run_send(arguments):
    if arguments.file is not None:
        if arguments.data:
            raise Usage("send takes DATA or --file, not both")
        data = _read_file(arguments.file)
    elif arguments.hex:
        data = _hex_bytes(arguments.data)
        if not data:
            raise Usage("send --hex needs hex bytes")
    else:
        if not arguments.data:
            raise Usage("send needs DATA or --file")
        data = b" ".join(_argument_bytes(word) for word in arguments.data)
    with Board(_argument_bytes(arguments.name)) as board:
        board.send(data, timeout=arguments.timeout)
    return EXIT_OK


def run_read(arguments):
    output = _Output(arguments.hex)
    board, rest = _opened(arguments)
    with board, _Interrupt() as interrupt:
        if rest is not None:
            board.put_back(rest.data)
        deadline = time.monotonic() + arguments.seconds
        try:
            while not interrupt.noted:
                left = deadline - time.monotonic()
                data = board.read(timeout=max(0.0, min(_SLICE, left)))
                if data:
                    output.write(data)
                elif left <= 0:
                    break
        finally:
            # What a failure or Ctrl+C left taken and not yet written.
            output.write(board.unread())
            output.end()
            if rest is not None:
                rest.keep(b"")
    return EXIT_INTERRUPTED if interrupt.noted else EXIT_OK


def _pattern(arguments):
    pattern = _argument_bytes(arguments.pattern)
    if arguments.hex:
        pattern = _hex_bytes([arguments.pattern])
    if arguments.regex:
        try:
            return re.compile(pattern, re.DOTALL)
        except re.error as error:
            raise Usage("not a regular expression: %s" % error)
        except (OverflowError, RecursionError, MemoryError) as error:
            raise Usage("a regular expression too large to use: %s" % (error or type(error).__name__))
    if not pattern:
        raise Usage("an empty PATTERN matches at once")
    return pattern


def _expect(board, pattern, timeout, exact, interrupt):
    """board.expect in slices; None on a timeout or Ctrl+C."""
    deadline = time.monotonic() + timeout
    while True:
        left = deadline - time.monotonic()
        try:
            return board.expect(pattern, timeout=max(0.0, min(_SLICE, left)), exact=exact)
        except ExpectTimeout:
            if interrupt.noted or left <= _SLICE:
                return None


def run_expect(arguments):
    pattern = _pattern(arguments)
    output = _Output(arguments.hex)
    board, rest = _opened(arguments)
    with board, _Interrupt() as interrupt:
        if rest is not None:
            board.put_back(rest.data)
        match = None
        try:
            # Without --rest nothing past the match is taken: the next command
            # finds it on the board.
            match = _expect(board, pattern, arguments.timeout, rest is None, interrupt)
        finally:
            # What was taken comes out, also on a timeout, Ctrl+C or a failure.
            taken = board.unread() if match is None else match.string[:match.end()]
            output.write(taken)
            output.end()
            if rest is not None:
                rest.keep(b"" if match is None else board.unread())
        if interrupt.noted:
            return EXIT_INTERRUPTED
        if match is None:
            _tell(_argument_bytes(arguments.name), "no match within %g s (%d bytes arrived)"
                  % (arguments.timeout, len(taken)))
            return EXIT_NO_MATCH
    return EXIT_OK


def run_watch(arguments):
    try:
        rules = rules_module.read_file(arguments.rules)
    except rules_module.RulesError as error:
        raise Usage(str(error))
    running = [rule for rule in rules if rule.on]
    for rule in running:
        left = []
        if rule.watch == "sent":
            left.append("it watches sent bytes, and watch sends only rules' answers, which no rule sees")
        if rule.quick_slot:
            left.append("quick sends are the window's")
        if rule.record:
            left.append("recordings are the window's")
        if rule.transfer:
            left.append("transfers a rule starts are the window's")
        if not rule.does_in_watch() and (rule.highlight or rule.marks or rule.notifies):
            left.append("highlights, time marks and notifications are the window's")
        if left:
            _tell("rule %s" % rule.title(), "; ".join(left))
    running = [rule for rule in running if rule.watch == "received" and rule.does_in_watch()]
    matchers = [rules_module.Matcher(rule) for rule in running]
    output = _Output(arguments.hex)
    deadline = None if arguments.timeout is None else time.monotonic() + arguments.timeout
    waiting = []  # (when, answer) of delayed answers, in order
    board, _ = _opened(arguments)
    with board, _Interrupt() as interrupt:
        try:
            while not interrupt.noted:
                now = time.monotonic()
                for when, answer in [w for w in waiting if w[0] <= now]:
                    board.send(answer)
                waiting = [w for w in waiting if w[0] > now]
                if deadline is not None and now >= deadline:
                    _tell(_argument_bytes(arguments.name), "no rule exited within %g s" % arguments.timeout)
                    return EXIT_NO_MATCH
                slice_end = min([_SLICE] + [w[0] - now for w in waiting]
                                + ([deadline - now] if deadline is not None else []))
                data = board.read(timeout=max(0.0, slice_end))
                output.write(data)
                code = None
                for matcher in matchers:
                    for _ in matcher.feed(data, quiet=not data):
                        rule = matcher.rule
                        if rule.sends:
                            # As the window's: at once, or after the rule's delay.
                            if rule.delay > 0:
                                waiting.append((time.monotonic() + rule.delay, rule.answer))
                            else:
                                board.send(rule.answer)
                        if rule.exits and code is None:
                            code = rule.exit_code
                if code is not None:
                    output.end()
                    return code
        finally:
            output.write(board.unread())
            output.end()
    return EXIT_INTERRUPTED


def run_exec(arguments):
    board = Board(_argument_bytes(arguments.name))
    with _Interrupt() as interrupt:
        try:
            code = board.run(arguments.program, timeout=arguments.timeout, stop=lambda: interrupt.noted)
        except OSError as error:
            if error.filename is None:
                raise
            _tell("cannot run %s: %s" % (arguments.program[0], error.strerror))
            return EXIT_NOT_FOUND if isinstance(error, (FileNotFoundError, NotADirectoryError)) else EXIT_CANNOT_RUN
    if interrupt.noted:
        return EXIT_INTERRUPTED
    return 128 - code if code < 0 else code


_EPILOG = ("Exit status: 0 done (expect: matched), 1 expect found no match in time or no watch "
           "rule exited in time (a watch rule's exit gives its own code), "
           "2 a wrong command line or an output that cannot be written, 3 the board or the "
           "library failed (the terminal's status text is printed), 130 interrupted; "
           "exec gives its program's status (127 not found, 126 not runnable, 128+N ended by signal N).")


def _command_parsers():
    """Each command's own parser: options may stand anywhere among its words."""
    def new(name, help_text):
        return argparse.ArgumentParser(prog="talvoren-board " + name, description=help_text, epilog=_EPILOG)

    rest_help = ("bytes taken from the board and not printed are kept in file F, and the next "
                 "read or expect given the same F starts with them")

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
    read.add_argument("--rest", metavar="F", help="first write the bytes an expect --rest F kept in F, "
                                                   "and empty F")
    read.set_defaults(run=run_read)

    expect = new("expect", "Wait until what board NAME sends matches PATTERN; print what arrived up to "
                           "the match's end (all of it on a timeout). Without --rest it takes no byte past "
                           "the match, asking for no more than could complete it, which a fast line "
                           "outruns; with --rest it reads in blocks.")
    expect.add_argument("name", metavar="NAME")
    expect.add_argument("pattern", metavar="PATTERN", help="the bytes to wait for")
    expect.add_argument("--timeout", metavar="S", type=float, default=10.0, help="wait at most S seconds (default 10)")
    expect.add_argument("--regex", action="store_true", help="PATTERN is a Python regular expression over bytes")
    expect.add_argument("--hex", action="store_true",
                        help="PATTERN is hex bytes (0d0a), and what arrived is printed in hex")
    expect.add_argument("--rest", metavar="F", help="read in blocks: " + rest_help)
    expect.set_defaults(run=run_expect)
    watch = new("watch", "Write what board NAME sends to standard output, and run the rules of FILE on it "
                         "as the terminal runs them: a rule's answer is sent, and a rule with an exit "
                         "action ends the command with its code (its answer sent first). A file the "
                         "terminal's Rules dialog exports; highlights, marks, notifications, quick sends "
                         "and recordings are the window's and are not run here.")
    watch.add_argument("name", metavar="NAME")
    watch.add_argument("--rules", metavar="FILE", required=True, help="the rules file (JSON, at most 1 MiB)")
    watch.add_argument("--timeout", metavar="S", type=float, default=None,
                       help="stop with status 1 after S seconds if no rule has exited (default: never)")
    watch.add_argument("--hex", action="store_true", help="print two hex digits a byte, 16 to a line")
    watch.set_defaults(run=run_watch)
    exec_ = new("exec", "Run a program on board NAME: its standard input gets every byte the board "
                        "sends, its standard output goes to the board, its standard error is this "
                        "command's; the board is read promptly while it runs, as a file transfer needs "
                        "(lrzsz's sb or rz, a flasher of one's own). No shell: COMMAND is the program "
                        "and its arguments, after --. Ctrl+C stops the program (SIGTERM; SIGKILL after "
                        "5 s), its last bytes, such as a transfer's cancel, still going to the board. "
                        "Exit status: the program's; 3 when the board fails (the program is stopped).")
    exec_.usage = "talvoren-board exec [-h] [--timeout S] NAME -- COMMAND..."
    exec_.add_argument("name", metavar="NAME")
    exec_.add_argument("--timeout", metavar="S", type=float, default=10.0,
                       help="give up once the board has taken none of the program's output for S "
                            "seconds (default 10)")
    exec_.set_defaults(run=run_exec)
    return {"list": listing, "send": send, "read": read, "expect": expect, "watch": watch, "exec": exec_}


def parser():
    top = argparse.ArgumentParser(
        prog="talvoren-board",
        description="Send to, read from and wait for a board of Talvoren Terminal. "
                    "talvoren-board COMMAND --help tells more.",
        epilog=_EPILOG)
    top.add_argument("command", choices=["list", "send", "read", "expect", "watch", "exec"], metavar="COMMAND",
                     help="list | send NAME [--hex] DATA... | send NAME --file F | "
                          "read NAME [--seconds S] [--hex] [--rest F] | "
                          "expect NAME PATTERN [--timeout S] [--regex] [--hex] [--rest F] | "
                          "watch NAME --rules FILE [--timeout S] [--hex] | "
                          "exec NAME [--timeout S] -- COMMAND...")
    top.add_argument("words", nargs=argparse.REMAINDER, help=argparse.SUPPRESS)
    return top


def _parse(argv):
    top = parser().parse_args(argv)
    command = _command_parsers()[top.command]
    words, program = top.words, None
    if top.command == "exec":
        # The program's words are its own, options too: all after the first --.
        if "--" not in words and not {"-h", "--help"} & set(words):
            command.error("the program goes after --: talvoren-board exec NAME -- COMMAND...")
        cut = words.index("--") if "--" in words else len(words)
        words, program = words[:cut], words[cut + 1:]
        if not program and cut < len(top.words):
            command.error("no program after --")
    arguments = command.parse_intermixed_args(words)
    arguments.program = program
    arguments.error = command.error
    for name in ("timeout", "seconds"):
        value = getattr(arguments, name, 0.0)
        if value is None:
            continue
        if not value >= 0:  # also refuses nan
            command.error("--%s takes a number of seconds, 0 or more" % name)
    return arguments


def main(argv=None):
    arguments = _parse(argv)
    try:
        return arguments.run(arguments)
    except Usage as error:
        arguments.error(str(error))
    except OutputFailed as error:
        _tell(str(error))
        return EXIT_USAGE
    except BrokenPipeError:
        # The reader went away (| head): what it did not want is no failure.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return EXIT_OK
    except BoardError as error:
        if error.board is None:
            _tell(error.reason)
        else:
            _tell(_argument_bytes(arguments.name), error.reason)
        return EXIT_BOARD
    except (OSError, ValueError) as error:
        _tell(str(error))
        return EXIT_BOARD
    except KeyboardInterrupt:
        return EXIT_INTERRUPTED


if __name__ == "__main__":
    sys.exit(main())
