"""What only the Windows programs do, run under wine: the read-only
attribute, paths with backslashes and drive letters, CR LF and UTF-8 on the
console, files that another program holds open, names with characters
beyond ASCII and blanks, and files that hold the bytes 0x1A and 0x0A."""

import json
import os
import re
import subprocess
import threading
import time
import unittest

import bitmaps
from dotweave_run import run
from inlayer_harness import BANNER, HELP, InlayerCase, dos_error, page, prepared
from pcl import row, seq
from programs import DOTWEAVE, INLAYER, RUNNER, command, console_text, run_on_pty, windows_only

HOLD_FILE = os.environ.get("PCLTOOLS_HOLD_FILE")
CONLIB_TESTS = os.environ.get("PCLTOOLS_CONLIB_TESTS")
READ_ONLY = "Zugriff verweigert (ReadOnly, falscher Name ..)"
LOCKED = "Datei gesperrt (von einem anderen Programm benutzt)"


def windows_path(path):
    """An absolute path as Windows names it: wine's drive Z: is the root."""
    return "Z:" + path.replace("/", "\\")


def wine(*args, cwd=None):
    """Runs a program of wine's own (attrib, cmd); returns its output as text."""
    proc = subprocess.run(RUNNER + list(args), cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60, check=True)
    return console_text(proc.stdout).decode("utf-8", "replace")


class Holder:
    """A second Windows program that holds a file open (hold_file.exe):
    "exclusive" shares it with nobody, "writing" has it open for writing
    and shares it with readers and writers.  Held from the start of the
    with block until release() or its end."""

    def __init__(self, directory, mode, name):
        if not HOLD_FILE:
            raise unittest.SkipTest("PCLTOOLS_HOLD_FILE is not set (run the tests through ctest)")
        self.proc = subprocess.Popen(command(HOLD_FILE, [mode, name]), cwd=directory, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self.proc.stdout.readline()
        if console_text(line) != b"held\n":
            self.release()
            raise AssertionError("hold_file did not get %s: %r" % (name, line))

    def release(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait(timeout=60)
        self.proc.stdout.close()
        self.proc.stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.release()


# ---------------------------------------------------------------- the console

CSI = re.compile(r"\x1b\[([?0-9;]*)([@-~])")


def screen(output, columns):
    """The lines a terminal shows after output (wine's console draws into
    the terminal with a few escape sequences: cursor forward, home and
    position, erase to the end of the line), trailing blanks dropped."""
    lines = [[]]
    row = col = 0
    text = output.decode("utf-8")
    at = 0

    def put(ch):
        nonlocal col
        line = lines[row]
        line.extend(" " * (col + 1 - len(line)))
        line[col] = ch
        col += 1

    while at < len(text):
        ch = text[at]
        match = CSI.match(text, at) if ch == "\x1b" else None
        if match:
            params, final = match.groups()
            numbers = [int(p) for p in params.split(";") if p.isdigit()]
            if final == "C":
                col += numbers[0] if numbers else 1
            elif final == "H":
                row, col = ((numbers[0] - 1, numbers[1] - 1) if len(numbers) == 2 else (0, 0))
            elif final == "K":
                del lines[row][col:]
            elif final == "J" and numbers == [2]:
                lines = [[] for _ in lines]
            at = match.end()
            continue
        if ch == "\r":
            col = 0
        elif ch == "\n":
            row += 1
        else:
            put(ch)
        while len(lines) <= row:
            lines.append([])
        at += 1
    shown = ["".join(line).rstrip() for line in lines]
    while shown and not shown[-1]:
        shown.pop()
    assert all(len(line) <= columns for line in shown)
    return shown


def on_console(args, cwd, columns=160, rows=50):
    """Runs a Windows program with a console (wine makes one of a pseudo-
    terminal); returns its exit status and the lines the screen shows."""
    status, out = run_on_pty(RUNNER + args, cwd, columns, rows)
    return status, screen(out, columns)


@windows_only
class Console(InlayerCase):
    def test_lines_end_in_cr_lf_when_redirected(self):
        self.write("a.pcl", page(300))
        for args in ([INLAYER, "a.pcl"], [DOTWEAVE, "a.pcl", "a"], [DOTWEAVE, "-q", "fehlt.pcl", "a"]):
            with self.subTest(program=os.path.basename(args[0]), args=args[1:]):
                proc = subprocess.run(command(args[0], args[1:]), cwd=self.dir, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                text = proc.stdout if args[0] == INLAYER else proc.stderr
                self.assertGreater(text.count(b"\n"), 1)
                self.assertEqual(text.count(b"\n"), text.count(b"\r\n"), text)
                self.assertNotIn(b"\r\r", text)

    def test_the_help_clears_the_console_and_shows_the_german_text(self):
        # cmd writes a line first: the clear takes it away, the help starts
        # at the top.
        status, lines = on_console(["cmd", "/c", "echo vorher& " + windows_path(INLAYER)], self.dir)
        self.assertEqual(status, 0)
        self.assertEqual(lines, (BANNER + HELP).split("\n")[:-1])

    def test_without_the_help_nothing_is_cleared(self):
        status, lines = on_console(["cmd", "/c", "echo vorher& " + windows_path(INLAYER) + " -h"], self.dir)
        self.assertEqual(status, 1)
        self.assertEqual(lines, ["vorher"] + (BANNER + "\nFehler: Namenparameter nicht erlaubt: -h\n"
                                              "Programmabbruch!").split("\n"))

    def test_the_unit_tests_of_the_console_on_a_console(self):
        # They skip where the test program has no console, as under ctest.
        if not CONLIB_TESTS:
            self.skipTest("PCLTOOLS_CONLIB_TESTS is not set (run the tests through ctest)")
        report = self.path("console.json")
        status, lines = on_console([CONLIB_TESTS, "--gtest_filter=WindowsConsole.*",
                                    "--gtest_output=json:" + windows_path(report)], self.dir)
        with open(report, encoding="utf-8") as f:
            results = json.load(f)
        tests = {test["name"]: test for suite in results["testsuites"] for test in suite["testsuite"]}
        # The filter must find the console's tests, and each must run to the
        # end on the console (a skip shows as SKIPPED).
        self.assertTrue(tests, lines)
        for name, test in tests.items():
            self.assertEqual((test["result"], test.get("failures")), ("COMPLETED", None), name)
        self.assertEqual(status, 0)

    def test_file_names_show_as_they_are_whatever_the_code_page(self):
        # A German cmd runs in code page 850; the console shows the UTF-8 of
        # both programs right all the same, and keeps its code page.
        script = "chcp 850 >NUL& %s -q fehlt_ä.pcl x& %s fehlt_ö.pcl& chcp" % (
            windows_path(DOTWEAVE), windows_path(INLAYER))
        status, lines = on_console(["cmd", "/c", script], self.dir)
        shown = ["", "*** Cannot open input file `fehlt_ä.pcl'"] + (
            BANNER + dos_error("FILE_OPEN", 2, "Datei nicht gefunden", "fehlt_ö.pcl")).split("\n")[:-1]
        self.assertEqual(lines[:len(shown)], shown)
        self.assertEqual(lines[-1], "Active code page: 850", "the console's code page is back")


# ---------------------------------------------------------------- files and names

@windows_only
class ReadOnlyAttribute(InlayerCase):
    def attributes(self, name):
        """The attribute letters attrib shows for the file."""
        shown = wine("attrib", name, cwd=self.dir)
        return shown[:shown.index(":")].replace(" ", "")[:-1]

    def test_inlayer_leaves_a_read_only_file_alone(self):
        data = page(3000)
        self.write("a.pcl", data)
        wine("attrib", "+H", "a.pcl", cwd=self.dir)
        wine("attrib", "+R", "a.pcl", cwd=self.dir)
        self.assertIn("R", self.attributes("a.pcl"))
        status, text = self.inlayer("a.pcl", "-P")
        self.assertEqual((status, text), (2, BANNER + dos_error("FILE_OPEN", 5, READ_ONLY, "a.pcl")))
        self.assertEqual(self.read("a.pcl"), data)
        self.assertIn("R", self.attributes("a.pcl"))
        self.assertIn("H", self.attributes("a.pcl"))

        wine("attrib", "-R", "a.pcl", cwd=self.dir)
        status, text = self.inlayer("a.pcl")
        self.assertEqual(status, 0, text)
        self.assertEqual(self.read("a.pcl"), prepared(3000))
        self.assertIn("H", self.attributes("a.pcl"), "the other attributes stay")


@windows_only
class Paths(InlayerCase):
    def test_backslashes_and_drive_letters_name_the_files(self):
        os.mkdir(self.path("sub"))
        data = page(3000)
        self.write("sub/in.pcl", data)
        os.mkdir(self.path("old.dir"))
        # The same file, the same output, however the names are written: a
        # drive and backslashes, a relative path, a path relative to the
        # drive's current directory, and "/q" still an option.
        for args, created in ((["-q", windows_path(self.path("sub/in.pcl")), windows_path(self.path("a"))], "a.msp"),
                              (["-q", "sub\\in.pcl", "sub\\b"], "sub/b.msp"),
                              (["-q", "Z:sub\\in.pcl", "old.dir\\c"], "old.dir/c.msp"),
                              (["/q", "sub\\in.pcl", "d"], "d.msp")):
            with self.subTest(args=args):
                result = run(args, cwd=self.dir)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(self.read(created), self.read("a.msp"))

        missing = windows_path(self.path("sub/fehlt.pcl"))
        result = run(["-q", missing, "x"], cwd=self.dir)
        self.assertEqual((result.returncode, result.stderr),
                         (2, b"\n*** Cannot open input file `%s'\n" % missing.encode()))

        name = windows_path(self.path("sub/in.pcl"))
        status, text = self.inlayer(name)
        self.assertEqual(status, 0, text)
        self.assertReport(text, name, len(data))
        self.assertEqual(self.read("sub/in.pcl"), prepared(3000))

    def test_the_output_is_never_the_input_however_it_is_named(self):
        data = page(3000)
        self.write("in.pcl", data)
        for target in ("IN.PCL", windows_path(self.path("in.pcl")), ".\\in.pcl"):
            with self.subTest(target=target):
                result = run(["-q", "in.pcl", target], cwd=self.dir)
                self.assertEqual((result.returncode, result.stderr),
                                 (2, b"\n*** Cannot create output file `%s'\n" % target.encode()))
                self.assertEqual(self.read("in.pcl"), data)
        # Every other existing file is overwritten.
        self.write("out.msp", b"x" * 100000)
        result = run(["-q", "in.pcl", "out.msp"], cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read("out.msp")[:4], b"LinS")

    def test_names_beyond_ascii_and_with_blanks(self):
        os.mkdir(self.path("Pläne"))
        data = page(3000)
        self.write("Zeichnung_ä.pcl", data)
        self.write("Pläne/plot 1.pcl", data)
        result = run(["-q", "Zeichnung_ä.pcl", "Zeichnung_ä"], cwd=self.dir)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        result = run(["-q", windows_path(self.path("Pläne/plot 1.pcl")), "Pläne\\plot 1"], cwd=self.dir)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(self.read("Pläne/plot 1.msp"), self.read("Zeichnung_ä.msp"))

        result = run(["-q", "Pläne\\fehlt ö.pcl", "x"], cwd=self.dir)
        self.assertEqual((result.returncode, result.stderr.decode("utf-8")),
                         (2, "\n*** Cannot open input file `Pläne\\fehlt ö.pcl'\n"))

        for name in ("Zeichnung_ä.pcl", "Pläne\\plot 1.pcl"):
            with self.subTest(name=name):
                status, text = self.inlayer(name)
                self.assertEqual(status, 0, text)
                self.assertReport(text, name, len(data))
        self.assertEqual(self.read("Pläne/plot 1.pcl"), prepared(3000))
        self.assertEqual(self.read("Zeichnung_ä.pcl"), prepared(3000))
        status, text = self.inlayer("Pläne\\fehlt ö.pcl")
        self.assertEqual((status, text), (2, BANNER + dos_error("FILE_OPEN", 2, "Datei nicht gefunden",
                                                                "Pläne\\fehlt ö.pcl")))

    def test_devices_and_pipes_are_refused_at_once(self):
        for name in ("NUL", "\\\\.\\NUL", "\\\\.\\pipe\\niemand"):
            with self.subTest(name=name):
                status, text = self.inlayer(name)
                expected = 15 if "pipe" not in name else 2  # a pipe that nobody serves does not exist
                self.assertEqual(status, 2)
                self.assertIn("Fehlernr.: %3d" % expected, text)
                result = run(["-q", name, "x"], cwd=self.dir)
                self.assertEqual((result.returncode, result.stderr),
                                 (2, b"\n*** Cannot open input file `%s'\n" % name.encode()))


@windows_only
class RawBytes(InlayerCase):
    """Every file is read and written as raw bytes: 0x1A does not end it, LF
    does not become CR LF, CR LF stays."""

    # In the print file the bytes themselves, in the bitmaps (1 bits white)
    # their complements: 0xF5 is 0x0A there, 0xE5 is 0x1A, 0xF2 is 0x0D.
    ROWS = [b"\x80\x1a\x0a\x01", b"\x8d\x0a\x0d\x0a", b"\xf5\xe5\xf2\xf5", b"\x8a\x0d\x0a\x1b"]

    def test_dotweave_draws_the_rows_whole(self):
        truth = bitmaps.crop_to_black(bitmaps.invert(bitmaps.from_rows(32, self.ROWS)))
        for mode in (0, 1, 2):
            pcl = seq("* r 0 A") + seq("* b %d M" % mode) + b"".join(row(r, mode) for r in self.ROWS) + seq("* r B")
            self.assertIn(b"\x1a", pcl)
            self.write("in.pcl", pcl + b"\x1a" + b"\x0c")
            for option, name in (("-o1", "v1.msp"), ("-o2", "v2.msp"), ("-op", "p.pcx")):
                with self.subTest(mode=mode, format=option):
                    result = run(["-q", option, "in.pcl", name], cwd=self.dir)
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                    image = bitmaps.read_bitmap(self.path(name))
                    bitmaps.assert_same_pixels(bitmaps.crop_to_black(image), truth, "rows with 0x1A and 0x0A")
        # The bitmaps hold those bytes too, every one in place.
        for byte in (b"\x0a", b"\x1a", b"\x0d\x0a"):
            self.assertIn(byte, self.read("v1.msp")[32:])

    def test_inlayer_changes_only_head_and_tail(self):
        middle = b"".join(row(r) for r in self.ROWS) + b"\x1a\r\n\n\x1a" * 50
        data = page(3000)
        data = data[:14] + middle + data[14 + len(middle):]
        self.assertEqual(len(data), 3000)
        new = self.prepare("a.pcl", data)
        self.assertEqual(new[14:14 + len(middle)], middle)
        self.assertEqual(new[:14], prepared(3000)[:14])
        self.assertEqual(new[-7:], prepared(3000)[-7:])


# ---------------------------------------------------------------- files held by others

@windows_only
class HeldFiles(InlayerCase):
    def test_inlayer_waits_for_a_file_another_program_holds_then_gives_up(self):
        data = page(3000)
        self.write("a.pcl", data)
        with Holder(self.dir, "exclusive", "a.pcl"):
            start = time.monotonic()
            status, text = self.inlayer("a.pcl", "-P")
            waited = time.monotonic() - start
        self.assertEqual((status, text), (2, BANNER + dos_error("FILE_OPEN", 32, LOCKED, "a.pcl")))
        self.assertGreaterEqual(waited, 4.9)
        self.assertLess(waited, 30)
        self.assertEqual(self.read("a.pcl"), data)

    def test_inlayer_takes_a_file_given_up_while_it_waits(self):
        self.write("a.pcl", page(3000))
        holder = Holder(self.dir, "exclusive", "a.pcl")
        releaser = threading.Timer(1.0, holder.release)
        releaser.start()
        try:
            start = time.monotonic()
            status, text = self.inlayer("a.pcl")
            waited = time.monotonic() - start
        finally:
            releaser.join()
        self.assertEqual(status, 0, text)
        self.assertGreaterEqual(waited, 0.9)
        self.assertEqual(self.read("a.pcl"), prepared(3000))

    def test_dotweave_reads_an_input_another_program_writes(self):
        self.write("in.pcl", page(3000))
        with Holder(self.dir, "writing", "in.pcl"):
            result = run(["-q", "in.pcl", "held"], cwd=self.dir)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        result = run(["-q", "in.pcl", "free"], cwd=self.dir)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.read("held.msp"), self.read("free.msp"))

    def test_dotweave_cannot_open_an_input_held_exclusively(self):
        self.write("in.pcl", page(3000))
        with Holder(self.dir, "exclusive", "in.pcl"):
            result = run(["-q", "in.pcl", "out"], cwd=self.dir)
        self.assertEqual((result.returncode, result.stderr), (2, b"\n*** Cannot open input file `in.pcl'\n"))
        self.assertFalse(os.path.exists(self.path("out.msp")))

    def test_dotweave_cannot_create_an_output_another_program_holds(self):
        self.write("in.pcl", page(3000))
        self.write("out.msp", b"kept")
        with Holder(self.dir, "exclusive", "out.msp"):
            result = run(["-q", "in.pcl", "out"], cwd=self.dir)
        self.assertEqual((result.returncode, result.stderr), (2, b"\n*** Cannot create output file `out.msp'\n"))
        self.assertEqual(self.read("out.msp"), b"kept")


if __name__ == "__main__":
    unittest.main()
