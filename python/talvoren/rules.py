"""The terminal's rules, without the window: read from the rules file the Rules
dialog exports, and run on the bytes a board sends, for talvoren-board watch.

A match is found as the terminal finds it: text (with \\r \\n \\t \\\\ \\0 \\xNN)
and hex patterns byte for byte, each match once, matches never overlapping,
whatever the blocks the bytes came in. A regular expression is Python's over the
bytes (one byte a character, ^ and $ at line ends, . any byte but \\n), where the
terminal's is PCRE's over the same bytes as Latin-1. They differ in:
  - a match that ends where the bytes so far end, and that more bytes could make
    longer (\\d+ at a block's end), is taken when more bytes come or the board
    stays quiet for a read; the terminal decides it with partial matching;
  - case-insensitive matching and classes such as \\w and \\s: Python's see ASCII
    only, the terminal's fold case for the letters 0xC0-0xFE too;
  - as the terminal's, at most 4096 undecided bytes and 256 bytes before them are
    kept: a longer match may be missed.
"""

import json
import os
import re
import stat

MAX_FILE = 1024 * 1024
MAX_RULES = 100
MAX_SOURCE = 4096
MAX_NAME = 256
MAX_DELAY_MS = 3600000
QUICK_SLOTS = 12
MAX_EXIT = 255
VERSION = 1
REGEX_WINDOW = 4096
REGEX_CONTEXT = 256

_KNOWN = {"name", "on", "kind", "pattern", "watch", "often", "send", "sendMode", "lineEnd", "delayMs",
          "quickSlot", "highlight", "mark", "notify", "record", "recordFile",
          "transfer", "transferFile", "exit"}
_LINE_ENDS = {"none": b"", "cr": b"\r", "lf": b"\n", "crlf": b"\r\n"}


class RulesError(Exception):
    """A rules file that cannot be used; the text says why, for the user."""


def parse_text(text):
    """The send bar's text: characters U+0000 to U+00FF and its escapes."""
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            if ord(c) > 0xFF:
                raise RulesError("character %d (U+%04x) has no byte; only U+0000 to U+00FF do" % (i + 1, ord(c)))
            out.append(ord(c))
            i += 1
            continue
        if i + 1 >= len(text):
            raise RulesError("a lone \\ at the end; type \\\\ for a backslash")
        e = text[i + 1]
        simple = {"r": 13, "n": 10, "t": 9, "\\": 92, "0": 0}
        if e in simple:
            out.append(simple[e])
            i += 2
        elif e == "x":
            digits = text[i + 2:i + 4]
            if len(digits) != 2 or any(d not in "0123456789abcdefABCDEF" for d in digits):
                raise RulesError("\\x at %d needs two hex digits (\\x0d)" % (i + 1))
            out.append(int(digits, 16))
            i += 4
        else:
            raise RulesError("unknown escape \\%s at %d; known are \\r \\n \\t \\\\ \\0 \\xNN" % (e, i + 1))
    return bytes(out)


def parse_hex(text):
    """Hex bytes as the send bar takes them: 0d 0a or 0d0a."""
    out = bytearray()
    for word in text.split():
        if len(word) % 2 or any(d not in "0123456789abcdefABCDEF" for d in word):
            raise RulesError("'%s' is not hex bytes" % word[:16])
        out += bytes.fromhex(word)
    return bytes(out)


class Rule:
    def __init__(self, fields):
        self.name = fields.get("name", "")
        self.on = fields.get("on", True)
        self.kind = fields.get("kind", "text")
        self.source = fields["pattern"]
        self.watch = fields.get("watch", "received")
        self.once = fields.get("often", "every") == "once"
        self.sends = "send" in fields
        self.answer = b""
        if self.sends:
            content = fields["send"]
            mode = fields.get("sendMode", "text")
            self.answer = (parse_hex(content) if mode == "hex" else parse_text(content)) \
                + _LINE_ENDS[fields.get("lineEnd", "none")]
            if not self.answer:
                raise RulesError("what it sends gives no bytes")
        self.delay = fields.get("delayMs", 0) / 1000.0
        self.quick_slot = fields.get("quickSlot", 0)
        self.highlight = fields.get("highlight", "")
        self.marks = fields.get("mark", False)
        self.notifies = fields.get("notify", False)
        self.record = fields.get("record", "")
        self.transfer = fields.get("transfer", "")
        self.exits = "exit" in fields
        self.exit_code = fields.get("exit", 0)
        if self.kind == "regex":
            if not self.source:
                raise RulesError("the pattern is empty")
            for i, c in enumerate(self.source):
                if ord(c) > 0xFF:
                    raise RulesError("character %d (U+%04x) has no byte" % (i + 1, ord(c)))
            try:
                self.expression = re.compile(self.source.encode("latin-1"), re.MULTILINE)
            except (re.error, OverflowError, RecursionError) as error:
                raise RulesError("the regular expression does not read: %s" % error)
            if self.expression.search(b""):
                raise RulesError("the regular expression matches an empty text; it has to match at least one byte")
            self.bytes = b""
        else:
            self.expression = None
            self.bytes = parse_hex(self.source) if self.kind == "hex" else parse_text(self.source)
            if not self.bytes:
                raise RulesError("the pattern is empty")

    def title(self):
        if self.name.strip():
            return self.name.strip()
        return self.source if len(self.source) <= 24 else self.source[:23] + "\u2026"

    def does_in_watch(self):
        return self.sends or self.exits


def _check(fields):
    """Types and names of one rule's fields, as the terminal checks them."""
    unknown = sorted(set(fields) - _KNOWN)
    if unknown:
        raise RulesError('unknown key "%s"' % unknown[0])
    if not isinstance(fields.get("pattern"), str):
        raise RulesError('it has no "pattern"')
    for key in ("name", "pattern", "send", "highlight", "recordFile", "transferFile"):
        if key in fields and not isinstance(fields[key], str):
            raise RulesError('"%s" is not text' % key)
    for key in ("on", "mark", "notify"):
        if key in fields and not isinstance(fields[key], bool):
            raise RulesError('"%s" is not true or false' % key)
    choices = {"kind": ("text", "hex", "regex"), "watch": ("received", "sent"), "often": ("every", "once"),
               "sendMode": ("text", "hex"), "lineEnd": tuple(_LINE_ENDS), "record": ("", "stop", "start"),
               "transfer": ("", "xmodem", "ymodem", "zmodem")}
    for key, names in choices.items():
        if key in fields and fields[key] not in names:
            raise RulesError('"%s" is "%s", not one of %s' % (key, fields[key], ", ".join(names)))
    for key, high in (("delayMs", MAX_DELAY_MS), ("quickSlot", QUICK_SLOTS), ("exit", MAX_EXIT)):
        value = fields.get(key, 0)
        whole = isinstance(value, int) and not isinstance(value, bool) or \
            isinstance(value, float) and value.is_integer()
        if not whole or not 0 <= value <= high:
            raise RulesError('"%s" is not a whole number from 0 to %d' % (key, high))
        if key in fields:
            fields[key] = int(value)
    if len(fields.get("name", "")) > MAX_NAME:
        raise RulesError("its name is longer than %d characters" % MAX_NAME)
    if len(fields["pattern"]) > MAX_SOURCE:
        raise RulesError("the pattern is longer than %d characters" % MAX_SOURCE)
    if fields.get("record") == "start" and not fields.get("recordFile", "").strip():
        raise RulesError("it starts a recording but names no file")
    if fields.get("transfer") and not fields.get("transferFile", "").strip():
        raise RulesError("it starts a transfer but names no file")


def from_json(data):
    try:
        top = json.loads(data.decode("utf-8"))
    except (UnicodeDecodeError, ValueError, RecursionError) as error:
        raise RulesError("not JSON: %s" % error)
    if not isinstance(top, dict) or top.get("talvoren-rules") != VERSION or isinstance(top.get("talvoren-rules"), bool):
        raise RulesError('not a rules file: it needs "talvoren-rules": %d' % VERSION)
    rules = top.get("rules")
    if not isinstance(rules, list):
        raise RulesError('"rules" is not a list')
    if len(rules) > MAX_RULES:
        raise RulesError("it holds %d rules; at most %d are kept" % (len(rules), MAX_RULES))
    read = []
    for number, fields in enumerate(rules, 1):
        try:
            if not isinstance(fields, dict):
                raise RulesError("it is not an object")
            _check(fields)
            read.append(Rule(fields))
        except RulesError as error:
            raise RulesError("rule %d: %s" % (number, error))
    return read


def read_file(path):
    """The rules of a regular file of at most 1 MiB; RulesError otherwise."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC | os.O_NONBLOCK)
    except OSError as error:
        raise RulesError("cannot read %s: %s" % (path, error.strerror))
    with os.fdopen(fd, "rb") as file:
        # A FIFO or a device such as /dev/zero would never end.
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise RulesError("%s is not a regular file" % path)
        data = file.read(MAX_FILE + 1)
    if len(data) > MAX_FILE:
        raise RulesError("%s is larger than %d KiB: not a rules file" % (path, MAX_FILE // 1024))
    try:
        return from_json(data)
    except RulesError as error:
        raise RulesError("%s: %s" % (path, error))


class Matcher:
    """One rule's pattern over a stream fed block by block; each match once."""

    def __init__(self, rule):
        self.rule = rule
        self.kept = b""
        self.kept_start = 0
        self.resume = 0
        self.end = 0
        self.armed = True

    def feed(self, block, quiet=False):
        """(start, end) stream offsets of the matches that `block` completes.
        `quiet`: the board has nothing more now, so a match at the end is taken."""
        if not self.armed:
            return []
        buffer = self.kept + block
        start = self.kept_start
        self.end = start + len(buffer)
        found = []
        if self.rule.expression is None:
            self._bytes(buffer, start, found)
        else:
            self._expression(buffer, start, found, quiet)
        if self.rule.once and found:
            found = found[:1]
            self.armed = False
        return found

    def _bytes(self, buffer, start, found):
        pattern = self.rule.bytes
        at = self.resume - start
        while True:
            at = buffer.find(pattern, at)
            if at < 0:
                break
            found.append((start + at, start + at + len(pattern)))
            at += len(pattern)
            self.resume = start + at
        keep = max(self.resume - start, len(buffer) - (len(pattern) - 1))
        self.kept = buffer[keep:]
        self.kept_start = self.resume = start + keep

    def _expression(self, buffer, start, found, quiet):
        end = start + len(buffer)
        at = self.resume
        while at < end:
            match = self.rule.expression.search(buffer, at - start)
            if match is None:
                # Nothing yet; a match may still begin within the last window.
                at = max(at, end - REGEX_WINDOW)
                break
            if match.end() == len(buffer) and not quiet:
                # More bytes may make it longer: decided with them.
                at = start + match.start()
                if end - at > REGEX_WINDOW:
                    at = end - REGEX_WINDOW
                break
            if match.end() == match.start():
                at = start + match.start() + 1
                continue
            found.append((start + match.start(), start + match.end()))
            at = start + match.end()
        self.resume = at
        keep_from = max(start, min(at, end) - REGEX_CONTEXT)
        self.kept = buffer[keep_from - start:]
        self.kept_start = keep_from
