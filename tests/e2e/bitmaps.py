"""Reading and comparing the converter's bitmaps, and Ghostscript as a maker
of real PCL and of pixel truth.

Images are Pillow images in mode "1": 0 is black, 255 is white, whatever
the file (MSP and PCX store 1 bits for white, PBM stores 1 bits for black).

The readers decode with independent decoders (Pillow for MSP version 1
and 2 and PCX, netpbm's pcxtoppm for PCX as well) and also assert what
those decoders do not look at: every header byte, each MSP version 2 row
decoding to exactly its own length, the scan-line map adding up to the
file size, PCX runs that stay inside their row, no zero PCX counts and no
bytes after the last row.  A file that breaks any of it raises
BitmapError (an AssertionError, so a unittest reports it as a failure).
"""

import os
import struct
import subprocess
import tempfile
from io import BytesIO

from PIL import Image, ImageChops

# The large pages of the end-to-end tests exceed Pillow's guard against
# decompression bombs; these files are our own.
Image.MAX_IMAGE_PIXELS = None


class BitmapError(AssertionError):
    pass


def _require(condition, message):
    if not condition:
        raise BitmapError(message)


def _u16(data, at):
    return struct.unpack_from("<H", data, at)[0]


def row_bytes(width):
    return (width + 7) // 8


def _pad_mask(width):
    """Mask of the meaningful bits in the last byte of a row."""
    bits = width % 8 or 8
    return (0xFF << (8 - bits)) & 0xFF


def _masked(rows, width):
    """Packed rows joined, with the padding bits after the last pixel cleared
    (as Pillow's tobytes() gives them)."""
    mask = _pad_mask(width)
    out = bytearray()
    for row in rows:
        out += row[:-1]
        out.append(row[-1] & mask)
    return bytes(out)


# ---------------------------------------------------------------- layouts

# The two headers as converter/bitmap_writer.hpp states them, offsets by
# the same names.  They are this reader's own statement of the formats,
# kept apart from the writer's on purpose: a wrong offset there is a
# difference here.
MSP_HEADER = dict(key=0, width=4, height=6, aspect_x=8, aspect_y=10, printer_aspect_x=12,
                  printer_aspect_y=14, printer_width=16, printer_height=18, correction_x=20,
                  correction_y=22, checksum=24, reserved=26, size=32)
MSP_MAP = MSP_HEADER["size"]  # version 2: the scan-line map, one word per row
MSP_KEYS = {b"DanM": 1, b"LinS": 2}

PCX_HEADER = dict(manufacturer=0, version=1, encoding=2, bits_per_pixel=3, left=4, top=6, right=8,
                  bottom=10, x_res=12, y_res=14, palette=16, reserved=64, planes=65,
                  bytes_per_line=66, palette_info=68, filler=70, size=128)
PCX_COUNT = 0xC0  # a byte from here up is a count byte: its low six bits repeat the next byte


# ---------------------------------------------------------------- MSP


def check_msp(data, x_res=300, y_res=300):
    """Asserts the layout of an MSP file; returns (version, width, height,
    rows), the rows decoded here as packed bytes with 1 bits for white."""
    h = MSP_HEADER
    _require(len(data) >= h["size"], "MSP file shorter than its 32-byte header: %d bytes" % len(data))
    key = bytes(data[h["key"]:h["key"] + 4])
    _require(key in MSP_KEYS, "not an MSP key: %r" % key)
    version = MSP_KEYS[key]
    width, height = _u16(data, h["width"]), _u16(data, h["height"])
    _require(1 <= width <= 32767 and 1 <= height <= 16383, "size %dx%d" % (width, height))
    expected = {
        "aspect_x": 0, "aspect_y": 0,
        "printer_aspect_x": y_res, "printer_aspect_y": x_res,  # y_res first
        "printer_width": width, "printer_height": height,
        "correction_x": 0, "correction_y": 0,
    }
    for name, value in expected.items():
        _require(_u16(data, h[name]) == value, "MSP header word %s at offset %d is %d, expected %d"
                 % (name, h[name], _u16(data, h[name]), value))
    _require(data[h["reserved"]:h["size"]] == bytes(h["size"] - h["reserved"]), "MSP reserved words are not 0")
    checksum = 0
    for at in range(0, h["checksum"] + 2, 2):
        checksum ^= _u16(data, at)
    _require(checksum == 0, "MSP checksum does not cancel the header words")

    n = row_bytes(width)
    start = h["size"]
    if version == 1:
        _require(len(data) == start + height * n,
                 "MSP v1 file is %d bytes, expected %d" % (len(data), start + height * n))
        rows = [bytes(data[start + r * n: start + (r + 1) * n]) for r in range(height)]
        return version, width, height, rows

    map_end = MSP_MAP + 2 * height
    _require(len(data) >= map_end, "MSP v2 file ends inside its scan-line map")
    lengths = struct.unpack_from("<%dH" % height, data, MSP_MAP)
    _require(map_end + sum(lengths) == len(data),
             "MSP v2: 32 + 2 x height + sum(map) = %d, file size %d"
             % (map_end + sum(lengths), len(data)))
    rows = []
    at = map_end
    for r, length in enumerate(lengths):
        rows.append(_decode_msp_row(data[at: at + length], n, r))
        at += length
    return version, width, height, rows


def _decode_msp_row(encoded, n, r):
    if not encoded:
        return b"\xff" * n  # an empty row is all white
    out = bytearray()
    at = 0
    while at < len(encoded):
        count = encoded[at]
        if count == 0:
            _require(at + 3 <= len(encoded), "MSP v2 row %d: run record cut off" % r)
            out += bytes([encoded[at + 2]]) * encoded[at + 1]
            at += 3
        else:
            _require(at + 1 + count <= len(encoded), "MSP v2 row %d: literal data cut off" % r)
            out += encoded[at + 1: at + 1 + count]
            at += 1 + count
    _require(len(out) == n, "MSP v2 row %d decodes to %d bytes, expected %d" % (r, len(out), n))
    return bytes(out)


def _read(path):
    with open(path, "rb") as f:
        return f.read()


def _pillow_decode(data, image_format, width, rows):
    """data decoded by Pillow, which must take it for image_format and give
    the pixels of rows, the file's rows as checked and decoded here."""
    with Image.open(BytesIO(data)) as image:
        _require(image.format == image_format, "Pillow reads it as %s" % image.format)
        image.load()
        decoded = image.copy()
    _require(decoded.mode == "1" and decoded.size == (width, len(rows)),
             "Pillow: mode %s, size %s" % (decoded.mode, decoded.size))
    # Pillow joins the rows of an MSP version 2 file before cutting them:
    # comparing with rows decoded one by one also catches a short and a
    # long row that make up for each other.
    _require(decoded.tobytes() == _masked(rows, width), "Pillow's pixels differ from the rows")
    return decoded


def read_msp(path, x_res=300, y_res=300):
    """An MSP file (version 1 or 2), checked and decoded by Pillow."""
    data = _read(path)
    _, width, _, rows = check_msp(data, x_res, y_res)
    return _pillow_decode(data, "MSP", width, rows)


# ---------------------------------------------------------------- PCX

def check_pcx(data, x_res=300, y_res=300):
    """Asserts the layout of a one-plane, one-bit PCX file as this converter
    writes it; returns (width, height, rows), rows as packed bytes with 1
    bits for white."""
    h = PCX_HEADER
    _require(len(data) >= h["size"], "PCX file shorter than its 128-byte header: %d bytes" % len(data))
    first = tuple(data[h[name]] for name in ("manufacturer", "version", "encoding", "bits_per_pixel"))
    _require(first == (0x0A, 3, 1, 1), "PCX manufacturer, version, encoding, bits: %r" % (first,))
    left, top = _u16(data, h["left"]), _u16(data, h["top"])
    _require(left == 0 and top == 0, "PCX left/top edge %d/%d" % (left, top))
    width, height = _u16(data, h["right"]) + 1, _u16(data, h["bottom"]) + 1
    h_res, v_res = _u16(data, h["x_res"]), _u16(data, h["y_res"])
    _require((h_res, v_res) == (x_res, y_res), "PCX resolution %d x %d" % (h_res, v_res))
    _require(data[h["palette"]:h["reserved"]] == bytes(48), "PCX palette is not all zero")
    _require(data[h["reserved"]] == 0 and data[h["planes"]] == 1,
             "PCX reserved byte / planes: %d / %d" % (data[h["reserved"]], data[h["planes"]]))
    n = row_bytes(width)
    line = _u16(data, h["bytes_per_line"])
    _require(line == (n + 1) & ~1, "PCX bytes per line %d for width %d" % (line, width))
    _require(_u16(data, h["palette_info"]) == 1, "PCX palette interpretation %d" % _u16(data, h["palette_info"]))
    _require(data[h["filler"]:h["size"]] == bytes(h["size"] - h["filler"]), "PCX filler is not all zero")

    rows = []
    at = h["size"]
    size = len(data)
    for r in range(height):
        out = bytearray()
        while len(out) < line:
            _require(at < size, "PCX data ends in row %d" % r)
            byte = data[at]
            if byte >= PCX_COUNT:
                count = byte & 0x3F
                _require(count != 0, "PCX count byte 0xC0 in row %d" % r)
                _require(at + 1 < size, "PCX run cut off in row %d" % r)
                _require(len(out) + count <= line, "PCX run crosses the end of row %d" % r)
                out += bytes([data[at + 1]]) * count
                at += 2
            else:
                out.append(byte)
                at += 1
        rows.append(bytes(out[:n]))
    _require(at == size, "%d bytes after the last PCX row" % (size - at))
    return width, height, rows


def decode_pcxtoppm(path):
    """A PCX file decoded by netpbm's pcxtoppm, as a mode "1" image."""
    ppm = subprocess.run(["pcxtoppm", path], check=True, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE).stdout
    with Image.open(BytesIO(ppm)) as image:
        image.load()
        colours = image.convert("RGB").getcolors(2)
        _require(colours is not None and {c for _, c in colours} <= {(0, 0, 0), (255, 255, 255)},
                 "pcxtoppm gives colours other than black and white: %r" % (colours,))
        return image.convert("L").convert("1", dither=Image.Dither.NONE)


def read_pcx(path, x_res=300, y_res=300):
    """A PCX file, checked and decoded by Pillow and by pcxtoppm, which must
    agree."""
    data = _read(path)
    width, _, rows = check_pcx(data, x_res, y_res)
    decoded = _pillow_decode(data, "PCX", width, rows)
    assert_same_pixels(decode_pcxtoppm(path), decoded, "pcxtoppm against Pillow")
    return decoded


def bitmap_format(path):
    """"v1", "v2" or "pcx", by the file's first bytes; None for neither."""
    with open(path, "rb") as f:
        head = f.read(4)
    if head in MSP_KEYS:
        return "v%d" % MSP_KEYS[head]
    return "pcx" if head[:1] == b"\x0a" else None


def read_bitmap(path, x_res=300, y_res=300):
    """An MSP or PCX file, by its first bytes."""
    found = bitmap_format(path)
    if found is None:
        raise BitmapError("%s is neither MSP nor PCX (starts %r)" % (path, _read(path)[:4]))
    return (read_pcx if found == "pcx" else read_msp)(path, x_res, y_res)


# ---------------------------------------------------------------- comparing

def from_rows(width, rows):
    """An image from packed rows with 1 bits for white (as the writer takes them)."""
    return Image.frombytes("1", (width, len(rows)), b"".join(bytes(r) for r in rows))


def invert(image):
    return ImageChops.invert(image)


def black_box(image):
    """(left, top, right, bottom) around the black pixels, or None."""
    return ImageChops.invert(image).getbbox()


def crop_to_black(image):
    """The image cut down to the bounding box of its black pixels; None when
    it has none."""
    box = black_box(image)
    return None if box is None else image.crop(box)


def assert_same_pixels(actual, expected, what="bitmaps"):
    _require(actual is not None and expected is not None,
             "%s: one image is empty (actual %r, expected %r)" % (what, actual, expected))
    _require(actual.size == expected.size,
             "%s: size %s, expected %s" % (what, actual.size, expected.size))
    a, e = actual.convert("1"), expected.convert("1")
    if a.tobytes() != e.tobytes():
        difference = ImageChops.difference(a, e)
        raise BitmapError("%s: %d pixels differ, within %s"
                          % (what, difference.histogram()[255], difference.getbbox()))


# ---------------------------------------------------------------- Ghostscript

GS = ["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"]

# The PCL devices: laserjet writes uncompressed rows (mode 0), ljet2p
# packed rows (mode 2).
PCL_DEVICES = {0: "laserjet", 2: "ljet2p"}


def _page_args(page):
    """page: a paper name such as "letter", or (width, height) in points."""
    if isinstance(page, str):
        return ["-sPAPERSIZE=" + page, "-dFIXEDMEDIA"]
    width, height = page
    return ["-dDEVICEWIDTHPOINTS=%d" % width, "-dDEVICEHEIGHTPOINTS=%d" % height, "-dFIXEDMEDIA"]


def _ghostscript(postscript, device, page, dpi):
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "page.ps")
        target = os.path.join(work, "page.out")
        with open(source, "w", encoding="latin-1") as f:
            f.write(postscript)
        command = GS + ["-r%d" % dpi] + _page_args(page) + ["-sDEVICE=" + device, "-sOutputFile=" + target, source]
        subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        with open(target, "rb") as f:
            return f.read()


def ps_to_pcl(postscript, mode=0, page="letter", dpi=300):
    """PCL from Ghostscript at dpi dots per inch: mode 0 (laserjet) or 2
    (ljet2p)."""
    return _ghostscript(postscript, PCL_DEVICES[mode], page, dpi)


def ps_to_image(postscript, page="letter", dpi=300):
    """The pixel truth: the page rendered by Ghostscript's pbmraw at dpi
    dots per inch."""
    pbm = _ghostscript(postscript, "pbmraw", page, dpi)
    with Image.open(BytesIO(pbm)) as image:
        image.load()
        return image.convert("1")


START_GRAPHICS = b"\x1b*r1A"
END_GRAPHICS = b"\x1b*rB"


def strip_leading_end_graphics(pcl):
    """Ghostscript sends ESC * r B before its first ESC * r 1 A; the converter
    rightly refuses an end of graphics that was never started.  Removes only
    those leading end-graphics commands."""
    start = pcl.find(START_GRAPHICS)
    if start < 0:
        raise ValueError("no ESC * r 1 A in the PCL")
    return pcl[:start].replace(END_GRAPHICS, b"") + pcl[start:]
