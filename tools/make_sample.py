#!/usr/bin/python3
"""Makes examples/sample.pcl from examples/sample.ps.

Ghostscript renders the drawing at 150 dpi into a PBM; its rows become a
PCL print file such as a drawing program wrote when printing to a file:
reset, raster resolution 150 dpi, the cursor placed one inch from the left
and the top, start of graphics at the cursor, rows in compression mode 2
(trailing white bytes dropped, so a blank row is an empty transfer), end of
graphics, form feed, reset.

    tools/make_sample.py           writes examples/sample.pcl
    tools/make_sample.py --check   exits with status 1 if the file differs
"""

import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import pcl  # noqa: E402  (the PCL builders of the end-to-end tests)
from PIL import Image, ImageChops  # noqa: E402

SOURCE = os.path.join(ROOT, "examples", "sample.ps")
TARGET = os.path.join(ROOT, "examples", "sample.pcl")

RESOLUTION = 150             # dots per inch of the raster rows
PAGE_POINTS = (360, 252)     # the drawing's page: 5 x 3.5 inches
LEFT_DOTS = TOP_DOTS = 300   # where the drawing goes, in 300-dpi dots


def render(source=SOURCE):
    """(width, rows) of the drawing at RESOLUTION; 1 bits are black."""
    with tempfile.TemporaryDirectory() as work:
        target = os.path.join(work, "sample.pbm")
        subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-r%d" % RESOLUTION,
                        "-dDEVICEWIDTHPOINTS=%d" % PAGE_POINTS[0],
                        "-dDEVICEHEIGHTPOINTS=%d" % PAGE_POINTS[1], "-dFIXEDMEDIA",
                        "-sDEVICE=pbmraw", "-sOutputFile=" + target, source],
                       check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        with Image.open(target) as image:
            image.load()
    # Pillow reads PBM black as 0; inverted, the packed bytes have 1 bits
    # for black again, one row padded to whole bytes after the other.
    black = ImageChops.invert(image.convert("1")).tobytes()
    stride = (image.width + 7) // 8
    rows = [black[r * stride:(r + 1) * stride] for r in range(image.height)]
    return image.width, rows


def encode(rows):
    out = bytearray(pcl.ESC + b"E")
    out += pcl.seq("* t %d R" % RESOLUTION)
    out += pcl.seq("* p %d X" % LEFT_DOTS) + pcl.seq("* p %d Y" % TOP_DOTS)
    out += pcl.seq("* r 1 A") + pcl.seq("* b 2 M")
    for data in rows:
        out += pcl.row(data.rstrip(b"\x00"), 2)
    out += pcl.seq("* r B") + b"\x0c" + pcl.ESC + b"E"
    return bytes(out)


def main(args):
    _, rows = render()
    data = encode(rows)
    if args == ["--check"]:
        with open(TARGET, "rb") as f:
            if f.read() != data:
                print("%s differs from what %s makes" % (TARGET, SOURCE), file=sys.stderr)
                return 1
        return 0
    if args:
        print(__doc__, file=sys.stderr)
        return 2
    with open(TARGET, "wb") as f:
        f.write(data)
    print("%s: %d bytes, %d rows" % (TARGET, len(data), len(rows)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
