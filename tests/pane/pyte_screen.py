#!/usr/bin/python3
"""The reference screen for the console view's tests: pyte fed the same bytes.

Usage: pyte_screen.py ROWS COLUMNS HEXBYTES   (HEXBYTES "-": the raw bytes on stdin)
Prints the cursor ("ROW COLUMN") and then one line a cell, row by row:
character code, foreground, background, bold, underline, inverse (tab-separated).
"""
import sys

import pyte


def main():
    rows, columns = int(sys.argv[1]), int(sys.argv[2])
    data = sys.stdin.buffer.read() if sys.argv[3] == "-" else bytes.fromhex(sys.argv[3])
    screen = pyte.Screen(columns, rows)
    pyte.ByteStream(screen).feed(data)
    print(screen.cursor.y, screen.cursor.x)
    for y in range(rows):
        line = screen.buffer[y]
        for x in range(columns):
            cell = line[x]
            print(ord(cell.data[0]) if cell.data else 32, cell.fg, cell.bg,
                  int(cell.bold), int(cell.underscore), int(cell.reverse), sep="\t")


if __name__ == "__main__":
    main()
