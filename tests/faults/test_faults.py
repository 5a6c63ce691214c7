"""The fault stage: the programs run under every failure a user could meet,
and each run is held to its program's rules.

One table drives it.  A Row names a program, its arguments, a fixture, the
system calls to fail and the errors to fail them with, and a checker that
knows the program's rules; a row may also name the other faults it is put
through.  The faults:

- "syscalls": a clean run under strace counts every call of each listed
  system call from the program's first call that names its input on (the
  dynamic loader's calls before it are left alone, or the program would
  never start); then every one of those calls is failed in a run of its
  own, with each of the row's errors (strace's fault injection).
- "kill": SIGKILL at random moments of a run (the seed is printed; set
  FAULT_SEED to repeat a stage).
- "fsize": file size limits (ulimit -f) from 0 to the clean output's size.
- "vscan": address-space limits (ulimit -v) in 4 KiB steps from the lowest
  at which the program starts to beyond the lowest at which it completes.
- "fifo": a FIFO without a writer in place of the input.

Every run must end in one of the ways its checker allows; every run that
does not is reported with the command that repeats it.  A checker has
three methods:

- prepare(work, fixture): lays out the files of one run in the folder work
  (the fixture's bytes as the input) and returns the names that fill the
  placeholders of the row's arguments ({input}, {output}, ...); names
  ["input"] is the input, which a "fifo" fault replaces.
- outcome(names): reads what a run left behind (dotweave: the output's
  bytes, or None when there is none; inlayer: the file it rewrites).
- check(run, fault, clean, names, again): returns a short verdict, or
  raises Failure when the run broke a rule.  run and clean are Results
  (status, stdout, stderr, outcome), fault.kind says which fault the run
  met, and again() runs the row's command once more, fault-free, on the
  files as the run left them, for rules such as "a second run repairs it".

The stage needs strace (tools/deps.sh test installs it) and a build
without sanitizers: the address sanitizer reserves more address space than
any ulimit -v allows.
"""

import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass, field

E2E = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e")
sys.path.insert(0, E2E)
import bitmaps  # noqa: E402  (Pillow, the format checks and Ghostscript)
import pcl  # noqa: E402  (PCL builders)

ROOT = os.environ.get("PCLTOOLS_SOURCE_DIR") or os.path.dirname(os.path.dirname(E2E))
WORK = os.environ.get("PCLTOOLS_WORK_DIR") or tempfile.gettempdir()
PROGRAMS = {"dotweave": os.environ.get("DOTWEAVE"), "inlayer": os.environ.get("INLAYER")}

# The system calls through which the programs reach their files.  Calls
# that a program never makes cost nothing: only counted calls are failed.
FILE_CALLS = ("open", "openat", "stat", "newfstatat", "fstat", "statx", "read", "pread64", "write",
              "pwrite64", "lseek", "fsync", "fdatasync", "ftruncate", "close", "mmap", "munmap")

# The errors to fail them with: every call gets these, some more.
ERRNOS = {"*": ("ENOSPC", "EIO", "EINTR"),
          "write": ("ENOSPC", "EIO", "EINTR", "EFBIG"),
          "pwrite64": ("ENOSPC", "EIO", "EINTR", "EFBIG"),
          "mmap": ("ENOSPC", "EIO", "EINTR", "ENOMEM"),
          # A file system that cannot make a regular file durable.
          "fsync": ("ENOSPC", "EIO", "EINTR", "EINVAL")}

SYSCALL_LINE = re.compile(r"^(?:\d+\s+)?([a-z_0-9]+)\(")
PAGE = 4096
FIFO_PATIENCE = 10  # seconds a run on a FIFO may take before it counts as blocked


class Failure(AssertionError):
    pass


# ---------------------------------------------------------------- fixtures

def sample_fixture():
    """The bundled sample: 150 dpi, mode 2, one drawing pass."""
    with open(os.path.join(ROOT, "examples", "sample.pcl"), "rb") as f:
        return f.read()


def bands_fixture():
    """1000 rows of 1000 bytes, one dot each: 400 rows a band, so three
    drawing passes, each of which reads the whole input again."""
    rows = [pcl.seq("* b %d X" % (r * 37 % 7990)) + pcl.row(b"\x80") for r in range(1000)]
    return pcl.seq("* r 0 A") + pcl.seq("* b 7990 X") + pcl.row(b"\x01") + b"".join(rows) + pcl.seq("* r B")


def esize_fixture():
    """An E-size plot (34 x 44 in, 10200 x 13200 dots at 300 dpi) from
    Ghostscript: a grid, diagonals and circles over the whole page, 44
    drawing passes."""
    postscript = "\n".join([
        "%!PS", "0 setgray 0.48 setlinewidth",
        "/L { newpath moveto lineto stroke } bind def",
        "36 72 2412 { dup 36 exch 3132 L } for",
        "36 72 3132 { dup 36 exch 2412 exch L } for",
        "0 1 40 { /i exch def 36 36 i 60 mul add 2412 3132 i 60 mul sub L } for",
        "0 1 60 { /i exch def newpath 1224 1584 i 19 mul 5 add 0 360 arc stroke } for",
        "showpage", ""])
    return bitmaps.strip_leading_end_graphics(bitmaps.ps_to_pcl(postscript, mode=2, page=(2448, 3168)))


def long_fixture():
    """A drawing program's page of more than inlayer's 60000-byte buffer:
    the new head is written back on the way to the tail."""
    head = b"\x1bE" + pcl.seq("& l 0 O") + pcl.seq("* t 150 R") + pcl.seq("* p 300 X") + pcl.seq("* r 0 A")
    rows = b"".join(pcl.seq("* b 2 m 3 W") + bytes([254 - r % 200, r % 256, 0]) for r in range(8000))
    return head + rows + pcl.seq("* r B") + b"\x0c\x1bE"


FIXTURES = {"sample": sample_fixture, "bands": bands_fixture, "esize": esize_fixture, "long": long_fixture}


# ---------------------------------------------------------------- runs

@dataclass
class Result:
    status: int        # exit status; negative: ended by that signal
    stdout: bytes
    stderr: bytes
    outcome: object    # what the checker read back (dotweave: the output's bytes or None; inlayer: the file)
    seconds: float


@dataclass
class Fault:
    kind: str          # "clean", "syscalls", "kill", "fsize", "vscan", "fifo"
    label: str         # what was done, for reports
    prefix: list = field(default_factory=list)  # command in front of the program (strace)
    limits: dict = field(default_factory=dict)  # resource -> limit in the child
    kill_after: float = None                    # seconds
    must_complete: bool = False                 # only exit 0 will do


def apply_limits(limits):
    def set_them():
        for which, value in limits.items():
            resource.setrlimit(which, (value, value))
    return set_them


# ---------------------------------------------------------------- readers

def readers_taking_it_whole(path):
    """The readers that take the file for a complete picture: Pillow (any
    format it knows, decoding every row) and, for PCX, netpbm's pcxtoppm."""
    taken = []
    try:
        with bitmaps.Image.open(path) as image:
            image.load()
        taken.append("Pillow")
    except Exception:  # any refusal will do: unknown format, truncated data, bad header
        pass
    if bitmaps.bitmap_format(path) == "pcx":
        decoded = subprocess.run(["pcxtoppm", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if decoded.returncode == 0:
            taken.append("pcxtoppm")
    return taken


# ---------------------------------------------------------------- checkers

FATAL = re.compile(rb"\n\*\*\* ([^\n]+)\n\Z")


class DotweaveChecker:
    """dotweave's rules: exit status 0 only with the clean run's bytes;
    otherwise status 2 with a fatal message (the one the fault calls for,
    where it calls for one), and an output that is either missing, the
    clean run's bytes (a close that failed after a complete file), or a
    file that no reader takes for a complete picture."""

    messages = {"fsize": b"Cannot write to output file", "vscan": b"Out of memory",
                "fifo": b"Cannot open input file"}

    def __init__(self, extension):
        self.extension = extension

    def prepare(self, work, fixture):
        names = {"input": os.path.join(work, "in.pcl"), "output": os.path.join(work, "out")}
        with open(names["input"], "wb") as f:
            f.write(fixture)
        try:
            os.remove(self.output_path(names))
        except FileNotFoundError:
            pass
        return names

    def output_path(self, names):
        return names["output"] + "." + self.extension

    def outcome(self, names):
        try:
            with open(self.output_path(names), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def check(self, run, fault, clean, names, again):
        if run.status == 0:
            if run.outcome != clean.outcome:
                raise Failure("exit 0, but the output differs from the clean run's")
            if run.stderr != clean.stderr:
                raise Failure("exit 0 with console text %r" % run.stderr)
            return "exit 0"
        if fault.kind == "kill" and run.status == -signal.SIGKILL:
            how = "killed"
        else:
            if run.status != 2:
                raise Failure("exit status %d, console %r" % (run.status, run.stderr[-300:]))
            found = FATAL.search(run.stderr)
            if not found:
                raise Failure("exit 2 without a fatal message: %r" % run.stderr[-300:])
            wanted = self.messages.get(fault.kind)
            if wanted and not found.group(1).startswith(wanted):
                raise Failure("message %r, expected %r" % (found.group(1), wanted))
            how = found.group(1).split(b"`")[0].strip().decode()
        if fault.kind == "fifo" and run.outcome is not None:
            raise Failure("an output was created for an input that cannot be opened")
        if run.outcome is None:
            return how + ", no output"
        if run.outcome == clean.outcome:
            return how + ", output complete"
        taken = readers_taking_it_whole(self.output_path(names))
        if taken:
            raise Failure("%s, and %s take the partial output (%d of %d bytes) for a complete picture"
                          % (how, " and ".join(taken), len(run.outcome), len(clean.outcome)))
        return how + ", partial output refused"


INLAYER_MESSAGES = {"fsize": b"Fehlernr.: 101 - Fehlerart: Schreibfehler (Kein Platz mehr auf dem Medium)\n",
                    "vscan": b"Zu wenig Speicherplatz verf\xc3\xbcgbar (",
                    "fifo": b"Fehlernr.:  15 - Fehlerart: Falsches Ger\xc3\xa4t angegeben\n"}
# The last line of each way inlayer stops with status 2: the file
# library's report of a host error or of memory it could not get, or a
# "Fehler!!" error.  (A console that failed is told on standard error.)
INLAYER_STOP = re.compile(rb"(\n(Fehlernr\.: [^\n]*"
                          rb"|Zu wenig Speicherplatz verf\xc3\xbcgbar \( *\d+ Bytes\)\."
                          rb"|Programm-Abbruch!)\n\Z)")
# inlayer's report of the time taken, the one figure that varies from run
# to run.
TIME_TAKEN = re.compile(rb"(Verbrauchte Zeit:) *[0-9.]+ sec\.")


def without_time_taken(console):
    return TIME_TAKEN.sub(rb"\1 <time>", console)


class InlayerChecker:
    """inlayer's rules: exit status 0 only with the clean run's bytes and
    console text (its time taken aside); otherwise status 2 with a message
    (the one the fault calls for, where it calls for one), the file at its
    length, and a second, fault-free run that gives the clean run's bytes.
    A run killed may leave the file anywhere between, at its length."""

    def prepare(self, work, fixture):
        self.fixture = fixture
        names = {"input": os.path.join(work, "in.pcl")}
        with open(names["input"], "wb") as f:
            f.write(fixture)
        return names

    def outcome(self, names):
        # The file itself, but never a FIFO put in its place: reading it
        # would wait for a writer.
        if not os.path.isfile(names["input"]):
            return None
        with open(names["input"], "rb") as f:
            return f.read()

    def check(self, run, fault, clean, names, again):
        if run.status == 0:
            if run.outcome != clean.outcome:
                raise Failure("exit 0, but the file differs from the clean run's")
            if b"\nKonvertierung beendet.\n" not in run.stdout or run.stderr:
                raise Failure("exit 0 with console %r %r" % (run.stdout[-300:], run.stderr))
            if without_time_taken(run.stdout) != without_time_taken(clean.stdout):
                raise Failure("exit 0, but the console text differs from the clean run's: %r"
                              % run.stdout[-300:])
            return "exit 0"
        if fault.kind == "kill" and run.status == -signal.SIGKILL:
            how = "killed"
        else:
            if run.status != 2:
                raise Failure("exit status %d, console %r %r" % (run.status, run.stdout[-300:], run.stderr))
            if run.stderr == b"inlayer: Bildschirmausgabe nicht m\xc3\xb6glich\n":
                how = "console failed"
            else:
                stop = INLAYER_STOP.search(run.stdout)
                if run.stderr or not stop:
                    raise Failure("exit 2 without a message: %r %r" % (run.stdout[-300:], run.stderr))
                wanted = INLAYER_MESSAGES.get(fault.kind)
                if wanted and wanted not in run.stdout:
                    raise Failure("message %r, expected %r" % (stop.group(2), wanted))
                # The memory figure varies from run to run.
                how = re.sub(r"\( *\d+ Bytes\)", "(n Bytes)", stop.group(2).decode("utf-8", "replace"))
                how = how.replace("Fehlernr.: ", "")[:60]
        if fault.kind == "fifo":
            return how
        if run.outcome is None or len(run.outcome) != len(self.fixture):
            raise Failure("%s, and the file's length changed to %s" % (how, run.outcome and len(run.outcome)))
        left = ("file untouched" if run.outcome == self.fixture else
                "file prepared" if run.outcome == clean.outcome else "file prepared in part")
        second = again()
        if second.status != 0 or second.outcome != clean.outcome:
            raise Failure("%s, %s, and a second run gives status %d and %s bytes" % (
                how, left, second.status, "the clean" if second.outcome == clean.outcome else "other"))
        return how + ", " + left

# ---------------------------------------------------------------- the table

@dataclass
class Row:
    program: str               # key of PROGRAMS
    args: list                 # with {input} and {output} for the checker's names
    fixture: str               # key of FIXTURES
    syscalls: tuple            # calls to fail, one at a time
    errnos: dict               # call -> errors ("*": every other call)
    checker: object
    faults: tuple = ("syscalls", "fsize", "vscan", "fifo")
    # Failed in every run of the row, the clean run included: (call, error,
    # n) fails the n-th call from the first that names the input on.  Its
    # calls must not be among syscalls, and such a row takes syscall faults
    # only (every run goes through strace).
    prelude: tuple = ()
    # Calls that the row is there for: the clean run must make them.
    requires: tuple = ()
    kills: int = 0

    def name(self):
        prelude = "".join(", %s %s #%d" % p for p in self.prelude)
        return "%s %s (%s%s)" % (self.program, " ".join(self.args), self.fixture, prelude)


def dotweave_row(option, extension, fixture="sample", syscalls=FILE_CALLS, **more):
    return Row("dotweave", ["-q", option, "{input}", "{output}"], fixture, syscalls, ERRNOS,
               DotweaveChecker(extension), **more)


# inlayer also locks its file and checks its length (fcntl, fstat), and
# makes its changes durable (fsync).
INLAYER_CALLS = FILE_CALLS + ("fcntl",)


def inlayer_row(*switches, fixture="sample", **more):
    return Row("inlayer", ["{input}", *switches], fixture, INLAYER_CALLS, ERRNOS, InlayerChecker(), **more)


TABLE = [
    inlayer_row(),
    inlayer_row("-P", "-X", requires=("fsync", "fcntl")),
    # The new head goes out on the way to the tail; killed at random moments.
    inlayer_row("-P", "-X", fixture="long", faults=("syscalls", "fsize", "kill"), kills=20),
    dotweave_row("-o1", "msp"),
    dotweave_row("-o2", "msp"),
    dotweave_row("-op", "pcx"),
    # The input read through a buffer instead of a mapping (its mmap
    # fails): every drawing pass reads it again, and each read may fail.
    dotweave_row("-o2", "msp", "bands", prelude=(("mmap", "ENOMEM", 1),), faults=("syscalls",),
                 requires=("pread64",), syscalls=tuple(c for c in FILE_CALLS if c != "mmap")),
    # A large plot of many passes, killed at random moments; its row tables
    # and row buffers need more memory than the heap's first piece, so
    # that memory runs out at many points of a run.
    dotweave_row("-o1", "msp", "esize", faults=("kill", "fsize"), kills=20),
    dotweave_row("-o2", "msp", "esize", faults=("kill", "fsize", "vscan"), kills=20),
    dotweave_row("-op", "pcx", "esize", faults=("kill", "fsize"), kills=20),
]


# ---------------------------------------------------------------- the stage

def count_calls(trace, input_name):
    """From an strace log: for each system call, how many calls come before
    the program's first call naming its input (the loader's) and how many
    from there on."""
    marker = '"%s"' % input_name
    before, after, seen = {}, {}, False
    with open(trace, encoding="utf-8", errors="replace") as f:
        for line in f:
            call = SYSCALL_LINE.match(line)
            if not call:
                continue
            if not seen and call.group(1) != "execve" and marker in line:
                seen = True
            counts = after if seen else before
            counts[call.group(1)] = counts.get(call.group(1), 0) + 1
    if not seen:
        raise Failure("no call names the input %s" % input_name)
    return before, after


def strace_prefix(calls, injections, log=os.devnull):
    return ["strace", "-f", "-qq", "-s", "65536", "-o", log, "-e", "trace=" + ",".join(calls)] + injections


class RowStage:
    """The faults of one row, run in a scratch folder of its own; failures
    are collected, not raised, so that one stage reports all of them."""

    def __init__(self, row, work, fixture, rng):
        self.row, self.work, self.fixture, self.rng = row, work, fixture, rng
        self.program = PROGRAMS[row.program]
        self.prelude = []          # strace options that fail the prelude's calls
        self.prelude_calls = [call for call, _, _ in row.prelude]
        self.failures = []
        self.verdicts = {}         # (fault kind, verdict) -> runs
        self.notes = []

    def execute(self, fault):
        """One run on fresh files: returns (Result or None if it blocked,
        the names, the command)."""
        names = self.row.checker.prepare(self.work, self.fixture)
        if fault.kind == "fifo":
            os.remove(names["input"])
            os.mkfifo(names["input"])
        command = fault.prefix + [self.program] + [a.format(**names) for a in self.row.args]
        started = time.monotonic()
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   preexec_fn=apply_limits(fault.limits) if fault.limits else None)
        if fault.kill_after is not None:
            try:
                process.wait(fault.kill_after)
            except subprocess.TimeoutExpired:
                process.kill()
        try:
            stdout, stderr = process.communicate(timeout=FIFO_PATIENCE if fault.kind == "fifo" else 600)
            result = Result(process.returncode, stdout, stderr, self.row.checker.outcome(names),
                            time.monotonic() - started)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            result = None
        if fault.kind == "fifo":
            os.remove(names["input"])
        return result, names, command

    def again(self, names):
        """The row's command once more, fault-free, on the files as the
        last run left them."""
        completed = subprocess.run([self.program] + [a.format(**names) for a in self.row.args],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        return Result(completed.returncode, completed.stdout, completed.stderr,
                      self.row.checker.outcome(names), 0.0)

    def run(self, fault, clean):
        result, names, command = self.execute(fault)
        try:
            if result is None:
                raise Failure("no end within %d s" % FIFO_PATIENCE)
            verdict = self.row.checker.check(result, fault, clean, names, lambda: self.again(names))
            if fault.must_complete and result.status != 0:
                raise Failure("the run did not complete: %s" % verdict)
        except Failure as failure:
            self.failures.append("%s: %s: %s\n      %s" % (self.row.name(), fault.label, failure,
                                                           " ".join(command)))
            verdict = "FAILED"
        key = (fault.kind, verdict)
        self.verdicts[key] = self.verdicts.get(key, 0) + 1

    def clean_run(self):
        """The run without faults (with the prelude's, if any): the bytes
        every other run is held to, and its time, the fastest of three."""
        plain = None
        for _ in range(3):
            result, names, _ = self.execute(Fault("clean", "clean run"))
            if result is None or result.status != 0:
                raise Failure("%s: the clean run failed: %r" % (self.row.name(), result and result.stderr))
            if plain is not None:
                result.seconds = min(result.seconds, plain.seconds)
            plain = result
        if not self.row.prelude:
            return plain, names
        trace = os.path.join(self.work, "strace.log")
        result, names, _ = self.execute(Fault("clean", "counting run", prefix=strace_prefix(["all"], [], trace)))
        before, _ = count_calls(trace, names["input"])
        for call, error, n in self.row.prelude:
            self.prelude += ["-e", "inject=%s:error=%s:when=%d" % (call, error, before.get(call, 0) + n)]
        result, names, _ = self.execute(Fault("clean", "clean run with the prelude",
                                              prefix=strace_prefix(self.prelude_calls, self.prelude)))
        if result is None or result.status != 0 or result.outcome != plain.outcome:
            raise Failure("%s: the clean run with the prelude differs: %r"
                          % (self.row.name(), result and result.stderr))
        return result, names

    # ---- the faults, each kind a generator of Fault

    def syscall_faults(self, clean):
        trace = os.path.join(self.work, "strace.log")
        result, names, _ = self.execute(Fault("clean", "counting run",
                                              prefix=strace_prefix(["all"], self.prelude, trace)))
        if result.status != 0 or result.outcome != clean.outcome:
            raise Failure("%s: the counting run failed: %r" % (self.row.name(), result.stderr))
        before, after = count_calls(trace, names["input"])
        for call in self.row.requires:
            if not after.get(call):
                raise Failure("%s: the clean run makes no %s call" % (self.row.name(), call))
        self.notes.append("calls from the first that names the input on: " +
                          ", ".join("%s %d" % (c, after[c]) for c in self.row.syscalls if after.get(c)))
        for call in self.row.syscalls:
            for n in range(1, after.get(call, 0) + 1):
                when = before.get(call, 0) + n
                for error in self.row.errnos.get(call, self.row.errnos["*"]):
                    injection = ["-e", "inject=%s:error=%s:when=%d" % (call, error, when)]
                    yield Fault("syscalls", "%s #%d fails with %s" % (call, n, error),
                                prefix=strace_prefix([call] + self.prelude_calls, injection + self.prelude))

    def kill_faults(self, clean):
        for _ in range(self.row.kills):
            at = self.rng.uniform(0, 1.2 * clean.seconds)
            yield Fault("kill", "SIGKILL after %.1f ms" % (at * 1000), kill_after=at)

    def fsize_faults(self, clean):
        size = len(clean.outcome)
        for limit in sorted({0, 1, 511, 4096, 16385, size // 2, size - 1, size}):
            if 0 <= limit <= size:
                yield Fault("fsize", "file size limit %d bytes" % limit, limits={resource.RLIMIT_FSIZE: limit},
                            must_complete=limit == size)

    def vscan_faults(self, clean):
        def status(limit):
            result, *_ = self.execute(Fault("vscan", "", limits={resource.RLIMIT_AS: limit}))
            return result.status

        def lowest(good, low, high):
            """The lowest page-aligned limit in (low, high] at which good(status)
            holds, assuming it holds above that."""
            while high - low > PAGE:
                middle = (low + high) // 2 // PAGE * PAGE
                if good(status(middle)):
                    high = middle
                else:
                    low = middle
            return high

        # Below the first limit the loader fails (127); from the second on
        # the run completes.  Every limit from the first to beyond the
        # second is tried.
        start = lowest(lambda s: s != 127, 1 << 20, 1 << 32)
        complete = lowest(lambda s: s == 0, start - PAGE, 1 << 32)
        self.notes.append("address space: the program starts at %d KiB and completes at %d KiB"
                          % (start // 1024, complete // 1024))
        for limit in range(start, complete + 16 * PAGE, PAGE):
            yield Fault("vscan", "address space %d KiB" % (limit // 1024), limits={resource.RLIMIT_AS: limit})

    def fifo_faults(self, clean):
        yield Fault("fifo", "a FIFO without a writer as the input")

    def stage(self):
        clean, _ = self.clean_run()
        kinds = {"syscalls": self.syscall_faults, "kill": self.kill_faults, "fsize": self.fsize_faults,
                 "vscan": self.vscan_faults, "fifo": self.fifo_faults}
        for kind in self.row.faults:
            for fault in kinds[kind](clean):
                self.run(fault, clean)
        if "kill" in self.row.faults and not any(k == "kill" and v.startswith("killed") for k, v in self.verdicts):
            self.failures.append("%s: no kill landed before the end of a run" % self.row.name())


class FaultStage(unittest.TestCase):
    def test_every_row_under_every_fault(self):
        for row in TABLE:
            if not PROGRAMS[row.program]:
                raise unittest.SkipTest("%s is not set (run the tests through ctest)" % row.program.upper())
        if not shutil.which("strace"):
            self.fail("strace is missing (tools/deps.sh test installs it)")
        seed = int(os.environ.get("FAULT_SEED") or random.randrange(1 << 32))
        rng = random.Random(seed)
        print("\nfault stage, seed %d (FAULT_SEED=%d repeats it)" % (seed, seed), file=sys.stderr)
        os.makedirs(WORK, exist_ok=True)
        fixtures = {}
        failures = []
        total_runs, started = 0, time.monotonic()
        with tempfile.TemporaryDirectory(prefix="faults-", dir=WORK) as work:
            for number, row in enumerate(TABLE):
                if row.fixture not in fixtures:
                    fixtures[row.fixture] = FIXTURES[row.fixture]()
                row_work = os.path.join(work, "row%d" % number)
                os.mkdir(row_work)
                row_started = time.monotonic()
                stage = RowStage(row, row_work, fixtures[row.fixture], rng)
                try:
                    stage.stage()
                except Failure as failure:
                    stage.failures.append(str(failure))
                runs = sum(stage.verdicts.values())
                total_runs += runs
                failures += stage.failures
                print("%s: %d runs, %.1f s" % (row.name(), runs, time.monotonic() - row_started), file=sys.stderr)
                for note in stage.notes:
                    print("    " + note, file=sys.stderr)
                for (kind, verdict), count in sorted(stage.verdicts.items()):
                    print("    %-8s %5d x %s" % (kind, count, verdict), file=sys.stderr)
        print("fault stage: %d runs in %.1f s, %d failed" % (total_runs, time.monotonic() - started, len(failures)),
              file=sys.stderr)
        if failures:
            shown = "\n".join(failures[:40])
            more = "\n... and %d more" % (len(failures) - 40) if len(failures) > 40 else ""
            self.fail("%d runs broke their program's rules:\n%s%s" % (len(failures), shown, more))


if __name__ == "__main__":
    unittest.main()
