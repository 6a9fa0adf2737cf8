#!/usr/bin/env python3
"""Serve a board's UART to Talvoren Terminal as a board.

    python3 examples/uart_board.py /dev/ttyUSB0 --baud 115200 [--name "Board UART"]

The data register is the serial port: a byte the terminal writes goes out on
the port, a read gives the next byte that came in, and a block read all that
came in (up to what it asks for), and a block write as much as the port takes
at once. The status register says
whether a byte waits (upload empty clear) and whether the port can take one
(download full clear). Needs pyserial (Debian: python3-serial).

When the port goes away (the board is unplugged) the call that meets it fails
and the terminal shows why; the board cannot be opened until the port is back.
"""

import argparse
import os
import select
import sys

try:
    import serial
except ImportError:
    sys.exit("uart_board.py needs pyserial: install it with `sudo apt install python3-serial` "
             "(or `pip install pyserial` for a Python of your own)")

import board_server
from board_server import DATA, DONE, DOWNLOAD_FULL, EMPTY, FULL, NO_SUCH_REGISTER, STATUS, UPLOAD_EMPTY


class UartDesign:
    """The board's serial port behind the data and status registers."""

    # Read from the port while fewer bytes than this wait for the terminal; past
    # it the port's own buffer holds the rest, so a terminal that stops reading
    # costs no memory here.
    HELD_MAX = 65536

    def __init__(self, path, baud):
        self.path = path
        self.baud = baud
        self.port = None
        self.received = bytearray()  # bytes from the port the terminal has not read yet
        self.open()

    def open(self):
        # exclusive: a second program on the same port would steal bytes.
        self.port = serial.Serial(self.path, self.baud, timeout=0, write_timeout=0, exclusive=True)

    def available(self):
        if self.port is None:
            try:
                self.open()
                print("%s is back" % self.path, file=sys.stderr, flush=True)
            except (OSError, ValueError):
                return False
        return True

    def lost(self, error):
        """The port has gone: tell it once, and fail the access."""
        print("%s is gone: %s" % (self.path, error), file=sys.stderr, flush=True)
        try:
            self.port.close()
        except OSError:
            pass
        self.port = None
        self.received.clear()
        raise OSError("serial port gone") from error

    def input_fileno(self):
        """The port, while there is room to read it into; the server then reads
        it as bytes come in, so the port's buffer never holds up the sender."""
        if self.port is None or len(self.received) >= self.HELD_MAX:
            return None
        return self.port.fileno()

    def take_input(self):
        if self.port is None:
            raise OSError("serial port gone")
        try:
            if len(self.received) >= self.HELD_MAX:
                return
            waiting = self.port.in_waiting
            # A port that was unplugged reads as ready with nothing to read:
            # read() tells it as an error.
            if waiting or select.select([self.port.fileno()], [], [], 0)[0]:
                self.received += self.port.read(min(max(waiting, 1), self.HELD_MAX))
        except (OSError, serial.SerialException) as error:
            self.lost(error)

    def can_send(self):
        try:
            return bool(select.select([], [self.port.fileno()], [], 0)[1])
        except (OSError, ValueError) as error:
            self.lost(error)

    def read(self, address):
        if address == STATUS:
            self.take_input()
            bits = 0 if self.can_send() else DOWNLOAD_FULL
            if not self.received:
                bits |= UPLOAD_EMPTY
            return DONE, bits
        if address == DATA:
            self.take_input()
            if not self.received:
                return EMPTY, 0
            return DONE, self.received.pop(0)
        return NO_SUCH_REGISTER, 0

    def read_block(self, limit):
        """Up to `limit` bytes that came in, at once."""
        if len(self.received) < limit:
            self.take_input()
        block = bytes(self.received[:limit])
        del self.received[:limit]
        return block

    def write(self, address, value):
        if address != DATA:
            return NO_SUCH_REGISTER
        self.take_input()
        if not self.can_send():
            return FULL
        try:
            sent = self.port.write(bytes([value]))
        except (OSError, serial.SerialException) as error:
            self.lost(error)
        return DONE if sent == 1 else FULL

    def write_block(self, data):
        """As many of `data` as the port takes now, in order."""
        self.take_input()
        if not self.can_send():
            return 0
        try:
            # Without a write timeout pyserial returns what the port took.
            return self.port.write(data) or 0
        except (OSError, serial.SerialException) as error:
            self.lost(error)


def main():
    parser = argparse.ArgumentParser(description="Serve a serial port to Talvoren Terminal as a board.")
    parser.add_argument("port", help="the serial port, for example /dev/ttyUSB0")
    parser.add_argument("--baud", type=int, default=115200, help="baud rate (default 115200)")
    parser.add_argument("--name", help='the board\'s name in the terminal (default "UART <port>")')
    args = parser.parse_args()
    name = args.name or "UART " + os.path.basename(args.port)
    try:
        design = UartDesign(args.port, args.baud)
    except (OSError, ValueError) as error:
        sys.exit("cannot open %s: %s" % (args.port, error))
    board_server.serve(name, design)


if __name__ == "__main__":
    main()
