"""tarnwick-plot on the results table of the example study.

Usage: python3 ExampleStudyPlots.py PROGRAM TOOL EXAMPLES_DIR WORK_DIR [unittest arguments]

Runs the program on the example study with --out into WORK_DIR, then tarnwick-plot on the
table it wrote. The summary lines must count the table's rows of each trait (plotted: LOG10P
not NA; left out: LOG10P NA), give lambda as numpy's median of the chi-square column over 0.4549364 and
the smallest P with its marker; the images must be valid PNG and SVG files of the documented
sizes. Exits with status 77 after printing SKIPPED when matplotlib, numpy or scipy is missing.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

try:
    import matplotlib  # noqa: F401
    import numpy as np
    import scipy  # noqa: F401
except ImportError as missing:
    print("SKIPPED: tarnwick-plot needs matplotlib, numpy and scipy (%s)" % missing)
    sys.exit(77)

PROGRAM = TOOL = EXAMPLES = WORK = None

SUMMARY = re.compile(r"^(?P<trait>.+): (?P<plotted>\d+) markers plotted, (?P<left>\d+) left "
                     r"out, lambda (?P<lam>NA|\d+\.\d{4}), smallest P "
                     r"(?:NA|(?P<p>\S+) at (?P<marker>\S+))$")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise AssertionError("%s is not a PNG file" % path)
    return struct.unpack(">II", head[16:24])


class ExampleStudyPlots(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        cls.table = os.path.join(WORK, "sample.tsv")
        done = subprocess.run([PROGRAM, "-g", "sample.mldose.gz", "--out",
                               os.path.join(WORK, "sample")], cwd=EXAMPLES,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=280)
        if done.returncode != 0:
            raise AssertionError("tarnwick on the example study: exit status %d\n%s" %
                                 (done.returncode, done.stderr.decode()))
        with open(cls.table) as f:
            header = f.readline().rstrip("\n").split("\t")
            cls.rows = [dict(zip(header, line.rstrip("\n").split("\t"))) for line in f]
        cls.traits = []
        for r in cls.rows:
            if r["#TRAIT"] not in cls.traits:
                cls.traits.append(r["#TRAIT"])

    def run_tool(self, *arguments):
        done = subprocess.run([TOOL] + list(arguments), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, universal_newlines=True, timeout=280)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, "")
        return done.stdout.splitlines()

    def check_summaries(self, lines, p_column, chisq_column):
        self.assertEqual(len(lines), len(self.traits), lines)
        for line, trait in zip(lines, self.traits):
            with self.subTest(trait=trait):
                match = SUMMARY.match(line)
                self.assertIsNotNone(match, line)
                self.assertEqual(match.group("trait"), trait)
                mine = [r for r in self.rows if r["#TRAIT"] == trait]
                plotted = [r for r in mine
                           if r[p_column.replace("P", "LOG10P")] != "NA"]
                self.assertEqual(int(match.group("plotted")), len(plotted))
                self.assertEqual(int(match.group("left")), len(mine) - len(plotted))
                chisq = np.array([float(r[chisq_column]) for r in plotted])
                lam = float(np.median(chisq)) / 0.4549364
                self.assertAlmostEqual(float(match.group("lam")), lam, delta=5.1e-5)
                best = min(plotted, key=lambda r: float(r[p_column]))
                self.assertEqual(match.group("marker"), best["ID"])
                # The tool writes P from -log10 P (the LOG10P column) with six digits.
                self.assertAlmostEqual(float(match.group("p")) / float(best[p_column]), 1,
                                       delta=1e-5)
                self.assertAlmostEqual(float(best[p_column]),
                                       10 ** -float(best[p_column.replace("P", "LOG10P")]),
                                       delta=1e-8 * float(best[p_column]))

    def test_table_of_the_example_study(self):
        # Two traits of 2,000 markers; the marker with an r-squared of 0 has no P.
        self.assertEqual(self.traits, ["T2D", "CAD"])
        self.assertEqual(len(self.rows), 4000)
        self.assertEqual([r["ID"] for r in self.rows if r["P"] == "NA"], ["rs490421"] * 2)

    def test_wald_plots(self):
        lines = self.run_tool(self.table)
        self.check_summaries(lines, "P", "WALD_CHISQ")
        for trait in self.traits:
            base = os.path.join(WORK, "sample.%s" % trait)
            self.assertEqual(png_size(base + ".manhattan.png"), (1800, 750))
            self.assertEqual(png_size(base + ".qq.png"), (900, 900))

    def test_likelihood_ratio_plots_as_svg(self):
        prefix = os.path.join(WORK, "lr")
        lines = self.run_tool(self.table, "--lr", "--format", "svg", "--out", prefix)
        self.check_summaries(lines, "LR_P", "LR_CHISQ")
        for trait in self.traits:
            manhattan = ET.parse("%s.%s.manhattan.svg" % (prefix, trait)).getroot()
            self.assertEqual((manhattan.get("width"), manhattan.get("height")),
                             ("864pt", "360pt"))
            words = " ".join(t.strip() for t in manhattan.itertext())
            # The example's marker names carry no position.
            self.assertIn("no positions: markers in table order", words)
            self.assertIn("likelihood-ratio test", words)
            qq = ET.parse("%s.%s.qq.svg" % (prefix, trait)).getroot()
            self.assertEqual((qq.get("width"), qq.get("height")), ("432pt", "432pt"))


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit("usage: ExampleStudyPlots.py PROGRAM TOOL EXAMPLES_DIR WORK_DIR [unittest "
                 "arguments]")
    PROGRAM, TOOL, EXAMPLES, WORK = (os.path.abspath(a) for a in sys.argv[1:5])
    del sys.argv[1:5]
    unittest.main()
