#!/usr/bin/env python3
"""Draws SVG charts of one benchmark run from its Google Benchmark JSON
(the medians summarize.py prints) with gnuplot:

  threads.svg        kernels created per second against threads (1, 2, 4,
                     8), 16 KiB and 1 MiB kernels, beside the ideal line
                     (one thread's rate times the threads)
  creation.svg       creation time against binary size, beside its copy floor
  serialization.svg  writing and reading back the 100- and 1,000-output
                     lists, beside one memcpy of their bytes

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
from summarize import load  # noqa: E402

SIZES = [("16KiB", 16 * 1024), ("160KiB", 160 * 1024), ("1MiB", 1 << 20),
         ("10MiB", 10 << 20), ("16MiB", 16 << 20)]
THREADS = [1, 2, 4, 8]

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
    # creation over all threads, so its rate is 1e9 / t.
    # A smoke run has no 1 MiB figures: only the sizes measured are drawn.
    sizes = [(size, label, colour) for size, label, colour in
             (("16KiB", "16 KiB", "#1f77b4"), ("1MiB", "1 MiB", "#d62728"))
             if all(t(f"threads_create/{size}/threads:{n}") for n in THREADS)]
    rows = []
    for n in THREADS:
        row = [n]
        for size, _, _ in sizes:
            tn, t1 = t(f"threads_create/{size}/threads:{n}"), t(f"threads_create/{size}/threads:1")
            row += [1e9 / tn, n * 1e9 / t1]
        rows.append(row)
    clauses = []
    for i, (_, label, colour) in enumerate(sizes):
        clauses.append(f"$data u 1:{2 + 2 * i} w lp lw 2 pt 7 lc rgb '{colour}' t '{label} kernels'")
        clauses.append(f"$data u 1:{3 + 2 * i} w l dt 2 lc rgb '{colour}' t '{label} ideal'")
    scripts.append(("threads.svg", rows if sizes else [], """
set title 'Kernel creation on several threads'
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
set logscale y
set yrange [1:*]
set offsets 0, 0, graph 0.3, 0
set style data histogram
set style histogram cluster gap 1
set style fill solid 0.8 border -1
set boxwidth 0.9
set xtics nomirror
plot $data u 3:xtic(2) lc rgb '#1f77b4' t 'write', \\
     '' u 4 lc rgb '#ff7f0e' t 'read back + release', \\
     '' u 5 lc rgb '#555555' t 'floor: memcpy of the bytes'
"""))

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
