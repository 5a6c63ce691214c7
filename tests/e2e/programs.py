"""The programs under test, as the end-to-end tests start them.

CTest's environment names them (DOTWEAVE, INLAYER).  A Windows build's
programs run under wine: PCLTOOLS_RUNNER holds the command that starts them
(split at blanks), and PCLTOOLS_PLATFORM is "windows".  Their console text
ends its lines with CR LF there, as DOS programs did; console_text turns
that into LF, so that the same expectations hold on every platform.  Files
are never translated: their bytes are compared as they are."""

import os
import shlex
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
