"""Script the boards of Talvoren Terminal: the same boards, through the same
library, byte for byte as the terminal moves them.

    import re, talvoren
    print(talvoren.boards())
    with talvoren.Board("Verilog Echo") as board:
        board.expect(b"> ", timeout=2)
        board.send(b"help\\r")
        print(board.expect(re.compile(rb"\\r\\n> "), timeout=2))

The library is the one installed with the terminal; set TALVOREN_QORUTIL to a
build tree's qorutil/libqorutil.so.1 (or a folder holding it), or call
talvoren.use_library(path) first. No thread of its own; safe from several.
"""

from .board import Board, boards
from .errors import BoardError, BoardFullError, ExpectTimeout
from .library import use as use_library

__all__ = ["Board", "BoardError", "BoardFullError", "ExpectTimeout", "boards", "use_library"]
