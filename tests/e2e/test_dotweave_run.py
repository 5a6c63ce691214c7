"""dotweave as a program: console text, exit statuses, the files it opens
and creates, and the sizes of what it writes."""

import os
import sys
import threading
import unittest

from PIL import Image

import bitmaps
from dotweave_run import WorkDir, banner, run
from pcl import ESC, row, seq
from programs import WINDOWS

ROOT = os.environ.get("PCLTOOLS_SOURCE_DIR") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import make_sample  # noqa: E402

BANNER = None


def setUpModule():
    global BANNER
    BANNER = banner()


def graphics(*rows):
    """Rows of one byte each at 300 dpi, started at x 0."""
    return seq("* r 0 A") + b"".join(row(bytes([b])) for b in rows) + seq("* r B")


class Console(WorkDir):
    def test_complete_run_prints_banner_and_pass_lines_only_on_stderr(self):
        self.write("in.pcl", graphics(0x80, 0x01))
        result = run([self.path("in.pcl"), self.path("out")])
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr, BANNER + b"Pass 1\nPass 2\nPass 3 [0%]\n")

    def test_quiet_prints_nothing(self):
        self.write("in.pcl", seq("& k 2 G") + graphics(0x80))
        for option in ("-q", "/q"):
            result = run([option, self.path("in.pcl"), self.path("out")])
            self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))

    def test_notes_in_pass_one(self):
        self.write("in.pcl", seq("& k 2 G") + seq("* c 0 P") + graphics(0x80))
        result = run([self.path("in.pcl"), self.path("out")])
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, BANNER + b"Pass 1\n"
                         b"Parameterized ESC sequence ignored: & k 2 G\n"
                         b"`Print rule/pattern' not implemented\n"
                         b"Pass 2\nPass 3 [0%]\n")

    def test_no_graphics_needs_no_drawing_pass(self):
        self.write("in.pcl", ESC + b"E" + b"just text\r\n\x0c")
        result = run(["-o1", self.path("in.pcl"), self.path("out")])
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, BANNER + b"Pass 1\nPass 2\n")
        self.assertEqual(bitmaps.check_msp(self.read("out.msp"))[1:],
                         (2, 2, [b"\xff", b"\xff"]))

    def test_drawing_passes_report_the_rows_written(self):
        # Rows of 4096 bytes: 97 of them a band, four drawing passes for
        # the 300 rows with graphics of a 301-row image.
        pcl = seq("* r 0 A") + seq("* b 32758 X") + row(b"\x80") + seq("* p 0 Y")
        pcl += b"".join(row(bytes([0x80 >> (r % 8)])) for r in range(300)) + seq("* r B")
        self.write("in.pcl", pcl)
        result = run([self.path("in.pcl"), self.path("out")])
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, BANNER + b"Pass 1\nPass 2\nPass 3 [0%]\nPass 4 [32%]\n"
                         b"Pass 5 [64%]\nPass 6 [96%]\n")
        image = bitmaps.read_bitmap(self.path("out.msp"))
        self.assertEqual(image.size, (32767, 301))
        for y in range(300):
            self.assertEqual(bitmaps.black_box(image.crop((0, y, 16, y + 1))), (y % 8, 0, y % 8 + 1, 1))


class FatalErrors(WorkDir):
    def check_fatal(self, pcl, message, options=()):
        """Runs with and without -q; returns the console text of the run
        without."""
        self.write("in.pcl", pcl)
        for quiet in (False, True):
            args = list(options) + (["-q"] if quiet else []) + [self.path("in.pcl"), self.path("out")]
            result = run(args)
            self.assertEqual(result.returncode, 2, message)
            self.assertEqual(result.stdout, b"")
            self.assertTrue(result.stderr.endswith(b"\n*** " + message + b"\n"), result.stderr)
            if quiet:
                self.assertEqual(result.stderr, b"\n*** " + message + b"\n")
            else:
                loud = result.stderr
        return loud

    def test_interpreter_conditions(self):
        cases = [
            (seq("& l 1 O"), b"Landscape mode not supported"),
            (seq("& f 0 S") * 101, b"Position stack overflow"),
            (seq("& f 1 S"), b"Position stack underflow"),
            (seq("* r 2 A"), b"Invalid PCL file (ESC * r ... A)"),
            (seq("* r B"), b"Unexpected `end of graphics'"),
            (seq("* b 1 W") + b"\x80", b"Missing `start of graphics'"),
            (graphics(0x80) + b"\x1b", b"Invalid PCL file (EOF)"),
            (seq("* p " + "9" * 32 + " X"), b"Invalid PCL file (EOF)"),
        ]
        for pcl, message in cases:
            with self.subTest(message=message):
                console = self.check_fatal(pcl, message)
                # All arise in pass 1: the output exists and is empty.
                self.assertEqual(console, BANNER + b"Pass 1\n\n*** " + message + b"\n")
                self.assertEqual(self.read("out.msp"), b"")

    def test_image_too_large(self):
        wide = seq("* r 0 A") + row(b"\x80") + seq("* p 0 Y") + seq("* b 32759 X") + row(b"\x80")
        self.check_fatal(wide, b"Graphics image too large (32768x2)")
        self.assertEqual(self.read("out.msp"), b"")
        tall = graphics(0x80) + seq("* r 0 A") + seq("* p 16382 Y") + row(b"\x01")
        self.check_fatal(tall, b"Graphics image too large (9x16384)")

    def test_widening_past_the_limit(self):
        pcl = seq("* r 0 A") + row(b"\x80") + seq("* p 0 Y") + seq("* b 32744 X") + row(b"\x80")
        for options in (["-w"], ["-op"], ["-o1", "-w"]):
            with self.subTest(options=options):
                self.check_fatal(pcl, b"Unexpected error returned by msp_write_init", options)

    def test_full_device(self):
        os.symlink("/dev/full", self.path("full.msp"))
        self.write("in.pcl", graphics(0x80, 0x01))
        for args in (["-o1"], ["-o2"], []):
            result = run(args + ["-q", self.path("in.pcl"), self.path("full")])
            self.assertEqual(result.returncode, 2)
            self.assertEqual(result.stderr, b"\n*** Cannot write to output file `%s'\n"
                             % self.path("full.msp").encode())

    def test_output_to_a_pipe(self):
        # A pipe cannot be positioned, which the MSP map and every writer need.
        fifo = self.path("pipe.pcx")
        os.mkfifo(fifo)
        drained = []
        reader = threading.Thread(target=lambda: drained.append(open(fifo, "rb").read()))
        reader.start()
        self.write("in.pcl", graphics(0x80))
        result = run(["-q", "-op", self.path("in.pcl"), fifo])
        reader.join(60)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr, b"\n*** Unexpected error returned by msp_write_init\n")
        self.assertEqual(drained, [b""])


class Files(WorkDir):
    def test_missing_input_creates_no_output(self):
        for name in ("missing.pcl", "no dir/x"):
            with self.subTest(name=name):
                result = run([self.path(name), self.path("out")])
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr, BANNER + b"\n*** Cannot open input file `%s'\n"
                                 % self.path(name).encode())
                self.assertEqual(os.listdir(self.dir), [])

    def test_input_name_as_typed(self):
        result = run(["-q", "missing", "out"], cwd=self.dir)
        self.assertEqual(result.stderr, b"\n*** Cannot open input file `missing'\n")
        self.assertEqual(os.listdir(self.dir), [])

    def test_directory_as_input(self):
        os.mkdir(self.path("sub.pcl"))
        result = run(["-q", self.path("sub.pcl"), self.path("out")])
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr, b"\n*** Cannot open input file `%s'\n" % self.path("sub.pcl").encode())
        self.assertEqual(os.listdir(self.dir), ["sub.pcl"])

    def test_output_that_cannot_be_created(self):
        self.write("in.pcl", graphics(0x80))
        result = run(["-q", "-op", self.path("in.pcl"), self.path("nodir/out")])
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr, b"\n*** Cannot create output file `%s'\n"
                         % self.path("nodir/out.pcx").encode())

    def test_input_is_never_the_output(self):
        # Creating the output would truncate the print file before it is read.
        pcl = graphics(0x80)
        self.write("in.pcl", pcl)
        os.link(self.path("in.pcl"), self.path("linked.msp"))
        os.symlink("in.pcl", self.path("symlink.msp"))
        for options, name in (([], "in.pcl"), (["-o1"], "linked"), ([], "symlink.msp")):
            with self.subTest(name=name):
                result = run(["-q"] + options + ["in.pcl", name], cwd=self.dir)
                self.assertEqual(result.returncode, 2)
                created = name if "." in name else name + ".msp"
                self.assertEqual(result.stderr, b"\n*** Cannot create output file `%s'\n" % created.encode())
                self.assertEqual(self.read("in.pcl"), pcl)

    def test_default_extensions(self):
        self.write("in.pcl", graphics(0x80))
        os.mkdir(self.path("old.dir"))
        cases = [
            ([], "picture", "picture.msp", "v2"),
            (["-o1"], "picture1", "picture1.msp", "v1"),
            (["-op"], "picture", "picture.pcx", "pcx"),
            ([], "picture.img", "picture.img", "v2"),
            (["-op"], "old.dir/picture", "old.dir/picture.pcx", "pcx"),
            # Windows drops a dot at the end of a file name.
            ([], "picture.", "picture" if WINDOWS else "picture.", "v2"),
        ]
        for options, name, created, kind in cases:
            with self.subTest(name=name, options=options):
                result = run(["-q"] + options + ["in.pcl", name], cwd=self.dir)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(bitmaps.bitmap_format(self.path(created)), kind)

    def test_existing_output_is_replaced(self):
        self.write("in.pcl", graphics(0x80))
        self.write("out.msp", b"x" * 100000)
        result = run(["-q", "-o1", self.path("in.pcl"), self.path("out.msp")])
        self.assertEqual(result.returncode, 0)
        self.assertEqual(len(self.read("out.msp")), bitmaps.MSP_HEADER["size"] + 2 * 2)

    def test_output_sizes(self):
        # 17 x 3 pixels: rows of 3 bytes; with -w or PCX 32 pixels, 4 bytes.
        self.write("in.pcl", seq("* r 0 A") + row(b"\x81\x00") + row(b"\x00\x18") + seq("* r B"))
        for options, name, size, width in (
                (["-o1"], "a.msp", bitmaps.MSP_HEADER["size"] + 3 * 3, 17),
                (["-o1", "-w"], "b.msp", bitmaps.MSP_HEADER["size"] + 3 * 4, 32),
                (["-o2"], "c.msp", None, 17),
                (["-op"], "d.pcx", None, 32)):
            with self.subTest(options=options):
                result = run(["-q"] + options + [self.path("in.pcl"), self.path(name)])
                self.assertEqual(result.returncode, 0)
                data = self.read(name)
                if size is not None:
                    self.assertEqual(len(data), size)
                # The readers assert the layout and every byte count.
                image = bitmaps.read_bitmap(self.path(name))
                self.assertEqual(image.size, (width, 3))

    def test_the_bundled_sample(self):
        # The sample's drawing as Ghostscript renders it at the sample's 150
        # dpi (1 bits black): every pixel becomes 2 x 2 dots.
        width, rows = make_sample.render()
        drawing = bitmaps.invert(bitmaps.from_rows(width, rows))
        truth = drawing.resize((2 * width, 2 * len(rows)), Image.Resampling.NEAREST)
        result = run(["-q", os.path.join(ROOT, "examples", "sample.pcl"), self.path("sample")])
        self.assertEqual(result.returncode, 0)
        image = bitmaps.read_bitmap(self.path("sample.msp"))
        self.assertIsNotNone(bitmaps.black_box(image))
        bitmaps.assert_same_pixels(bitmaps.crop_to_black(image), bitmaps.crop_to_black(truth),
                                   "the sample against its drawing")


if __name__ == "__main__":
    unittest.main()
