#!/usr/bin/env python3
"""Whole-process benchmarks: matimport run as a user runs it, each run a process of its
own, timed against the floor of one process in the same repetition, one beside the other.

- The 4096² four-texture SVBRDF file with --json, and with --out (OpenEXR): the floor is
  `cat FILE > /dev/null` plus a fresh allocation written once of the bytes the host keeps
  (process_floor alloc), and for --out also writing the same images again with the same
  compression (process_floor exr). Each row once more with the host's textures on the
  system's small pages (QORVIS_HUGE_PAGES=0).
- A batch of small AxF files at --jobs 1 and --jobs N (N the cores present): throughput at
  N against N times the throughput at 1.
- A batch of MDL modules (the folders given with --mdl, copied --mdl-copies times, largest
  file first), baked at --mdl-bake-resolution: at --jobs 1 and N with one bake thread per
  worker (MDL_SDK_THREADS=1), the workers' scaling, with the goal; and as matimport runs it,
  each worker's SDK baking with cores / jobs threads, reported.

Standard library only. Writes the rows as JSON for bench_report.py (--process).

usage: bench_process.py OUT.json --bin BUILD/bin --mdl DIR... [--repetitions R] [--side S]
                        [--mdl-copies C] [--mdl-bake-resolution R]
                        [--matimport PATH]   (another matimport, e.g. an older build, to compare)
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024


def run(args, env=None, stdout=subprocess.DEVNULL, ok=(0,)):
    """Runs one process; returns (wall seconds, rusage of it and its children, stdout text)."""
    start = time.perf_counter()
    process = subprocess.Popen(args, stdout=stdout, stderr=subprocess.PIPE, env=env)
    out = process.stdout.read().decode() if process.stdout else ""
    err = process.stderr.read().decode()
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode not in ok:
        raise RuntimeError("%s exited with %d:\n%s" % (" ".join(args), process.returncode, err[-2000:]))
    return seconds, usage, out


def fields(text):
    out = {}
    for line in text.splitlines():
        key, sep, value = line.partition("=")
        if sep:
            out[key] = value
    return out


def cat_seconds(path):
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        subprocess.run(["cat", path], stdout=null, check=True)
        return time.perf_counter() - start


class Samples:
    """Per repetition: the row's figures and its floor's."""

    def __init__(self):
        self.values = {}

    def add(self, key, value):
        self.values.setdefault(key, []).append(value)

    def median(self, key):
        return statistics.median(self.values[key]) if key in self.values else None


def convert_rows(args, folder, samples):
    binary = args.matimport
    floor = os.path.join(args.bin, "process_floor")
    large = os.path.join(folder, "large.axf")
    kept = int(args.kept)
    cat_seconds(large)  # into the page cache: every repetition reads it from there
    small_pages = dict(os.environ, QORVIS_HUGE_PAGES="0")
    for _ in range(args.repetitions):
        samples.add("cat", cat_seconds(large))
        for pages, flag in (("huge", ["huge"]), ("small", [])):
            seconds, _, _ = run([floor, "alloc", str(kept)] + flag)
            samples.add("alloc_" + pages, seconds)
        for pages, env in (("huge", None), ("small", small_pages)):
            # Converted with losses (clamped values): exit status 1 is the file's verdict.
            seconds, usage, _ = run([binary, "convert", large, "--index", "0", "--json"], env=env, ok=(0, 1))
            samples.add("json_" + pages, seconds)
            samples.add("json_" + pages + "_minflt", usage.ru_minflt)
            samples.add("json_" + pages + "_maxrss", usage.ru_maxrss * 1024)
            out = os.path.join(folder, "out")
            shutil.rmtree(out, ignore_errors=True)
            seconds, usage, _ = run([binary, "convert", large, "--index", "0", "--json", "--out", out], env=env,
                                    ok=(0, 1))
            samples.add("out_" + pages, seconds)
            samples.add("out_" + pages + "_minflt", usage.ru_minflt)
            samples.add("out_" + pages + "_maxrss", usage.ru_maxrss * 1024)
        again = os.path.join(folder, "again")
        shutil.rmtree(again, ignore_errors=True)
        _, _, text = run([floor, "exr", out, again, args.compression], stdout=subprocess.PIPE)
        samples.add("exr", float(fields(text)["seconds"]))
        shutil.rmtree(again, ignore_errors=True)
        shutil.rmtree(out, ignore_errors=True)


def job_counts(cores):
    """1, then 2, 4, 8, ... below the cores present, and the cores themselves."""
    counts = [1]
    while counts[-1] * 2 < cores:
        counts.append(counts[-1] * 2)
    return counts + [cores] if cores > 1 else counts


def mdl_batch_files(args, folder):
    """The MDL folders copied args.mdl_copies times (each copy a search root of its own, the
    modules' resources beside them); the files largest first, so that the longest
    conversions do not start last and leave the other workers idle at the end."""
    files = []
    for copy in range(args.mdl_copies):
        for source in args.mdl:
            target = os.path.join(folder, "mdl", str(copy), os.path.basename(os.path.normpath(source)))
            shutil.copytree(source, target)
            for root, _, names in os.walk(target):
                files += [os.path.join(root, n) for n in names if n.lower().endswith(".mdl")]
    return sorted(files, key=lambda f: (-os.path.getsize(f), f))


def batch_rows(args, folder, samples):
    binary = args.matimport
    cores = os.cpu_count() or 1
    mdl_files = mdl_batch_files(args, folder)
    args.mdl_file_count = len(mdl_files)
    mdl_args = ["--bake-resolution", str(args.mdl_bake_resolution)]
    one_thread = dict(os.environ, MDL_SDK_THREADS="1")
    shared = {k: v for k, v in os.environ.items() if k != "MDL_SDK_THREADS"}
    # The MDL batches only at 1 and N.
    batches = [("axf", [os.path.join(folder, "small")], [], None, job_counts(cores)),
               ("mdl", mdl_files, mdl_args, one_thread, [1, cores]),
               ("mdl_shared", mdl_files, mdl_args, shared, [1, cores])]
    for _ in range(args.batch_repetitions):
        for name, inputs, extra, env, counts in batches:
            for jobs in counts:
                seconds, usage, _ = run([binary, "convert"] + inputs + extra + ["--json", "--jobs", str(jobs)],
                                        env=env, ok=(0, 1))
                samples.add("%s_jobs%d" % (name, jobs), seconds)
                samples.add("%s_jobs%d_maxrss" % (name, jobs), usage.ru_maxrss * 1024)
    return cores


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--bin", required=True)
    parser.add_argument("--mdl", nargs="+", required=True)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--batch-repetitions", type=int, default=3)
    parser.add_argument("--side", type=int, default=4096)
    parser.add_argument("--small-files", type=int, default=64)
    parser.add_argument("--compression", default="none")
    parser.add_argument("--mdl-copies", type=int, default=8)
    parser.add_argument("--mdl-bake-resolution", type=int, default=64)
    parser.add_argument("--matimport")
    args = parser.parse_args(argv)
    args.matimport = args.matimport or os.path.join(args.bin, "matimport")

    folder = tempfile.mkdtemp(prefix="matimport_process_bench_%d_" % os.getpid())
    try:
        _, _, text = run([os.path.join(args.bin, "process_bench_files"), folder, str(args.side),
                          str(args.small_files)], stdout=subprocess.PIPE)
        made = fields(text)
        args.kept = made["host_texture_bytes"]
        samples = Samples()
        load_before = os.getloadavg()
        convert_rows(args, folder, samples)
        cores = batch_rows(args, folder, samples)
        load_after = os.getloadavg()
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    m = samples.median
    side = "%dx%d" % (args.side, args.side)
    kept_mib = int(args.kept) / MIB
    rows = []

    def ratio_row(what, key, floor_keys, goal, baseline):
        ratios = [r / sum(f) for r, *f in zip(samples.values[key], *(samples.values[k] for k in floor_keys))]
        rows.append({
            "what": what, "size": side, "baseline": baseline, "ratio": statistics.median(ratios),
            "goal": goal, "kind": "at_most", "seconds": m(key),
            "floor_seconds": statistics.median([sum(f) for f in zip(*(samples.values[k] for k in floor_keys))]),
            "minor_faults": m(key + "_minflt"), "peak_rss": m(key + "_maxrss"),
        })

    for pages, label in (("huge", "host textures on huge pages"), ("small", "host textures on small pages")):
        ratio_row("matimport convert --json, 4-texture SVBRDF file (%s)" % label, "json_" + pages,
                  ["cat", "alloc_small"], 3.0,
                  "cat FILE + fresh allocation written once of %.0f MiB" % kept_mib)
        ratio_row("matimport convert --json --out (OpenEXR, %s), 4-texture SVBRDF file (%s)" % (args.compression, label),
                  "out_" + pages, ["cat", "alloc_small", "exr"], 3.0,
                  "the same + writing the same EXR files (%s)" % args.compression)
    # The same rows against the floor whose allocation is on huge pages, reported only.
    ratio_row("matimport convert --json (host textures on huge pages), floor on huge pages", "json_huge",
              ["cat", "alloc_huge"], None, "cat FILE + fresh huge-page allocation written once of %.0f MiB" % kept_mib)

    modules = "%d MDL modules (%s, %d copies, bakes at %dx%d)" % (
        args.mdl_file_count, ", ".join(os.path.basename(os.path.normpath(d)) for d in args.mdl), args.mdl_copies,
        args.mdl_bake_resolution, args.mdl_bake_resolution)
    for name, what, counts, goal in (
            ("axf", "%d small AxF files (256x256 SVBRDF)" % args.small_files, job_counts(cores)[1:], 0.7),
            ("mdl", modules + ", one bake thread per worker", [cores], 0.7),
            ("mdl_shared", modules + ", bake threads cores / jobs", [cores], None)):
        one = m("%s_jobs1" % name)
        for jobs in counts:
            many = m("%s_jobs%d" % (name, jobs))
            rows.append({
                "what": "matimport convert --json, batch of %s, --jobs %d against --jobs 1" % (what, jobs),
                "size": "N = %d" % jobs, "baseline": "%d × throughput at --jobs 1" % jobs,
                "ratio": (one / many) / jobs, "goal": goal, "kind": "at_least", "seconds": many,
                "floor_seconds": one, "minor_faults": None, "peak_rss": m("%s_jobs%d_maxrss" % (name, jobs)),
                "note": "%.2f s at --jobs 1, %.2f s at --jobs %d; peak per job %.0f MiB at 1, %.0f MiB at %d"
                        % (one, many, jobs, m("%s_jobs1_maxrss" % name) / MIB,
                           m("%s_jobs%d_maxrss" % (name, jobs)) / MIB, jobs),
            })

    parts = {
        "cat": m("cat"), "alloc_small": m("alloc_small"), "alloc_huge": m("alloc_huge"), "exr": m("exr"),
    }
    document = {"rows": rows, "floor_parts": parts, "cores": cores, "kept_bytes": int(args.kept),
                "load_before": load_before, "load_after": load_after, "repetitions": args.repetitions,
                "batch_repetitions": args.batch_repetitions, "compression": args.compression}
    with open(args.out, "w", encoding="utf-8") as f:
        json.dump(document, f, indent=2)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
