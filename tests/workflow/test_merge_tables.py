#!/usr/bin/python3
"""Tests of workflow/scripts/merge_tables.py on small tables written here.

    test_merge_tables.py SOURCE     (SOURCE: the top of the repository)
"""

import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = None
HEADER = ("#TRAIT\tCHROM\tPOS\tID\tA1\tA2\tA1_FREQ\tRSQ\tN\tN_CASES\tN_CONTROLS\tMODEL\tBETA\t"
          "OR\tSE\tWALD_CHISQ\tP\tLOG10P\tLR_CHISQ\tLR_P\tLR_LOG10P\tFLAG\n")


def row(trait, chrom, pos, marker, a1="A", a2="C", beta="0.5", flag="."):
    return "\t".join([trait, chrom, str(pos), marker, a1, a2, "0.3", "0.9", "30", "10", "20",
                      "LOGISTIC", beta, "1.6", "0.2", "6.25", "0.012", "1.92", "6.3", "0.012",
                      "1.92", flag]) + "\n"


def load_module():
    import importlib.util
    path = os.path.join(SOURCE, "workflow", "scripts", "merge_tables.py")
    found = importlib.util.spec_from_file_location("merge_tables", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


class MergeTables(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name
        self.module = load_module()

    def tearDown(self):
        self.folder.cleanup()

    def write(self, name, text):
        path = os.path.join(self.dir, name + ".tsv")
        with open(path, "w") as f:
            f.write(text)
        return path

    def merge(self, tables):
        """Merges {name: text or None (no file)} in order; returns (status, output or None,
        standard error)."""
        for old in os.listdir(self.dir):
            os.remove(os.path.join(self.dir, old))
        pairs = []
        for name, text in tables:
            path = os.path.join(self.dir, name + ".tsv")
            if text is not None:
                self.write(name, text)
            pairs.append(f"{name}={path}")
        output = os.path.join(self.dir, "merged.tsv")
        result = subprocess.run(
            [sys.executable, os.path.join(SOURCE, "workflow", "scripts", "merge_tables.py"),
             output] + pairs, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            universal_newlines=True)
        merged = None
        if os.path.exists(output):
            with open(output) as f:
                merged = f.read()
        self.assertFalse(os.path.exists(output + ".part"), "a temporary file was left")
        return result.returncode, merged, result.stderr

    def test_rows_by_trait_then_chunk_then_chunk_order(self):
        a = HEADER + row("T2D", "1", 200, "m2") + row("T2D", "1", 100, "m1") + \
            row("CAD", "1", 200, "m2") + row("CAD", "1", 100, "m1")
        b = HEADER + row("T2D", "2", 50, "m3") + row("CAD", "2", 50, "m3")
        c = HEADER + row("T2D", "NA", "NA", "m4", flag="LOW_RSQ") + \
            row("T2D", "NA", "NA", "m5", beta="67", flag="NULL_FAILED,LARGE_EFFECT") + \
            row("CAD", "NA", "NA", "m4", flag="LOW_RSQ") + row("CAD", "NA", "NA", "m5")
        status, merged, errors = self.merge([("a", a), ("b", b), ("c", c)])
        self.assertEqual(status, 0, errors)
        self.assertEqual(merged, HEADER + row("T2D", "1", 200, "m2") + row("T2D", "1", 100, "m1") +
                         row("T2D", "2", 50, "m3") + row("T2D", "NA", "NA", "m4", flag="LOW_RSQ") +
                         row("T2D", "NA", "NA", "m5", beta="67", flag="NULL_FAILED,LARGE_EFFECT") +
                         row("CAD", "1", 200, "m2") +
                         row("CAD", "1", 100, "m1") + row("CAD", "2", 50, "m3") +
                         row("CAD", "NA", "NA", "m4", flag="LOW_RSQ") + row("CAD", "NA", "NA", "m5"))
        self.assertIn("T2D: 5 rows from 3 chunks, 2 flagged", errors)
        self.assertIn("CAD: 5 rows from 3 chunks, 1 flagged", errors)

    def test_keys_that_are_allowed(self):
        # The same key twice inside one chunk, the same name at another position or with
        # other alleles in another chunk: no marker in two chunks.
        cases = [
            ("repeated inside a chunk",
             HEADER + row("T2D", "1", 100, "m1") + row("T2D", "1", 100, "m1"),
             HEADER + row("T2D", "1", 300, "m3")),
            ("same name, other position",
             HEADER + row("T2D", "1", 100, "m1"), HEADER + row("T2D", "1", 101, "m1")),
            ("same position, other alleles",
             HEADER + row("T2D", "1", 100, "m1"), HEADER + row("T2D", "1", 100, "m1", "A", "G")),
            ("same position, other chromosome",
             HEADER + row("T2D", "1", 100, "m1"), HEADER + row("T2D", "2", 100, "m1")),
        ]
        for what, a, b in cases:
            with self.subTest(what):
                status, merged, errors = self.merge([("a", a), ("b", b)])
                self.assertEqual(status, 0, errors)
                self.assertEqual(merged, a + b[len(HEADER):])

    def test_errors(self):
        t2d = row("T2D", "1", 100, "m1")
        cad = row("CAD", "1", 100, "m1")
        good = HEADER + t2d + cad
        other = HEADER + row("T2D", "1", 200, "m2") + row("CAD", "1", 200, "m2")
        cases = [
            ("no table", [("a", good), ("b", None)],
             "chunk b (%s/b.tsv): cannot read its table: No such file or directory"),
            ("empty", [("a", ""), ("b", good)], "chunk a (%s/a.tsv): the table is empty"),
            ("header only", [("a", good), ("b", HEADER)],
             "chunk b (%s/b.tsv): the table has no rows"),
            ("not a table", [("a", "SNP\tAl1\n" + t2d)],
             "chunk a (%s/a.tsv): the first line is not a results-table header (#TRAIT ...)"),
            ("cut in the header", [("a", HEADER[:20])],
             "chunk a (%s/a.tsv): the table ends inside its header"),
            ("cut in a row", [("a", good), ("b", other[:-5])],
             "chunk b (%s/b.tsv): line 3 is not complete (no newline at the end)"),
            ("short row", [("a", HEADER + "T2D\t1\t100\n")],
             "chunk a (%s/a.tsv): line 2 has 3 fields, the header 22"),
            ("trait rows apart", [("a", HEADER + t2d + cad + row("T2D", "1", 200, "m2"))],
             "chunk a (%s/a.tsv): the rows of trait T2D are not together (again at line 4)"),
            ("other header", [("a", good), ("b", HEADER.replace("LR_P", "LRP") + t2d + cad)],
             "chunk b (%s/b.tsv): its header differs from that of chunk a"),
            ("other traits", [("a", good), ("b", HEADER + row("T2D", "1", 200, "m2"))],
             "chunk b (%s/b.tsv): its traits (T2D) differ from those of chunk a (T2D CAD)"),
            ("traits in another order", [("a", good), ("b", HEADER + cad + t2d)],
             "chunk b (%s/b.tsv): its traits (CAD T2D) differ from those of chunk a (T2D CAD)"),
            ("marker in two chunks", [("a", good), ("b", other), ("c", good)],
             "T2D 1 100 m1 A C is in chunks a and c"),
            ("chunk listed twice", [("a", good), ("a", good)], "chunk a is listed twice"),
        ]
        for what, tables, message in cases:
            with self.subTest(what):
                status, merged, errors = self.merge(tables)
                self.assertEqual(status, 1)
                self.assertIsNone(merged)
                expected = message % self.dir if "%s" in message else message
                self.assertEqual(errors, f"merge_tables: {expected}\n")

    def test_equal_hashes_of_different_keys_are_no_duplicates(self):
        # Every key with the same hash: the keys themselves decide.
        self.module.hash = lambda key: 0
        a = self.write("a", HEADER + row("T2D", "1", 100, "m1") + row("T2D", "1", 100, "m1"))
        b = self.write("b", HEADER + row("T2D", "1", 200, "m2"))
        c = self.write("c", HEADER + row("T2D", "1", 200, "m2"))
        output = os.path.join(self.dir, "merged.tsv")
        chunks = [self.module.Chunk("a", a), self.module.Chunk("b", b)]
        self.assertEqual(self.module.merge(chunks, output), [("T2D", 3, 0)])
        chunks = [self.module.Chunk("a", a), self.module.Chunk("b", b), self.module.Chunk("c", c)]
        with self.assertRaisesRegex(self.module.MergeError,
                                    "T2D 1 200 m2 A C is in chunks b and c"):
            self.module.merge(chunks, output)

    def test_chunk_lists_and_usage(self):
        a = self.write("a", HEADER + row("T2D", "1", 100, "m1"))
        b = self.write("b", HEADER + row("T2D", "1", 200, "m2"))
        c = self.write("c", HEADER + row("T2D", "1", 300, "m3"))
        listing = os.path.join(self.dir, "first.list")
        with open(listing, "w") as f:
            f.write(f"a\t{a}\nb\t{b}\n")
        output = os.path.join(self.dir, "merged.tsv")
        script = os.path.join(SOURCE, "workflow", "scripts", "merge_tables.py")
        result = subprocess.run([sys.executable, script, output, listing, f"c={c}"],
                                stderr=subprocess.PIPE, universal_newlines=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(output) as f:
            self.assertEqual(f.read(), HEADER + row("T2D", "1", 100, "m1") +
                             row("T2D", "1", 200, "m2") + row("T2D", "1", 300, "m3"))
        result = subprocess.run([sys.executable, script, output], stderr=subprocess.PIPE,
                                universal_newlines=True)
        self.assertEqual(result.returncode, 2)
        self.assertIn("merge_tables.py OUTPUT", result.stderr)
        result = subprocess.run([sys.executable, script, output, listing + ".missing"],
                                stderr=subprocess.PIPE, universal_newlines=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot read the chunk list", result.stderr)


if __name__ == "__main__":
    SOURCE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
