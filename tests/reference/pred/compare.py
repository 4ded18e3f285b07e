#!/usr/bin/env python3
"""Compares the rows of a results table (--out) with R's fits in offsets.tsv.

    compare.py offsets.tsv TABLE.tsv

Every trait and marker of offsets.tsv must have a row in the table with the same N; BETA
within 1e-5 of R's relative to the larger of |BETA| and SE (SE units for effects near zero),
SE, WALD_CHISQ, P, LR_CHISQ and LR_P within 1e-5 relative (and 1e-8 absolute for statistics
near zero). Prints the largest difference of every column; exit status 1 on any mismatch."""
import sys


def main():
    truth = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])]
    header, truth = truth[0], truth[1:]
    table = [line.rstrip("\n").split("\t") for line in open(sys.argv[2])]
    columns = {name.lstrip("#"): i for i, name in enumerate(table[0])}
    rows = {(r[columns["TRAIT"]], r[columns["ID"]]): r for r in table[1:]}
    pairs = [("beta", "BETA"), ("se", "SE"), ("wald_chisq", "WALD_CHISQ"), ("p", "P"),
             ("lr_chisq", "LR_CHISQ"), ("lr_p", "LR_P")]
    largest = {name: 0.0 for name, _ in pairs}
    bad = 0
    for t in truth:
        r = dict(zip(header, t))
        row = rows.get((r["trait"], r["marker"]))
        if row is None:
            print("no row for %s %s" % (r["trait"], r["marker"]))
            bad += 1
            continue
        if int(row[columns["N"]]) != int(r["n"]):
            print("%s %s: N %s, R %s" % (r["trait"], r["marker"], row[columns["N"]], r["n"]))
            bad += 1
        se = float(r["se"])
        for name, column in pairs:
            want = float(r[name])
            try:
                got = float(row[columns[column]])
            except ValueError:
                print("%s %s: %s is %s" % (r["trait"], r["marker"], column, row[columns[column]]))
                bad += 1
                continue
            scale = max(abs(want), se) if name == "beta" else abs(want)
            difference = abs(got - want) / scale if scale > 0 else abs(got - want)
            largest[name] = max(largest[name], difference)
            if difference > 1e-5 and abs(got - want) > 1e-8:
                print("%s %s: %s %r, R %r" % (r["trait"], r["marker"], column, got, want))
                bad += 1
    print(" ".join("%s %.2g" % (name, largest[name]) for name, _ in pairs))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
