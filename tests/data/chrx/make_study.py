#!/usr/bin/python3
"""Writes the chrX study of this folder: pheno.dat, pheno.ped and study.vcf.

    make_study.py FOLDER

260 persons (120 men, 125 women, 15 of unknown sex), a disease status whose risk rises with
age, sex and the dosages of some markers, and a VCF of 24 records: 2 on chromosome 22, 20 on
X: first 2 in the first pseudo-autosomal region (GRCh37), where men are diploid, then 14 of
FORMAT GT:DS as minimac writes them (men with haploid calls "0"/"1" and DS 0..1, women
diploid) and 6 of FORMAT GT only (hard calls). Samples are named FID_IID; a few values are missing (".").
Deterministic: a fixed seed of Python's own generator.
"""

import math
import os
import random
import sys

PERSONS = 260


def main(folder):
    rng = random.Random(20261221)
    people = []
    for i in range(PERSONS):
        sex = 1 if i < 120 else 2 if i < 245 else 0
        age = round(rng.gauss(55, 8), 1)
        people.append({"fid": "F%03d" % i, "iid": "1", "sex": sex, "age": age})

    records = [("22", 16050075 + 1000 * r, "diploid", "GT:DS") for r in range(2)]
    records += [("X", 200000 + 50000 * r, "diploid", "GT:DS") for r in range(2)]
    records += [("X", 3000000 + 250000 * r, "x", "GT:DS") for r in range(14)]
    records += [("X", 8000000 + 300000 * r, "x", "GT") for r in range(6)]

    # Genotypes and dosages: every person's calls for every record.
    effects = [0.0] * len(records)
    for r in (5, 9, 18):
        effects[r] = 0.6
    columns = []
    for r, (chrom, pos, kind, fmt) in enumerate(records):
        f = rng.uniform(0.1, 0.5)
        quality = rng.uniform(0.6, 1.0)
        column = []
        for person in people:
            haploid = kind == "x" and person["sex"] == 1
            copies = [1 if rng.random() < f else 0 for _ in range(1 if haploid else 2)]
            if fmt == "GT":
                dosage = float(sum(copies))
            else:
                # An imputed dosage: the true count pulled toward its expectation.
                noise = [quality * c + (1 - quality) * f + rng.gauss(0, 0.05) for c in copies]
                dosage = sum(min(1.0, max(0.0, v)) for v in noise)
            missing = rng.random() < 0.01
            column.append((copies, round(dosage, 3), missing))
        columns.append(column)

    # The status: logistic in age, sex and the dosage of three markers (men's X dosage
    # doubled, as the model of the analysis counts it).
    for i, person in enumerate(people):
        eta = -4.5 + 0.06 * person["age"] + (0.4 if person["sex"] == 1 else 0.0)
        for r in range(len(records)):
            copies, dosage, missing = columns[r][i]
            if effects[r] and not missing:
                scale = 2 if records[r][2] == "x" and person["sex"] == 1 else 1
                eta += effects[r] * scale * dosage
        person["status"] = 2 if rng.random() < 1 / (1 + math.exp(-eta)) else 1

    with open(os.path.join(folder, "pheno.dat"), "w") as out:
        out.write("A T2D\nC age\n")
    with open(os.path.join(folder, "pheno.ped"), "w") as out:
        for p in people:
            out.write("%s %s 0 0 %d %d %.1f\n" % (p["fid"], p["iid"], p["sex"], p["status"],
                                                 p["age"]))
    with open(os.path.join(folder, "study.vcf"), "w") as out:
        out.write("##fileformat=VCFv4.2\n")
        out.write("##contig=<ID=22,length=51304566>\n##contig=<ID=X,length=155270560>\n")
        out.write('##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n')
        out.write('##FORMAT=<ID=DS,Number=A,Type=Float,Description="Dosage">\n')
        out.write("#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t" +
                  "\t".join("%s_%s" % (p["fid"], p["iid"]) for p in people) + "\n")
        for r, (chrom, pos, kind, fmt) in enumerate(records):
            fields = [chrom, str(pos), "rs%d" % (9000 + r), "A", "G", ".", "PASS", ".", fmt]
            for copies, dosage, missing in columns[r]:
                gt = "|".join(str(c) for c in copies)
                if missing:
                    gt = "|".join("." for _ in copies)
                value = gt if fmt == "GT" else "%s:%s" % (gt, "." if missing else
                                                           ("%.3f" % dosage))
                fields.append(value)
            out.write("\t".join(fields) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
