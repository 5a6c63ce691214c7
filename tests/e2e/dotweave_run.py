"""Running the built dotweave in the end-to-end tests: the program's path
from CTest's environment (see programs.py), a scratch directory per test,
and the banner."""

import os
import shutil
import subprocess
import tempfile
import unittest

from programs import DOTWEAVE, command, console_text

WORK = os.environ.get("PCLTOOLS_WORK_DIR") or tempfile.gettempdir()


def run(args, cwd=None, timeout=600):
    """Runs dotweave with args; returns the CompletedProcess, output as bytes
    with LF line ends."""
    if not DOTWEAVE:
        raise unittest.SkipTest("DOTWEAVE is not set (run the tests through ctest)")
    result = subprocess.run(command(DOTWEAVE, args), cwd=cwd, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=timeout)
    result.stdout = console_text(result.stdout)
    result.stderr = console_text(result.stderr)
    return result


def banner():
    """The banner line, as the usage text starts with it."""
    line = run([]).stderr.split(b"\n")[0] + b"\n"
    assert line.startswith(b"dotweave "), line
    return line


class WorkDir(unittest.TestCase):
    """A test with its own scratch directory, self.dir."""

    def setUp(self):
        os.makedirs(WORK, exist_ok=True)
        self.dir = tempfile.mkdtemp(prefix="dotweave-", dir=WORK)
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()
