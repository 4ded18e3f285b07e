"""The GWAS-SSF files of --gwas-ssf against the results table of the same run.

Usage: python3 GwasSsfFiles.py PROGRAM SOURCE_DIR WORK_DIR [unittest arguments]

Runs the program on the VCF study of tests/data/plink2-vcf and on a copy of an end-to-end
case whose markers are renamed CHR:POS:REF:ALT out of order (one without a position), and
checks per trait: the file names, the header (the eight mandatory columns in order, then the
optional ones), every row against its table line (beta, standard error, frequency, p-value,
n, info, odds ratio, 95% interval, variant_id, rsid), the sort by chromosome and position,
`#NA` only in optional columns, the rows left out and the note that counts them, the MD5 of
the data file (hashlib) and the other keys of the metadata (python3-yaml), and that a run
that stops leaves the files of an earlier run as they were. Needs python3-yaml (SKIPPED without it).
"""

import hashlib
import math
import os
import re
import shutil
import subprocess
import sys
import unittest

try:
    import yaml
except ImportError as missing:
    print("SKIPPED: the GWAS-SSF test reads the metadata with python3-yaml (%s)" % missing)
    sys.exit(77)

PROGRAM = None
SOURCE = None
WORK = None

MANDATORY = ["chromosome", "base_pair_location", "effect_allele", "other_allele", "beta",
             "standard_error", "effect_allele_frequency", "p_value"]
OPTIONAL = ["variant_id", "rsid", "n", "info", "odds_ratio", "ci_lower", "ci_upper"]
CODES = {"X": 23, "Y": 24, "MT": 25, "M": 25}


def project_version():
    """The version that project() of the source tree's CMakeLists.txt gives."""
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        return re.search(r"project\(tarnwick VERSION (\S+)", f.read()).group(1)


def fresh(*parts):
    folder = os.path.join(WORK, *parts)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def case_inputs(case, folder):
    """The input files of an end-to-end case (its own and those of the shared study it
    names), copied into folder."""
    linked = folder + ".links"
    shutil.rmtree(linked, ignore_errors=True)
    subprocess.run(["bash", os.path.join(SOURCE, "tests", "support", "e2e-inputs.sh"),
                    os.path.join(SOURCE, "tests", "e2e", case), linked], check=True)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(linked):
        if name not in ("expected.out", "expected.err", "expected.rc", "README", "study"):
            shutil.copy(os.path.join(linked, name), folder)
    shutil.rmtree(linked)
    return folder


def run(folder, arguments):
    done = subprocess.run([PROGRAM] + arguments, cwd=folder, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=280)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def read_tsv(path):
    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    assert text.endswith("\n")
    lines = [line.split("\t") for line in text[:-1].split("\n")]
    return lines[0], [dict(zip(lines[0], fields)) for fields in lines[1:]]


def code(chrom):
    chrom = chrom[3:] if chrom.lower().startswith("chr") else chrom
    return CODES.get(chrom.upper(), int(chrom) if chrom.isdigit() else None)


def position_of(row):
    """CHROM and POS of a table row, or (None, None)."""
    if row["CHROM"] == "NA" or row["POS"] == "NA":
        return None, None
    return code(row["CHROM"]), int(row["POS"])


def p_log10(text):
    mantissa, _, exponent = text.partition("e")
    return -(math.log10(float(mantissa)) + int(exponent or "0"))


class GwasSsfFiles(unittest.TestCase):
    def check_run(self, folder, arguments, prefix, from_vcf):
        rc, report, errors = run(folder, arguments + ["--out", prefix, "--gwas-ssf"])
        self.assertEqual(rc, 0, errors)
        _, table = read_tsv(prefix + ".tsv")
        traits = []
        for row in table:
            if row["#TRAIT"] not in traits:
                traits.append(row["#TRAIT"])
        self.assertEqual(sorted(f for f in os.listdir(os.path.dirname(prefix))),
                         sorted([os.path.basename(prefix) + ".tsv"] +
                                ["%s.%s.gwas-ssf.tsv%s" % (os.path.basename(prefix), t, s)
                                 for t in traits for s in ("", "-meta.yaml")]))
        for trait in traits:
            with self.subTest(trait=trait):
                self.check_trait(trait, [r for r in table if r["#TRAIT"] == trait], prefix,
                                 report, errors, from_vcf)
        return table

    def check_trait(self, trait, table, prefix, report, errors, from_vcf):
        path = "%s.%s.gwas-ssf.tsv" % (prefix, trait)
        header, rows = read_tsv(path)
        self.assertEqual(header, MANDATORY + OPTIONAL)

        # The rows the format can hold, in table order, then sorted (stably) as the file must
        # be.
        kept = []
        for row in table:
            chrom, pos = position_of(row)
            if chrom is None or not 1 <= chrom <= 25 or row["BETA"] == "NA":
                continue
            if not re.fullmatch("[ACGT]+", row["A1"]) or not re.fullmatch("[ACGT]+", row["A2"]):
                continue
            kept.append((chrom, pos, row))
        kept.sort(key=lambda k: (k[0], k[1]))
        self.assertEqual(len(rows), len(kept))
        left_out = len(table) - len(kept)
        note = ("tarnwick: %s: %d of %d rows left out of %s" % (trait, left_out, len(table),
                                                                path))
        self.assertEqual(note in errors, left_out > 0, errors)

        for line, (chrom, pos, row) in zip(rows, kept):
            what = row["ID"]
            for column in MANDATORY:
                self.assertNotEqual(line[column], "#NA", what)
            self.assertEqual(line["chromosome"], str(chrom), what)
            self.assertEqual(line["base_pair_location"], str(pos), what)
            self.assertEqual(line["effect_allele"], row["A1"], what)
            self.assertEqual(line["other_allele"], row["A2"], what)
            self.assertEqual(line["beta"], row["BETA"], what)
            self.assertEqual(line["standard_error"], row["SE"], what)
            self.assertEqual(line["effect_allele_frequency"], row["A1_FREQ"], what)
            if float(row["P"]) >= 1e-300:
                self.assertEqual(line["p_value"], row["P"], what)
            else:
                self.assertAlmostEqual(p_log10(line["p_value"]), float(row["LOG10P"]),
                                       delta=1e-5)
            self.assertEqual(line["n"], row["N"], what)
            self.assertEqual(line["info"], row["RSQ"] if row["RSQ"] != "NA" and
                             0 <= float(row["RSQ"]) <= 1 else "#NA", what)
            self.assertEqual(line["odds_ratio"], row["OR"] if row["OR"] not in ("inf", "NA")
                             else "#NA")
            beta, se = float(row["BETA"]), float(row["SE"])
            self.assertAlmostEqual(float(line["ci_lower"]), beta - 1.96 * se, delta=1e-12)
            self.assertAlmostEqual(float(line["ci_upper"]), beta + 1.96 * se, delta=1e-12)
            self.assertEqual(line["rsid"], row["ID"] if re.fullmatch(r"rs[0-9]+", row["ID"])
                             else "#NA", what)
            # REF and ALT: the VCF's REF is A2; a name CHR:POS:REF:ALT says them itself.
            if from_vcf:
                ref, alt = row["A2"], row["A1"]
            else:
                parts = row["ID"].split(":")
                ref, alt = (parts[2], parts[3]) if len(parts) == 4 else (None, None)
            self.assertEqual(line["variant_id"], "#NA" if ref is None else
                             "%d_%d_%s_%s" % (chrom, pos, ref, alt), what)

        with open(path + "-meta.yaml", encoding="utf-8") as f:
            meta = yaml.safe_load(f)
        with open(path, "rb") as f:
            md5 = hashlib.md5(f.read()).hexdigest()
        self.assertEqual(meta["data_file_md5sum"], md5)
        self.assertEqual(meta["data_file_name"], os.path.basename(path))
        self.assertEqual(meta["file_type"], "GWAS-SSF v1.1")
        self.assertIs(meta["is_harmonised"], False)
        self.assertIs(meta["is_sorted"], True)
        self.assertEqual(meta["coordinate_system"], "1-based")
        self.assertEqual(meta["trait_description"], [trait])
        self.assertEqual(meta["analysis_software"], "tarnwick " + project_version())
        self.assertRegex(str(meta["date_metadata_last_modified"]), r"^\d{4}-\d\d-\d\d$")
        self.assertEqual(meta["genotyping_technology"], ["FILL_IN"])
        sample = meta["samples"]
        self.assertEqual(len(sample), 1)
        sample = sample[0]
        self.assertEqual(sample["sample_ancestry_category"], ["FILL_IN"])
        if all(row["MODEL"] == "LINEAR" for row in table):
            # A quantitative trait: the most persons of a row.
            self.assertIs(sample["case_control_study"], False)
            self.assertEqual(sample["sample_size"], max(int(row["N"]) for row in table))
            self.assertIn("tarnwick: %s-meta.yaml: replace FILL_IN (" % path, errors)
            return meta
        self.assertIs(sample["case_control_study"], True)
        # The most cases and controls of a row, which are at most those of the report's
        # sample-size line (all of them when a row has a dosage of every person).
        most = (max(int(row["N_CASES"]) for row in table),
                max(int(row["N_CONTROLS"]) for row in table))
        self.assertEqual((sample["case_count"], sample["control_count"]), most)
        counts = re.search(r"^%s\s*\tSAMPLE-SIZE\t(\d+) cases\t(\d+) controls$" %
                           re.escape(trait), report, re.M)
        line = (int(counts.group(1)), int(counts.group(2)))
        if any(int(row["N"]) == sum(line) for row in table):
            self.assertEqual(most, line)
        else:
            self.assertTrue(most[0] <= line[0] and most[1] <= line[1], (most, line))
        self.assertEqual(sample["sample_size"], sample["case_count"] + sample["control_count"])
        self.assertIn("tarnwick: %s-meta.yaml: replace FILL_IN (" % path, errors)
        return meta

    def test_vcf_study(self):
        data = os.path.join(SOURCE, "tests", "data", "plink2-vcf")
        for build in ("GRCh37", None):
            with self.subTest(build=build):
                work = fresh("vcf", str(build))
                arguments = ["-d", "pheno.dat", "-p", "pheno.ped", "--vcf", "study.vcf.gz"]
                if build:
                    arguments += ["--build", build]
                prefix = os.path.join(work, "study")
                self.check_run(data, arguments, prefix, True)
                with open(prefix + ".T2D.gwas-ssf.tsv-meta.yaml") as f:
                    meta = yaml.safe_load(f)
                self.assertEqual(meta["genome_assembly"], build or "FILL_IN")
                self.assertEqual(meta["adjusted_covariates"], ["age", "bmi"])

    def test_chromosome_x_and_a_linear_trait(self):
        # The study of tests/data/chrx (records of X and of 22, men, women and persons of
        # unknown sex) with a quantitative trait after its status.
        work = fresh("chrx", "study")
        data = os.path.join(SOURCE, "tests", "data", "chrx")
        shutil.copy(os.path.join(data, "study.vcf"), work)
        with open(os.path.join(data, "pheno.dat")) as f:
            dat = f.read()
        with open(os.path.join(work, "pheno.dat"), "w") as f:
            f.write(dat + "T level\n")
        with open(os.path.join(data, "pheno.ped")) as f:
            lines = [line.rstrip("\n") for line in f if line.strip()]
        with open(os.path.join(work, "pheno.ped"), "w") as f:
            for i, line in enumerate(lines):
                f.write("%s %.1f\n" % (line, (i * 37 % 101) / 10))
        arguments = ["-d", "pheno.dat", "-p", "pheno.ped", "--vcf", "study.vcf", "--quantitative"]
        for model, covariates in (("2", ["age", "sex (chromosome X)"]), ("0", ["age"])):
            with self.subTest(xchr_model=model):
                prefix = os.path.join(fresh("chrx", "out" + model), "x")
                self.check_run(work, arguments + ["--xchr-model", model], prefix, True)
                for trait, note in (("T2D", "beta is the log odds ratio per copy of "
                                            "effect_allele from logistic regression"),
                                    ("level", "beta is the change of the trait per copy of "
                                              "effect_allele from linear regression")):
                    with open("%s.%s.gwas-ssf.tsv-meta.yaml" % (prefix, trait)) as f:
                        meta = yaml.safe_load(f)
                    self.assertEqual(meta["adjusted_covariates"], covariates, trait)
                    self.assertTrue(meta["author_notes"].startswith(note), trait)
                    self.assertIs(meta["samples"][0]["case_control_study"], trait == "T2D")

    def test_unsorted_markers_and_rows_left_out(self):
        case = case_inputs("newton_default", fresh("unsorted", "case"))
        with open(os.path.join(case, "sample.mlinfo")) as f:
            lines = f.read().split("\n")
        # Chromosome 2 before chromosome 1, and a name without a position.
        for i, name in enumerate(["2:500:A:G", "chr1:900:C:T", "rs3"], start=1):
            fields = lines[i].split("\t")
            lines[i] = "\t".join([name] + fields[1:])
        with open(os.path.join(case, "sample.mlinfo"), "w") as f:
            f.write("\n".join(lines))
        work = fresh("unsorted", "out")
        table = self.check_run(case, [], os.path.join(work, "t"), False)
        _, rows = read_tsv(os.path.join(work, "t.T2D.gwas-ssf.tsv"))
        self.assertEqual([r["variant_id"] for r in rows], ["1_900_C_T", "2_500_A_G"])
        self.assertEqual(len(table), 3)

    def test_run_that_stops_leaves_earlier_files_alone(self):
        case = case_inputs("too_few_observations", fresh("fatal-case"))
        work = fresh("fatal")
        prefix = os.path.join(work, "x")
        for name in ("x.T2D.gwas-ssf.tsv", "x.T2D.gwas-ssf.tsv-meta.yaml"):
            with open(os.path.join(work, name), "w") as f:
                f.write("an earlier run\n")
        with open(os.path.join(case, "args")) if os.path.exists(
                os.path.join(case, "args")) else open(os.devnull) as f:
            arguments = [line for line in f.read().split("\n") if line]
        rc, report, _ = run(case, arguments + ["--out", prefix, "--gwas-ssf"])
        self.assertEqual(rc, 1)
        self.assertIn("complete observations", report)
        # The files of the earlier run stay as they were, and no temporary file is left.
        self.assertEqual(sorted(os.listdir(work)),
                         ["x.T2D.gwas-ssf.tsv", "x.T2D.gwas-ssf.tsv-meta.yaml"])
        for name in os.listdir(work):
            with open(os.path.join(work, name)) as f:
                self.assertEqual(f.read(), "an earlier run\n")


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit("usage: GwasSsfFiles.py PROGRAM SOURCE_DIR WORK_DIR [unittest arguments]")
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    SOURCE = os.path.abspath(sys.argv.pop(1))
    WORK = os.path.abspath(sys.argv.pop(1))
    unittest.main()
