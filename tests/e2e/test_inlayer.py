"""inlayer end to end on small hand-made PCL files: help, command line,
every warning and fatal error, the exact bytes written and the console
text."""

import unittest

from inlayer_harness import (BANNER, END, ESC, HELP, INLAYER, POP, PUSH, RES, START, WARN_INCORRECT,
                             WARN_NO_POP, WARN_NO_PUSH, WARN_NO_ROOM, InlayerCase, end_missing, start_missing,
                             warn_form_feed, zeros)
from pcl import row, seq
from programs import command, posix_only, run_on_pty

ROWS = row(b"\xf0\x0f") + row(b"\xff\x00") + row(b"\xaa\x55")


class Help(InlayerCase):
    def test_help_without_parameters_or_when_asked(self):
        for args in ([], ["?"], ["-?"], ["/?"], ["?", "more", "-Q"]):
            status, text = self.inlayer(*args)
            self.assertEqual(status, 0)
            self.assertEqual(text, BANNER + HELP)

    @posix_only("a Windows program's console is wine's, which draws the screen its own way: test_windows.py "
                "checks the help on a console")
    def test_help_clears_a_terminal_first(self):
        status, out = run_on_pty(command(INLAYER), cwd=self.dir)
        self.assertEqual(status, 0)
        expected = "\x1b[H\x1b[2J" + BANNER + HELP
        self.assertEqual(out.decode("utf-8"), expected.replace("\n", "\r\n"))


class CommandLine(InlayerCase):
    def test_wrong_command_lines_exit_1_and_leave_the_file(self):
        self.write("a.pcl", b"unchanged")
        cases = [
            (["-X"], "Fehler: Zuwenige Stellungsparameter (min.  1)"),
            (["a.pcl", "b.pcl"], "Fehler: Zuviele Stellungsparameter (max.  1)"),
            (["a.pcl", "-"], "Fehler: Namen-Parameter zu kurz: -"),
            (["a.pcl", "-1"], "Fehler: Falscher Name im Namen-Parameter: -1"),
            (["a.pcl", "-ä"], "Fehler: Falscher Name im Namen-Parameter: -ä"),
            (["-h"], "Fehler: Namenparameter nicht erlaubt: -h"),
            (["a.pcl", "-X", "-x"], "Fehler: Wiederholung des Namen-Parameters: -x"),
            (["a.pcl", "-P:"], "Fehler: Namen-Parameter darf nicht mit \":\" enden: -P:"),
            (["a.pcl", "-Pa"], "Fehler: \":\" an Pos. 3 fehlt im Namen-Parameter: -Pa"),
        ]
        for args, line in cases:
            status, text = self.inlayer(*args)
            self.assertEqual(status, 1, args)
            self.assertEqual(text, BANNER + "\n" + line + "\nProgrammabbruch!\n")
        self.assertEqual(self.read("a.pcl"), b"unchanged")

    def test_absolute_paths_are_file_names_and_values_are_ignored(self):
        data = ESC + b"E" + RES + seq("* r 0 A") + ROWS + END + b"\x0c" + ESC + b"E" + b"x" * 20
        self.write("page.pcl", data)
        path = self.path("page.pcl")
        status, text = self.inlayer(path, "/X:egal", "-p:ja")
        self.assertEqual(status, 0, text)
        self.assertReport(text, path, len(data), WARN_NO_PUSH)
        self.assertEqual(self.read("page.pcl"), RES + zeros(2) + START + ROWS + END + zeros(23))


class Head(InlayerCase):
    def test_start_at_the_front_only_gets_its_value(self):
        data = seq("* r 0 A") + ROWS + END + b"\x0c" * 20
        self.assertEqual(self.prepare("a.pcl", data), START + ROWS + END + zeros(20))

    def test_start_without_value_and_no_room(self):
        data = seq("* r A") + ROWS + END + b"\x0c" * 20
        self.assertEqual(self.prepare("a.pcl", data, warnings=WARN_NO_ROOM),
                         ESC + b"*r1" + ROWS + END + zeros(20))

    def test_incorrect_start_commands(self):
        cases = [
            (seq("* r 01 A"), zeros(1) + START, WARN_INCORRECT),
            (seq("* r 300 s 1 A"), zeros(4) + START, WARN_INCORRECT),
            (ESC + b"E" + seq("* r 1"), zeros(1) + START, WARN_INCORRECT),
            (seq("* r 1"), ESC + b"*r1", WARN_INCORRECT + WARN_NO_ROOM),
        ]
        for head, new_head, warnings in cases:
            data = head + ROWS + END + b"\x0c" * 20
            self.assertEqual(self.prepare("a.pcl", data, warnings=warnings), new_head + ROWS + END + zeros(20))

    def test_resolution_and_positioning_commands(self):
        head = ESC + b"E" + seq("* p 120 X") + RES + seq("* p 300 Y") + seq("& l 0 O") + seq("* p 5 x 7 X")
        data = head + seq("* r 0 A") + ROWS + END + b"\x0c" + ESC + b"E" + b"z" * 20
        blanked = len(head) - len(RES)
        self.assertEqual(self.prepare("a.pcl", data), RES + zeros(blanked) + START + ROWS + END + zeros(23))

        kept = seq("* p 120 X") + RES + seq("* p 5 x 7 X")
        self.assertEqual(self.prepare("a.pcl", data, "-X"),
                         kept + zeros(len(head) - len(kept)) + START + ROWS + END + zeros(23))
        self.assertEqual(self.prepare("a.pcl", data, "-X", "-P"),
                         PUSH + kept + zeros(len(head) - len(kept) - 5) + START + ROWS + END + POP + zeros(18))

    def test_start_missing_leaves_the_file_unchanged(self):
        cases = [
            (b"", -20),
            (ESC, -19),
            (seq("* r 1 A") + b"y" * 14, -1),
            (ESC + b"E" + RES + b"q" * 2600, 2500),
            (seq("* r") + ESC + b"*b" + b"x" * 40, 26),
            (b"x" * 16 + seq("* r 1 A") + b"y" * 19, 20),
        ]
        for data, limit in cases:
            self.write("a.pcl", data)
            status, text = self.inlayer("a.pcl", "-P")
            self.assertEqual(status, 2)
            self.assertEqual(text, BANNER + start_missing(limit))
            self.assertEqual(self.read("a.pcl"), data)


class Tail(InlayerCase):
    def test_form_feed_in_front_of_the_end(self):
        data = RES + seq("* r 0 A") + ROWS + b"\x0c" + END + ESC + b"E" + b"\x0c" + b"z" * 20
        offset = data.index(b"\x0c" + END)
        new = self.prepare("a.pcl", data, warnings=warn_form_feed(250 - (offset + 1)))
        self.assertEqual(new, RES + START + ROWS + zeros(1) + END + zeros(23))

    def test_form_feed_count_is_bytes_before_the_end_in_a_long_file(self):
        data = seq("* r 0 A") + b"r" * 3000 + b"\x0c" + END + b"t" * 100
        offset = data.index(b"\x0c" + END)
        new = self.prepare("a.pcl", data, warnings=warn_form_feed(len(data) - offset))
        self.assertEqual(new, START + b"r" * 3000 + zeros(1) + END + zeros(100))

    def test_pop_with_and_without_room(self):
        base = RES + b"\x0c" * 6 + seq("* r 1 A") + ROWS + END
        cases = [
            (b"", b"", WARN_NO_POP),
            (b"\x0c" + ESC + b"E", zeros(3), WARN_NO_POP),
            (b"12345", POP, ""),
            (b"\x0c" + ESC + b"E" + b"x" * 30, POP + zeros(28), ""),
        ]
        for behind, new_behind, warnings in cases:
            data = base + behind
            new = self.prepare("a.pcl", data, "-P", warnings=warnings)
            self.assertEqual(new, PUSH + RES + zeros(1) + START + ROWS + END + new_behind)

    def test_only_the_last_end_counts(self):
        data = RES + seq("* r 1 A") + ROWS + END + b"\x0c" + seq("* r 1 A") + ROWS + END + b"\x0c" + ESC + b"E" + b"z" * 20
        last = data.rindex(END) + 4
        self.assertEqual(self.prepare("a.pcl", data), RES + START + data[len(RES) + 5:last] + zeros(len(data) - last))

    def test_end_missing_after_the_head_was_rewritten(self):
        data = ESC + b"E" + RES + seq("* r 0 A") + ROWS + b"\x0c" + b"z" * 300
        self.write("a.pcl", data)
        status, text = self.inlayer("a.pcl", "-P")
        self.assertEqual(status, 2)
        self.assertEqual(text, BANNER + WARN_NO_PUSH + end_missing("a.pcl"))
        self.assertEqual(self.read("a.pcl"), RES + zeros(2) + START + data[14:])


class SecondRun(InlayerCase):
    def test_own_output_is_its_own_result(self):
        head = ESC + b"E" + seq("& l 0 O") + seq("* p 10 X") + RES + seq("* p 20 Y")
        data = head + seq("* r 0 A") + ROWS + b"\x0c" + END + b"\x0c" + ESC + b"E" + b"z" * 20
        for flags in ([], ["-X"], ["-P"], ["-X", "-P"]):
            first = self.prepare("a.pcl", data, *flags, warnings=warn_form_feed(250 - data.index(b"\x0c" + END) - 1))
            status, text = self.inlayer("a.pcl", *flags)
            self.assertEqual(status, 0)
            self.assertReport(text, "a.pcl", len(data))
            self.assertEqual(self.read("a.pcl"), first, flags)


if __name__ == "__main__":
    unittest.main()
