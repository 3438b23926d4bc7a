#!/usr/bin/env python3
"""The benchmark report: ratios of each row's median time to its baseline's median time,
both measured in the same run, with goals, the scaling statement and the memory figure.

Rows describe themselves in their benchmark label (bench/support/BenchRow.h); memory
probes print key=value lines (bench/axf/PeakRss.cpp). Standard library only.

Whole-process rows come from bench_process.py's JSON (--process).

usage: bench_report.py OUT.md --bench RESULT.json... [--memory PROBE.txt...] [--process ROWS.json]
"""

import argparse
import json
import re
import sys
from collections import OrderedDict

UNIT_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
SCALING_LIMIT = 1.5
SCALING_COUNTERS = ("ns_per_texel_", "ratio_")
MIB = 1024 * 1024


def parse_label(label):
    fields = OrderedDict()
    for part in label.split("|"):
        key, sep, value = part.partition("=")
        if sep:
            fields[key] = value
    return fields


def plain_name(name):
    """A benchmark's name as labels write it: without the aggregate suffix and without the
    parts Google Benchmark adds for the kind of time measured and for run settings."""
    for suffix in ("_median", "_mean", "_stddev", "_cv"):
        if name.endswith(suffix):
            name = name[: -len(suffix)]
            break
    for suffix in ("/real_time", "/manual_time", "/process_time"):
        if name.endswith(suffix):
            name = name[: -len(suffix)]
            break
    return re.sub(r"/(iterations|repeats|min_time):[^/]*", "", name)


class Run:
    """The medians over the repetitions of one benchmark executable's JSON output."""

    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        self.context = data.get("context", {})
        self.rows = OrderedDict()  # plain name -> {label, seconds, counters, error}, in run order
        for b in data.get("benchmarks", []):
            name = plain_name(b.get("run_name") or b["name"])
            label = parse_label(b.get("label", ""))
            if b.get("error_occurred"):
                self.rows[name] = {"label": label, "seconds": None, "counters": {},
                                   "error": b.get("error_message", "error")}
                continue
            aggregate = b.get("run_type") == "aggregate"
            if aggregate and b.get("aggregate_name") != "median":
                continue
            if "what" not in label or (not aggregate and name in self.rows):
                continue  # not a row, or a repetition whose median follows
            self.rows[name] = {
                "label": label,
                "seconds": b["real_time"] * UNIT_SECONDS[b.get("time_unit", "ns")],
                "counters": {k: v for k, v in b.items()
                             if k in ("ratio", "texels", "items") or k.startswith(SCALING_COUNTERS)},
                "error": None,
            }


def fmt_ratio(x):
    return "n/a" if x is None else ("%.2f" % x if x < 10 else "%.1f" % x)


def fmt_goal(goal):
    return "≤ %g" % goal


def fmt_seconds(s):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6), ("ns", 1e-9)):
        if s >= scale:
            return "%.3g %s" % (s / scale, unit)
    return "%.3g ns" % (s / 1e-9)


def collect_rows(runs):
    rows = []
    variants = {}  # (run index, row name) -> {variant: (ratio, error)}
    for index, run in enumerate(runs):
        for name, r in run.rows.items():
            label = r["label"]
            if "scaling" in label:
                continue
            ratio = r["counters"].get("ratio")
            if "variant" in label:
                variants.setdefault((index, label.get("of", "")), {})[label["variant"]] = (
                    ratio, r["error"], float(label["goal"]) if "goal" in label else None)
                continue
            rows.append(dict(r, run=index, name=name, ratio=ratio))
    for row in rows:
        row["variants"] = variants.get((row["run"], row["name"]), {})
    return rows


def row_result(row):
    if row["error"]:
        return "error: " + row["error"]
    goal = row["label"].get("goal")
    if goal is None:
        return "reported"
    if row["ratio"] is None:
        return "n/a"
    return "pass" if row["ratio"] <= float(goal) else "miss"


def row_notes(row):
    notes = []
    label, counters, seconds = row["label"], row["counters"], row["seconds"]
    items = counters.get("items")
    if seconds is not None and items:
        if "per" in label:
            notes.append("%s per %s" % (fmt_seconds(seconds / items), label["per"]))
        if "rate" in label:
            notes.append("%.3g %s per second" % (items / seconds, label["rate"]))
    return "; ".join(notes)


def table(rows):
    variant_names = []
    for row in rows:
        for v in row["variants"]:
            if v not in variant_names:
                variant_names.append(v)
    head = ["Row", "Size", "Baseline", "Median ratio", "Goal", "Result"]
    head += ["Ratio on %s" % v for v in variant_names] + ["Notes"]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for row in rows:
        label = row["label"]
        goal = label.get("goal")
        cells = [label.get("what", row["name"]), label.get("size", ""), label.get("baseline", ""),
                 fmt_ratio(row["ratio"]),
                 fmt_goal(float(goal)) if goal else "–", row_result(row)]
        for v in variant_names:
            ratio, error, vgoal = row["variants"].get(v, (None, None, None))
            cell = "error" if error else fmt_ratio(ratio) if v in row["variants"] else ""
            if vgoal is not None and not error and ratio is not None:
                cell += " (%s: %s)" % (fmt_goal(vgoal), "pass" if ratio <= vgoal else "miss")
            cells.append(cell)
        cells.append(row_notes(row))
        lines.append("| " + " | ".join(cells) + " |")
    return lines


def scaling(runs):
    """Time per texel of each conversion at every size, from the benchmarks that transfer
    all sizes in each iteration, relative to the cheapest size."""
    groups = []
    for run in runs:
        for name, r in run.rows.items():
            label = r["label"]
            if "scaling" not in label:
                continue
            if r["error"]:
                groups.append((label["scaling"], None, r["error"]))
                continue
            points = []
            for i, size in enumerate(label.get("sizes", "").split(",")):
                per = r["counters"].get("ns_per_texel_%d" % i)
                ratio = r["counters"].get("ratio_%d" % i)
                if per is not None:
                    points.append((size, per, ratio))
            groups.append((label["scaling"], points, None))
    if not groups:
        return []
    lines = ["| Conversion | Time per texel (ns) | Relative to the cheapest size | Spread | Within %g× "
             "| Ratio to memcpy of the same bytes |" % SCALING_LIMIT,
             "|---|---|---|---|---|---|"]
    worst = 1.0
    sizes = []
    failed = False
    for group, points, error in groups:
        if error or not points:
            failed = True
            lines.append("| %s | error: %s | | | | |" % (group, error or "no figures"))
            continue
        cheapest = min(p[1] for p in points)
        spread = max(p[1] for p in points) / cheapest
        worst = max(worst, spread)
        sizes += [p[0] for p in points if p[0] not in sizes]
        lines.append("| %s | %s | %s | %.2f× | %s | %s |" % (
            group,
            ", ".join("%s: %.2f" % (size, per) for size, per, _ in points),
            ", ".join("%s: %.2f" % (size, per / cheapest) for size, per, _ in points),
            spread, "yes" if spread <= SCALING_LIMIT else "no",
            ", ".join("%s: %s" % (size, fmt_ratio(ratio)) for size, _, ratio in points)))
    if failed:
        statement = "The scaling could not be measured for every conversion."
    elif worst <= SCALING_LIMIT:
        statement = ("The per-texel cost of every conversion stays within %g× across %s "
                     "(largest spread %.2f×): the cost is linear in the texel count."
                     % (SCALING_LIMIT, ", ".join(sizes), worst))
    else:
        statement = ("The per-texel cost does NOT stay within %g× across %s (largest spread %.2f×)."
                     % (SCALING_LIMIT, ", ".join(sizes), worst))
    note = ("Each conversion transfers every size in each iteration, one after the other, each "
            "transfer beside a memcpy of its decoded bytes, so that all sizes see the machine at the "
            "same moments; medians over the repetitions.")
    return [statement, "", note, ""] + lines


def read_probe(path):
    fields = OrderedDict()
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, sep, value = line.strip().partition("=")
            if sep:
                fields[key] = value
    return fields


def memory(probes):
    lines = []
    for fields in probes:
        try:
            peak = int(fields["peak_rss_bytes"])
            kept = int(fields["host_texture_bytes"])
            largest = int(fields["largest_decoded_bytes"])
        except (KeyError, ValueError):
            lines.append("- %s: the probe gave no figures." % fields.get("what", "memory probe"))
            continue
        bound = 1.5 * (kept + largest) + 64 * MIB
        lines.append(
            "- %s, %s: peak resident size %.0f MiB; the host keeps %.0f MiB in textures, the largest "
            "decoded texture is %.0f MiB; bound 1.5 × (%.0f + %.0f) + 64 = %.0f MiB: **%s** "
            "(peak = %.2f × (kept + largest)).%s"
            % (fields.get("what", "conversion"), fields.get("size", ""), peak / MIB, kept / MIB,
               largest / MIB, kept / MIB, largest / MIB, bound / MIB,
               "pass" if peak <= bound else "miss", peak / (kept + largest),
               "" if "rss_before_bytes" not in fields else
               " Resident before the conversion: %.0f MiB." % (int(fields["rss_before_bytes"]) / MIB)))
    return lines


def variant_misses(rows):
    return [(row["name"], v) for row in rows for v, (ratio, error, goal) in row["variants"].items()
            if error or (goal is not None and (ratio is None or ratio > goal))]


def process_result(row):
    if row["goal"] is None:
        return "reported"
    if row["kind"] == "at_least":
        return "pass" if row["ratio"] >= row["goal"] else "miss"
    return "pass" if row["ratio"] <= row["goal"] else "miss"


def process_section(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    parts = data["floor_parts"]
    lines = [
        "Each row is matimport run as a process of its own, the floor beside it in every repetition "
        "(median of %d; batches %d). Floor parts (medians): `cat FILE > /dev/null` %s; a fresh "
        "allocation of the %.0f MiB the host keeps, written once, as a process: %s on small pages, "
        "%s on huge pages; writing the same OpenEXR files again (%s, one thread per file): %s. "
        "N = %d cores present; load average %s before, %s after."
        % (data["repetitions"], data["batch_repetitions"], fmt_seconds(parts["cat"]), data["kept_bytes"] / MIB,
           fmt_seconds(parts["alloc_small"]), fmt_seconds(parts["alloc_huge"]), data["compression"],
           fmt_seconds(parts["exr"]), data["cores"], ", ".join("%.1f" % x for x in data["load_before"]),
           ", ".join("%.1f" % x for x in data["load_after"])),
        "",
        "| Row | Size | Baseline | Median ratio | Goal | Result | Row time | Baseline time | Minor faults | Peak RSS | Notes |",
        "|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    misses = 0
    for row in data["rows"]:
        result = process_result(row)
        misses += result == "miss"
        goal = "–" if row["goal"] is None else ("≥ %g" if row["kind"] == "at_least" else "≤ %g") % row["goal"]
        lines.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            row["what"], row["size"], row["baseline"], fmt_ratio(row["ratio"]), goal, result,
            fmt_seconds(row["seconds"]), fmt_seconds(row["floor_seconds"]),
            "" if row["minor_faults"] is None else "%.0f" % row["minor_faults"],
            "" if row["peak_rss"] is None else "%.0f MiB" % (row["peak_rss"] / MIB), row.get("note", "")))
    return lines, len(data["rows"]), misses


def machine(runs):
    if not runs:
        return []
    c = runs[0].context
    caches = ", ".join("L%s %s %d KiB" % (x.get("level"), x.get("type", "").lower(), x.get("size", 0) // 1024)
                       for x in c.get("caches", []))
    load = ", ".join("%.2f" % x for x in c.get("load_avg", []))
    return ["Machine: %s CPUs at %s MHz (%s); load average %s; %s."
            % (c.get("num_cpus", "?"), c.get("mhz_per_cpu", "?"), caches, load, c.get("date", ""))]


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--bench", nargs="+", default=[])
    parser.add_argument("--memory", nargs="*", default=[])
    parser.add_argument("--process")
    args = parser.parse_args(argv)
    runs = [Run(p) for p in args.bench]
    rows = collect_rows(runs)
    out = ["# Benchmark report", ""]
    out += machine(runs) + [""]
    out += ["Each ratio is a row's time divided by its baseline's time (memcpy of the bytes the row decodes "
            "unless the row says otherwise), both timed in every iteration of the same run, one beside the "
            "other, on one thread; the table shows the median over the repetitions. Rows run with recycled "
            "memory, as the memcpy baseline does; \"fresh memory\" is the same row with every large buffer "
            "new from the kernel (page faults and page clearing included).", ""]
    out += table(rows) + [""]
    scale = scaling(runs)
    if scale:
        out += ["## Scaling", ""] + scale + [""]
    probes = [read_probe(p) for p in args.memory]
    if probes:
        out += ["## Memory", ""] + memory(probes) + [""]
    process_rows = process_misses = 0
    if args.process:
        section, process_rows, process_misses = process_section(args.process)
        out += ["## Whole process", ""] + section + [""]
    misses = [r for r in rows if row_result(r) in ("miss", "n/a") or r["error"]]
    fresh = variant_misses(rows)
    out += ["%d rows, %d missed or failed; %d fresh-memory goals missed; %d whole-process rows, %d missed."
            % (len(rows), len(misses), len(fresh), process_rows, process_misses)]
    text = "\n".join(out) + "\n"
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
