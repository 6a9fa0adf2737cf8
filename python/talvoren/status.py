"""The terminal's own status texts, for the same outcomes; a test holds them to
the terminal's catalogue (link/status_texts.h)."""

READY = "Ready"
NOT_CONNECTED = "Not connected."
CONNECTION_ERROR = "Connection error"
# The triple n is how users have always seen it.
CONNECTED = "Connnected"
DATA_TRANSFER_ERROR = "Data transfer error"
DOWNLOAD_FULL = "Download register is full"
UPLOAD_EMPTY = "Upload register is empty"
# The terminal's start-up message when the library does not start.
INIT_FAILED = "Failed to initialize Talvoren Pralm (QORUTIL.DLL)."
