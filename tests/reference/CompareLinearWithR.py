"""The results table of the quantitative traits against R's lm, at full precision.

Usage: python3 CompareLinearWithR.py PROGRAM STUDY_DIR WORK_DIR

Runs the program with --quantitative --out in the study folder (tests/reference/linear) with
one thread and with three, and checks every row of the table against lm-single.tsv, the fits
of tools/reference_linear.R on the dosages rounded to single precision as the program keeps
them (--single; on the decimal dosages themselves the fits differ by about 1e-7 relative,
the rounding of a 4-byte float): the traits and markers in R's order, BETA, SE, the Wald and the
likelihood-ratio chi-squares to a relative 1e-8, their p-values to 1e-6 (the accuracy of the
program's distribution function), NA where R has no coefficient for the dosage or the
marker's quality is at or below the cut-off, and NA for the odds ratio, the cases and the
controls. The columns are found by their names. Standard library only.
"""

import os
import subprocess
import sys

RSQ_CUTOFF = 0.0001


def read_tsv(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    header = lines[0].split("\t")
    return [dict(zip(header, line.split("\t"))) for line in lines[1:] if line]


def close(actual, expected, tolerance):
    return abs(actual - expected) <= tolerance * abs(expected)


def main():
    program, study, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    reference = read_tsv(os.path.join(study, "lm-single.tsv"))
    with open(os.path.join(study, "sample.mlinfo"), encoding="utf-8") as f:
        rsq = {line.split()[0]: float(line.split()[6]) for line in f.read().splitlines()[1:]}
    failures = 0
    compared = 0
    for threads in ("1", "3"):
        prefix = os.path.join(work, "linear-" + threads)
        done = subprocess.run([program, "--quantitative", "--threads", threads, "--out", prefix],
                              cwd=study, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        if done.returncode != 0:
            print("FAILED: exit status %d with %s threads" % (done.returncode, threads))
            return 1
        rows = read_tsv(prefix + ".tsv")
        if [(r["#TRAIT"], r["ID"]) for r in rows] != [(r["trait"], r["marker"]) for r in reference]:
            print("FAILED: the traits and markers of the table are not those of lm.tsv")
            return 1
        for row, r in zip(rows, reference):
            where = "%s %s (%s threads)" % (r["trait"], r["marker"], threads)
            for column in ("OR", "N_CASES", "N_CONTROLS"):
                if column in row and row[column] != "NA":
                    print("FAILED: %s: %s is %s, not NA" % (where, column, row[column]))
                    failures += 1
            if "N" in row and row["N"] != r["n"]:
                print("FAILED: %s: N %s, R %s" % (where, row["N"], r["n"]))
                failures += 1
            expected_na = r["effect"] == "NA" or rsq[r["marker"]] <= RSQ_CUTOFF
            pairs = [("BETA", "effect", 1e-8), ("SE", "stderr", 1e-8),
                     ("WALD_CHISQ", "waldchisq", 1e-8), ("P", "pvalue", 1e-6),
                     ("LR_CHISQ", "lrchisq", 1e-8), ("LR_P", "lrpvalue", 1e-6)]
            for column, name, tolerance in pairs:
                if expected_na:
                    if row[column] != "NA":
                        print("FAILED: %s: %s is %s, not NA" % (where, column, row[column]))
                        failures += 1
                    continue
                compared += 1
                if row[column] == "NA" or not close(float(row[column]), float(r[name]),
                                                    tolerance):
                    print("FAILED: %s: %s %s, R %s" % (where, column, row[column], r[name]))
                    failures += 1
    print("%d values compared with R's lm, %d failed" % (compared, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
