"""inlayer end to end when the host works against it: a file-size limit, an
address-space limit, another program's lock, a file cut short while
inlayer works on it, a file too large for 32-bit positions, and failing
system calls.  Whatever happens, inlayer ends with exit status 0 and the
clean bytes, or with status 2 and a message, the file's length unchanged;
and a second run without the fault gives the clean bytes."""

import os
import shutil
import subprocess
import unittest

from inlayer_harness import BANNER, END, ESC, INLAYER, RES, InlayerCase, dos_error, zeros
from pcl import seq

NO_ROOM = "Schreibfehler (Kein Platz mehr auf dem Medium)"


def page(size):
    """ESC E, resolution, start, filler, end, form feed, ESC E: `size` bytes."""
    head = ESC + b"E" + RES + seq("* r 0 A")
    tail = END + b"\x0c" + ESC + b"E"
    return head + b"r" * (size - len(head) - len(tail)) + tail


def prepared(size):
    """What inlayer makes of page(size)."""
    return RES + zeros(2) + START + b"r" * (size - 21) + END + zeros(3)


START = ESC + b"*r1A"


class FaultCase(InlayerCase):
    def shell(self, script, timeout=120):
        """Runs a bash script in the scratch directory with $INLAYER set;
        returns (exit status, standard output)."""
        proc = subprocess.run(["bash", "-c", script], cwd=self.dir, env=dict(os.environ, INLAYER=INLAYER),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout)
        self.assertEqual(proc.stderr, b"")
        return proc.returncode, proc.stdout.decode("utf-8")

    def assertRepairedByASecondRun(self, name, data):
        """A fault-free run over what a failed run left gives the clean bytes."""
        self.assertEqual(len(self.read(name)), len(data))
        status, text = self.inlayer(name)
        self.assertEqual(status, 0, text)
        self.assertEqual(self.read(name), prepared(len(data)))


class FileSizeLimit(FaultCase):
    def test_a_write_beyond_the_limit_is_a_full_medium(self):
        # The shell's limit, as a user sets it: without the signal ignored
        # the write would end the program silently.  In a file larger than
        # the 60000-byte buffer the head is written when the position
        # leaves the buffer for the tail, else at the close with the tail.
        for size, blocks, operation, name in ((3000, 0, "FILE_CLOSE", "a.pcl"),
                                              (3000, 1, "FILE_CLOSE", "a.pcl"),
                                              (100000, 0, "FILE_POS", None),
                                              (100000, 1, "FILE_CLOSE", "a.pcl")):
            with self.subTest(size=size, limit=blocks):
                data = page(size)
                self.write("a.pcl", data)
                status, text = self.shell('ulimit -f %d; exec "$INLAYER" a.pcl' % blocks)
                self.assertEqual(status, 2)
                self.assertEqual(text, BANNER + dos_error(operation, 101, NO_ROOM, name))
                self.assertRepairedByASecondRun("a.pcl", data)


if __name__ == "__main__":
    unittest.main()
