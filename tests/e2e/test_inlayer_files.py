"""inlayer end to end on files the host makes hard to work on (missing,
directories, read-only, full devices and media) and on files of the sizes
where the head and tail limits meet."""

import os
import resource
import signal
import stat
import subprocess
import unittest

from inlayer_harness import (BANNER, END, INLAYER, START, InlayerCase, dos_error, page, prepared, start_missing,
                             warn_form_feed, zeros)
from pcl import seq
from programs import command, console_text, posix_only


def limit_file_size(limit):
    """For preexec_fn: writes beyond `limit` bytes fail (EFBIG), as on a
    full medium."""
    def apply():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    return apply


class HostFailures(InlayerCase):
    def test_missing_file(self):
        status, text = self.inlayer("nix.pcl")
        self.assertEqual(status, 2)
        self.assertEqual(text, BANNER + dos_error("FILE_OPEN", 2, "Datei nicht gefunden", "nix.pcl"))
        self.assertFalse(os.path.exists(self.path("nix.pcl")))

    def test_missing_directory(self):
        status, text = self.inlayer("fehlt/x.pcl")
        self.assertEqual(status, 2)
        self.assertEqual(text, BANNER + dos_error("FILE_OPEN", 3, "Pfad nicht gefunden", "fehlt/x.pcl"))

    def test_directory(self):
        os.mkdir(self.path("ordner"))
        status, text = self.inlayer("ordner")
        self.assertEqual(status, 2)
        self.assertEqual(text, BANNER + dos_error("FILE_OPEN", 5, "Zugriff verweigert (ReadOnly, falscher Name ..)",
                                                  "ordner"))

    def test_read_only_file_is_left_alone(self):
        data = page(300)
        self.write("ro.pcl", data)
        os.chmod(self.path("ro.pcl"), 0o444)
        status, text = self.inlayer("ro.pcl", "-P")
        self.assertEqual(status, 2)
        self.assertEqual(text, BANNER + dos_error("FILE_OPEN", 5, "Zugriff verweigert (ReadOnly, falscher Name ..)",
                                                  "ro.pcl"))
        self.assertEqual(self.read("ro.pcl"), data)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("ro.pcl")).st_mode), 0o444)

    @posix_only("FIFOs and /dev are POSIX's: test_windows.py refuses Windows's devices and pipes")
    def test_devices_and_fifos_are_refused_at_once(self):
        # Nothing writes to the FIFO: reading it would wait forever (the
        # harness gives up after its timeout).
        os.mkfifo(self.path("fifo.pcl"))
        for name in ("fifo.pcl", "/dev/null", "/dev/full", "/dev/zero"):
            status, text = self.inlayer(name)
            self.assertEqual(status, 2, name)
            self.assertEqual(text, BANNER + dos_error("FILE_OPEN", 15, "Falsches Gerät angegeben", name))

    @posix_only("a file-size limit (RLIMIT_FSIZE) is POSIX's, and wine reports a write beyond it as a failing "
                "device (ERROR_GEN_FAILURE), not as a full disk")
    def test_full_medium_at_close(self):
        data = page(3000)
        self.write("voll.pcl", data)
        status, text = self.inlayer("voll.pcl", preexec_fn=limit_file_size(1000))
        self.assertEqual(status, 2)
        self.assertEqual(text, BANNER + dos_error("FILE_CLOSE", 101, "Schreibfehler (Kein Platz mehr auf dem Medium)",
                                                  "voll.pcl"))
        # The write-back got as far as the medium allowed.
        self.assertEqual(self.read("voll.pcl"), prepared(3000)[:1000] + data[1000:])

    @posix_only("a file-size limit (RLIMIT_FSIZE) is POSIX's, and wine reports a write beyond it as a failing "
                "device (ERROR_GEN_FAILURE), not as a full disk")
    def test_full_medium_when_leaving_the_buffer(self):
        # Larger than the 60000-byte buffer: the 14 bytes of the new head
        # are written back when the position moves to the tail.
        data = page(100000)
        self.write("voll.pcl", data)
        status, text = self.inlayer("voll.pcl", preexec_fn=limit_file_size(10))
        self.assertEqual(status, 2)
        self.assertEqual(text, BANNER + dos_error("FILE_POS", 101, "Schreibfehler (Kein Platz mehr auf dem Medium)"))
        self.assertEqual(self.read("voll.pcl"), prepared(100000)[:10] + data[10:])

    def test_console_that_cannot_be_written(self):
        # The file is prepared, but a run whose messages were lost is no
        # success.
        self.write("a.pcl", page(300))
        with open("/dev/full", "wb") as full:
            proc = subprocess.run(command(INLAYER, ["a.pcl"]), cwd=self.dir, stdout=full, stderr=subprocess.PIPE,
                                  timeout=60)
        self.assertEqual(proc.returncode, 2)
        self.assertEqual(console_text(proc.stderr).decode("utf-8"), "inlayer: Bildschirmausgabe nicht möglich\n")
        self.assertEqual(self.read("a.pcl"), prepared(300))


class Sizes(InlayerCase):
    def test_too_short_for_a_head(self):
        for size in (0, 1, 19, 20):
            data = (seq("* r 0 A") + b"x" * 20)[:size]
            self.write("a.pcl", data)
            status, text = self.inlayer("a.pcl")
            self.assertEqual(status, 2)
            self.assertEqual(text, BANNER + start_missing(size - 20))
            self.assertEqual(self.read("a.pcl"), data)

    def test_pages_of_every_size_that_matters(self):
        for size in (34, 249, 250, 2500, 2501, 2520, 2521, 2769, 2770, 60000, 60001):
            self.assertEqual(self.prepare("a.pcl", page(size)), prepared(size), size)

    def test_start_command_at_the_end_of_the_scanned_head(self):
        for size in (249, 250, 2500, 2501, 2520, 2521, 3000):
            limit = min(2500, size - 20)
            for shift, found in ((0, True), (1, False)):
                tail = END + b"\x0c" + b"t" * (15 - shift)
                head = b"h" * (limit - 5 + shift) + seq("* r 0 A")
                data = head + b"r" * (size - len(head) - len(tail)) + tail
                self.write("a.pcl", data)
                status, text = self.inlayer("a.pcl")
                if found:
                    self.assertEqual(status, 0, (size, text))
                    self.assertEqual(self.read("a.pcl"),
                                     zeros(len(head) - 5) + START + data[len(head):-16] + zeros(16))
                    self.assertReport(text, "a.pcl", size)
                else:
                    self.assertEqual(status, 2, size)
                    self.assertEqual(text, BANNER + start_missing(limit))
                    self.assertEqual(self.read("a.pcl"), data)

    def test_form_feed_count_at_the_window_edge(self):
        # The window holds the last 249 bytes; the count is the distance of
        # the form feed from the end of the file.
        for size in (249, 250, 251, 3000):
            window_start = max(0, size - 249)
            ff = window_start + (5 if size < 260 else 0)
            data = bytearray(b"r" * size)
            data[0:5] = seq("* r 0 A")
            data[ff:ff + 5] = b"\x0c" + END
            data = bytes(data)
            expected = bytearray(data)
            expected[0:5] = START
            expected[ff] = 0
            expected[ff + 5:] = zeros(size - ff - 5)
            self.assertEqual(self.prepare("a.pcl", data, warnings=warn_form_feed(size - ff)), bytes(expected), size)

    def test_several_megabytes(self):
        size = 6 * 1024 * 1024
        data = page(size)
        self.assertEqual(self.prepare("big.pcl", data), prepared(size))


if __name__ == "__main__":
    unittest.main()
