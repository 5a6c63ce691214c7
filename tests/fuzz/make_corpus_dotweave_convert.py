#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_dotweave_convert: small hand-made PCL files
that cover every command, every raster mode, truncated files and huge
counts.  Run it from anywhere; it rewrites corpus/dotweave_convert/."""

import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "e2e"))
from pcl import ESC, seq, row, page, pack_bits, run_pairs  # noqa: E402


def s(*parts):
    return b"".join(seq(p) if isinstance(p, str) else p for p in parts)


def rows_at(resolution, mode, rows):
    return page(rows, resolution=resolution, mode=mode)


every_command = s(
    ESC + b"E", "& l 0 O", "& l 66 P", "& l 1 X", "& l 1 H", "& l 0 L", "& l 0 E", "& l 0 T", "& a 0 M",
    "& l 8 C", "& k 12 H", "& a 720 H", "& a + 10 V", "& a 2 R", "& a - 1 C", "& f 0 S", "* p 300 X",
    "* p + 30 Y", "& f 1 S", "& f S", "& f 1 S", "& k 2 G", "( 8 U", ") s 1 p 12 v 0 s 3 B", "( s 4 W", b"\x1b&l1O",
    ") s 300 W", b"\x1b" * 300, "% 0 A", "* c 10 a 20 b 0 P", "* c 5 H", "* c 5 V", "* t 0 R", "* t 150 R",
    "* r 1 A", "* b 2 m 6 W", pack_bits(b"\x00\xff\xff\xff\x18"), "* b 1 M", row(b"\xf0\xf0\x0f", 1),
    "* b 3 X", "* b 0 M", row(b"\xaa\x55"), "* b 3 M", row(b"\xff\xff"), "* r B", "* t 75 R", "* r 0 A",
    row(b"\x81"), "* b 0 W", "* r B", b"text\r\n\t\b\x0e\x0f\x7f\x80\xff", ESC + ESC, b"\x0c",
    "& l 1 O", "* r 2 A")

files = {
    "every_command.pcl": every_command,
    "mode0.pcl": rows_at(300, 0, [b"\x80\x01", b"\xff" * 8, b"", b"\x3c"]),
    "mode1.pcl": rows_at(150, 1, [b"\xff" * 40, b"\x00\xff\x00" * 5, b"\x12\x34"]),
    "mode1_odd.pcl": s("* r 0 A", "* b 1 M", "* b 3 W", b"\x02\xc3\x04", "* r B"),
    "mode2.pcl": rows_at(100, 2, [b"\xaa" * 200 + bytes(range(40)), b"\x00" * 3]),
    "mode2_controls.pcl": s("* r 0 A", "* b 2 M", "* b 9 W", b"\x80\x80\x02\x01\x02\x03\xfe\x55\x80",
                            "* b 2 W", b"\x05\x0f", "* b 1 W", b"\xff", "* r B"),
    "mode_other.pcl": s("* r 0 A", "* b 7 M", "* b 4 W", b"\xff" * 4, "* b -1 M", row(b"\x01"), "* r B"),
    "dot_scales.pcl": s("* r 0 A", "* t 600 R", row(b"\xff"), "* t -150 R", row(b"\x0f"), "* t 1 R",
                        row(b"\x81"), "* t 300 R", row(b"\x18"), "* r B"),
    "offsets.pcl": s("* p 10 X", "* r 1 A", "* b 3 X", row(b"\xff"), "* p 0 Y", row(b"\x81"), "* r 0 A",
                     row(b"\x01"), "* r B"),
    "wrap_y.pcl": s("* r 0 A", "* p 8947848 Y", row(b"\xff"), "* p + 1 Y", row(b"\x81"), "* r B"),
    "wrap_x.pcl": s("* r 1 A", row(b"\xf0"), "* p 8947848 X", "* r 1 A", "* p 0 Y", row(b"\xff"), "* r B"),
    "big_values.pcl": s("* p 9999999999999999999999999999999 X", "& a -999999999999999999999999999999 V",
                        "& l 99999999999 C", "& a 1 R", "* r 1 A", row(b"\x01"), "* r B"),
    "value_too_long.pcl": s("* p " + "1" * 32 + " X"),
    "wide_band.pcl": s("* r 0 A", "* b 4000 X", row(b"\x80"), "* b 1 M")
    + b"".join(seq("* b 2 W") + b"\x00" + bytes([1 << (i % 8)]) for i in range(200)) + seq("* r B"),
    "tall.pcl": s("* r 0 A", row(b"\x80"), "* p 16381 Y", row(b"\x01"), "* r B"),
    "too_tall.pcl": s("* r 0 A", row(b"\x80"), "* p 16382 Y", row(b"\x01"), "* r B"),
    "too_wide_with_w.pcl": s("* r 0 A", row(b"\x80"), "* p 0 Y", "* b 32744 X", row(b"\x80"), "* r B"),
    "huge_count_mode0.pcl": s("* r 0 A", "* b 2147483647 W", b"\x00\x0f"),
    "huge_count_mode1.pcl": s("* r 0 A", "* b 1 M", "* b 2147483647 W", b"\x00\x0f"),
    "huge_count_mode2.pcl": s("* r 0 A", "* b 2 M", "* b 32768 W", b"\x80" * 20 + b"\x00\xc3"),
    "count_32767.pcl": s("* r 0 A", "* b 2 M", "* b 32767 W", b"\x80" * 30 + b"\x01\x0f"),
    "huge_font.pcl": s("( s 2147483647 W", b"abc"),
    "negative_counts.pcl": s("* r 0 A", "* b -1 W", "( s -5 W", "* b 0 W", row(b"\x01"), "* r B"),
    "cut_after_esc.pcl": s("* r 0 A", row(b"\x01"), b"\x1b"),
    "cut_in_value.pcl": s("* r 0 A", row(b"\x01"), b"\x1b*b1"),
    "cut_in_raster.pcl": s("* r 0 A", "* b 8 W", b"\x01\x02\x03"),
    "cut_in_font.pcl": s("( s 500 W", b"x" * 100),
    "stack_overflow.pcl": s(*["& f 0 S"] * 101),
    "stack_underflow.pcl": s("& f 1 S"),
    "landscape.pcl": s("& l 1 O"),
    "bad_start.pcl": s("* r 2 A"),
    "end_without_start.pcl": s("* r B"),
    "row_without_start.pcl": s("* b 1 W", b"\x01"),
    "chain_with_data.pcl": s("* r 0 A", "* b 2 m 3 W", b"\x01\x0f\xf0", "* b 1 w", b"\x80x", "* r B"),
    "empty.pcl": b"",
}


def main():
    out = os.path.join(here, "corpus", "dotweave_convert")
    os.makedirs(out, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    print("wrote %d files to %s" % (len(files), out))


if __name__ == "__main__":
    main()
