"""Our device-access library, libqorutil.so.1, through ctypes: where it is found
and its calls."""

import ctypes
import os
import sysconfig
import threading

from . import status
# The codes live in codes.py, which errors.py needs too; callers keep naming
# them library.NO_DEVICE and so on.
from .codes import (BAD_ARGUMENT, BAD_HANDLE, BAD_REGISTER, BOARD_BUSY, CODE_NAMES,  # noqa: F401
                    FIFO_EMPTY, FIFO_FULL, LINK_BROKEN, NO_DESCRIPTORS, NO_DEVICE, NOT_INITIALIZED, OK,
                    describe)
from .errors import BoardError

SONAME = "libqorutil.so.1"
# A library file, or a folder holding libqorutil.so.1: a build tree's, or a
# stand-in's with the same C interface.
ENVIRONMENT = "TALVOREN_QORUTIL"

NAME_SIZE = 256  # a device name: at most 255 bytes and a zero
MAX_LISTED = 1024  # the terminal lists no more, whatever count a library gives
REG_DATA, REG_STATUS = 0, 1
MAX_PUT = 2**31 - 1  # bytes one block write may offer: its count is 32-bit
DOWNLOAD_FULL, UPLOAD_EMPTY = 0x01, 0x02


def _installed_path():
    """Where an install put the library beside this package, if it did."""
    try:
        from . import _installed
    except ImportError:
        return None
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.normpath(os.path.join(here, _installed.LIBRARY))


def find():
    """The library file to load: the environment's choice, the one installed with
    this package, or the Debian package's."""
    chosen = os.environ.get(ENVIRONMENT)
    if chosen:
        return os.path.join(chosen, SONAME) if os.path.isdir(chosen) else chosen
    candidates = [_installed_path()]
    multiarch = sysconfig.get_config_var("MULTIARCH")
    if multiarch:
        candidates.append(os.path.join("/usr/lib", multiarch, "talvoren-terminal", SONAME))
    for path in candidates:
        if path and os.path.exists(path):
            return path
    raise OSError("%s not found: install talvoren-terminal, or set %s to the library "
                  "(a build tree's qorutil/libqorutil.so.1)" % (SONAME, ENVIRONMENT))


class Library:
    """The library's calls. Each returns (result, error code); nothing here keeps
    state between calls, so any thread may call at any time, as the library allows."""

    def __init__(self, path, block_read=True, block_write=True):
        self.path = path
        dll = ctypes.CDLL(path)
        i32, p32 = ctypes.c_int32, ctypes.POINTER(ctypes.c_int32)
        handle, p16 = ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint16)
        u8, pu8 = ctypes.c_uint8, ctypes.POINTER(ctypes.c_uint8)

        def bind(name, result, *arguments):
            function = getattr(dll, name)
            function.restype = result
            function.argtypes = arguments
            return function

        self._init = bind("QorInit", i32, p32)
        self._count = bind("ToskGetDevCount", i32, p32)
        self._name = bind("ToskGetDevName", i32, i32, ctypes.c_char_p, p32)
        self._open = bind("QorOpenData", i32, ctypes.POINTER(handle), ctypes.c_char_p, p32, p16)
        self._close = bind("QorCloseData", i32, handle, p32)
        self._get = bind("QorGetReg", i32, handle, u8, pu8, p32, p16)
        self._put = bind("QorPutReg", i32, handle, u8, u8, p32, p16)
        # Ours alone: a stand-in library may lack them, and then bytes go one by one.
        self._get_block = None
        if block_read and hasattr(dll, "QorGetRegs"):
            self._get_block = bind("QorGetRegs", i32, handle, u8, ctypes.c_char_p, i32, p32, p32, p16)
        self._put_block = None
        if block_write and hasattr(dll, "QorPutRegs"):
            self._put_block = bind("QorPutRegs", i32, handle, u8, ctypes.c_void_p, i32, p32, p32, p16)

        err = i32(-1)
        if not self._init(ctypes.byref(err)):
            raise BoardError(status.INIT_FAILED, err.value, None)

    @property
    def has_block_read(self):
        return self._get_block is not None

    @property
    def has_block_write(self):
        return self._put_block is not None

    def names(self):
        """The device table's names, as the terminal lists them: a name the
        library fails to give is left out."""
        err = ctypes.c_int32(-1)
        count = self._count(ctypes.byref(err))
        buffer = ctypes.create_string_buffer(NAME_SIZE)
        names = []
        for index in range(min(count, MAX_LISTED)):
            if self._name(index, buffer, ctypes.byref(err)):
                names.append(buffer.value)
        return names

    def open(self, name):
        """(handle or None, code). `name` is at most 255 bytes, with no zero."""
        buffer = ctypes.create_string_buffer(name, NAME_SIZE)
        handle = ctypes.c_void_p()
        err = ctypes.c_int32(-1)
        if self._open(ctypes.byref(handle), buffer, ctypes.byref(err), None):
            return handle, OK
        return None, err.value

    def close(self, handle):
        err = ctypes.c_int32(-1)
        return bool(self._close(handle, ctypes.byref(err))), err.value

    def get(self, handle, address):
        """(byte or None, code)."""
        value = ctypes.c_uint8()
        err = ctypes.c_int32(-1)
        if self._get(handle, address, ctypes.byref(value), ctypes.byref(err), None):
            return value.value, OK
        return None, err.value

    def put(self, handle, address, value):
        err = ctypes.c_int32(-1)
        return bool(self._put(handle, address, value, ctypes.byref(err), None)), err.value

    def get_block(self, handle, capacity):
        """(bytes, ok, code) from the block read of the data register: the bytes
        stored count also when the call failed, as the board gave them up."""
        buffer = _buffers.get(capacity)
        count = ctypes.c_int32(0)
        err = ctypes.c_int32(-1)
        ok = self._get_block(handle, REG_DATA, buffer, capacity, ctypes.byref(count), ctypes.byref(err), None)
        stored = max(0, min(count.value, capacity))
        return ctypes.string_at(buffer, stored), bool(ok), err.value


    def put_block(self, handle, data, start=0):
        """(taken, ok, code) from the block write of data[start:] to the data
        register: the bytes taken count also when the call failed, as the
        board has them."""
        count = min(len(data) - start, MAX_PUT)
        # The bytes object's own buffer, so a long send is never copied per call.
        base = ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value
        taken = ctypes.c_int32(0)
        err = ctypes.c_int32(-1)
        ok = self._put_block(handle, REG_DATA, base + start, count, ctypes.byref(taken), ctypes.byref(err), None)
        return max(0, min(taken.value, count)), bool(ok), err.value


class _Buffers(threading.local):
    """One receive buffer per thread, reused: a fresh 64 KiB buffer per call
    would cost more than the call."""

    def get(self, capacity):
        buffer = getattr(self, "buffer", None)
        if buffer is None or len(buffer) < capacity:
            buffer = self.buffer = ctypes.create_string_buffer(capacity)
        return buffer


_buffers = _Buffers()
_default = None
_default_lock = threading.Lock()


def default():
    """The library of find(), loaded and started once for the process."""
    global _default
    with _default_lock:
        if _default is None:
            _default = Library(find())
        return _default


def use(path, block_read=True, block_write=True):
    """Loads and starts the library at `path` (a file, or a folder holding
    libqorutil.so.1) for boards() and Board() to use from now on."""
    global _default
    if os.path.isdir(path):
        path = os.path.join(path, SONAME)
    library = Library(path, block_read, block_write)
    with _default_lock:
        _default = library
    return library
