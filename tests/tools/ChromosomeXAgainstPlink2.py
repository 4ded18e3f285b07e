"""The records of chromosome X of a VCF against PLINK 2's --glm on the same study.

Usage: python3 ChromosomeXAgainstPlink2.py PROGRAM DATA_DIR WORK_DIR [unittest arguments]

DATA_DIR is tests/data/chrx: a study of men (haploid X calls, GT:DS and GT), women and
persons of unknown sex, and PLINK 2's results on it (make_plink2.sh): --xchr-model 2 (the
default), --xchr-model 1 and --split-par b37. For each, the results table of tarnwick with
the matching options must give every marker PLINK 2's number of persons and its effect and
standard error within 2e-3 (PLINK 2 keeps dosages in steps of 1/16384): |BETA - log(OR)| and
|SE - LOG(OR)_SE| / LOG(OR)_SE. Besides: --xchr-model 0 leaves out the records of X, the
persons of unknown sex are counted in a note, the autosomes do not depend on the options, and
the flipped-allele note stays quiet. Standard library only.
"""

import math
import os
import shutil
import subprocess
import sys
import unittest

PROGRAM = None
DATA = None
WORK = None
TOLERANCE = 2e-3


def read(path):
    with open(path, encoding="utf-8") as f:
        lines = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    return [dict(zip(lines[0], fields)) for fields in lines[1:]]


def run(name, extra):
    work = os.path.join(WORK, name)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    done = subprocess.run([PROGRAM, "-d", "pheno.dat", "-p", "pheno.ped", "--vcf", "study.vcf",
                           "--out", os.path.join(work, "t")] + extra, cwd=DATA,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=280)
    return done.returncode, done.stdout.decode(), done.stderr.decode(), \
        read(os.path.join(work, "t.tsv")) if done.returncode == 0 else []


class ChromosomeXAgainstPlink2(unittest.TestCase):
    def compare(self, extra, expected):
        rc, _, errors, rows = run("-".join(extra) or "default", extra)
        self.assertEqual(rc, 0, errors)
        plink = {r["ID"]: r for r in read(os.path.join(DATA, expected))}
        self.assertEqual([r["ID"] for r in rows], list(plink))
        worst_beta = worst_se = 0.0
        for row in rows:
            p = plink[row["ID"]]
            with self.subTest(marker=row["ID"]):
                self.assertEqual(p["A1"], row["A1"])
                self.assertEqual(row["N"], p["OBS_CT"])
                self.assertEqual(row["FLAG"], ".")
                beta, se = float(row["BETA"]), float(row["SE"])
                d_beta = abs(beta - math.log(float(p["OR"])))
                d_se = abs(se - float(p["LOG(OR)_SE"])) / float(p["LOG(OR)_SE"])
                self.assertLess(d_beta, TOLERANCE)
                self.assertLess(d_se, TOLERANCE)
                worst_beta, worst_se = max(worst_beta, d_beta), max(worst_se, d_se)
        print("%s: %d markers, largest |dBETA| %.2g, largest relative dSE %.2g" %
              (expected, len(rows), worst_beta, worst_se))
        return rows, errors

    def test_model_2_is_plink2s_default(self):
        rows, errors = self.compare([], "plink2.xchr2.glm")
        x = sum(r["CHROM"] == "X" for r in rows)
        self.assertEqual(x, 22)
        self.assertIn("tarnwick: T2D: 15 persons of unknown sex left out of the 22 records of "
                      "chromosome X\n", errors)
        self.assertNotIn("may count the other allele", errors)

    def test_model_1(self):
        self.compare(["--xchr-model", "1"], "plink2.xchr1.glm")

    def test_pseudo_autosomal_regions_with_a_build(self):
        rows, errors = self.compare(["--build", "GRCh37"], "plink2.b37.glm")
        # The two records in the first region keep the persons of unknown sex (245 have a
        # known sex) and are not records of X.
        self.assertIn("left out of the 20 records of chromosome X", errors)
        par = [r for r in rows if r["CHROM"] == "X" and int(r["POS"]) <= 2699520]
        self.assertEqual(len(par), 2)
        for r in par:
            self.assertGreater(int(r["N"]), 245)
        # GRCh38's first region ends at 2,781,479 too: the same records.
        _, _, errors38, rows38 = run("grch38", ["--build", "GRCh38"])
        self.assertEqual(rows38, rows)

    def test_dosages_without_calls_count_as_haploid_for_men(self):
        # The study with FORMAT DS alone where it has GT:DS: a man's DS (0..1) is doubled as
        # his haploid call's was, so the rows are the same.
        work = os.path.join(WORK, "ds-only")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        with open(os.path.join(DATA, "study.vcf")) as f, \
                open(os.path.join(work, "study.vcf"), "w") as out:
            for line in f:
                fields = line.rstrip("\n").split("\t")
                if not line.startswith("#") and fields[8] == "GT:DS":
                    fields[8] = "DS"
                    fields[9:] = [v.split(":")[1] for v in fields[9:]]
                out.write("\t".join(fields) + "\n")
        for name in ("pheno.dat", "pheno.ped"):
            shutil.copy(os.path.join(DATA, name), work)
        done = subprocess.run([PROGRAM, "--vcf", "study.vcf", "--out", "t"], cwd=work,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=280)
        self.assertEqual(done.returncode, 0, done.stderr)
        _, _, _, with_calls = run("ds-only-reference", [])
        without = read(os.path.join(work, "t.tsv"))
        # The first pseudo-autosomal records: men are diploid there, which DS alone cannot
        # say; the others agree in the statistics (A1_FREQ and RSQ, computed over the file's
        # samples, count every call of DS alone as diploid).
        columns = ("ID", "N", "BETA", "SE", "P", "LR_CHISQ", "FLAG")
        def statistics(rows):
            return [[r[c] for c in columns] for r in rows
                    if r["CHROM"] != "X" or int(r["POS"]) > 2699520]
        self.assertEqual(len(statistics(without)), 22)
        self.assertEqual(statistics(without), statistics(with_calls))

    def test_flipped_allele_note_counts_a_haploid_call_once(self):
        # The men alone, with INFO AF on every record as an imputation server gives it (the
        # allele's frequency among the men's haploid calls, computed here): mean dosage / 2
        # would be half of it on X, beyond 0.1 for most markers; by ploidy they agree.
        work = os.path.join(WORK, "men")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        shutil.copy(os.path.join(DATA, "pheno.dat"), work)
        with open(os.path.join(DATA, "pheno.ped")) as f:
            men = [line for line in f if line.split()[4] == "1"]
        with open(os.path.join(work, "pheno.ped"), "w") as out:
            out.writelines(men)
        names = {"%s_%s" % tuple(line.split()[:2]) for line in men}
        halved = 0
        with open(os.path.join(DATA, "study.vcf")) as f, \
                open(os.path.join(work, "study.vcf"), "w") as out:
            for line in f:
                fields = line.rstrip("\n").split("\t")
                if line.startswith("##"):
                    out.write(line)
                    if line.startswith("##FORMAT=<ID=GT"):
                        out.write('##INFO=<ID=AF,Number=A,Type=Float,Description="AF">\n')
                    continue
                if line.startswith("#"):
                    columns = [i for i, name in enumerate(fields) if i < 9 or name in names]
                    out.write("\t".join(fields[i] for i in columns) + "\n")
                    continue
                fields = [fields[i] for i in columns]
                at = fields[8].split(":").index("DS") if "DS" in fields[8] else None
                copies = calls = 0
                for value in fields[9:]:
                    parts = value.split(":")
                    gt = parts[0].replace("|", "/").split("/")
                    if "." in gt:
                        continue
                    copies += float(parts[at]) if at is not None else sum(map(int, gt))
                    calls += len(gt)
                frequency = copies / calls
                fields[7] = "AF=%.4f" % frequency
                if fields[0] == "X" and int(fields[1]) > 2699520 and frequency / 2 < \
                        frequency - 0.1:
                    halved += 1
                out.write("\t".join(fields) + "\n")
        self.assertGreater(halved, 11)  # more than 5% of the 24 markers
        for extra in ([], ["--xchr-model", "1"]):
            with self.subTest(extra=extra):
                done = subprocess.run([PROGRAM, "--vcf", "study.vcf"] + extra, cwd=work,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, timeout=280)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertNotIn(b"may count the other allele", done.stderr)

    def test_model_0_skips_the_records_of_x(self):
        rc, report, errors, rows = run("model0", ["--xchr-model", "0"])
        self.assertEqual(rc, 0, errors)
        self.assertEqual([r["ID"] for r in rows], ["rs9000", "rs9001"])
        self.assertIn("   2 markers will be analyzed\n", report)
        self.assertNotIn("unknown sex", errors)
        # The autosomes are the same in every run.
        _, _, _, default = run("model0-default", [])
        self.assertEqual(rows, default[:2])
        _, _, _, model1 = run("model0-model1", ["--xchr-model", "1"])
        self.assertEqual(rows, model1[:2])


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit("usage: ChromosomeXAgainstPlink2.py PROGRAM DATA_DIR WORK_DIR [unittest "
                 "arguments]")
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    DATA = os.path.abspath(sys.argv.pop(1))
    WORK = os.path.abspath(sys.argv.pop(1))
    unittest.main()
