"""The programs under test, as the end-to-end tests start them.

CTest's environment names them (DOTWEAVE, INLAYER).  A Windows build's
programs run under wine: PCLTOOLS_RUNNER holds the command that starts them
(split at blanks), and PCLTOOLS_PLATFORM is "windows".  Their console text
ends its lines with CR LF there, as DOS programs did; console_text turns
that into LF, so that the same expectations hold on every platform.  Files
are never translated: their bytes are compared as they are."""

import fcntl
import os
import pty
import select
import shlex
import struct
import subprocess
import termios
import time
import unittest

DOTWEAVE = os.environ.get("DOTWEAVE")
INLAYER = os.environ.get("INLAYER", "inlayer")
RUNNER = shlex.split(os.environ.get("PCLTOOLS_RUNNER", ""))
WINDOWS = os.environ.get("PCLTOOLS_PLATFORM") == "windows"


def command(program, args=()):
    """The command line that starts program with args."""
    return RUNNER + [program] + list(args)


def console_text(data):
    """Console output (bytes) with the platform's line ends made LF."""
    return data.replace(b"\r\n", b"\n") if WINDOWS else data


def posix_only(reason):
    """Skips a test of what only POSIX has, where the programs are Windows
    programs; the reason says why it cannot hold there."""
    return unittest.skipIf(WINDOWS, "not on Windows: " + reason)


def windows_only(test):
    """Skips a test of Windows's own behaviour elsewhere."""
    return unittest.skipUnless(WINDOWS, "Windows's own behaviour: the programs here are not Windows programs")(test)


def run_on_pty(args, cwd=None, columns=80, rows=24, timeout=60):
    """Runs the command line args with a pseudo-terminal of columns x rows
    as its standard input, output and error; returns its exit status and
    every byte it wrote there.  The output is read while the program runs
    (a full terminal would hold it up), to the end: the read that fails
    once every process holding the terminal has closed it."""
    master, slave = pty.openpty()
    try:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        proc = subprocess.Popen(args, cwd=cwd, stdin=slave, stdout=slave, stderr=slave)
    except BaseException:
        os.close(master)
        raise
    finally:
        os.close(slave)
    out = bytearray()
    try:
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([master], [], [], left)[0]:
                raise subprocess.TimeoutExpired(args, timeout, bytes(out))
            try:
                chunk = os.read(master, 4096)
            except OSError:  # EIO: the terminal's last holder has closed it
                break
            if not chunk:
                break
            out += chunk
        status = proc.wait(timeout=max(deadline - time.monotonic(), 1))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        os.close(master)
    return status, bytes(out)
