#!/usr/bin/env python3
"""Prints the benchmark figures and their ratios to the floors measured in
the same run: medians over repetitions, from Google Benchmark JSON files.
Each ratio is printed with both its terms, its target and whether the target
was met (not judged in a smoke run). scripts/bench.sh writes this text into
summary.md beside the charts of a full run.

usage: summarize.py [--smoke] interface.json internal.json
"""
import json
import statistics
import sys

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

# The binaries inspected, and each inspection measured: its benchmark name,
# its label and its target as a multiple of a creation (None: reported).
INSPECTED = ("sample", "16KiB")
INSPECTIONS = (("plain", "no options", 3), ("lint", "with lint", 4),
               ("compile_out", "with compile outputs", None), ("text", "text report", 5),
               ("json", "JSON report", None))


def load(paths, counter=None):
    """name -> median real time in ns (name without the /real_time part), or
    the median of the user counter `counter` where a benchmark has one."""
    runs = {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            if b.get("run_type") != "iteration" or b.get("error_occurred"):
                continue
            if counter is not None and counter not in b:
                continue
            name = b["run_name"].replace("/real_time", "")
            key = (path, name)
            value = b[counter] if counter else b["real_time"] * UNIT_NS[b["time_unit"]]
            runs.setdefault(key, []).append(value)
    medians = {}
    for (path, name), times in runs.items():
        tag = "internal:" if path.endswith("internal.json") else ""
        medians[tag + name] = (statistics.median(times), len(times))
    return medians


def fmt_time(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.3f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.3f} us"
    return f"{ns:.2f} ns"


def main(argv):
    smoke = "--smoke" in argv
    paths = [a for a in argv if not a.startswith("--")]
    m = load(paths)

    def t(name):
        v = m.get(name)
        return v[0] if v else None

    print("Figures (median real time per operation; repetitions in brackets)")
    for name in sorted(m):
        print(f"  {name:48s} {fmt_time(m[name][0]):>14s}  [{m[name][1]}]")

    # What a creation on threads costs each thread in the system.
    switches, faults = load(paths, "vcsw"), load(paths, "minflt")
    if switches:
        print()
        print("Per creation on threads (medians): voluntary context switches, minor page faults")
        for name in sorted(switches):
            print(f"  {name:48s} {switches[name][0]:>10.4f} {faults[name][0]:>10.4f}")

    # (figure, its value, its floor's value, ratio, target text, ok or None)
    rows = []

    def ratio(label, num, den, target, better, shown=fmt_time):
        bound = ("<= " if better == "low" else ">= ") + f"{target:g}"
        if num is None or den is None or den == 0:
            rows.append((label, "", "", None, bound, None))
            return
        value = num / den
        ok = value <= target if better == "low" else value >= target
        rows.append((label, shown(num), shown(den), value, bound, ok))

    ratio("create 16 MiB / copy floor 16 MiB", t("create/16MiB"), t("floor_copy/16MiB"), 1.3, "low")
    ratio("create 16 KiB / (copy floor + stand-in load and lookups) 16 KiB",
          t("create/16KiB"), t("floor_copy_service/16KiB"), 2.0, "low")
    ratio("parseKernelInfo 16 tokens: regex reference / parse (x faster)",
          t("internal:regex_parse/16"), t("internal:parse/16"), 50, "high")
    per_token = None
    if t("create_sig/1000") is not None and t("create_sig/16") is not None:
        per_token = (t("create_sig/1000") - t("create_sig/16")) / 984
    regex_per_token = t("regex_parse/1000") / 1000 if t("regex_parse/1000") else None
    ratio("per token: regex reference / creation (x cheaper)", regex_per_token, per_token, 12, "high")

    ser = sorted({int(n.split("/")[1]) for n in m if n.startswith("serialize_write/")})
    if ser:
        big, small = ser[-1], ser[0]
        ratio(f"serialize write {big} / memcpy of its bytes", t(f"serialize_write/{big}"),
              t(f"floor_memcpy/{big}"), 4, "low")
        ratio(f"serialize read + release {big} / memcpy of its bytes", t(f"serialize_read/{big}"),
              t(f"floor_memcpy/{big}"), 6, "low")
    for size in ("16KiB", "1MiB"):
        t1 = t(f"threads_create/{size}/threads:1")
        t8 = t(f"threads_create/{size}/threads:8")
        ratio(f"8 threads / 1 thread throughput, {size} kernels", t1, t8,
              6 if size == "1MiB" else 0, "high")
    # Scaling t1 / t8 of the library beside that of the floor run by the same
    # threads, and of the floor with the binding's protocol modeled around
    # each service call: the protocol's own limit, which the library is
    # judged against.
    def scaling(prefix, size):
        t1, t8 = t(f"{prefix}/{size}/threads:1"), t(f"{prefix}/{size}/threads:8")
        return t1 / t8 if t1 and t8 else None

    times = lambda g: f"{g:.2f}x"
    for size in ("16KiB", "1MiB"):
        lib = scaling("threads_create", size)
        ratio(f"(info) 8-thread scaling, {size}: library / floor (no protocol)", lib,
              scaling("threads_floor", size), 1e9, "low", shown=times)
        ratio(f"8-thread scaling, {size}: library / floor with the modeled protocol", lib,
              scaling("threads_floor_protocol", size), 0.95 if size == "1MiB" else 0, "high",
              shown=times)
    # What the protocol adds to an 8-thread creation of a small kernel, as a
    # share of the library's time.
    lib8 = t("threads_create/16KiB/threads:8")
    floor8, modeled8 = t("threads_floor/16KiB/threads:8"), t("threads_floor_protocol/16KiB/threads:8")
    ratio("(info) 16 KiB, 8 threads, protocol's share: (modeled - floor) / library",
          modeled8 - floor8 if modeled8 and floor8 else None, lib8, 1e9, "low")
    # An inspection against a creation of the same binary, in the same run.
    for binary in INSPECTED:
        create = t(f"inspect_create/{binary}")
        for what, label, target in INSPECTIONS:
            ratio(f"{'(info) ' if target is None else ''}inspect {binary}, {label} / creation",
                  t(f"inspect/{binary}/{what}"), create, target or 1e9, "low")
    ratio("forwarding call on a resolved slot / lock+unlock pair",
          t("internal:forward_resolved"), t("internal:floor_lock_pair"), 3, "low")
    ratio("(info) forwarding call with a lookup on a loaded kernel / lock+unlock pair",
          t("internal:forward_resolved_loaded"), t("internal:floor_lock_pair"), 1e9, "low")

    def growth(label, a, b, fa, fb, target):
        if None in (t(a), t(b), t(fa), t(fb)):
            ratio(label, None, None, target, "low")
            return
        ratio(label, t(b) / t(a), t(fb) / t(fa), target, "low", shown=lambda g: f"{g:.2f}x")

    growth("growth create 16 KiB -> 160 KiB", "create/16KiB", "create/160KiB",
           "floor_copy/16KiB", "floor_copy/160KiB", 1.15)
    growth("growth create 1 MiB -> 10 MiB", "create/1MiB", "create/10MiB",
           "floor_copy/1MiB", "floor_copy/10MiB", 1.15)
    ratio("growth create, signature 100 -> 1000 tokens: 1000 / 100", t("create_sig/1000"),
          t("create_sig/100"), 11, "low")
    ratio("(info) growth parseKernelInfo 100 -> 1000 tokens: 1000 / 100",
          t("internal:parse/1000"), t("internal:parse/100"), 11, "low")
    if len(ser) >= 2:
        big, small = ser[-1], ser[0]
        ratio(f"growth serialize write {small} -> {big}: {big} / {small}",
              t(f"serialize_write/{big}"), t(f"serialize_write/{small}"), 13, "low")
        ratio(f"growth serialize read {small} -> {big}: {big} / {small}",
              t(f"serialize_read/{big}"), t(f"serialize_read/{small}"), 13, "low")

    print()
    print("Ratios a / b (each figure against the floor measured in the same run;")
    print("a growth with a floor is the figure's growth a against the floor's b)")
    print(f"  {'ratio':76s} {'a':>12s} {'b':>12s} {'a / b':>9s}  target")
    missed = 0
    for label, num, den, value, target, ok in rows:
        if value is None:
            print(f"  {label:76s} {'':>12s} {'':>12s} {'n/a':>9s}")
            continue
        if smoke or label.startswith("(info)") or target == ">= 0":
            verdict = ""
        else:
            verdict = "met" if ok else "MISSED"
            missed += 0 if ok else 1
        shown = target if not (label.startswith("(info)") or target == ">= 0") else "report"
        print(f"  {label:76s} {num:>12s} {den:>12s} {value:9.2f}  {shown:8s} {verdict}".rstrip())
    if smoke:
        print("smoke run: tiny sizes, one repetition; targets not judged")
    else:
        print(f"targets missed: {missed}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
