#!/usr/bin/python3
"""Writes a results table of tarnwick's layout with simulated P values, for the tests of the
report page:

    simulated_table.py ROWS OUT.tsv [TRAIT,...]

Per trait, ROWS markers over chromosomes 1-22 (100 bp apart), P uniform, except: 40 markers
on chromosome 7 from 2,010,000 on with P from 1e-8 down (one locus), 3 markers 700 kb beyond
them with P 1e-9 (a second locus), 2 markers without a position with P 1e-12 and 2e-9 (a locus
each), every 10,000th row without a P (FIT_FAILED), every 25,000th flagged LARGE_EFFECT and
every 50,000th LOW_RSQ,ONE_GROUP with no P, and every 1,000th of MODEL FIRTH. BETA = z SE for
SE 0.05, WALD_CHISQ = z^2, LOG10P = -log10 P, all at full precision."""

import math
import random
import sys
from statistics import NormalDist

COLUMNS = ("#TRAIT CHROM POS ID A1 A2 A1_FREQ RSQ N N_CASES N_CONTROLS MODEL BETA OR SE "
           "WALD_CHISQ P LOG10P LR_CHISQ LR_P LR_LOG10P FLAG").split()


def main():
    rows, out = int(sys.argv[1]), sys.argv[2]
    traits = sys.argv[3].split(",") if len(sys.argv) > 3 else ["T2D"]
    random.seed(5)
    inverse = NormalDist().inv_cdf
    with open(out, "w") as handle:
        handle.write("\t".join(COLUMNS) + "\n")
        for trait in traits:
            per = rows // 22
            n = 0
            for chrom in range(1, 23):
                for i in range(per):
                    n += 1
                    pos = 10000 + i * 100
                    chrom_text, pos_text, name = str(chrom), str(pos), "%d:%d:A:G" % (chrom, pos)
                    p = random.random() or 0.5
                    if chrom == 7 and 20000 <= i < 20040:
                        p = 10 ** -(8 + (i - 20000) * 0.2)
                    if chrom == 7 and 27000 <= i < 27003:
                        p = 1e-9
                    if chrom == 9 and i in (100, 200):
                        chrom_text, pos_text, name = "NA", "NA", "rs%d" % (9000 + i)
                        p = 1e-12 if i == 100 else 2e-9
                    model, flag = "LOGISTIC", "."
                    if n % 1000 == 0:
                        model = "FIRTH"
                    z = inverse(1 - p / 2)
                    se = 0.05
                    beta, chisq = z * se, z * z
                    numbers = [beta, math.exp(beta), se, chisq, p, -math.log10(p)]
                    texts = [repr(v) for v in numbers]
                    if n % 25000 == 0:
                        flag = "LARGE_EFFECT"
                    if n % 10000 == 0:
                        texts, flag = ["NA"] * 6, "FIT_FAILED"
                    if n % 50000 == 0:
                        texts, flag = ["NA"] * 6, "LOW_RSQ,ONE_GROUP"
                    handle.write("\t".join([trait, chrom_text, pos_text, name, "A", "G", "0.3", "0.9",
                                            "5000", "2500", "2500", model] + texts + texts[3:6] +
                                           [flag]) + "\n")


if __name__ == "__main__":
    main()
