#!/usr/bin/python3
"""Tests of workflow/scripts/split_regions.py on tiny indexed VCF and BCF files, and on tiny
BGEN files with and without their .bgi index.

    test_split_regions.py SOURCE     (SOURCE: the top of the repository)
"""

import os
import subprocess
import sys
import tempfile
import unittest
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import studyfiles  # noqa: E402

SOURCE = None


def records(contig, positions, long_ref=()):
    """Records at POSITIONS of CONTIG; those in LONG_REF get a 10-base REF (a deletion)."""
    result = []
    for p in positions:
        marker = (f"m{p}", "A" if p not in long_ref else "T", "C" if p not in long_ref else
                  "TAAAAAAAAA", "0.3", "0.9", "")
        result.append((contig, p, marker, ["0.5", "1"]))
    return result


class Splitting(unittest.TestCase):
    """A scratch folder, and the split of a file in it."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def run_split(self, path, size):
        """Splits PATH; returns (status, regions or None, standard error)."""
        output = os.path.join(self.dir, "regions.tsv")
        if os.path.exists(output):
            os.remove(output)
        result = subprocess.run(
            [sys.executable, os.path.join(SOURCE, "workflow", "scripts", "split_regions.py"),
             path, str(size), output], stderr=subprocess.PIPE, universal_newlines=True)
        regions = None
        if os.path.exists(output):
            with open(output) as f:
                lines = f.read().splitlines()
            self.assertEqual(lines[0], "#LABEL\tREGION")
            regions = [tuple(line.split("\t")) for line in lines[1:]]
        return result.returncode, regions, result.stderr.replace(path, "FILE")

    def expect_regions(self, result, expected, size):
        """A split that succeeded with the regions EXPECTED, and its note of their count."""
        status, regions, errors = result
        self.assertEqual(status, 0, errors)
        self.assertEqual(regions, expected)
        count = "1 region" if len(expected) == 1 else f"{len(expected)} regions"
        self.assertEqual(errors, f"split_regions: FILE: {count} of at most {size} base pairs\n")

    def expect_failure(self, result, message):
        """A split that stopped with MESSAGE and wrote no regions."""
        status, regions, errors = result
        self.assertEqual(status, 1)
        self.assertIsNone(regions)
        self.assertEqual(errors, message)


class SplitRegions(Splitting):
    def split(self, file_name, contigs, recs, size):
        """Writes the file, splits it; returns (status, regions or None, standard error)."""
        path = os.path.join(self.dir, file_name)
        if recs is not None:
            studyfiles.write_vcf(path, contigs, recs, ["F1->1", "F1->2"])
        return self.run_split(path, size)

    def test_regions(self):
        # Expected regions worked out by hand from the positions, the size and the length.
        cases = [
            ("length: empty regions between and after are left out", "a.vcf.gz",
             [("1", 1000)], records("1", [5, 150, 151, 420]), 100,
             [("1_1-100", "1:1-100"), ("1_101-200", "1:101-200"), ("1_401-500", "1:401-500")]),
            ("no length: the last region ends at the last record", "b.vcf.gz",
             [("1", None)], records("1", [5, 150, 420]), 100,
             [("1_1-100", "1:1-100"), ("1_101-200", "1:101-200"), ("1_401-420", "1:401-420")]),
            ("a record on the last base of a region", "c.vcf.gz",
             [("1", None)], records("1", [100, 200]), 100,
             [("1_1-100", "1:1-100"), ("1_101-200", "1:101-200")]),
            ("a region larger than the contig", "d.vcf.gz",
             [("7", 5000)], records("7", [12, 4999]), 1000000, [("7_1-5000", "7:1-5000")]),
            ("a deletion that reaches into the next region belongs to its POS", "e.vcf.gz",
             [("1", None)], records("1", [60, 95], long_ref=[95]), 100, [("1_1-95", "1:1-95")]),
            ("BCF with a CSI index, two contigs in the file's order", "f.bcf",
             [("chr2", None), ("chr10", None)],
             records("chr2", [7, 299]) + records("chr10", [1, 1234567]), 500000,
             [("chr2_1-299", "chr2:1-299"), ("chr10_1-500000", "chr10:1-500000"),
              ("chr10_1000001-1234567", "chr10:1000001-1234567")]),
            ("a contig name with a colon", "g.vcf.gz",
             [("HLA-A*01:01", None)], records("HLA-A*01:01", [3, 8]), 5,
             [("HLA-A_01_01_1-5", "HLA-A*01:01:1-5"), ("HLA-A_01_01_6-8", "HLA-A*01:01:6-8")]),
            ("the last position past 2^24 is found", "h.vcf.gz",
             [("1", None)], records("1", [16777300, 16777301]), 100000000,
             [("1_1-16777301", "1:1-16777301")]),
        ]
        for what, name, contigs, recs, size, expected in cases:
            with self.subTest(what):
                self.expect_regions(self.split(name, contigs, recs, size), expected, size)

    def test_errors(self):
        cases = [
            ("a record past the ##contig length", "a.vcf.gz", [("1", 300)],
             records("1", [5, 420]), 100,
             "split_regions: FILE: contig 1 has a record at 420, past its ##contig length 300\n"),
            ("no records", "b.vcf.gz", [("1", 300)], [], 100,
             "split_regions: FILE: the index lists no records\n"),
            ("two contigs give the same region name", "c.vcf.gz", [("a:b", None), ("a_b", None)],
             records("a:b", [5]) + records("a_b", [5]), 100,
             "split_regions: FILE: contigs a:b and a_b give the same region name a_b_1-5\n"),
            ("region size 0", "d.vcf.gz", [("1", None)], records("1", [5]), 0,
             "split_regions: FILE: the region size must be at least 1, not 0\n"),
        ]
        for what, name, contigs, recs, size, message in cases:
            with self.subTest(what):
                self.expect_failure(self.split(name, contigs, recs, size), message)

    def test_file_without_index(self):
        path = os.path.join(self.dir, "plain.vcf")
        studyfiles.write_vcf(path, [("1", None)], records("1", [5]), ["F1->1", "F1->2"])
        status, regions, errors = self.split("plain.vcf", None, None, 100)
        self.assertEqual(status, 1)
        self.assertIsNone(regions)
        self.assertTrue(errors.startswith("split_regions: FILE: bcftools index --stats failed: "),
                        errors)


class SplitBgen(Splitting):
    """BGEN files: the regions from the .bgi index and from a walk through the file."""

    def split(self, positions, size, index, name="a.bgen"):
        """Writes a.bgen of variants at POSITIONS ((chromosome, position) pairs), with INDEX
        its .bgi; splits it. Returns (status, regions or None, standard error)."""
        path = os.path.join(self.dir, name)
        for old in (path, path + ".bgi"):
            if os.path.exists(old):
                os.remove(old)
        if positions is not None:
            recs = [(c, p, (f"m{n}", "A", "C", "0.3", "0.9", ""), ["0.5", "1"])
                    for n, (c, p) in enumerate(positions, 1)]
            studyfiles.write_bgen(path, recs, ["F1->1", "F1->2"], index)
        return self.run_split(path, size)

    def test_regions(self):
        # Expected regions worked out by hand from the positions and the size: the windows
        # that hold a variant, the last of a chromosome ending at its last variant.
        cases = [
            ("empty windows left out, the last ends at the last variant",
             [("1", 5), ("1", 150), ("1", 151), ("1", 420)], 100,
             [("1_1-100", "1:1-100"), ("1_101-200", "1:101-200"), ("1_401-420", "1:401-420")]),
            ("a variant on the last base of a window", [("1", 100), ("1", 200)], 100,
             [("1_1-100", "1:1-100"), ("1_101-200", "1:101-200")]),
            ("chromosomes in the file's order, 01 and chr codes kept as they are",
             [("02", 7), ("02", 299), ("chr10", 1), ("chr10", 1234567)], 500000,
             [("02_1-299", "02:1-299"), ("chr10_1-500000", "chr10:1-500000"),
              ("chr10_1000001-1234567", "chr10:1000001-1234567")]),
            ("unsorted within a window is kept", [("X", 90), ("X", 10), ("X", 150)], 100,
             [("X_1-100", "X:1-100"), ("X_101-150", "X:101-150")]),
            ("one variant", [("22", 16050075)], 5000000,
             [("22_15000001-16050075", "22:15000001-16050075")]),
        ]
        for what, positions, size, expected in cases:
            for index in (True, False):
                with self.subTest(what, index=index):
                    self.expect_regions(self.split(positions, size, index), expected, size)

    def test_errors(self):
        cases = [
            ("a chromosome in two parts", [("1", 5), ("2", 5), ("1", 900)], 100,
             "split_regions: FILE: the variants of chromosome 1 are not together (variant 3 "
             "at 1:900 follows other chromosomes); split such a file by chromosome first\n"),
            ("a variant in an earlier window", [("1", 5), ("1", 250), ("1", 180)], 100,
             "split_regions: FILE: variant 3 at 1:180 comes after 1:250, in a later region of "
             "100 base pairs: the regions would not give the variants in the file's order "
             "(sort the file by position)\n"),
            ("position 0", [("1", 0)], 100,
             "split_regions: FILE: variant 1 (1) has position 0, which no region holds\n"),
            ("region size 0", [("1", 5)], 0,
             "split_regions: FILE: the region size must be at least 1, not 0\n"),
            ("no variants", [], 100, "split_regions: FILE: the file holds no variant\n"),
        ]
        for what, positions, size, message in cases:
            for index in (True, False):
                with self.subTest(what, index=index):
                    self.expect_failure(self.split(positions, size, index), message)

    def test_damaged(self):
        path = os.path.join(self.dir, "a.bgen")
        self.split([("1", 5), ("1", 7)], 100, False)
        with open(path, "rb") as f:
            data = f.read()
        # Cut inside the second variant: the walk says so.
        with open(path, "wb") as f:
            f.write(data[:-5])
        status, regions, errors = self.run_split(path, 100)
        self.assertEqual((status, regions), (1, None))
        self.assertEqual(errors, "split_regions: FILE: the file ends inside variant 2 of 2\n")
        # An index made for another file (the whole one) is refused.
        whole = os.path.join(self.dir, "whole.bgen")
        with open(whole, "wb") as f:
            f.write(data)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", ResourceWarning)
            studyfiles.bgen_tools().index(whole)
        os.rename(whole + ".bgi", path + ".bgi")
        status, regions, errors = self.run_split(path, 100)
        self.assertEqual((status, regions), (1, None))
        self.assertEqual(errors, "split_regions: FILE: the index FILE.bgi was made for another "
                                 "file (its size or first bytes differ); make it again with "
                                 "bgenix -index\n")
        # Not a BGEN file.
        with open(path, "wb") as f:
            f.write(b"#CHROM\tPOS\n")
        os.remove(path + ".bgi")
        status, regions, errors = self.run_split(path, 100)
        self.assertEqual((status, regions), (1, None))
        self.assertEqual(errors, "split_regions: FILE: not a BGEN file (shorter than its "
                                 "header)\n")


if __name__ == "__main__":
    SOURCE = os.path.abspath(sys.argv.pop(1))
    studyfiles.require_tools("bcftools", "bgzip", "tabix")
    unittest.main(verbosity=2)
