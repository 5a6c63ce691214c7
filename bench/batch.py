#!/usr/bin/python3
"""Throughput of a batch conversion: a folder of print files converted by
the README's parallel command, with one job and with two.

The folder holds 200 files: copies, in turn, of seven drawings made by
Ghostscript (bench/workloads.py's line art on letter, A4, legal, half-letter
and A3 pages, from the ljet2p and laserjet devices) and of the bundled
sample.
Each run converts all of them with

    find DIR -name '*.pcl' -print0 | xargs -0 -n 1 -P JOBS sh -c SCRIPT sh

(SCRIPT as below, the README's), timed as a whole from start to end, with a
release dotweave first on PATH.  One warm-up run, then the median of the
timed runs.  Afterwards every bitmap must be the bytes that a lone run of
the converter writes for the same drawing.

    bench/batch.py                  the table on standard output
    bench/batch.py --runs 9         timed runs per job count (default 5)
    bench/batch.py --jobs 1 2 4     the job counts to time (default 1 2)
    bench/batch.py --dotweave PATH  measure that binary, build nothing
"""

import argparse
import hashlib
import os
import resource
import shlex
import shutil
import statistics
import subprocess
import sys
import time

import bench
import workloads

ROOT = workloads.ROOT
WORK_DIR = os.path.join(bench.BUILD_DIR, "batch")
DRAWINGS_DIR = os.path.join(WORK_DIR, "drawings")
FOLDER = os.path.join(WORK_DIR, "prints")
FILES = 200

# The README's command for a folder: each bitmap beside its print file; a
# file that fails is named, and makes xargs end with a non-zero status.
SCRIPT = 'dotweave -q "$1" "${1%.*}.msp" || { echo "failed: $1" >&2; exit 1; }'

DRAWINGS = [
    workloads.Workload("letter-ljet2p", (612, 792), 2, 21, "letter page, 300 dpi, ljet2p (mode 2)"),
    workloads.Workload("letter-laserjet", (612, 792), 0, 22, "letter page, 300 dpi, laserjet (mode 0)"),
    workloads.Workload("a4-ljet2p", (595, 842), 2, 23, "A4 page, 300 dpi, ljet2p (mode 2)"),
    workloads.Workload("a4-laserjet", (595, 842), 0, 24, "A4 page, 300 dpi, laserjet (mode 0)"),
    workloads.Workload("legal-ljet2p", (612, 1008), 2, 25, "legal page, 300 dpi, ljet2p (mode 2)"),
    workloads.Workload("half-letter-laserjet", (396, 612), 0, 26, "half letter, 300 dpi, laserjet (mode 0)"),
    workloads.Workload("a3-ljet2p", (842, 1191), 2, 27, "A3 page, 300 dpi, ljet2p (mode 2)"),
]
SAMPLE = os.path.join(ROOT, "examples", "sample.pcl")
DESCRIPTIONS = dict({os.path.join(DRAWINGS_DIR, w.name + ".pcl"): w.what for w in DRAWINGS},
                    **{SAMPLE: "the bundled sample, 150 dpi (mode 2)"})


def log(message):
    print(message, file=sys.stderr, flush=True)


def generator_key():
    """The workloads' key, and this file, which chooses the drawings."""
    digest = hashlib.sha256(workloads.generator_key().encode())
    with open(__file__, "rb") as f:
        digest.update(f.read())
    return digest.hexdigest()


def make_folder():
    """The folder of FILES print files, copies of the drawings in turn;
    returns the drawings' paths and {file name: drawing path}."""
    key = generator_key()
    drawings = [workloads.ensure(w, DRAWINGS_DIR, key, log) for w in DRAWINGS] + [SAMPLE]
    shutil.rmtree(FOLDER, ignore_errors=True)
    os.makedirs(FOLDER)
    origin = {}
    for number in range(FILES):
        drawing = drawings[number % len(drawings)]
        name = "print-%03d.pcl" % number
        shutil.copyfile(drawing, os.path.join(FOLDER, name))
        origin[name] = drawing
    return drawings, origin


def references(dotweave, drawings):
    """The bitmap of a lone run for each drawing: {drawing path: bytes}."""
    out = {}
    for drawing in drawings:
        target = os.path.join(WORK_DIR, "reference.msp")
        subprocess.run([dotweave, "-q", drawing, target], check=True)
        with open(target, "rb") as f:
            out[drawing] = f.read()
        os.remove(target)
    return out


def remove_bitmaps():
    for name in os.listdir(FOLDER):
        if name.endswith(".msp"):
            os.remove(os.path.join(FOLDER, name))


def cpu_seconds():
    """User and system time of all the children waited for so far."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def convert_folder(jobs, env):
    """One run of the command over the folder; returns its wall seconds and
    the CPU seconds of all its processes."""
    remove_bitmaps()
    command = "find %s -name '*.pcl' -print0 | xargs -0 -n 1 -P %d sh -c %s sh" % (
        shlex.quote(FOLDER), jobs, shlex.quote(SCRIPT))
    cpu = cpu_seconds()
    start = time.perf_counter()
    result = subprocess.run(["bash", "-c", command], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    seconds = time.perf_counter() - start
    cpu = cpu_seconds() - cpu
    if result.returncode != 0:
        raise SystemExit("the batch with -P %d failed (status %d):\n%s"
                         % (jobs, result.returncode, result.stdout.decode("utf-8", "replace")))
    return seconds, cpu


def check_bitmaps(origin, expected):
    for name, drawing in origin.items():
        path = os.path.join(FOLDER, name[:-len(".pcl")] + ".msp")
        with open(path, "rb") as f:
            if f.read() != expected[drawing]:
                raise SystemExit("%s is not the bitmap of %s" % (path, drawing))


def main(argv):
    parser = argparse.ArgumentParser(description="Throughput of dotweave over a folder of print files.")
    parser.add_argument("--runs", type=int, default=5, help="timed runs per job count (default 5)")
    parser.add_argument("--jobs", type=int, nargs="+", default=[1, 2], help="job counts to time (default 1 2)")
    parser.add_argument("--dotweave", help="measure this binary instead of building one")
    args = parser.parse_args(argv)
    if args.runs < 1 or min(args.jobs) < 1:
        parser.error("--runs and --jobs must be at least 1")
    for tool, package in {"gs": "ghostscript", "cmake": "cmake", "xargs": "findutils"}.items():
        if not shutil.which(tool):
            parser.error("%s is missing (Debian package %s; bench/batch.sh installs it)" % (tool, package))

    dotweave = os.path.abspath(args.dotweave) if args.dotweave else bench.build()
    drawings, origin = make_folder()
    expected = references(dotweave, drawings)
    total_bytes = sum(os.path.getsize(os.path.join(FOLDER, name)) for name in origin)
    # The command runs the converter by its name, as a user does.
    bin_dir = os.path.join(WORK_DIR, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    link = os.path.join(bin_dir, "dotweave")
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(dotweave, link)
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], LC_ALL="C")

    rows = []
    load_before = os.getloadavg()[0]
    for jobs in args.jobs:
        log("converting the folder with -P %d" % jobs)
        convert_folder(jobs, env)  # the warm-up
        check_bitmaps(origin, expected)
        runs = [convert_folder(jobs, env) for _ in range(args.runs)]
        check_bitmaps(origin, expected)
        rows.append((jobs, statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs)))

    print("machine: %s; load average %.2f before, %.2f after" % (bench.machine(), load_before, os.getloadavg()[0]))
    print("commit:  %s%s" % (bench.commit(), " (of this tree; measured %s)" % dotweave if args.dotweave else ""))
    print("folder:  %d print files, %.1f MB: copies of %d drawings in turn" % (FILES, total_bytes / 1e6, len(drawings)))
    for drawing in drawings:
        what = DESCRIPTIONS.get(drawing, "")
        print("           %-26s %-40s %5d KB" % (os.path.basename(drawing), what, os.path.getsize(drawing) // 1000))
    print("command: find DIR -name '*.pcl' -print0 | xargs -0 -n 1 -P JOBS sh -c '%s' sh" % SCRIPT)
    print("wall:    the whole command, median of %d runs after one warm-up; CPU: user + system time of"
          % args.runs)
    print("         all its processes, median; MB = 10^6 bytes of input")
    print()
    print("%-6s  %8s  %8s  %8s  %8s  %8s" % ("jobs", "wall s", "CPU s", "files/s", "MB/s", "speed-up"))
    for jobs, wall, cpu in rows:
        print("%-6s  %8.2f  %8.2f  %8.1f  %8.1f  %8.2f"
              % ("-P %d" % jobs, wall, cpu, FILES / wall, total_bytes / 1e6 / wall, rows[0][1] / wall))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
