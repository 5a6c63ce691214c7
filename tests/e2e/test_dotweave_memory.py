"""The whole image is never in memory: converting the largest image there
is (32767 x 16383 pixels, 67 MB as a bitmap) with graphics on every row
takes no more memory than a tiny one, beyond the band of row buffers
(below 400000 bytes) and a few bytes per row.  Measured as the peak
resident size of the process; the figures are printed."""

import subprocess
import sys
import unittest

import bitmaps
from dotweave_run import WorkDir
from pcl import row, seq
from programs import DOTWEAVE, posix_only

WIDTH, HEIGHT = 32767, 16383
ROW_BYTES = (WIDTH + 7) // 8
BAND_BUDGET = 400000
# Per row: its state byte, its buffer pointer and its word of the MSP
# version 2 scan-line map; plus the blank row.
TABLES = HEIGHT * (1 + 8 + 2) + ROW_BYTES
# What the allocator and the sanitizers' bookkeeping may add on top.
SLACK = 2 * 1024 * 1024


def dot_column(r):
    return (r * 7919) % (WIDTH - 8)


def large_page():
    """Line 0: dots at columns 0 and WIDTH - 9 (the extent); then one dot
    per line, at dot_column(r), down to the last line."""
    out = bytearray(seq("* r 0 A") + seq("* b %d X" % (WIDTH - 9)) + row(b"\x80") + seq("* p 0 Y") + row(b"\x80"))
    for r in range(1, HEIGHT - 1):
        out += seq("* b %d X" % dot_column(r)) + row(b"\x80")
    return bytes(out + seq("* r B") + b"\x0c")


def peak_rss(args):
    """Runs dotweave under GNU time; returns (exit status, peak resident size
    in bytes).  A child of this Python process would report the Python
    process's size as well (its memory before the exec counts), GNU time
    reports the program's own."""
    if not DOTWEAVE:
        raise unittest.SkipTest("DOTWEAVE is not set (run the tests through ctest)")
    result = subprocess.run(["/usr/bin/time", "-f", "%M", DOTWEAVE] + args, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    return result.returncode, int(result.stderr.split()[-1]) * 1024


class PeakMemory(WorkDir):
    @posix_only("GNU time measures the process it starts, which would be wine and its loader, not the program")
    def test_large_image_stays_within_the_band(self):
        self.write("small.pcl", seq("* r 0 A") + row(b"\x81") + seq("* r B"))
        self.write("large.pcl", large_page())
        status, small = peak_rss(["-q", self.path("small.pcl"), self.path("small")])
        self.assertEqual(status, 0)
        status, large = peak_rss(["-q", self.path("large.pcl"), self.path("large")])
        self.assertEqual(status, 0)

        image_bytes = HEIGHT * ROW_BYTES
        allowed = BAND_BUDGET + TABLES + SLACK
        print("\npeak resident size: small image %.1f MB, %dx%d image %.1f MB; difference %.2f MB "
              "(allowed %.2f MB; the whole bitmap would be %.1f MB)"
              % (small / 1e6, WIDTH, HEIGHT, large / 1e6, (large - small) / 1e6, allowed / 1e6,
                 image_bytes / 1e6), file=sys.stderr)
        self.assertLess(large - small, allowed)
        self.assertLess(allowed, image_bytes / 20)

        # And the image is right: every line holds its dot.
        version, width, height, rows = bitmaps.check_msp(self.read("large.msp"))
        self.assertEqual((version, width, height), (2, WIDTH, HEIGHT))
        expected = [[0, WIDTH - 9]] + [[dot_column(r)] for r in range(1, HEIGHT - 1)] + [[]]
        for r, data in enumerate(rows):
            found = []
            at = len(data) - len(data.lstrip(b"\xff"))
            while at < len(data):
                byte = data[at]
                found += [at * 8 + bit for bit in range(8) if not byte & (0x80 >> bit)]
                stripped = data[at + 1:].lstrip(b"\xff")
                at = len(data) - len(stripped)
            self.assertEqual(found, expected[r], "row %d" % r)


if __name__ == "__main__":
    unittest.main()
