"""dotweave's pixels, read back by independent decoders (Pillow for MSP
version 1 and 2 and PCX, pcxtoppm for PCX): a made-up pattern in every
compression mode, resolution and format, compared pixel for pixel with the
whole image; and pages that Ghostscript renders into PCL and into the pixel
truth."""

import random
import unittest

from PIL import Image

import bitmaps
from dotweave_run import WorkDir, run
from pcl import pack_pixels, page

FORMATS = {"v1": (["-o1"], "msp"), "v2": (["-o2"], "msp"), "pcx": (["-op"], "pcx")}


def pattern(width=120, height=40, seed=7):
    """Rows of 0/1 pixels: random dots, a solid row, a blank row, lines."""
    rng = random.Random(seed)
    rows = [[1 if rng.random() < 0.3 else 0 for _ in range(width)] for _ in range(height)]
    rows[3] = [1] * width
    rows[5] = [0] * width
    for y in range(height):
        rows[y][y % width] = 1
        rows[y][width - 1 - y] = 1
    return rows


def expected_image(pixels, scale, widened, reversed_):
    """The converted image: each pixel scale x scale dots, one blank column
    and row beyond, the width raised to a multiple of 16 when widened."""
    width = len(pixels[0]) * scale + 1
    height = len(pixels) * scale + 1
    if widened:
        width = (width + 15) & ~15
    image = Image.new("1", (width, height), 255)
    for y, line in enumerate(pixels):
        for x, dot in enumerate(line):
            if dot:
                for dy in range(scale):
                    for dx in range(scale):
                        image.putpixel((x * scale + dx, y * scale + dy), 0)
    return bitmaps.invert(image) if reversed_ else image


class Pattern(WorkDir):
    def convert(self, pcl, options, ext):
        self.write("in.pcl", pcl)
        result = run(["-q"] + options + [self.path("in.pcl"), self.path("out")])
        self.assertEqual(result.returncode, 0, result.stderr)
        return bitmaps.read_bitmap(self.path("out." + ext))

    def test_modes_resolutions_formats(self):
        pixels = pattern()
        rows = [pack_pixels(line) for line in pixels]
        for resolution, scale in ((300, 1), (150, 2), (100, 3), (75, 4)):
            pcls = [page(rows, resolution=resolution, mode=mode, start="* r 0 A") for mode in (0, 1, 2)]
            for name, (options, ext) in FORMATS.items():
                for reversed_ in (False, True):
                    # The same image in every mode: drawn once.
                    expected = expected_image(pixels, scale, name == "pcx", reversed_)
                    for mode, pcl in enumerate(pcls):
                        with self.subTest(mode=mode, resolution=resolution, format=name, reversed=reversed_):
                            image = self.convert(pcl, options + (["-r"] if reversed_ else []), ext)
                            bitmaps.assert_same_pixels(image, expected)

    def test_width_multiple_of_16(self):
        pixels = pattern(width=40, height=9)
        pcl = page([pack_pixels(line) for line in pixels], mode=2, start="* r 0 A")
        for name in ("v1", "v2"):
            options, ext = FORMATS[name]
            for reversed_ in (False, True):
                with self.subTest(format=name, reversed=reversed_):
                    image = self.convert(pcl, options + ["-w"] + (["-r"] if reversed_ else []), ext)
                    self.assertEqual(image.size, (48, 10))
                    bitmaps.assert_same_pixels(image, expected_image(pixels, 1, True, reversed_))


# Black and white only, half an inch or more from the paper's edges.
LINE_ART = """%!PS
/inch { 72 mul } def
0 setgray
1 setlinecap 1 setlinejoin
% frame and thin to thick lines
1 setlinewidth 0.75 inch 0.75 inch 7 inch 9.5 inch rectstroke
[0.24 0.5 1 2 4 8] { dup setlinewidth 1.5 inch exch 20 mul 2 inch add dup 1 inch exch moveto
  3 inch exch 0.6 inch add lineto stroke } forall
% filled shapes
newpath 5.5 inch 3 inch 0.9 inch 0 360 arc fill
newpath 4.2 inch 4.5 inch moveto 6.8 inch 4.9 inch lineto 5.2 inch 6.2 inch lineto closepath fill
1.2 inch 6.6 inch 1.4 inch 0.6 inch rectfill
% a ring and a curve
3 setlinewidth newpath 2.5 inch 8.3 inch 0.7 inch 0 360 arc stroke
newpath 4 inch 7 inch moveto 5 inch 9.5 inch 6 inch 6.5 inch 7.2 inch 8.6 inch curveto stroke
% dashes
[12 6] 0 setdash 2 setlinewidth 1 inch 1.3 inch moveto 7.3 inch 1.3 inch lineto stroke [] 0 setdash
% text
/Times-Roman findfont 30 scalefont setfont 1.2 inch 9.8 inch moveto (Dotweave: raster to bitmap) show
/Helvetica-Bold findfont 11 scalefont setfont 4.5 inch 2 inch moveto (small bold text 0123456789) show
showpage
"""

# A sparse plot on a 34 x 44 inch sheet: many bands.
E_SIZE = (2448, 3168)
PLOT = """%!PS
/inch { 72 mul } def
0 setgray 2 setlinewidth
1 inch 1 inch 32 inch 42 inch rectstroke
0 1 40 { /i exch def 1 inch i 1 add inch moveto 33 inch 42 i sub inch lineto stroke } for
newpath 17 inch 22 inch 8 inch 0 360 arc stroke
/Helvetica findfont 72 scalefont setfont 3 inch 40 inch moveto (E-size plot) show
showpage
"""


class Ghostscript(WorkDir):
    def compare(self, pcl, truth, formats, reversed_options=(False, True)):
        self.write("page.pcl", bitmaps.strip_leading_end_graphics(pcl))
        for name in formats:
            options, ext = FORMATS[name]
            for reversed_ in reversed_options:
                with self.subTest(format=name, reversed=reversed_):
                    result = run(["-q"] + options + (["-r"] if reversed_ else []) +
                                 [self.path("page.pcl"), self.path("out")])
                    self.assertEqual(result.returncode, 0, result.stderr)
                    image = bitmaps.read_bitmap(self.path("out." + ext))
                    if reversed_:
                        image = bitmaps.invert(image)
                    bitmaps.assert_same_pixels(bitmaps.crop_to_black(image), truth, "against Ghostscript")

    def test_line_art_in_both_modes(self):
        truth = bitmaps.crop_to_black(bitmaps.ps_to_image(LINE_ART))
        self.assertIsNotNone(truth)
        for mode in (0, 2):
            with self.subTest(mode=mode):
                self.compare(bitmaps.ps_to_pcl(LINE_ART, mode), truth, FORMATS)

    def test_large_sheet_in_many_bands(self):
        truth = bitmaps.crop_to_black(bitmaps.ps_to_image(PLOT, E_SIZE))
        pcl = bitmaps.ps_to_pcl(PLOT, 2, E_SIZE)
        self.compare(pcl, truth, ["v2"], (False,))
        self.write("page.pcl", bitmaps.strip_leading_end_graphics(pcl))
        passes = run([self.path("page.pcl"), self.path("out")]).stderr.count(b"Pass ")
        self.assertGreater(passes, 30)


if __name__ == "__main__":
    unittest.main()
