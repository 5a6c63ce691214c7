"""The bitmap and Ghostscript helpers themselves: they read well-formed
files made here by hand, catch the faults that the decoders let through,
and make PCL and pixel truth from PostScript."""

import random
import struct
import unittest
from io import BytesIO

from PIL import Image

import bitmaps
from dotweave_run import WorkDir


def msp_header(key, width, height, x_res=300, y_res=300):
    words = list(struct.unpack("<2H", key)) + [width, height, 0, 0, y_res, x_res,
                                               width, height, 0, 0, 0, 0, 0, 0]
    checksum = 0
    for word in words[:12]:
        checksum ^= word
    words[12] = checksum
    return struct.pack("<16H", *words)


def msp_v1(width, rows):
    return msp_header(b"DanM", width, len(rows)) + b"".join(rows)


def msp_v2(width, encoded_rows, lengths=None):
    if lengths is None:
        lengths = [len(r) for r in encoded_rows]
    return (msp_header(b"LinS", width, len(encoded_rows))
            + struct.pack("<%dH" % len(lengths), *lengths) + b"".join(encoded_rows))


def pcx(width, height, encoded, line=None, palette=bytes(48)):
    n = (width + 7) // 8
    if line is None:
        line = (n + 1) & ~1
    header = struct.pack("<4B6H", 0x0A, 3, 1, 1, 0, 0, width - 1, height - 1, 300, 300)
    header += palette + bytes([0, 1]) + struct.pack("<2H", line, 1) + bytes(58)
    assert len(header) == bitmaps.PCX_HEADER["size"]
    return header + encoded


class Files(WorkDir):
    def file(self, data):
        return self.write("image", data)


class MspReading(Files):
    def test_version1_pixels_with_noise_in_the_padding(self):
        rng = random.Random(1)
        width = 13
        rows = [bytes(rng.randrange(256) for _ in range(2)) for _ in range(5)]
        image = bitmaps.read_msp(self.file(msp_v1(width, rows)))
        bitmaps.assert_same_pixels(image, bitmaps.from_rows(width, rows))
        self.assertEqual(image.getpixel((0, 0)), 255 if rows[0][0] & 0x80 else 0)

    def test_version2_runs_literals_and_empty_rows(self):
        encoded = [b"", b"\x00\x03\x00", b"\x02\xf0\x0f\x00\x01\xaa"]
        rows = [b"\xff\xff\xff", b"\x00\x00\x00", b"\xf0\x0f\xaa"]
        image = bitmaps.read_msp(self.file(msp_v2(24, encoded)))
        bitmaps.assert_same_pixels(image, bitmaps.from_rows(24, rows))
        self.assertEqual(bitmaps.bitmap_format(self.file(msp_v2(24, encoded))), "v2")

    def test_rows_that_make_up_for_each_other_are_caught(self):
        # One row a byte short, the next a byte long: Pillow decodes this
        # without complaint, so the helper has to look at each row.
        data = msp_v2(16, [b"\x01\x00", b"\x03\x00\x00\x00"])
        with Image.open(BytesIO(data)) as image:
            image.load()
        with self.assertRaisesRegex(bitmaps.BitmapError, "row 0 decodes to 1 bytes"):
            bitmaps.read_msp(self.file(data))

    def test_faults_that_the_decoder_does_not_see(self):
        good = msp_v2(16, [b"\x02\x12\x34", b""])
        faults = {
            "trailing byte": good + b"\x00",
            "map too long": msp_v2(16, [b"\x02\x12\x34", b""], lengths=[4, 0]),
            "run cut off": msp_v2(16, [b"\x00\x02"]),
            "printer aspect": msp_header(b"DanM", 8, 1, y_res=150) + b"\x00",
            "printer width": good[:16] + b"\x11\x00" + good[18:],
            "bad checksum": good[:24] + b"\x00\x00" + good[26:],
            "version 1 short": msp_v1(16, [b"\x00\x00", b"\x00"]),
        }
        bitmaps.read_msp(self.file(good))
        for name, data in faults.items():
            with self.subTest(name), self.assertRaises(bitmaps.BitmapError):
                bitmaps.read_msp(self.file(data))

    def test_resolution_words_are_checked_in_their_order(self):
        data = msp_header(b"DanM", 8, 1, x_res=300, y_res=150) + b"\x00"
        path = self.file(data)
        bitmaps.read_msp(path, x_res=300, y_res=150)
        with self.assertRaises(bitmaps.BitmapError):
            bitmaps.read_msp(path, x_res=150, y_res=300)


class PcxReading(Files):
    def test_pixels_by_both_decoders(self):
        # 20 pixels: 3 bytes a row, lines of 4 bytes.
        encoded = b"\xc4\x00" + b"\xc1\xc5\x3f\x00\x00" + b"\xc3\xff\x0f"
        rows = [b"\x00\x00\x00", b"\xc5\x3f\x00", b"\xff\xff\xff"]
        path = self.file(pcx(20, 3, encoded))
        image = bitmaps.read_pcx(path)
        bitmaps.assert_same_pixels(image, bitmaps.from_rows(20, rows))
        bitmaps.assert_same_pixels(bitmaps.decode_pcxtoppm(path), image)
        self.assertIs(bitmaps.read_bitmap(path).mode, "1")

    def test_faults_that_the_decoders_do_not_see(self):
        good = pcx(16, 2, b"\xc2\x00\xc2\xff")
        faults = {
            "run crosses the row end": pcx(16, 2, b"\xc4\x00"),
            "count byte 0xC0": pcx(16, 2, b"\xc0\x00\xc2\x00\xc2\xff"),
            "trailing byte": good + b"\x00",
            "bytes per line": pcx(16, 2, b"\xc2\x00\xc2\xff", line=4),
            "palette": pcx(16, 2, b"\xc2\x00\xc2\xff", palette=b"\x01" + bytes(47)),
            "data ends early": pcx(16, 2, b"\xc2\x00"),
        }
        bitmaps.read_pcx(self.file(good))
        for name, data in faults.items():
            with self.subTest(name), self.assertRaises(bitmaps.BitmapError):
                bitmaps.read_pcx(self.file(data))


class Formats(Files):
    def test_by_the_first_bytes(self):
        cases = {
            "v1": msp_v1(8, [b"\x00"]),
            "v2": msp_v2(8, [b"\x01\x00"]),
            "pcx": pcx(16, 1, b"\xc2\x00"),
            None: b"P4\n8 1\n\x00",
        }
        for expected, data in cases.items():
            with self.subTest(expected):
                path = self.file(data)
                self.assertEqual(bitmaps.bitmap_format(path), expected)
                if expected is None:
                    with self.assertRaisesRegex(bitmaps.BitmapError, "neither MSP nor PCX"):
                        bitmaps.read_bitmap(path)
                else:
                    self.assertEqual(bitmaps.read_bitmap(path).size, (16 if expected == "pcx" else 8, 1))


class Comparing(unittest.TestCase):
    def test_same_pixels_finds_one_pixel(self):
        a = Image.new("1", (40, 30), 255)
        b = a.copy()
        b.putpixel((17, 9), 0)
        bitmaps.assert_same_pixels(a, a.copy())
        with self.assertRaisesRegex(bitmaps.BitmapError, r"1 pixels differ, within \(17, 9, 18, 10\)"):
            bitmaps.assert_same_pixels(a, b)
        with self.assertRaisesRegex(bitmaps.BitmapError, "size"):
            bitmaps.assert_same_pixels(a, a.crop((0, 0, 40, 29)))

    def test_crop_to_black(self):
        image = Image.new("1", (100, 80), 255)
        image.paste(0, (10, 20, 35, 21))
        image.putpixel((50, 70), 0)
        cropped = bitmaps.crop_to_black(image)
        self.assertEqual(cropped.size, (41, 51))
        self.assertEqual(cropped.getpixel((0, 0)), 0)
        self.assertEqual(cropped.getpixel((40, 50)), 0)
        self.assertIsNone(bitmaps.crop_to_black(Image.new("1", (5, 5), 255)))
        self.assertEqual(bitmaps.crop_to_black(bitmaps.invert(image)).size, (100, 80))


class Ghostscript(unittest.TestCase):
    # A one-inch black square whose top left corner is 1.5 inches from the
    # left and 2 inches from the top of a letter page (792 points high).
    SQUARE = "%!PS\n108 648 moveto 72 0 rlineto 0 -72 rlineto -72 0 rlineto closepath fill showpage\n"

    def test_pixel_truth(self):
        image = bitmaps.ps_to_image(self.SQUARE)
        self.assertEqual(image.size, (2550, 3300))
        self.assertEqual(bitmaps.black_box(image), (450, 600, 750, 900))

    def test_pcl_for_both_modes(self):
        for mode in (0, 2):
            with self.subTest(mode=mode):
                pcl = bitmaps.ps_to_pcl(self.SQUARE, mode)
                self.assertTrue(pcl.startswith(b"\x1bE"))
                start = pcl.index(bitmaps.START_GRAPHICS)
                self.assertIn(bitmaps.END_GRAPHICS, pcl[:start], "Ghostscript's leading end of graphics")
                self.assertEqual(b"\x1b*b2M" in pcl[:start], mode == 2)
                stripped = bitmaps.strip_leading_end_graphics(pcl)
                start = stripped.index(bitmaps.START_GRAPHICS)
                self.assertNotIn(bitmaps.END_GRAPHICS, stripped[:start])
                self.assertEqual(stripped[start:], pcl[len(pcl) - len(stripped) + start:])
                self.assertEqual(len(pcl) - len(stripped),
                                 len(bitmaps.END_GRAPHICS) * pcl[:pcl.index(bitmaps.START_GRAPHICS)]
                                 .count(bitmaps.END_GRAPHICS))

    def test_strip_touches_only_the_head(self):
        head = b"\x1bE\x1b*b2M\x1b*rB\x1b*t300R\x1b*rB"
        body = b"\x1b*r1A\x1b*b2W\x1b*rB\x1b*rB\x0c\x1bE"
        self.assertEqual(bitmaps.strip_leading_end_graphics(head + body),
                         b"\x1bE\x1b*b2M\x1b*t300R" + body)
        with self.assertRaises(ValueError):
            bitmaps.strip_leading_end_graphics(b"\x1bE\x1b*rB")


if __name__ == "__main__":
    unittest.main()
