"""The benchmark's workloads: PCL print files of black-and-white line art.

Each drawing is PostScript made here from a fixed seed (a grid, a few
thousand random lines and circles, text labels), so every machine makes
the same files.  Ghostscript turns it into PCL with its `ljet2p` (mode 2)
or `laserjet` (mode 0) device; the widest image is too wide for those
devices, so Ghostscript renders it to a bitmap and the rows are packed into
mode 2 PCL with the end-to-end tests' builders.  Ghostscript's `pbmraw`
rendering of the same PostScript is each workload's pixel truth.

Files are cached under the work directory and made again when this file,
the test helpers it uses or the Ghostscript version change.
"""

import hashlib
import math
import os
import random
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import bitmaps  # noqa: E402  (Ghostscript helpers and bitmap readers of the end-to-end tests)
import pcl  # noqa: E402  (PCL builders of the end-to-end tests)

POINTS_PER_INCH = 72
MARGIN = 36  # points kept clear on every side: the PCL devices do not print at the paper's edge

# The widest image the converter takes: rows of 4095 data bytes make an
# image of 32761 dots (one blank column is added), stored in rows of 4096
# bytes, so that a drawing pass holds at most 97 of them.
WIDEST_ROW_BYTES = 4095


def line_art(width, height, seed, lines=2000, circles=1000, labels=200):
    """A deterministic drawing on a page of width x height points: a grid
    and a frame, random lines of one to five dots' width and up to a quarter
    of the shorter side long, thin random circles and text labels, all black
    on white and kept inside the margin."""
    rnd = random.Random(seed)
    inner_w, inner_h = width - 2 * MARGIN, height - 2 * MARGIN
    reach = min(inner_w, inner_h) / 4
    ps = ["%!PS",
          "/L { newpath moveto lineto stroke } bind def",
          "/C { newpath 0 360 arc stroke } bind def",
          "/T { moveto show } bind def",
          "0 setgray 1 setlinecap 1 setlinejoin",
          "%d %d %d %d rectclip" % (MARGIN, MARGIN, inner_w, inner_h),
          "/Helvetica findfont 9 scalefont setfont",
          "1.2 setlinewidth %d %d %d %d rectstroke" % (MARGIN, MARGIN, inner_w, inner_h),
          "0.48 setlinewidth"]
    for x in range(MARGIN, width - MARGIN, POINTS_PER_INCH):
        ps.append("%d %d %d %d L" % (x, MARGIN, x, height - MARGIN))
    for y in range(MARGIN, height - MARGIN, POINTS_PER_INCH):
        ps.append("%d %d %d %d L" % (MARGIN, y, width - MARGIN, y))

    def point():
        return rnd.uniform(MARGIN, width - MARGIN), rnd.uniform(MARGIN, height - MARGIN)

    for _ in range(lines):
        line_width = rnd.choice((0.24, 0.24, 0.48, 0.72, 1.2))
        (x, y), angle, length = point(), rnd.uniform(0, 2 * math.pi), rnd.uniform(0.1, 1) * reach
        ps.append("%.2f setlinewidth %.1f %.1f %.1f %.1f L"
                  % (line_width, x, y, x + length * math.cos(angle), y + length * math.sin(angle)))
    ps.append("0.24 setlinewidth")
    for _ in range(circles):
        x, y = point()
        ps.append("%.1f %.1f %.1f C" % (x, y, rnd.uniform(0.02, 0.3) * reach))
    for number in range(labels):
        x, y = point()
        ps.append("(PART %d-%03d) %.1f %.1f T" % (seed, number, x, y))
    ps.append("showpage")
    return "\n".join(ps) + "\n"


class Workload:
    """name: the table's label; page: (width, height) in points; mode: 0 or
    2 for Ghostscript's PCL devices, "rows" for rows packed here, or "reals"
    for rows packed here among real-valued sequences."""

    def __init__(self, name, page, mode, seed, what):
        self.name, self.page, self.mode, self.seed, self.what = name, page, mode, seed, what

    def postscript(self):
        return line_art(*self.page, seed=self.seed)

    def truth(self):
        """Ghostscript's rendering of the drawing (Pillow mode "1", 0 = black)."""
        return bitmaps.ps_to_image(self.postscript(), page=self.page)

    def make(self):
        """The workload's PCL."""
        if self.mode == "rows":
            return widest_pcl(self.truth())
        if self.mode == "reals":
            return reals_pcl(self.truth())
        return bitmaps.strip_leading_end_graphics(
            bitmaps.ps_to_pcl(self.postscript(), mode=self.mode, page=self.page))


def widest_pcl(image):
    """Mode 2 PCL of an image, every row padded or cut to WIDEST_ROW_BYTES
    (so every row reaches the last column and the image is as wide as the
    converter takes)."""
    black = bitmaps.invert(image).tobytes()  # packed rows, 1 bits for black
    stride = bitmaps.row_bytes(image.width)
    rows = [black[at:at + stride][:WIDEST_ROW_BYTES].ljust(WIDEST_ROW_BYTES, b"\0")
            for at in range(0, len(black), stride)]
    return pcl.page(rows, mode=2)


def reals_pcl(image):
    """Mode 2 PCL of an image, every row preceded by three sequences with
    real values that leave the picture alone (page length, top margin, left
    margin), as word processors write them: every pass converts each of
    their decimal texts again."""
    black = bitmaps.invert(image).tobytes()
    stride = bitmaps.row_bytes(image.width)
    out = bytearray(b"\x1bE" + pcl.seq("* t 300 R") + pcl.seq("* b 2 M") + pcl.seq("* r 1 A"))
    for number, at in enumerate(range(0, len(black), stride)):
        out += pcl.seq("& l %d.%04d P" % (60 + number % 7, number * 37 % 10000))
        out += pcl.seq("& l %d.%03d E" % (number % 5, number * 7 % 1000))
        out += pcl.seq("& a %d.%02d M" % (number % 9, number % 100))
        out += pcl.row(black[at:at + stride], mode=2)
    return bytes(out + pcl.seq("* r B") + b"\x0c")


WORKLOADS = [
    Workload("letter-ljet2p", (612, 792), 2, 1, "letter page, 300 dpi, Ghostscript ljet2p (mode 2)"),
    Workload("letter-laserjet", (612, 792), 0, 1, "letter page, 300 dpi, Ghostscript laserjet (mode 0)"),
    Workload("esize-ljet2p", (2448, 3168), 2, 2,
             "E-size plot, 34 x 44 in = 10200 x 13200 dots, Ghostscript ljet2p (mode 2)"),
    # 7862 points are 32758 dots at 300 dpi; 720 points are 3000 rows.
    Workload("widest-rows", (7862, 720), "rows", 3,
             "rows of 4095 bytes (image 32761 dots wide), 3000 rows, mode 2 packed here"),
    # 480 points are 2000 dots: every row has at most 250 bytes.
    Workload("short-rows", (480, 3840), 0, 4,
             "2000 x 16000 dots, rows under 256 bytes, Ghostscript laserjet (mode 0)"),
    Workload("real-values", (612, 792), "reals", 5,
             "letter page, 300 dpi, mode 2 packed here, three real-valued sequences before each row"),
]


def generator_key():
    """Changes whenever the files would come out differently: this file, the
    helpers it imports and the Ghostscript version."""
    digest = hashlib.sha256()
    for module in (sys.modules[__name__], bitmaps, pcl):
        with open(module.__file__, "rb") as f:
            digest.update(f.read())
    gs = subprocess.run(["gs", "--version"], check=True, stdout=subprocess.PIPE).stdout
    digest.update(gs)
    return digest.hexdigest()


def ensure(workload, work_dir, key, log=print):
    """Path of the workload's PCL in work_dir, made unless a file made by the
    same generator is there."""
    path = os.path.join(work_dir, workload.name + ".pcl")
    stamp = path + ".key"
    try:
        with open(stamp) as f:
            if f.read().strip() == key and os.path.exists(path):
                return path
    except FileNotFoundError:
        pass
    log("making workload %s" % workload.name)
    os.makedirs(work_dir, exist_ok=True)
    with open(os.path.join(work_dir, workload.name + ".ps"), "w", encoding="latin-1") as f:
        f.write(workload.postscript())
    data = workload.make()
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)
    with open(stamp, "w") as f:
        f.write(key + "\n")
    return path
