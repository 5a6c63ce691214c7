"""Runs the programs of two builds on the same print files and checks that
they write the same bytes, print the same console text and end with the
same exit status.  One build is the native reference; the other is a cross
build, run through its emulator, or any other build.

    /usr/bin/python3 tools/compare_builds.py --work DIR --native BUILD \\
        --other BUILD [--windows] [--] [RUNNER ...]

RUNNER is the command that runs the other build's programs, such as
"qemu-s390x -L /usr/s390x-linux-gnu" or "wine"; none for programs that run
here.  --windows: the other build's programs are Windows programs
(dotweave.exe, inlayer.exe), whose console lines end in CR LF; their console
text is compared with LF line ends, their files byte for byte as always.

The print files: Ghostscript's PCL (the `laserjet` and `ljet2p` devices,
at 300, 150 and 75 dpi) of the bundled sample drawing and of a letter page
of line art, each as Ghostscript wrote it and with its leading end-graphics
command removed; a file of positions in real decipoints, rows and columns;
and the seed files of both fuzz targets.  dotweave converts each of them
with -o1, -o2 and -op (and once more with -r -w); inlayer rewrites a copy
of each as it is, and with -P -X.  Only inlayer's time taken may differ.

Made inputs are cached beside DIR, in inputs-<hash of everything they are
made from: this file, the helpers it imports, the sample and the seeds>.
"""

import argparse
import concurrent.futures
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import bitmaps  # noqa: E402  (the Ghostscript helpers of the end-to-end tests)
import pcl  # noqa: E402  (the PCL builders of the end-to-end tests)
import workloads  # noqa: E402  (the benchmark's line art)

DOTWEAVE_OPTIONS = [["-o1"], ["-o2"], ["-op"], ["-r", "-w", "-o2"]]
INLAYER_OPTIONS = [[], ["-P", "-X"]]
TIME_TAKEN = re.compile(rb"(Verbrauchte Zeit:) *[0-9.]+ sec\.")


def real_positions():
    """Rows placed by moves in real decipoints, rows and columns, relative
    and absolute, with spacing set in between: each value goes through the
    conversion of decimal texts and the truncation of reals."""
    rnd = random.Random(12)
    out = bytearray(pcl.ESC + b"E" + pcl.seq("* t 100 R"))

    def real(top):
        return "%.*f" % (rnd.randrange(1, 6), rnd.uniform(0, top))

    for _ in range(400):
        kind = rnd.randrange(6)
        if kind == 0:
            out += pcl.seq("& a %s%s H" % (rnd.choice(["", "+"]), real(4000)))
        elif kind == 1:
            out += pcl.seq("& a +%s V" % real(40))
        elif kind == 2:
            out += pcl.seq("& a +%s R" % real(0.4))
        elif kind == 3:
            out += pcl.seq("& a %s C" % real(60))
        elif kind == 4:
            out += pcl.seq("& l %s C" % real(12))
        else:
            out += pcl.seq("& k %s H" % real(20))
        out += pcl.seq("* r 1 A")
        for _ in range(rnd.randrange(1, 4)):
            out += pcl.row(bytes(rnd.randrange(256) for _ in range(rnd.randrange(1, 12))), 0)
        out += pcl.seq("* r B")
    return bytes(out + b"\x0c")


def make_inputs(directory):
    """Writes the print files into directory (once) and returns their paths."""
    stamp = os.path.join(directory, "complete")
    if not os.path.exists(stamp):
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        with open(os.path.join(ROOT, "examples", "sample.ps"), encoding="latin-1") as f:
            drawings = {"sample": "72 72 translate\n" + f.read(),
                        "lineart": workloads.line_art(612, 792, seed=3, lines=600, circles=300, labels=60)}
        files = {}
        for name, postscript in drawings.items():
            # Modes 0 and 2: Ghostscript's laserjet and ljet2p devices.
            for mode, dpi in [(0, 300), (2, 300), (2, 150), (0, 75)]:
                data = bitmaps.ps_to_pcl(postscript, mode=mode, page="letter", dpi=dpi)
                stem = "%s-%s-%d" % (name, bitmaps.PCL_DEVICES[mode], dpi)
                files[stem + ".pcl"] = data
                files[stem + "-fixed.pcl"] = bitmaps.strip_leading_end_graphics(data)
        files["real-positions.pcl"] = real_positions()
        for target in ("dotweave_convert", "inlayer_rewrite"):
            seeds = os.path.join(ROOT, "tests", "fuzz", "corpus", target)
            for name in sorted(os.listdir(seeds)):
                with open(os.path.join(seeds, name), "rb") as f:
                    files["%s-%s" % (target, name)] = f.read()
        for name, data in files.items():
            with open(os.path.join(directory, name), "wb") as f:
                f.write(data)
        open(stamp, "w").close()
    return sorted(os.path.join(directory, name) for name in os.listdir(directory) if name != "complete")


def run(command, directory, crlf):
    """Runs command in directory; its status, standard output and error, and
    the bytes of the file it works on (out.*, or in.pcl for inlayer).  With
    crlf the console's CR LF line ends become LF."""
    result = subprocess.run(command, cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=900)
    files = {}
    for name in sorted(os.listdir(directory)):
        with open(os.path.join(directory, name), "rb") as f:
            files[name] = f.read()
    stdout, stderr = result.stdout, result.stderr
    if crlf:
        stdout, stderr = stdout.replace(b"\r\n", b"\n"), stderr.replace(b"\r\n", b"\n")
    return result.returncode, TIME_TAKEN.sub(rb"\1 <time>", stdout), stderr, files


def first_difference(a, b):
    return next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))


def compare_case(case):
    """One input and one command line in both builds; None or the difference."""
    label, input_path, program, options, builds, work = case
    results = []
    for side, (build, runner, windows) in builds.items():
        directory = os.path.join(work, side, label)
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        shutil.copyfile(input_path, os.path.join(directory, "in.pcl"))
        executable = os.path.join(build, "converter" if program == "dotweave" else "relativizer",
                                  program + (".exe" if windows else ""))
        words = options + ["in.pcl", "out"] if program == "dotweave" else ["in.pcl"] + options
        results.append(run(runner + [executable] + words, directory, windows))
    native, other = results
    if native == other:
        return None
    parts = []
    for what, a, b in zip(("exit status", "standard output", "standard error", "files"), native, other):
        if a != b:
            if what == "files":
                a = {name: "%d bytes" % len(data) for name, data in a.items()}
                b = {name: "%d bytes" % len(data) for name, data in b.items()}
                for name in sorted(set(a) & set(b)):
                    if native[3][name] != other[3][name]:
                        a[name] += ", first difference at byte %d" % first_difference(
                            native[3][name], other[3][name])
            parts.append("  %s: native %.300r, other %.300r" % (what, a, b))
    return "%s: %s %s differs\n%s" % (label, program, " ".join(options), "\n".join(parts))


def inputs_key():
    """A hash of every file the made inputs come from, so that a cache made
    by older helpers or seeds is never taken for the current one."""
    sources = [os.path.abspath(__file__), bitmaps.__file__, pcl.__file__, workloads.__file__,
               os.path.join(ROOT, "examples", "sample.ps")]
    corpus = os.path.join(ROOT, "tests", "fuzz", "corpus")
    for target in sorted(os.listdir(corpus)):
        sources += [os.path.join(corpus, target, name) for name in sorted(os.listdir(os.path.join(corpus, target)))]
    digest = hashlib.sha256()
    for source in sources:
        with open(source, "rb") as f:
            digest.update(os.path.relpath(source, ROOT).encode() + b"\0" + f.read())
    return digest.hexdigest()[:12]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--work", required=True)
    parser.add_argument("--native", required=True)
    parser.add_argument("--other", required=True)
    parser.add_argument("--windows", action="store_true", help="the other build's programs are Windows programs")
    parser.add_argument("runner", nargs="*")
    args = parser.parse_args()

    key = inputs_key()
    inputs = make_inputs(os.path.join(os.path.dirname(os.path.abspath(args.work)), "inputs-" + key))
    builds = {"native": (os.path.abspath(args.native), [], False),
              "other": (os.path.abspath(args.other), args.runner, args.windows)}
    cases = []
    for path in inputs:
        stem = os.path.splitext(os.path.basename(path))[0]
        for program, variants in (("dotweave", DOTWEAVE_OPTIONS), ("inlayer", INLAYER_OPTIONS)):
            for options in variants:
                label = "%s_%s%s" % (stem, program, "".join(options))
                cases.append((label, path, program, options, builds, os.path.abspath(args.work)))

    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        differences = [d for d in pool.map(compare_case, cases) if d is not None]
    for difference in differences:
        print(difference)
    print("%d print files, %d command lines: %s" % (
        len(inputs), len(cases),
        "%d differ" % len(differences) if differences else
        "the same bytes, console texts and exit statuses in both builds"))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
