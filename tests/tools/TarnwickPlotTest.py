"""Tests of tarnwick-plot on a synthetic results table made here with numpy.

Usage: python3 TarnwickPlotTest.py TOOL [unittest arguments]

Exits with status 77 after printing SKIPPED when matplotlib, numpy or scipy is missing.
Expected values come from the table as written here: counts of rows by trait and NA, and
lambda as numpy's median of the chi-square column over 0.4549364.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

try:
    import matplotlib  # noqa: F401
    import numpy as np
    from scipy.special import log_ndtr
    from scipy.stats import chi2
except ImportError as missing:
    print("SKIPPED: tarnwick-plot needs matplotlib, numpy and scipy (%s)" % missing)
    sys.exit(77)

TOOL = None

COLUMNS = ["#TRAIT", "CHROM", "POS", "ID", "A1", "A2", "A1_FREQ", "RSQ", "N", "N_CASES",
           "N_CONTROLS", "MODEL", "BETA", "OR", "SE", "WALD_CHISQ", "P", "LOG10P", "LR_CHISQ",
           "LR_P", "LR_LOG10P", "FLAG"]

SUMMARY = re.compile(r"^(?P<trait>.+): (?P<plotted>\d+) markers plotted, (?P<left>\d+) left "
                     r"out, lambda (?P<lam>NA|\d+\.\d{4}), smallest P "
                     r"(?:NA|(?P<p>\S+) at (?P<marker>\S+))$")

# Peak markers of trait T2D: name -> chi-square. chr3 holds one peak (its top marker is
# chr3_top), chr11 two peaks 2 Mb apart; chr7_suggestive lies between 1e-5 and 5e-8.
PEAKS = {
    ("3", 50000000, "chr3_top"): 70.0,
    ("3", 50020000, "chr3_second"): 60.0,
    ("3", 50150000, "chr3_third"): 45.0,
    ("3", 49900000, "chr3_fourth"): 40.0,
    ("11", 10000000, "chr11_a_top"): 55.0,
    ("11", 10100000, "chr11_a_second"): 41.0,
    ("11", 12000000, "chr11_b_top"): 36.0,
    ("7", 1000000, "chr7_suggestive"): 25.0,
    # P = 2.07e-1088, 0 in the P column: the strongest marker, drawn by its LOG10P.
    ("5", 80000000, "chr5_beyond_doubles"): 5000.0,
}


def text(v):
    """A number as the table writes it."""
    return "NA" if v is None else repr(float(v))


def log10p(chisq):
    """-log10 P of a chi-square of one degree of freedom, P = 2 Phi(-sqrt(chisq)), from
    scipy's log-space normal tail (chi2.logsf underflows to -inf beyond about 1400)."""
    return text(-(np.log(2) + log_ndtr(-np.sqrt(chisq))) / np.log(10))


def make_row(trait, chrom, pos, name, chisq, lr_chisq, rng):
    se = rng.uniform(0.05, 0.3)
    row = {"#TRAIT": trait, "CHROM": chrom, "POS": pos, "ID": name, "A1": "A", "A2": "G",
           "A1_FREQ": text(rng.uniform(0.05, 0.95)), "RSQ": text(rng.uniform(0.3, 1.0)),
           "N": "365", "N_CASES": "139", "N_CONTROLS": "226", "MODEL": "LOGISTIC",
           "FLAG": "."}
    if chisq is None:
        for c in ("BETA", "OR", "SE", "WALD_CHISQ", "P", "LOG10P"):
            row[c] = "NA"
        row["FLAG"] = "FIT_FAILED"
    else:
        beta = np.sqrt(chisq) * se * rng.choice([-1.0, 1.0])
        row.update({"BETA": text(beta), "OR": text(np.exp(beta)), "SE": text(se),
                    "WALD_CHISQ": text(chisq), "P": text(chi2.sf(chisq, 1)),
                    "LOG10P": log10p(chisq)})
    if lr_chisq is None:
        row["LR_CHISQ"] = row["LR_P"] = row["LR_LOG10P"] = "NA"
    else:
        row["LR_CHISQ"] = text(lr_chisq)
        row["LR_P"] = text(chi2.sf(lr_chisq, 1))
        row["LR_LOG10P"] = log10p(lr_chisq)
    return row


def synthetic_rows(seed=16):
    """Rows of three traits: T2D on chromosomes 1-22, X and MT with positions, peaks and
    NA rows; CAD without positions (rs names) with one peak; ALLNA with no P at all."""
    rng = np.random.default_rng(seed)
    rows = []
    chromosomes = [str(c) for c in range(1, 23)] + ["X", "MT"]
    lengths = {c: int(250e6 * (1 - 0.03 * i)) for i, c in enumerate(chromosomes)}
    lengths["MT"] = 16569
    for c in chromosomes:
        count = 6 if c == "MT" else 120
        for pos in np.sort(rng.choice(lengths[c], count, replace=False)) + 1:
            chisq = float(rng.chisquare(1) * 1.06)
            rows.append(make_row("T2D", c, str(pos), "%s:%d" % (c, pos), chisq,
                                 chisq * rng.uniform(0.98, 1.02), rng))
    for (c, pos, name), chisq in PEAKS.items():
        rows.append(make_row("T2D", c, str(pos), name, chisq, chisq * 1.01, rng))
    # Wald and likelihood-ratio test missing; then only the likelihood-ratio test.
    for i in rng.choice(len(rows), 40, replace=False):
        r = rows[i]
        if r["ID"] not in [k[2] for k in PEAKS]:
            rows[i] = make_row("T2D", r["CHROM"], r["POS"], r["ID"], None, None, rng)
    lr_missing = 0
    for i in rng.choice(len(rows), 30, replace=False):
        r = rows[i]
        if r["P"] != "NA" and r["ID"] not in [k[2] for k in PEAKS]:
            r["LR_CHISQ"] = r["LR_P"] = r["LR_LOG10P"] = "NA"
            lr_missing += 1
    assert lr_missing > 0

    for i in range(1, 1501):
        chisq = float(rng.chisquare(1))
        if 700 <= i < 704:
            chisq = 40.0 + i - 700
        if i % 50 == 7:
            chisq = None
        rows.append(make_row("CAD", "NA", "NA", "rs%d" % i, chisq, chisq, rng))
    for i in range(5):
        rows.append(make_row("ALLNA", "NA", "NA", "rsNA%d" % i, None, None, rng))
    return rows


def write_table(path, rows, columns=COLUMNS):
    with open(path, "w") as out:
        out.write("\t".join(columns) + "\n")
        for r in rows:
            out.write("\t".join(r[c] for c in columns) + "\n")


def expected_summary(rows, trait, p_column="LOG10P", chisq_column="WALD_CHISQ"):
    """Counts, lambda and the row of the smallest P of trait, computed from the rows."""
    mine = [r for r in rows if r["#TRAIT"] == trait]
    plotted = [r for r in mine if r[p_column] != "NA"]
    chisq = np.array([float(r[chisq_column]) for r in plotted])
    lam = np.median(chisq) / 0.4549364 if len(chisq) else None
    best = max(plotted, key=lambda r: float(r[p_column])) if plotted else None
    return len(plotted), len(mine) - len(plotted), lam, best


def text_log10(p):
    """-log10 of a p-value written as text, also below the range of a double."""
    mantissa, _, exponent = p.lower().partition("e")
    return -(np.log10(float(mantissa)) + int(exponent or "0"))


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise AssertionError("%s is not a PNG file" % path)
    return struct.unpack(">II", head[16:24])


def svg_root(path):
    root = ET.parse(path).getroot()
    if not root.tag.endswith("svg"):
        raise AssertionError("%s is not an SVG file" % path)
    return root


def svg_text(path):
    return " ".join("".join(e.itertext()) for e in svg_root(path).iter()
                    if e.tag.endswith("text"))


class PlotTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tarnwick_plot_")
        cls.rows = synthetic_rows()
        cls.table = os.path.join(cls.dir, "study.tsv")
        write_table(cls.table, cls.rows)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def run_tool(self, *args, status=0):
        done = subprocess.run([TOOL] + list(args), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, universal_newlines=True, timeout=280)
        self.assertEqual(done.returncode, status, done.stderr)
        return done

    def check_summary(self, line, trait, p_column="LOG10P", chisq_column="WALD_CHISQ"):
        match = SUMMARY.match(line)
        self.assertIsNotNone(match, line)
        plotted, left, lam, best = expected_summary(self.rows, trait, p_column, chisq_column)
        self.assertEqual(match.group("trait"), trait)
        self.assertEqual(int(match.group("plotted")), plotted)
        self.assertEqual(int(match.group("left")), left)
        if lam is None:
            self.assertEqual(match.group("lam"), "NA")
            self.assertIsNone(match.group("p"))
        else:
            self.assertAlmostEqual(float(match.group("lam")), lam, delta=5.1e-5)
            self.assertEqual(match.group("marker"), best["ID"])
            # Six significant digits of P: -log10 P to about 2e-6.
            self.assertAlmostEqual(text_log10(match.group("p")), float(best[p_column]),
                                   delta=3e-6)

    def test_png_plots_and_summary_of_every_trait(self):
        out = os.path.join(self.dir, "png", "study")
        os.makedirs(os.path.dirname(out))
        lines = self.run_tool(self.table, "--out", out).stdout.splitlines()
        self.assertEqual(len(lines), 3)
        # The smallest P of T2D lies below the range of a double.
        self.assertRegex(lines[0], r"smallest P 2\.07092e-1088 at chr5_beyond_doubles$")
        for line, trait in zip(lines, ["T2D", "CAD", "ALLNA"]):
            self.check_summary(line, trait)
            self.assertEqual(png_size("%s.%s.manhattan.png" % (out, trait)), (1800, 750))
            self.assertEqual(png_size("%s.%s.qq.png" % (out, trait)), (900, 900))

    def test_default_prefix_is_the_table_without_tsv(self):
        folder = os.path.join(self.dir, "default")
        os.makedirs(folder)
        table = os.path.join(folder, "run.tsv")
        shutil.copy(self.table, table)
        self.run_tool(table, "--trait", "CAD")
        self.assertEqual(sorted(os.listdir(folder)),
                         ["run.CAD.manhattan.png", "run.CAD.qq.png", "run.tsv"])

    def test_svg_plots_label_the_top_marker_of_each_peak(self):
        out = os.path.join(self.dir, "svg", "study")
        os.makedirs(os.path.dirname(out))
        lines = self.run_tool(self.table, "--out", out, "--format", "svg",
                              "--trait", "T2D").stdout.splitlines()
        self.assertEqual(len(lines), 1)
        self.check_summary(lines[0], "T2D")
        manhattan = "%s.T2D.manhattan.svg" % out
        root = svg_root(manhattan)
        self.assertEqual((root.get("width"), root.get("height")), ("864pt", "360pt"))
        root = svg_root("%s.T2D.qq.svg" % out)
        self.assertEqual((root.get("width"), root.get("height")), ("432pt", "432pt"))
        words = svg_text(manhattan)
        for name in ("chr3_top", "chr11_a_top", "chr11_b_top", "chr5_beyond_doubles"):
            self.assertIn(name, words)
        for name in ("chr3_second", "chr3_third", "chr3_fourth", "chr11_a_second",
                     "chr7_suggestive"):
            self.assertNotIn(name, words)
        self.assertIn("Chromosome", words)
        self.assertIn("T2D", words)
        self.assertNotIn("table order", words)
        # Only the trait asked for.
        self.assertEqual(sorted(os.listdir(os.path.dirname(out))),
                         ["study.T2D.manhattan.svg", "study.T2D.qq.svg"])

    def test_qq_plot_shows_lambda(self):
        out = os.path.join(self.dir, "qq", "study")
        os.makedirs(os.path.dirname(out))
        line = self.run_tool(self.table, "--out", out, "--format", "svg", "--trait",
                             "CAD").stdout.strip()
        lam = SUMMARY.match(line).group("lam")
        self.assertIn(lam, svg_text("%s.CAD.qq.svg" % out))

    def test_pdf_plots(self):
        out = os.path.join(self.dir, "pdf", "study")
        os.makedirs(os.path.dirname(out))
        self.run_tool(self.table, "--out", out, "--format", "pdf", "--trait", "CAD")
        for kind in ("manhattan", "qq"):
            with open("%s.CAD.%s.pdf" % (out, kind), "rb") as f:
                self.assertEqual(f.read(5), b"%PDF-")

    def test_likelihood_ratio_p_values(self):
        out = os.path.join(self.dir, "lr", "study")
        os.makedirs(os.path.dirname(out))
        lines = self.run_tool(self.table, "--out", out, "--lr").stdout.splitlines()
        for line, trait in zip(lines, ["T2D", "CAD", "ALLNA"]):
            self.check_summary(line, trait, "LR_LOG10P", "LR_CHISQ")
        # The likelihood-ratio test leaves out more T2D rows than the Wald test.
        self.assertGreater(expected_summary(self.rows, "T2D", "LR_LOG10P", "LR_CHISQ")[1],
                           expected_summary(self.rows, "T2D")[1])

    def test_map_file_gives_positions(self):
        cad = [r for r in self.rows if r["#TRAIT"] == "CAD"]
        folder = os.path.join(self.dir, "map")
        os.makedirs(folder)
        bim = os.path.join(folder, "all.bim")
        with open(bim, "w") as f:
            for i, r in enumerate(cad):
                f.write("%d\t%s\t0\t%d\tA\tG\n" % (1 + i % 3, r["ID"], 1000 * (i + 1)))
        half = os.path.join(folder, "half.map")
        with open(half, "w") as f:
            for i, r in enumerate(cad[:750]):
                f.write("2 %s 0.5 %d\n" % (r["ID"], 1000 * (i + 1)))
        three = os.path.join(folder, "three.map")
        with open(three, "w") as f:
            for i, r in enumerate(cad):
                # Chromosome 0 and position 0 are unknown.
                f.write("%s %s %d\n" % ("0" if i < 100 else "5", r["ID"],
                                        0 if i == 100 else 1000 * (i + 1)))
        # Markers with a P that the map leaves without a position.
        plotted = [r["LOG10P"] != "NA" for r in cad]
        cases = [
            ([], "table order"),
            (["--map", bim], None),
            (["--map", half], "%d markers without a position not shown" % sum(plotted[750:])),
            (["--map", three],
             "%d markers without a position not shown" % sum(plotted[:101])),
        ]
        for n, (args, note) in enumerate(cases):
            with self.subTest(args=args):
                out = os.path.join(folder, "out%d" % n)
                line = self.run_tool(self.table, "--trait", "CAD", "--format", "svg",
                                     "--out", out, *args).stdout.strip()
                words = svg_text("%s.CAD.manhattan.svg" % out)
                if note is None:
                    self.assertIn("Chromosome", words)
                    self.assertNotIn("not shown", words)
                    self.assertNotIn("table order", words)
                else:
                    self.assertIn(note, words)
                # The map moves markers, never drops them from the counts.
                self.check_summary(line, "CAD")

    def test_bad_input_stops_with_a_message(self):
        folder = os.path.join(self.dir, "bad")
        os.makedirs(folder)
        not_table = os.path.join(folder, "notes.txt")
        with open(not_table, "w") as f:
            f.write("TRAIT MARKER P\nT2D rs1 0.5\n")
        short = os.path.join(folder, "short.tsv")
        with open(short, "w") as f:
            f.write("\t".join(COLUMNS) + "\n")
            f.write("\t".join(self.rows[0][c] for c in COLUMNS) + "\n")
            f.write("T2D\t1\t100\trs1\tA\n")
        word = os.path.join(folder, "word.tsv")
        broken = dict(self.rows[0], LOG10P="abc")
        write_table(word, [broken])
        position = os.path.join(folder, "position.tsv")
        write_table(position, [dict(self.rows[0], POS="12.5")])
        bad_map = os.path.join(folder, "bad.bim")
        with open(bad_map, "w") as f:
            f.write("1 rs1 0 100 A G\n1 rs2 0 200 A\n")
        bad_bp = os.path.join(folder, "bad.map")
        with open(bad_bp, "w") as f:
            f.write("1 rs1 0 1e5\n")
        missing = os.path.join(folder, "none.tsv")
        no_lr = os.path.join(folder, "nolr.tsv")
        write_table(no_lr, self.rows[:3], [c for c in COLUMNS if not c.startswith("LR_")])
        cases = [
            ([missing], "cannot read %s: No such file or directory" % missing),
            ([not_table], "%s is not a results table of tarnwick (the header line must "
             "start with #TRAIT and name ID, LOG10P, WALD_CHISQ)" % not_table),
            ([no_lr, "--lr"], "%s is not a results table of tarnwick (the header line must "
             "start with #TRAIT and name ID, LR_LOG10P, LR_CHISQ)" % no_lr),
            ([short], "%s line 3: 5 fields, the header has 22" % short),
            ([word], "%s line 2: LOG10P is not a number: 'abc'" % word),
            ([position], "%s line 2: POS is not a whole number: '12.5'" % position),
            ([self.table, "--trait", "BMI"],
             "%s has no trait BMI (traits: T2D, CAD, ALLNA)" % self.table),
            ([self.table, "--map", bad_map],
             "%s line 2: 5 fields; a .bim line has 6, a .map line 4 or 3" % bad_map),
            ([self.table, "--map", bad_bp],
             "%s line 1: the position is not a whole number: '1e5'" % bad_bp),
            ([self.table, "--map", missing],
             "cannot read %s: No such file or directory" % missing),
            ([self.table, "--out", os.path.join(folder, "nowhere", "x")],
             "cannot write %s: No such file or directory" %
             os.path.join(folder, "nowhere", "x.T2D.manhattan.png")),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                done = self.run_tool(*args, "--out", os.path.join(folder, "x"), status=1) \
                    if "--out" not in args else self.run_tool(*args, status=1)
                self.assertEqual(done.stderr, "tarnwick-plot: %s\n" % message)
                self.assertEqual(done.stdout, "")
        # Nothing was drawn.
        self.assertFalse([f for f in os.listdir(folder) if f.startswith("x.")])
        # An unknown format is a usage error.
        done = self.run_tool(self.table, "--format", "gif", status=2)
        self.assertIn("invalid choice: 'gif'", done.stderr)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: TarnwickPlotTest.py TOOL [unittest arguments]")
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
