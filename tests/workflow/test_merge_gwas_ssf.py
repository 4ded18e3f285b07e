#!/usr/bin/python3
"""Tests of workflow/scripts/merge_gwas_ssf.py on small chunk files written here.

    test_merge_gwas_ssf.py SOURCE     (SOURCE: the top of the repository)
"""

import hashlib
import os
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = None
HEADER = ("chromosome\tbase_pair_location\teffect_allele\tother_allele\tbeta\tstandard_error\t"
          "effect_allele_frequency\tp_value\tvariant_id\trsid\tn\tinfo\todds_ratio\tci_lower\t"
          "ci_upper\n")


def row(chromosome, position, marker):
    return "\t".join([str(chromosome), str(position), "A", "C", "0.5", "0.2", "0.3", "0.012",
                      f"{chromosome}_{position}_C_A", marker, "30", "0.9", "1.6", "0.1",
                      "0.9"]) + "\n"


def metadata(name, md5, cases=10, controls=20, linear=False, date="2026-12-31",
             software="tarnwick 1.0.19"):
    """Metadata as tarnwick writes it (GwasSsfWriter::WriteMetadata)."""
    samples = ([f"  - sample_size: {cases}\n", "    sample_ancestry_category:\n",
                "      - FILL_IN\n", "    case_control_study: false\n"] if linear else
               [f"  - sample_size: {cases + controls}\n", "    sample_ancestry_category:\n",
                "      - FILL_IN\n", "    case_control_study: true\n",
                f"    case_count: {cases}\n", f"    control_count: {controls}\n"])
    return "".join([
        f"# GWAS-SSF metadata of {name}, written by {software}.\n",
        "# Replace every FILL_IN before submitting.\n---\n",
        f"date_metadata_last_modified: {date}\n",
        "trait_description:\n  - \"T 2\"\n", "genome_assembly: GRCh38\n",
        "coordinate_system: 1-based\n", "genotyping_technology:\n  - FILL_IN\n", "samples:\n"]
        + samples + [
        "sex: combined\n", f"data_file_name: \"{name}\"\n", "file_type: GWAS-SSF v1.1\n",
        f"data_file_md5sum: {md5}\n", f"analysis_software: \"{software}\"\n",
        "adjusted_covariates: []\n", "is_harmonised: false\n", "is_sorted: true\n"])


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


class MergeGwasSsf(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def chunk(self, name, rows, trait="T 2", **meta):
        """Writes chunk NAME: its results table (one row of TRAIT) and its GWAS-SSF files of
        ROWS; returns the NAME=TABLE argument."""
        folder = os.path.join(self.dir, name)
        os.makedirs(folder)
        table = os.path.join(folder, "results.tsv")
        with open(table, "w") as f:
            f.write("#TRAIT\tCHROM\n" + f"{trait}\t1\n")
        data = os.path.join(folder, "results.T_2.gwas-ssf.tsv")
        text = HEADER + "".join(rows)
        with open(data, "w") as f:
            f.write(text)
        with open(data + "-meta.yaml", "w") as f:
            f.write(metadata("results.T_2.gwas-ssf.tsv", meta.pop("md5", md5(text)), **meta))
        return f"{name}={table}"

    def merge(self, arguments):
        """Returns (status, merged data or None, merged metadata or None, standard error)."""
        outdir = os.path.join(self.dir, "out")
        result = subprocess.run(
            [sys.executable, os.path.join(SOURCE, "workflow", "scripts", "merge_gwas_ssf.py"),
             outdir] + arguments, stderr=subprocess.PIPE, universal_newlines=True)
        found = []
        for suffix in ("", "-meta.yaml"):
            path = os.path.join(outdir, "results.T_2.gwas-ssf.tsv" + suffix)
            if os.path.exists(path):
                with open(path) as f:
                    found.append(f.read())
            else:
                found.append(None)
        if os.path.isdir(outdir):
            self.assertEqual([n for n in os.listdir(outdir) if n.endswith(".part")], [])
        return (result.returncode, found[0], found[1],
                result.stderr.replace(self.dir + "/", ""))

    def test_in_order(self):
        # Chunks that follow each other: copied as they are; the counts are the largest of
        # the chunks (as one run counts the cases and controls over all its markers).
        a = self.chunk("a", [row(1, 5, "rs1"), row(1, 900, "rs2")], cases=10, controls=25)
        b = self.chunk("b", [row(1, 900, "rs3"), row(2, 1, "rs4")], cases=12, controls=20)
        empty = self.chunk("c", [], cases=3, controls=4)
        status, data, meta, errors = self.merge([a, empty, b])
        self.assertEqual(status, 0, errors)
        expected = HEADER + row(1, 5, "rs1") + row(1, 900, "rs2") + row(1, 900, "rs3") + \
            row(2, 1, "rs4")
        self.assertEqual(data, expected)
        today = time.strftime("%Y-%m-%d", time.gmtime())
        self.assertEqual(meta, metadata("results.T_2.gwas-ssf.tsv", md5(expected), cases=12,
                                        controls=25, date=today))
        self.assertEqual(errors, "merge_gwas_ssf: T 2: 4 rows from 3 chunks (in order) into "
                                 "out/results.T_2.gwas-ssf.tsv\n")

    def test_sorted(self):
        # Chunks out of order (chromosome 2 before 1): merged by chromosome and position, rows
        # of one position in the order of the chunks. A quantitative trait's sample size is
        # the largest.
        a = self.chunk("a", [row(2, 1, "rs1"), row(2, 7, "rs2")], cases=30, linear=True)
        b = self.chunk("b", [row(1, 3, "rs3"), row(2, 7, "rs4"), row(2, 8, "rs5")], cases=31,
                       linear=True)
        c = self.chunk("c", [row(1, 2, "rs6"), row(2, 1, "rs7")], cases=29, linear=True)
        status, data, meta, errors = self.merge([a, b, c])
        self.assertEqual(status, 0, errors)
        expected = HEADER + "".join([row(1, 2, "rs6"), row(1, 3, "rs3"), row(2, 1, "rs1"),
                                     row(2, 1, "rs7"), row(2, 7, "rs2"), row(2, 7, "rs4"),
                                     row(2, 8, "rs5")])
        self.assertEqual(data, expected)
        today = time.strftime("%Y-%m-%d", time.gmtime())
        self.assertEqual(meta, metadata("results.T_2.gwas-ssf.tsv", md5(expected), cases=31,
                                        linear=True, date=today))
        self.assertEqual(errors, "merge_gwas_ssf: T 2: 7 rows from 3 chunks (merged from 3 "
                                 "runs of chunks in order) into out/results.T_2.gwas-ssf.tsv\n")

    def test_errors(self):
        good = [row(1, 5, "rs1")]
        cases = [
            ("a chunk without its files", lambda: [self.chunk("a", good), f"b={self.dir}/b/results.tsv"],
             "merge_gwas_ssf: chunk b (b/results.T_2.gwas-ssf.tsv-meta.yaml): cannot read the "
             "GWAS-SSF metadata: No such file or directory (was the chunk run without "
             "gwas_ssf: true?)\n"),
            ("a file that is not as its metadata says",
             lambda: [self.chunk("a", good), self.chunk("b", [row(2, 5, "rs2")],
                                                        md5=md5(HEADER))],
             f"merge_gwas_ssf: chunk b (b/results.T_2.gwas-ssf.tsv): its MD5 is "
             f"{md5(HEADER + row(2, 5, 'rs2'))}, its metadata says {md5(HEADER)}: the file is "
             f"not as tarnwick wrote it\n"),
            ("metadata of another program",
             lambda: [self.chunk("a", good), self.chunk("b", good, software="tarnwick 1.0.18")],
             "merge_gwas_ssf: chunk b (b/results.T_2.gwas-ssf.tsv-meta.yaml): its metadata "
             "differs from that of chunk a in more than the date, the counts and the MD5\n"),
            ("rows out of order in a chunk that is merged",
             lambda: [self.chunk("a", [row(2, 5, "rs1")]),
                      self.chunk("b", [row(1, 9, "rs2"), row(1, 3, "rs3")])],
             "merge_gwas_ssf: chunk b (b/results.T_2.gwas-ssf.tsv): line 3 is not in order of "
             "chromosome and position\n"),
        ]
        for what, make, message in cases:
            with self.subTest(what):
                for old in os.listdir(self.dir):
                    subprocess.run(["rm", "-rf", os.path.join(self.dir, old)], check=True)
                status, data, meta, errors = self.merge(make())
                self.assertEqual(status, 1)
                self.assertIsNone(data)
                self.assertIsNone(meta)
                self.assertEqual(errors, message)


if __name__ == "__main__":
    SOURCE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
