"""inlayer end to end when the host works against it: a file-size limit, an
address-space limit, another program's lock, a file cut short while
inlayer works on it, a file too large for 32-bit positions, and failing
system calls.  Whatever happens, inlayer ends with exit status 0 and the
clean bytes, or with status 2 and a message, the file's length unchanged;
and a second run without the fault gives the clean bytes."""

import fcntl
import os
import shutil
import signal
import subprocess
import threading
import time
import unittest

from inlayer_harness import BANNER, INLAYER, InlayerCase, dos_error, page, prepared
from programs import posix_only

NO_ROOM = "Schreibfehler (Kein Platz mehr auf dem Medium)"


# LeakSanitizer cannot work under a tracer: a sanitized inlayer that runs
# under strace is checked for everything else.
TRACED_ENV = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")


class FaultCase(InlayerCase):
    def script(self, script, timeout=120):
        """Runs a bash script in the scratch directory with $INLAYER set;
        returns the CompletedProcess."""
        return subprocess.run(["bash", "-c", script], cwd=self.dir, env=dict(os.environ, INLAYER=INLAYER),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout)

    def shell(self, script, timeout=120):
        """Runs a bash script as script() does, which must write nothing
        to standard error; returns (exit status, standard output)."""
        proc = self.script(script, timeout)
        self.assertEqual(proc.stderr, b"")
        return proc.returncode, proc.stdout.decode("utf-8")

    def stopped_after_read(self, name, number, change):
        """Runs inlayer on name under strace, which stops it after its read
        `number` of the file; calls change() while it is stopped and lets it
        go on; returns (status, text)."""
        log = self.path("stop.log")
        if os.path.exists(log):
            os.remove(log)
        proc = subprocess.Popen(["strace", "-f", "-qq", "-o", log, *on_the_file(self, name), "-e", "trace=read",
                                 "-e", "inject=read:signal=SIGSTOP:when=%d" % number, INLAYER, name], cwd=self.dir,
                                env=TRACED_ENV, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        child = None
        try:
            # strace notes when the stop has taken hold (the process may
            # pass through many stops of strace's own before that).
            deadline = time.monotonic() + 30
            while child is None:
                self.assertLess(time.monotonic(), deadline, "inlayer never stopped")
                self.assertIsNone(proc.poll(), "inlayer ended without stopping")
                if os.path.exists(log):
                    with open(log) as f:
                        child = next((int(line.split()[0]) for line in f if "--- stopped by SIGSTOP ---" in line), None)
                time.sleep(0.01)
            # Stopped on its way back from the read: whatever it does next
            # sees the change.
            change()
            os.kill(child, signal.SIGCONT)
            out, err = proc.communicate(timeout=60)
        finally:
            if proc.poll() is None:
                # A stopped inlayer left behind would hold its lock.
                if os.path.exists(log):
                    with open(log) as f:
                        pids = {int(line.split()[0]) for line in f if line[0].isdigit()}
                    for pid in pids:
                        try:
                            os.kill(pid, signal.SIGKILL)
                        except ProcessLookupError:
                            pass
                proc.kill()
                proc.wait()
        self.assertEqual(err, b"")
        return proc.returncode, out.decode("utf-8")

    def assertRepairedByASecondRun(self, name, data):
        """A fault-free run over what a failed run left gives the clean bytes."""
        self.assertEqual(len(self.read(name)), len(data))
        status, text = self.inlayer(name)
        self.assertEqual(status, 0, text)
        self.assertEqual(self.read(name), prepared(len(data)))


class FileSizeLimit(FaultCase):
    @posix_only("a file-size limit (ulimit -f) is POSIX's, and wine reports a write beyond it as a failing device "
                "(ERROR_GEN_FAILURE), not as a full disk")
    def test_a_write_beyond_the_limit_is_a_full_medium(self):
        # The shell's limit, as a user sets it: without the signal ignored
        # the write would end the program silently.  In a file larger than
        # the 60000-byte buffer the head is written when the position
        # leaves the buffer for the tail, else at the close with the tail.
        for size, blocks, operation, name in ((3000, 0, "FILE_CLOSE", "a.pcl"),
                                              (3000, 1, "FILE_CLOSE", "a.pcl"),
                                              (100000, 0, "FILE_POS", None),
                                              (100000, 1, "FILE_CLOSE", "a.pcl")):
            with self.subTest(size=size, limit=blocks):
                data = page(size)
                self.write("a.pcl", data)
                status, text = self.shell('ulimit -f %d; exec "$INLAYER" a.pcl' % blocks)
                self.assertEqual(status, 2)
                self.assertEqual(text, BANNER + dos_error(operation, 101, NO_ROOM, name))
                self.assertRepairedByASecondRun("a.pcl", data)


def strace_needed():
    if shutil.which("strace") is None:
        raise unittest.SkipTest("strace is not installed (tools/deps.sh test installs it)")


def changed_length(name, then, now):
    return ("Fehler!!\n"
            "Die Länge der Datei %s hat sich während der Bearbeitung geändert!\n"
            "Anzahl Bytes beim Öffnen: %8d\n"
            "Anzahl Bytes jetzt      : %8d\n"
            "Die Datei wird nicht weiter verändert.\n"
            "Programm-Abbruch!\n" % (name, then, now))


def traced_calls(case, name, trace, *args):
    """Runs inlayer on the file `name` in case.dir under strace, tracing
    the calls `trace`; returns the log's lines (call and result), and the
    index of the line that opens the file and the descriptor it got."""
    log = case.path("calls.log")
    subprocess.run(["strace", "-f", "-qq", "-s", "4096", "-o", log, "-e", "trace=openat," + trace, INLAYER, name, *args],
                   cwd=case.dir, env=TRACED_ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60,
                   check=True)
    with open(log) as f:
        calls = [line.split(None, 1)[1].strip() if line[0].isdigit() else line.strip() for line in f]
    opened = next(i for i, call in enumerate(calls) if call.startswith("openat(") and '"%s"' % name in call)
    return calls, opened, calls[opened].rsplit("=", 1)[1].strip()


def on_file(call, fd, *syscalls):
    """Whether the logged call is one of syscalls on the descriptor fd."""
    return any(call.startswith(("%s(%s," % (s, fd), "%s(%s)" % (s, fd))) for s in syscalls)


def calls_on_the_file(case, name, syscall, *args):
    """The numbers of inlayer's calls of `syscall` that work on the open
    file, counted among those calls alone (1 first), as strace counts them
    under on_the_file(): the calls before them (the loader's, a sanitizer's
    reads of /proc) vary from run to run."""
    calls, opened, fd = traced_calls(case, name, syscall, *args)
    count = sum(1 for i, call in enumerate(calls) if i > opened and on_file(call, fd, syscall))
    return list(range(1, count + 1))


def on_the_file(case, name):
    """strace's options that trace, and count for an injection, only the
    calls that work on the file (named absolutely, which strace takes as it
    is)."""
    return ["-P", os.path.realpath(case.path(name))]


class ChangedUnderneath(FaultCase):
    """Another program that takes no lock cuts the file while inlayer
    works on it.  strace stops inlayer right after one of its reads of the
    file (a SIGSTOP injected there), the test cuts the file, and inlayer
    goes on: no timing involved."""

    def reads_of_the_file(self, name):
        """The numbers of inlayer's read calls that read the file, counted
        among them."""
        return calls_on_the_file(self, name, "read")

    @posix_only("strace follows and fails the Linux system calls of a native program; under wine they are wine's")
    def test_a_file_cut_while_inlayer_works_keeps_the_cut_length(self):
        strace_needed()
        for size in (3000, 100000):
            data = page(size)
            self.write("a.pcl", data)
            reads = self.reads_of_the_file("a.pcl")
            # The head's read and the one that finds the end of the file;
            # in the larger file the tail's read comes between them, after
            # the new head went out on the way to it.
            self.assertEqual(len(reads), 2 if size < 60000 else 3, reads)
            for number, cut in ((reads[0], size // 2), (reads[-1], size - 1)):
                with self.subTest(size=size, read=number):
                    self.write("a.pcl", data)
                    status, text = self.stopped_after_read(
                        "a.pcl", number, lambda: os.truncate(self.path("a.pcl"), cut))
                    self.assertEqual(status, 2)
                    self.assertEqual(text, BANNER + changed_length("a.pcl", size, cut))
                    # Nothing is written before the close, except the new
                    # head of the larger file on the way to its tail.
                    head = prepared(size)[:14] if size > 60000 and number != reads[0] else data[:14]
                    self.assertEqual(self.read("a.pcl"), head + data[14:cut])


class Durability(FaultCase):
    @posix_only("strace follows and fails the Linux system calls of a native program; under wine they are wine's")
    def test_the_changes_are_synced_before_the_close_and_the_report(self):
        strace_needed()
        self.write("a.pcl", page(3000))
        calls, opened, fd = traced_calls(self, "a.pcl", "write,fsync,close")
        after = [(i, c.split("(")[0]) for i, c in enumerate(calls) if i > opened and on_file(c, fd, "write", "fsync", "close")]
        self.assertEqual([name for _, name in after], ["write", "fsync", "close"])
        report = next(i for i, c in enumerate(calls) if c.startswith("write(1,") and "Konvertierung beendet" in c)
        self.assertLess(after[1][0], report, "synced before the report")

    @posix_only("strace follows and fails the Linux system calls of a native program; under wine they are wine's")
    def test_a_failed_sync_or_close_is_a_write_error(self):
        strace_needed()
        data = page(3000)
        for syscall, error, number, text in (("fsync", "EIO", 29, "Schreibfehler (Hardwarefehler)"),
                                             ("fsync", "ENOSPC", 101, NO_ROOM),
                                             ("close", "EIO", 29, "Schreibfehler (Hardwarefehler)")):
            with self.subTest(syscall=syscall, error=error):
                self.write("a.pcl", data)
                when = calls_on_the_file(self, "a.pcl", syscall)[-1]
                self.write("a.pcl", data)
                proc = subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", *on_the_file(self, "a.pcl"), "-e",
                                       "trace=" + syscall, "-e", "inject=%s:error=%s:when=%d" % (syscall, error, when),
                                       INLAYER, "a.pcl"],
                                      cwd=self.dir, env=TRACED_ENV, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(proc.returncode, 2)
                self.assertEqual(proc.stdout.decode("utf-8"), BANNER + dos_error("FILE_CLOSE", number, text, "a.pcl"))
                self.assertRepairedByASecondRun("a.pcl", data)


class Locks(FaultCase):
    @posix_only("strace follows and fails the Linux system calls of a native program; under wine they are wine's")
    def test_a_second_inlayer_waits_for_the_first_then_gives_up(self):
        strace_needed()
        data = page(3000)
        self.write("a.pcl", data)
        first_read = calls_on_the_file(self, "a.pcl", "read")[0]
        self.write("a.pcl", data)
        # The first run holds its lock, stopped after reading the head.
        second = {}

        def run_second():
            start = time.monotonic()
            second["result"] = self.inlayer("a.pcl", "-P")
            second["seconds"] = time.monotonic() - start
            second["file"] = self.read("a.pcl")
        status, text = self.stopped_after_read("a.pcl", first_read, run_second)
        self.assertEqual(second["result"], (2, BANNER + dos_error(
            "FILE_OPEN", 32, "Datei gesperrt (von einem anderen Programm benutzt)", "a.pcl")))
        self.assertGreaterEqual(second["seconds"], 4.9)
        self.assertLess(second["seconds"], 30)
        self.assertEqual(second["file"], data, "the second run did not touch the file")
        # The first run then goes on undisturbed.
        self.assertEqual(status, 0, text)
        self.assertEqual(self.read("a.pcl"), prepared(3000))

    @posix_only("a POSIX record lock means nothing to Windows programs, which keep a file to themselves by "
                "opening it without sharing: test_windows.py holds the file so in a second program")
    def test_a_lock_given_up_soon_is_waited_for(self):
        # Another program's lock, as Python takes it (fcntl record locks).
        data = page(3000)
        self.write("a.pcl", data)
        with open(self.path("a.pcl"), "r+b") as held:
            fcntl.lockf(held, fcntl.LOCK_EX)
            releaser = threading.Timer(0.5, fcntl.lockf, (held, fcntl.LOCK_UN))
            releaser.start()
            start = time.monotonic()
            status, text = self.inlayer("a.pcl")
            waited = time.monotonic() - start
            releaser.join()
        self.assertEqual(status, 0, text)
        self.assertGreaterEqual(waited, 0.4)
        self.assertEqual(self.read("a.pcl"), prepared(3000))


class LargeFiles(FaultCase):
    def test_a_file_beyond_32_bit_positions_is_refused(self):
        # Sparse files: they take no room on the disk.
        with open(self.path("big.pcl"), "wb") as f:
            f.truncate(2 ** 31)
        status, text = self.inlayer("big.pcl")
        self.assertEqual(status, 2)
        self.assertEqual(text, BANNER + dos_error("FILE_OPEN", 107, "Datei zu groß (2 GByte oder mehr)", "big.pcl"))
        self.assertEqual(os.path.getsize(self.path("big.pcl")), 2 ** 31)
        # One byte less is read like any file (and holds no start command).
        os.truncate(self.path("big.pcl"), 2 ** 31 - 1)
        status, text = self.inlayer("big.pcl")
        self.assertEqual(status, 2)
        self.assertIn("Kommando START GRAPHICS (*r0A oder *r1A) nicht gefunden!\nAnzahl durchsuchter Bytes : 2500.", text)


def sanitized():
    """Whether inlayer is built with AddressSanitizer, which needs far more
    address space than any limit worth scanning."""
    with open(INLAYER, "rb") as f:
        return b"AddressSanitizer" in f.read()


# What the dynamic loader says when the program cannot even start.
LOADER_FAILURES = (b"error while loading shared libraries", b"cannot allocate TLS")

# FILE_ASSIGN's report for its buffer, or the fatal error for memory that
# ran out anywhere else.
MEMORY_REPORT = (r"(Fehler bei Ausführung der Prozedur: FILE_ASSIGN\nDatei: a\.pcl\n"
                 r"Zu wenig Speicherplatz verfügbar \( *\d+ Bytes\)\.\n"
                 r"|Fehler!!\n(Datei: a\.pcl\n)?Zu wenig Speicherplatz verfügbar \( *\d+ Bytes\)\.\nProgramm-Abbruch!\n)\Z")


class AddressSpaceLimit(FaultCase):
    def limited(self, kib):
        """Runs inlayer -P on a.pcl under an address-space limit of kib KiB;
        returns the CompletedProcess (the loader's complaint on standard
        error, where the program cannot start)."""
        return self.script('ulimit -v %d; exec "$INLAYER" a.pcl -P' % kib, timeout=60)

    @posix_only("an address-space limit (ulimit -v) is POSIX's; wine needs more address space to start than any "
                "limit worth scanning")
    def test_every_limit_it_starts_under_ends_complete_or_with_the_memory_report(self):
        if sanitized():
            self.skipTest("AddressSanitizer reserves more address space than the limits scanned")
        data = page(100000)
        self.write("a.pcl", data)
        self.assertEqual(self.limited(1 << 30).returncode, 0)
        clean = self.read("a.pcl")

        # The lowest limit at which the program starts at all.
        low, high = 1024, 256 * 1024
        while high - low > 4:
            middle = (low + high) // 2
            self.write("a.pcl", data)
            if self.limited(middle).returncode == 127:
                low = middle
            else:
                high = middle

        outcomes = set()
        for kib in range(high - 64, high + 1024, 4):
            self.write("a.pcl", data)
            proc = self.limited(kib)
            text = proc.stdout.decode("utf-8")
            if proc.returncode == 127:
                self.assertTrue(any(m in proc.stderr for m in LOADER_FAILURES), (kib, proc.stderr))
                continue
            self.assertEqual(proc.stderr, b"", kib)
            if proc.returncode == 0:
                self.assertEqual(self.read("a.pcl"), clean, kib)
            else:
                self.assertEqual(proc.returncode, 2, (kib, text))
                self.assertEqual(text[:len(BANNER)], BANNER)
                self.assertRegex(text[len(BANNER):], MEMORY_REPORT, kib)
                self.assertEqual(self.read("a.pcl"), data, kib)
            outcomes.add(proc.returncode)
        self.assertEqual(outcomes, {0, 2}, "the scan crosses the limit at which the run completes")


if __name__ == "__main__":
    unittest.main()
