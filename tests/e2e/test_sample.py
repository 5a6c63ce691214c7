"""The bundled sample print file: made by tools/make_sample.py from
examples/sample.ps, small, shaped as a drawing program wrote such files, and
its raster rows decode back to the drawing."""

import os
import re
import sys
import unittest

ROOT = os.environ.get("PCLTOOLS_SOURCE_DIR") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import make_sample  # noqa: E402

SAMPLE = os.path.join(ROOT, "examples", "sample.pcl")

# ESC, then either a two-character sequence or a parameterized one (group,
# parameter character, value, upper-case terminator: the sample chains none).
SEQUENCE = re.compile(rb"\x1b(?:([\x21-\x2f])([a-z])([+-]?[0-9]*)([A-Z])|([^\x21-\x2f]))")


def unpack_bits(data):
    out = bytearray()
    at = 0
    while at < len(data):
        control = data[at]
        at += 1
        if control < 128:
            literal = data[at:at + control + 1]
            if len(literal) != control + 1:
                raise ValueError("literal data cut off")
            out += literal
            at += control + 1
        elif control > 128:
            if at >= len(data):
                raise ValueError("run without its byte")
            out += data[at:at + 1] * (257 - control)
            at += 1
    return bytes(out)


def read_sample(data):
    """The sample's commands (as text) and its decoded rows; raises on
    anything that does not belong in it."""
    commands, rows = [], []
    at = 0
    while at < len(data):
        if data[at] == 0x0C:
            commands.append("FF")
            at += 1
            continue
        match = SEQUENCE.match(data, at)
        if match is None:
            raise ValueError("unexpected byte %#x at %d" % (data[at], at))
        at = match.end()
        if match.group(5) is not None:
            commands.append("ESC " + match.group(5).decode("latin-1"))
            continue
        group, param, value, term = (g.decode("latin-1") for g in match.group(1, 2, 3, 4))
        if (group, param, term) == ("*", "b", "W"):
            count = int(value)
            encoded = data[at:at + count]
            if len(encoded) != count:
                raise ValueError("row data cut off")
            rows.append(unpack_bits(encoded))
            at += count
            if commands[-1] != "ESC *bW":
                commands.append("ESC *bW")
            continue
        commands.append("ESC %s%s%s%s" % (group, param, value, term))
    return commands, rows


class Sample(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(SAMPLE, "rb") as f:
            cls.data = f.read()

    def test_is_small(self):
        self.assertLess(len(self.data), 100 * 1024)

    def test_is_what_the_script_makes(self):
        self.assertEqual(make_sample.main(["--check"]), 0)

    def test_commands_are_those_of_a_drawing_program(self):
        commands, _ = read_sample(self.data)
        self.assertEqual(commands, [
            "ESC E", "ESC *t150R", "ESC *p300X", "ESC *p300Y", "ESC *r1A", "ESC *b2M",
            "ESC *bW",  # every row
            "ESC *rB", "FF", "ESC E",
        ])

    def test_rows_decode_to_the_drawing(self):
        width, truth = make_sample.render()
        _, rows = read_sample(self.data)
        self.assertEqual(len(rows), len(truth))
        stride = (width + 7) // 8
        for number, (row, expected) in enumerate(zip(rows, truth)):
            self.assertLessEqual(len(row), stride, "row %d is too wide" % number)
            self.assertEqual(row.ljust(stride, b"\x00"), expected, "row %d" % number)
        dots = sum(bin(byte).count("1") for row in rows for byte in row)
        self.assertGreater(dots, 10000, "a drawing, not an empty page")
        self.assertTrue(rows[0] == b"" and any(rows), "blank rows are empty transfers")


if __name__ == "__main__":
    unittest.main()
