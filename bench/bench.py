#!/usr/bin/python3
"""Benchmark of the converter: builds a release dotweave, makes the
workloads (bench/workloads.py) and prints one table row per workload.

Each row: input and output size, the converter's wall time (median of the
timed runs after one warm-up), its number of passes (the "Pass" lines it
prints), its peak resident memory, the time of `cat FILE > /dev/null` on the
same input, measured in the same loop, and the ratio of the two times.
With --heap, also the peak heap as valgrind's massif sees it (slow).

    bench/bench.py                      table on standard output
    bench/bench.py --json out.json      also the figures as JSON
    bench/bench.py --csv figures.csv    also append them to a CSV file
    bench/bench.py --only esize-ljet2p  some workloads only
    bench/bench.py --dotweave PATH      measure that binary, build nothing
    bench/bench.py --check              also compare each output with
                                        Ghostscript's rendering, once
    bench/bench.py --passes             also time each pass of a conversion
                                        (a second table)
"""

import argparse
import csv
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

import workloads

ROOT = workloads.ROOT
BUILD_DIR = os.path.join(ROOT, "build", "bench")
WORK_DIR = os.path.join(BUILD_DIR, "work")
OUT_DIR = os.path.join(WORK_DIR, "out")
TIME = "/usr/bin/time"  # GNU time (Debian package "time")

# (key, heading, width, format) of the table's columns, in order.
COLUMNS = [
    ("workload", "workload", 16, "%s"),
    ("input_bytes", "input B", 10, "%d"),
    ("output_bytes", "output B", 10, "%d"),
    ("wall_ms", "wall ms", 9, "%.1f"),
    ("passes", "passes", 6, "%d"),
    ("peak_rss_kib", "RSS KiB", 8, "%d"),
    ("cat_ms", "cat ms", 8, "%.2f"),
    ("wall_per_cat", "wall/cat", 8, "%.1f"),
]
HEAP_COLUMN = ("peak_heap_kib", "heap KiB", 8, "%.1f")
# The second table, with --passes.
PASS_COLUMNS = [
    ("workload", "workload", 16, "%s"),
    ("pass1_ms", "pass 1 ms", 9, "%.2f"),
    ("pass2_ms", "pass 2 ms", 9, "%.2f"),
    ("drawing_passes", "drawing", 7, "%d"),
    ("drawing_median_ms", "median ms", 9, "%.3f"),
    ("drawing_max_ms", "max ms", 8, "%.3f"),
    ("cat_ms", "cat ms", 8, "%.2f"),
    ("drawing_per_cat", "median/cat", 10, "%.3f"),
]


def log(message):
    print(message, file=sys.stderr, flush=True)


def build(targets=("dotweave",)):
    """A release build of the targets in build/bench; returns the path of
    dotweave."""
    log("building %s (Release) in %s" % (", ".join(targets), BUILD_DIR))
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD_DIR, "-DCMAKE_BUILD_TYPE=Release",
                    "-DBUILD_TESTING=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD_DIR, "-j", "2", "--target", *targets],
                   check=True, stdout=subprocess.DEVNULL)
    return os.path.join(BUILD_DIR, "converter", "dotweave")


def pass_times(program, name, source, runs, cat_ms):
    """A row of the second table: the passes of `runs` conversions (after a
    warm-up) timed one by one by bench/pass_times.cpp, through this tree's
    converter library.  The figures are medians over the runs of pass 1,
    pass 2, the median drawing pass and the slowest drawing pass."""
    target = os.path.join(OUT_DIR, name + ".passes.msp")
    per_run = []
    for _ in range(runs + 1):
        result = subprocess.run([program, source, target], stdout=subprocess.PIPE, check=True, text=True)
        times = {}
        for line in result.stdout.splitlines():
            _, number, ms = line.split()
            times[int(number)] = float(ms)
        per_run.append(times)
    per_run = per_run[1:]  # the warm-up
    drawing = [[ms for number, ms in times.items() if number >= 3] for times in per_run]
    median = statistics.median
    row = {
        "workload": name,
        "pass1_ms": median(times[1] for times in per_run),
        "pass2_ms": median(times[2] for times in per_run),
        "drawing_passes": len(drawing[0]),
        "drawing_median_ms": median(median(d) for d in drawing) if drawing[0] else 0.0,
        "drawing_max_ms": median(max(d) for d in drawing) if drawing[0] else 0.0,
        "cat_ms": cat_ms,
    }
    row["drawing_per_cat"] = row["drawing_median_ms"] / cat_ms
    return row


def spawn(argv, stderr_path=os.devnull):
    """Runs argv with standard output to /dev/null and standard error to a
    file; returns (wall seconds, exit status)."""
    actions = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
               (os.POSIX_SPAWN_OPEN, 2, stderr_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status, _ = os.wait4(pid, 0)
    return time.perf_counter() - start, os.waitstatus_to_exitcode(status)


def convert(dotweave, source, target, stderr_path, wrapper=()):
    """One run of the converter (started by wrapper, if given); returns its
    wall seconds."""
    seconds, status = spawn([*wrapper, dotweave, source, target], stderr_path)
    if status != 0:
        with open(stderr_path, errors="replace") as f:
            raise SystemExit("dotweave %s exited with %d:\n%s" % (source, status, f.read()))
    return seconds


def peak_rss_kib(dotweave, source, target, stderr_path):
    """Peak resident memory of one run of the converter, from its rusage.
    A child's high-water mark starts at its parent's resident size (Linux
    carries it over the exec), which for this Python process is larger than
    the converter's: so the converter is started by GNU time, a small
    program that reports the rusage of its own child."""
    report = stderr_path + ".rusage"
    convert(dotweave, source, target, stderr_path, wrapper=[TIME, "-f", "%M", "-o", report])
    with open(report) as f:
        return int(f.read().split()[-1])


def count_passes(stderr_path):
    with open(stderr_path, "rb") as f:
        return sum(1 for line in f if line.startswith(b"Pass "))


def measure(dotweave, name, source, runs, cat):
    """One table row.  The warm-up runs (one of each program) also give the
    number of passes and the peak resident memory; then `runs` rounds of
    converter and cat, one after the other, are timed."""
    target = os.path.join(OUT_DIR, name + ".msp")
    stderr_path = os.path.join(OUT_DIR, name + ".stderr")
    if os.path.exists(target):
        os.remove(target)  # so that a stale file is never measured or checked
    peak_rss = peak_rss_kib(dotweave, source, target, stderr_path)
    if not os.path.exists(target):
        raise SystemExit("dotweave %s wrote no %s" % (source, target))
    passes = count_passes(stderr_path)
    spawn([cat, source])
    walls, cats = [], []
    for _ in range(runs):
        walls.append(convert(dotweave, source, target, stderr_path))
        if count_passes(stderr_path) != passes:
            raise SystemExit("%s: the number of passes changed between runs" % name)
        seconds, status = spawn([cat, source])
        if status != 0:
            raise SystemExit("cat %s exited with %d" % (source, status))
        cats.append(seconds)
    wall, cat_time = statistics.median(walls), statistics.median(cats)
    return {
        "workload": name,
        "input_bytes": os.path.getsize(source),
        "output_bytes": os.path.getsize(target),
        "wall_ms": wall * 1000,
        "passes": passes,
        "peak_rss_kib": peak_rss,
        "cat_ms": cat_time * 1000,
        "wall_per_cat": wall / cat_time,
    }


def peak_heap_kib(dotweave, name, source):
    """Peak of the heap bytes the program asked for, by valgrind's massif."""
    profile = os.path.join(OUT_DIR, name + ".massif")
    subprocess.run(["valgrind", "--tool=massif", "--massif-out-file=" + profile,
                    dotweave, "-q", source, os.path.join(OUT_DIR, name + ".heap.msp")],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = 0
    with open(profile) as f:
        for line in f:
            if line.startswith("mem_heap_B="):
                peak = max(peak, int(line.split("=", 1)[1]))
    return peak / 1024


def check(workload):
    """Compares the converted workload with Ghostscript's rendering of its
    drawing, both cut to the box around their black pixels; returns a line
    that says what was compared, or raises bitmaps.BitmapError."""
    bitmaps = workloads.bitmaps
    output = bitmaps.read_msp(os.path.join(OUT_DIR, workload.name + ".msp"))
    drawn = bitmaps.crop_to_black(output)
    bitmaps.assert_same_pixels(drawn, bitmaps.crop_to_black(workload.truth()), workload.name)
    return "%s: the %dx%d output holds the drawing (%dx%d dots) exactly as Ghostscript renders it" % (
        workload.name, output.width, output.height, drawn.width, drawn.height)


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return "%s, %d cores" % (model, os.cpu_count())


def commit():
    result = subprocess.run(["git", "-C", ROOT, "describe", "--always", "--dirty", "--abbrev=12"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return result.stdout.strip() or "unknown"


def table(rows, columns):
    def line(cells):
        return "  ".join(cell.ljust(width) if i == 0 else cell.rjust(width)
                         for i, (cell, (_, _, width, _)) in enumerate(zip(cells, columns))).rstrip()
    out = [line([heading for _, heading, _, _ in columns])]
    for row in rows:
        out.append(line([fmt % row[key] for key, _, _, fmt in columns]))
    return "\n".join(out)


def main(argv):
    names = [w.name for w in workloads.WORKLOADS]
    parser = argparse.ArgumentParser(description="Benchmark of dotweave on generated PCL workloads.")
    parser.add_argument("--only", nargs="+", choices=names, metavar="NAME",
                        help="workloads to run (default: all): " + ", ".join(names))
    parser.add_argument("--runs", type=int, default=5, help="timed runs per workload (default 5)")
    parser.add_argument("--dotweave", help="measure this binary instead of building one")
    parser.add_argument("--heap", action="store_true", help="also peak heap by valgrind's massif (slow)")
    parser.add_argument("--check", action="store_true",
                        help="also compare every output with Ghostscript's rendering")
    parser.add_argument("--passes", action="store_true",
                        help="also time every pass of a conversion (this tree's code; a second table)")
    parser.add_argument("--json", metavar="FILE", help="also write the figures as JSON")
    parser.add_argument("--csv", metavar="FILE", help="also append the figures to a CSV file")
    args = parser.parse_args(argv)
    if args.runs < 1:
        parser.error("--runs must be at least 1")

    tools = {TIME: "time", "gs": "ghostscript", "cmake": "cmake"}
    if args.heap:
        tools["valgrind"] = "valgrind"
    for tool, package in tools.items():
        if not shutil.which(tool):
            parser.error("%s is missing (Debian package %s; bench/run.sh installs it)" % (tool, package))
    if args.passes and args.dotweave:
        parser.error("--passes times this tree's converter and cannot measure another binary")
    if args.dotweave:
        dotweave = os.path.abspath(args.dotweave)
    else:
        dotweave = build(("dotweave", "dotweave_pass_times") if args.passes else ("dotweave",))
    pass_program = os.path.join(BUILD_DIR, "bench", "dotweave_pass_times")
    cat = shutil.which("cat")
    key = workloads.generator_key()
    os.makedirs(OUT_DIR, exist_ok=True)
    chosen = [w for w in workloads.WORKLOADS if not args.only or w.name in args.only]

    rows, pass_rows, failed = [], [], 0
    for workload in chosen:
        source = workloads.ensure(workload, WORK_DIR, key, log)
        log("measuring %s" % workload.name)
        row = measure(dotweave, workload.name, source, args.runs, cat)
        if args.passes:
            log("  timing the passes of %s" % workload.name)
            pass_rows.append(pass_times(pass_program, workload.name, source, args.runs, row["cat_ms"]))
        if args.heap:
            log("  massif on %s" % workload.name)
            row["peak_heap_kib"] = peak_heap_kib(dotweave, workload.name, source)
        if args.check:
            try:
                log("  check: " + check(workload))
            except workloads.bitmaps.BitmapError as error:
                log("  check FAILED: %s" % error)
                failed += 1
        rows.append(row)

    columns = COLUMNS + ([HEAP_COLUMN] if args.heap else [])
    info = {"machine": machine(), "commit": commit(), "runs": args.runs, "dotweave": dotweave}
    print("machine: %s" % info["machine"])
    if args.dotweave:
        print("commit:  %s (of this tree; measured %s)" % (info["commit"], dotweave))
    else:
        print("commit:  %s" % info["commit"])
    print("wall and cat: median of %d runs after one warm-up; RSS: peak resident memory%s"
          % (args.runs, "; heap: massif's peak heap" if args.heap else ""))
    print()
    print(table(rows, columns))
    if args.passes:
        print()
        print("passes: each timed alone in %d conversions; medians over them of pass 1, pass 2, the median"
              % args.runs)
        print("drawing pass and the slowest; cat ms from the table above")
        print()
        print(table(pass_rows, PASS_COLUMNS))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(dict(info, rows=rows, **({"passes": pass_rows} if args.passes else {})), f, indent=2)
            f.write("\n")
    if args.csv:
        # Appends, so that one file collects the figures of several changes.
        fresh = not os.path.exists(args.csv) or os.path.getsize(args.csv) == 0
        with open(args.csv, "a", newline="") as f:
            writer = csv.writer(f)
            if fresh:
                writer.writerow(["commit"] + [key for key, _, _, _ in columns])
            for row in rows:
                writer.writerow([info["commit"]] + [fmt % row[key] for key, _, _, fmt in columns])
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
