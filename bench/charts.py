#!/usr/bin/env python3
"""Draws SVG charts of one benchmark run from its Google Benchmark JSON
(the medians summarize.py prints) with gnuplot:

  threads.svg        kernels created per second against threads (1, 2, 4,
                     8), 16 KiB and 1 MiB kernels, beside the floor run by
                     the same threads and the floor with the binding's
                     protocol modeled around each service call
  creation.svg       creation time against binary size, beside its copy floor
  serialization.svg  writing and reading back the 100- and 1,000-output
                     lists, beside one memcpy of their bytes
  inspection.svg     an inspection without options, with the lint, with the
                     compile outputs and with each report, beside a creation
                     of the same binary (the sample and the 16 KiB image)

usage: charts.py OUT_DIR interface.json internal.json
GNUPLOT names the gnuplot to run (default: gnuplot on PATH).
"""
import os
import shutil
import subprocess
import sys

# No __pycache__ in the source tree from the import below.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from summarize import INSPECTED, INSPECTIONS, load  # noqa: E402

SIZES = [("16KiB", 16 * 1024), ("160KiB", 160 * 1024), ("1MiB", 1 << 20),
         ("10MiB", 10 << 20), ("16MiB", 16 << 20)]
THREADS = [1, 2, 4, 8]

# Clustered bars on a logarithmic time axis.
HISTOGRAM = """set logscale y
set offsets 0, 0, graph 0.3, 0
set style data histogram
set style histogram cluster gap 1
set style fill solid 0.8 border -1
set boxwidth 0.9
set xtics nomirror
"""

STYLE = """set terminal svg size 720,440 dynamic font 'sans,12' background '#ffffff'
set grid lc rgb '#dddddd'
set key top left box opaque
"""


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    out = argv[1]
    medians = load(argv[2:])
    gnuplot = os.environ.get("GNUPLOT") or shutil.which("gnuplot")
    if not gnuplot:
        print("charts: gnuplot not found (scripts/install-deps.sh, or set GNUPLOT)", file=sys.stderr)
        return 1

    def t(name):
        m = medians.get(name)
        return m[0] if m else None

    scripts = []
    # Throughput against threads: a thread count's median is wall time per
    # creation over all threads, so its rate is 1e9 / t. Each size is drawn
    # with the floor run by the same threads and the floor with the
    # binding's protocol modeled around each service call.
    # A smoke run has no 1 MiB figures: only the sizes measured are drawn.
    kinds = [("threads_create", "", "lw 2 pt 7"),
             ("threads_floor", " floor", "dt 2 pt 4"),
             ("threads_floor_protocol", " floor + modeled protocol", "dt 3 pt 6")]
    sizes = [(size, label, colour) for size, label, colour in
             (("16KiB", "16 KiB", "#1f77b4"), ("1MiB", "1 MiB", "#d62728"))
             if all(t(f"{kind}/{size}/threads:{n}") for kind, _, _ in kinds for n in THREADS)]
    rows = []
    for n in THREADS:
        row = [n]
        for size, _, _ in sizes:
            row += [1e9 / t(f"{kind}/{size}/threads:{n}") for kind, _, _ in kinds]
        rows.append(row)
    clauses = []
    for i, (_, label, colour) in enumerate(sizes):
        for j, (_, suffix, style) in enumerate(kinds):
            column = 2 + len(kinds) * i + j
            name = f"{label} kernels" if not suffix else f"{label}{suffix}"
            clauses.append(f"$data u 1:{column} w lp {style} lc rgb '{colour}' t '{name}'")
    scripts.append(("threads.svg", rows if sizes else [], """
set title 'Kernel creation on several threads, beside its floors'
set key below maxrows 3
set xlabel 'threads'
set ylabel 'kernels created per second'
set logscale y
set xtics (1, 2, 4, 8)
plot """ + ", \\\n     ".join(clauses) + "\n"))

    rows = []
    for name, size in SIZES:
        c, f = t(f"create/{name}"), t(f"floor_copy/{name}")
        if c is not None and f is not None:
            rows.append([size / 1024, c / 1e3, f / 1e3])
    scripts.append(("creation.svg", rows, """
set title 'Kernel creation against binary size'
set key bottom right
set xlabel 'binary size (KiB)'
set ylabel 'time per kernel (µs)'
set logscale xy
plot $data u 1:2 w lp lw 2 pt 7 lc rgb '#1f77b4' t 'create + release', \\
     $data u 1:3 w lp lw 2 pt 5 dt 2 lc rgb '#555555' t 'floor: malloc + memcpy of the copies'
"""))

    rows = []
    for i, n in enumerate(sorted({int(k.split("/")[1]) for k in medians if k.startswith("serialize_write/")})):
        w, r, m = t(f"serialize_write/{n}"), t(f"serialize_read/{n}"), t(f"floor_memcpy/{n}")
        if None not in (w, r, m):
            rows.append([i, f'"{n} outputs"', w / 1e3, r / 1e3, m / 1e3])
    scripts.append(("serialization.svg", rows, """
set title 'Serialization of a list of compile outputs (4 functions x 32 arguments each)'
set ylabel 'time (µs)'
set yrange [1:*]
""" + HISTOGRAM + """plot $data u 3:xtic(2) lc rgb '#1f77b4' t 'write', \\
     '' u 4 lc rgb '#ff7f0e' t 'read back + release', \\
     '' u 5 lc rgb '#555555' t 'floor: memcpy of the bytes'
"""))

    rows = []
    for i, binary in enumerate(INSPECTED):
        times = [t(f"inspect_create/{binary}")] + [t(f"inspect/{binary}/{w}") for w, _, _ in INSPECTIONS]
        if None not in times:
            rows.append([i, f'"{binary}"'] + [v / 1e3 for v in times])
    bars = ["creation"] + [label for _, label, _ in INSPECTIONS]
    colours = ["#555555", "#1f77b4", "#2ca02c", "#9467bd", "#ff7f0e", "#d62728"]
    clauses = [f"$data u 3:xtic(2) lc rgb '{colours[0]}' t '{bars[0]}'"]
    clauses += [f"'' u {4 + j} lc rgb '{colours[1 + j]}' t 'inspection, {label}'"
                for j, label in enumerate(bars[1:])]
    scripts.append(("inspection.svg", rows, """
set title 'An inspection beside a creation of the same binary'
set ylabel 'time (µs)'
""" + HISTOGRAM + """plot """ + ", \\\n     ".join(clauses) + "\n"))

    os.makedirs(out, exist_ok=True)
    for name, rows, body in scripts:
        if not rows:
            print(f"charts: no figures for {name}", file=sys.stderr)
            return 1
        data = "\n".join(" ".join(str(v) for v in row) for row in rows)
        text = STYLE + f"set output '{os.path.join(out, name)}'\n$data << EOD\n{data}\nEOD\n" + body
        subprocess.run([gnuplot], input=text.encode(), check=True)
        print(f"charts: {os.path.join(out, name)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
