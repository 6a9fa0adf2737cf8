"""python3 -m talvoren: the talvoren-board command."""

import sys

from .command import main

sys.exit(main())
