"""The results table (--out PREFIX) against the report, on the end-to-end cases.

Usage: python3 TableAgreesWithReport.py PROGRAM E2E_DIR WORK_DIR [unittest arguments]

For every case of E2E_DIR whose run prints result rows (exit status 0 and rows in
expected.out) the program runs in the case folder with the case's arguments and
"--out WORK_DIR/...", and again with --verboseSampleSize turned on. The report must stay
the case's expected.out, and every line of the table must give the report's row when its
numbers are rounded the way the report rounds them: the same statuses and markers in the same
order, NA exactly where the report prints NA, and the cases and controls of the verbose rows.
The numbers must be the shortest text that reads back to the same double. Every other case
must leave neither a table nor a temporary file, and a run that stops with a fatal error
leaves a table of an earlier run as it was.

Only the standard library is used; the report's formats are printf formats, which Python's
% operator follows.
"""

import math
import os
import re
import shutil
import subprocess
import sys
import unittest

PROGRAM = None
E2E_DIR = None
WORK_DIR = None
WITH_FIFO = None

COLUMNS = ["#TRAIT", "CHROM", "POS", "ID", "A1", "A2", "A1_FREQ", "RSQ", "N", "N_CASES",
           "N_CONTROLS", "MODEL", "BETA", "OR", "SE", "WALD_CHISQ", "P", "LOG10P", "LR_CHISQ",
           "LR_P", "LR_LOG10P", "FLAG"]
REAL_COLUMNS = ["A1_FREQ", "RSQ", "BETA", "OR", "SE", "WALD_CHISQ", "P", "LOG10P", "LR_CHISQ",
                "LR_P", "LR_LOG10P"]
FLAG_CODES = ["LOW_RSQ", "ONE_GROUP", "FIT_FAILED", "NULL_FAILED", "LARGE_EFFECT",
              "FIRTH_FAILED"]

ELAPSED = re.compile(r"Analysis took -?[0-9]+ seconds")
# A number as strtod reads it, in the forms the shortest text takes.
NUMBER = re.compile(r"-?(?:[0-9]+(?:\.[0-9]+)?|\.[0-9]+)(?:e[+-][0-9]+)?")
MAX_LONG_LONG = 2 ** 63 - 1


def mask(text, fifo=None):
    text = ELAPSED.sub("Analysis took # seconds", text)
    if fifo:
        text = text.replace(fifo, "@FIFO@")
    return text


def read_case(case_dir):
    """Arguments (one per line, blank lines left out as CMake's file(STRINGS) does), expected
    standard output and exit status, and the file a FIFO stands for (or None)."""
    arguments = []
    if os.path.exists(os.path.join(case_dir, "args")):
        with open(os.path.join(case_dir, "args"), encoding="utf-8") as f:
            arguments = [line for line in f.read().split("\n") if line]
    with open(os.path.join(case_dir, "expected.out"), encoding="utf-8",
              errors="surrogateescape") as f:
        expected = f.read()
    rc = 0
    if os.path.exists(os.path.join(case_dir, "expected.rc")):
        with open(os.path.join(case_dir, "expected.rc")) as f:
            rc = int(f.read().split()[0])
    fifo_source = None
    if os.path.exists(os.path.join(case_dir, "fifo")):
        with open(os.path.join(case_dir, "fifo")) as f:
            fifo_source = f.readline().strip()
    return arguments, expected, rc, fifo_source


def case_inputs(case_dir):
    """A folder of links to the case's files and to those it takes from a shared study
    (tests/support/e2e-inputs.sh), made afresh outside the case's work folders."""
    folder = os.path.join(WORK_DIR, "inputs", os.path.basename(os.path.normpath(case_dir)))
    script = os.path.join(E2E_DIR, "..", "support", "e2e-inputs.sh")
    subprocess.run(["bash", script, case_dir, folder], check=True)
    return folder


def run(case_dir, arguments, fifo_source, work):
    """Runs the program on the inputs of case_dir; returns (exit status, standard output
    masked)."""
    case_dir = case_inputs(case_dir)
    command = [PROGRAM] + arguments
    fifo = None
    if fifo_source is not None:
        fifo = os.path.join(work, "fifo")
        command = ["bash", WITH_FIFO, fifo, fifo_source] + command
    done = subprocess.run(command, cwd=case_dir, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=280)
    return done.returncode, mask(done.stdout.decode("utf-8", "surrogateescape"), fifo)


def report_rows(report):
    """The result rows of a report (the lines after the column header that start with a
    status and a tab, the sample-size lines aside), line break included."""
    rows = []
    after_header = False
    for line in report.splitlines(keepends=True):
        if line.startswith("TRAIT   \tMARKER"):
            after_header = True
            continue
        if not after_header or "\t" not in line:
            continue
        status, rest = line.split("\t", 1)
        if status.strip() and not rest.startswith("SAMPLE-SIZE\t"):
            rows.append(line)
    return rows


def layout(report):
    """The settings that shape a row, read from the start-up listing, checked against the
    column header."""
    method = re.search(r"--method \[(\w+)\]", report).group(1)
    settings = {
        "simplex": method == "simplex",
        "lr": "--likelihoodratio [ON]" in report,
        "verbose": "--verboseSampleSize [ON]" in report,
        "groups": "--frequency [ON]" in report and method != "simplex",
        "frequency": "--frequency [ON]" in report,
    }
    header = [line for line in report.splitlines() if line.startswith("TRAIT   \tMARKER")]
    assert len(header) == 1, "one column header"
    assert ("LRCHISQ" in header[0]) == settings["lr"], header[0]
    assert ("NCASES" in header[0]) == settings["verbose"], header[0]
    return settings


def read_table(path):
    """The header and the rows (dictionaries by column) of a results table."""
    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
        text = f.read()
    assert text.endswith("\n"), "the table ends with a line break"
    lines = text[:-1].split("\n")
    header = lines[0].split("\t")
    rows = []
    for number, line in enumerate(lines[1:], start=2):
        fields = line.split("\t")
        assert len(fields) == len(header), "line %d: %d fields" % (number, len(fields))
        rows.append(dict(zip(header, fields)))
    return header, rows


def decimals(v):
    """The decimals the report gives an effect, odds ratio or standard error."""
    if -99.9995 < v < 999.9995:
        return 3
    if -999.995 < v < 9999.995:
        return 2
    if -9999.95 < v < 99999.95:
        return 1
    return 0


def fraction(v, width_after):
    """A frequency or quality as the report prints it: .NNNN below 1, else 1.000."""
    return (".%04.0f" % (v * 10000) if v < 1 else "1.000") + " " * width_after


def expected_row(row, settings, report_row):
    """The report's row from the table's line. The group frequencies of --frequency are not
    in the table: they are taken from report_row, where they must stand. A quantitative
    trait's row (no cases and controls in the table) keeps the Newton layout with either
    method, shows one frequency, NA for the odds ratio and, with --verboseSampleSize, its
    persons (N) and NA."""
    linear = row["N_CASES"] == "NA"
    simplex = settings["simplex"] and not linear
    text = ("%-8s\t%-15s" if simplex else "%-8s\t%-16s") % (row["#TRAIT"], row["ID"])
    if row["A1"] == "NA" and row["A2"] == "NA":
        text += "** Marker Info Error **  "
    else:
        text += "%-9s" % (row["A1"] + "," + row["A2"])
    # A field that is not a number is NA in the table; the report shows what atof makes of
    # it, 0.
    frequency = 0.0 if row["A1_FREQ"] == "NA" else float(row["A1_FREQ"])
    quality = 0.0 if row["RSQ"] == "NA" else float(row["RSQ"])
    if simplex:
        text += fraction(frequency, 3) + fraction(quality, 3)
    else:
        text += fraction(frequency, 0)
        if settings["groups"] or (linear and settings["frequency"]):
            groups = re.match(r"\((?:NA|\.-?[0-9]+)\)" if linear else
                              r"\((?:NA|\.-?[0-9]+),(?:NA|\.-?[0-9]+)\)",
                              report_row[len(text):])
            assert groups, "group frequencies after FREQ1 in %r" % report_row
            text += groups.group(0)
        text += "   " + fraction(quality, 3)

    wald = [row[c] for c in ("BETA", "OR", "SE", "WALD_CHISQ", "P", "LOG10P")]
    if wald[0] == "NA":
        assert wald == ["NA"] * 6, "all Wald columns NA or none: %r" % wald
        text += (" NA      NA      NA        NA  " if simplex else
                 " NA      NA      NA      NA        NA  ")
    elif linear:
        assert wald[1] == "NA" and "NA" not in wald[:1] + wald[2:], "a trait's Wald: %r" % wald
        beta, se, chisq, p = (float(v) for v in wald[:1] + wald[2:5])
        text += "% -8.*f %-7s %-7.*f %-9.4f %-11.4g" % (decimals(beta), beta, "NA", decimals(se),
                                                        se, chisq, p)
    else:
        assert "NA" not in wald, "all Wald columns NA or none: %r" % wald
        beta, odds, se, chisq, p = (float(v) for v in wald[:5])
        if simplex:
            text += "% -8.*f %-7.*f %-9.4f %-11.4g" % (decimals(beta), beta, decimals(se), se,
                                                       chisq, p)
        else:
            d = decimals(beta)
            text += "% -8.*f %-7.*f %-7.*f %-9.4f %-11.4g" % (d, beta, d, odds, decimals(se),
                                                              se, chisq, p)

    lr = [row["LR_CHISQ"], row["LR_P"], row["LR_LOG10P"]]
    if settings["lr"]:
        if lr[0] == "NA":
            assert lr == ["NA", "NA", "NA"], lr
            text += "        NA      NA"
        else:
            assert "NA" not in lr, lr
            text += "%-7.4f %-7.4g" % (float(lr[0]), float(lr[1]))
    else:
        assert lr == ["NA", "NA", "NA"], "LR columns with the test off: %r" % lr

    if settings["verbose"] and linear:
        text += "%6d %9s" % (int(row["N"]), "NA")
    elif settings["verbose"]:
        text += "%6d %9d" % (int(row["N_CASES"]), int(row["N_CONTROLS"]))
    return text + "\n"


def digits(text):
    """Sign, significant digits and decimal exponent of the number text."""
    negative = text.startswith("-")
    text = text.lstrip("-")
    mantissa, _, exponent = text.partition("e")
    whole, _, part = mantissa.partition(".")
    all_digits = whole + part
    stripped = all_digits.lstrip("0")
    if not stripped.rstrip("0"):
        return negative, "", 0
    point = len(whole) - (len(all_digits) - len(stripped))
    return negative, stripped.rstrip("0"), point + int(exponent or "0")


def marker_position(name):
    """CHROM and POS of a marker name CHR:POS or CHR:POS:... (a leading "chr" of CHR in any
    letter case dropped), or None."""
    match = re.fullmatch(r"([^:]+):([0-9]+)(?::.*)?", name, re.DOTALL)
    if not match:
        return None
    chrom, position = match.group(1), int(match.group(2))
    if chrom[:3].lower() == "chr":
        if len(chrom) == 3:
            return None
        chrom = chrom[3:]
    if position > MAX_LONG_LONG:
        return None
    return chrom, position


def chi_square_p(statistic):
    """The p-value of a chi-square statistic with one degree of freedom."""
    return math.erfc(math.sqrt(statistic / 2)) if statistic > 0 else 1.0


def chi_square_log10p(statistic):
    """-log10 of that p-value: from erfc while it is a normal double, beyond from the
    asymptotic series erfc(z) ~ exp(-z^2) / (z sqrt(pi)) (1 - 1/(2z^2) + 3/(4z^4) - ...)."""
    if statistic <= 0:
        return 0.0
    z = math.sqrt(statistic / 2)
    if z < 26:
        return -math.log10(math.erfc(z))
    term, series = 1.0, 1.0
    for k in range(1, 12):
        term *= -(2 * k - 1) / (2 * z * z)
        series += term
    return (z * z + math.log(z * math.sqrt(math.pi)) - math.log(series)) / math.log(10)


def row_cases(case_dir):
    """Whether a case's run prints result rows: exit status 0 and rows in expected.out."""
    _, expected, rc, _ = read_case(case_dir)
    return rc == 0 and len(report_rows(expected)) > 0


def all_cases():
    return sorted(d for d in os.listdir(E2E_DIR)
                  if os.path.exists(os.path.join(E2E_DIR, d, "expected.out")))


def fresh_folder(*parts):
    folder = os.path.join(WORK_DIR, *parts)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


class TableAgreesWithReport(unittest.TestCase):
    # Layouts seen over the cases, so that a change to the cases cannot leave one untested.
    seen = set()

    def check_number(self, column, text):
        """A real column: NA, inf, or the shortest text of its double."""
        if text == "NA":
            return
        if column == "OR" and text == "inf":
            return
        self.assertRegex(text, NUMBER.pattern + "$", column)
        value = float(text)
        self.assertTrue(math.isfinite(value), column)
        # repr gives the shortest digits that read back to the double; its choice between
        # fixed and exponent notation may differ from the table's, the digits may not.
        self.assertEqual(digits(text), digits(repr(value)), "%s %s is not the shortest text "
                         "of %r" % (column, text, value))

    def check_flags(self, row, firth, score=False):
        """MODEL and FLAG: the codes in their order, ONE_GROUP exactly where a group is
        empty, a flag on every row without an effect or with |BETA| > 15 (LOGISTIC and FIRTH),
        FIRTH rows only in runs that may fall back to Firth's method, SCORE and SPA rows only
        in score runs, and LINEAR (or SCORE) exactly for the rows of a quantitative trait (no
        cases and controls)."""
        what = "%s %s" % (row["#TRAIT"], row["ID"])
        linear = row["N_CASES"] == "NA"
        models = (("LINEAR",) if linear else
                  ("LOGISTIC", "FIRTH") if firth else ("LOGISTIC",))
        if score:
            models += ("SCORE",) if linear else ("SCORE", "SPA")
        self.assertIn(row["MODEL"], models, what)
        screened = row["MODEL"] in ("SCORE", "SPA")
        flags = [] if row["FLAG"] == "." else row["FLAG"].split(",")
        self.assertEqual(flags, [c for c in FLAG_CODES if c in flags], what)
        self.assertEqual("ONE_GROUP" in flags,
                         row["N_CASES"] == "0" or row["N_CONTROLS"] == "0", what)
        if row["BETA"] == "NA":
            self.assertTrue(flags, what)
            self.assertNotIn("LARGE_EFFECT", flags, what)
        else:
            self.assertEqual("LARGE_EFFECT" in flags,
                             not linear and not screened and abs(float(row["BETA"])) > 15,
                             what)
            for code in ("LOW_RSQ", "ONE_GROUP", "FIT_FAILED", "FIRTH_FAILED"):
                self.assertNotIn(code, flags, what)
        if "NULL_FAILED" in flags:
            self.assertNotEqual(row["BETA"], "NA", what)
            self.assertEqual(row["LR_CHISQ"], "NA", what)
        if "FIRTH_FAILED" in flags:
            self.assertEqual(row["MODEL"], "FIRTH", what)

    def check_table_against_report(self, header, rows, report, what, from_vcf=False,
                                   firth=False, score=False):
        settings = layout(report)
        printed = report_rows(report)
        # One layout for every run.
        self.assertEqual(header, COLUMNS, what)
        self.assertEqual(len(rows), len(printed), "%s: rows of the table and the report"
                         % what)
        for row, line in zip(rows, printed):
            trait, rest = line.split("\t", 1)
            self.assertEqual(row["#TRAIT"], trait.strip(), what)
            self.assertTrue(rest.startswith(row["ID"]), "%s: %r is not %s" % (what, line,
                                                                             row["ID"]))
            self.assertEqual(expected_row(row, settings, line), line, "%s: %s %s" % (
                what, row["#TRAIT"], row["ID"]))
            for column in REAL_COLUMNS:
                self.check_number(column, row[column])
            # A quantitative trait has neither cases nor controls.
            counts = r"^NA$" if row["N_CASES"] == "NA" else r"^[0-9]+$"
            self.assertRegex(row["N_CASES"], counts)
            self.assertRegex(row["N_CONTROLS"], counts)
            if from_vcf:
                # The chromosome and position of the record.
                self.assertNotEqual(row["CHROM"], "NA", row["ID"])
                self.assertRegex(row["POS"], r"^[0-9]+$", row["ID"])
            else:
                position = marker_position(row["ID"])
                self.assertEqual((row["CHROM"], row["POS"]),
                                 ("NA", "NA") if position is None else
                                 (position[0], str(position[1])), row["ID"])
            if row["N_CASES"] != "NA":
                self.assertEqual(int(row["N"]), int(row["N_CASES"]) + int(row["N_CONTROLS"]))
            else:
                self.assertRegex(row["N"], r"^[0-9]+$")
            self.check_flags(row, firth, score)
            if row["BETA"] != "NA":
                self.assertAlmostEqual(float(row["LOG10P"]),
                                       chi_square_log10p(float(row["WALD_CHISQ"])),
                                       delta=1e-9 * max(float(row["LOG10P"]), 1e-3))
            if row["LR_CHISQ"] != "NA":
                self.assertAlmostEqual(float(row["LR_LOG10P"]),
                                       chi_square_log10p(float(row["LR_CHISQ"])),
                                       delta=1e-9 * max(float(row["LR_LOG10P"]), 1e-3))
            if row["BETA"] != "NA":
                # The full-precision numbers belong together, beyond the report's digits.
                beta, se, chisq, p = (float(row[c]) for c in ("BETA", "SE", "WALD_CHISQ", "P"))
                if row["OR"] != "NA":
                    self.assertAlmostEqual(float(row["OR"]) / math.exp(beta), 1, delta=1e-14)
                self.assertAlmostEqual(chisq, (beta / se) ** 2, delta=1e-12 * max(chisq, 1))
                self.assertAlmostEqual(p, chi_square_p(chisq), delta=1e-6 * p + 1e-300)
            if row["LR_CHISQ"] != "NA":
                statistic, p = float(row["LR_CHISQ"]), float(row["LR_P"])
                self.assertAlmostEqual(p, chi_square_p(statistic), delta=1e-6 * p + 1e-300)
        self.seen.add((settings["simplex"], settings["lr"], settings["groups"]))
        return settings

    def check_rows_case(self, case_dir, work, arguments, expected, fifo_source):
        """The two runs of a case that prints rows; returns the table's rows."""
        # A table of an earlier run is replaced.
        table = os.path.join(work, "t")
        with open(table + ".tsv", "w") as f:
            f.write("stale\n")
        rc, report = run(case_dir, arguments + ["--out", table], fifo_source, work)
        self.assertEqual(rc, 0, case_dir)
        # The option changes nothing in the report.
        if expected is not None:
            self.assertEqual(report, mask(expected), case_dir)
        # Dosages from a VCF or BGEN file (the option may be shortened), whose records give
        # the chromosome and position of every marker.
        from_vcf = any(a.lower().startswith(("--vc", "--bg")) for a in arguments)
        firth = any(a.lower().startswith("--fi") for a in arguments)
        score = any(a.lower().startswith("--sc") for a in arguments)
        header, rows = read_table(table + ".tsv")
        self.check_table_against_report(header, rows, report, case_dir, from_vcf, firth,
                                        score)

        # The counts of every row, from the verbose report; the table does not depend on
        # the report's switches.
        verbose = os.path.join(work, "v")
        rc, report = run(case_dir, arguments + ["--verboseSampleSize:on", "--out", verbose],
                         fifo_source, work)
        self.assertEqual(rc, 0, case_dir)
        self.assertTrue(layout(report)["verbose"])
        header, verbose_rows = read_table(verbose + ".tsv")
        self.check_table_against_report(header, verbose_rows, report, case_dir + " (verbose)",
                                        from_vcf, firth, score)
        with open(table + ".tsv", "rb") as a, open(verbose + ".tsv", "rb") as b:
            self.assertEqual(a.read(), b.read(), case_dir)
        self.assertEqual(sorted(os.listdir(work)), ["t.tsv", "v.tsv"], case_dir)
        return rows

    def test_every_case_with_rows(self):
        cases = [c for c in all_cases() if row_cases(os.path.join(E2E_DIR, c))]
        self.assertGreater(len(cases), 40)
        # The case as it is, then with either method, with and without the
        # likelihood-ratio test (the last value of an option wins).
        variants = [("case", [])] + [
            ("%s%s" % (method, lr), ["--method", method, "--likelihoodratio:" + lr])
            for method in ("newton", "simplex") for lr in ("on", "off")]
        for case in cases:
            case_dir = os.path.join(E2E_DIR, case)
            arguments, expected, _, fifo_source = read_case(case_dir)
            for name, extra in variants:
                # Firth's method is refused with the simplex method.
                if "simplex" in extra and any(a.lower().startswith("--fi") for a in arguments):
                    continue
                with self.subTest(case=case, variant=name):
                    self.check_rows_case(case_dir, fresh_folder("rows", case, name),
                                         arguments + extra, None if extra else expected,
                                         fifo_source)
        # Both methods, with and without the likelihood-ratio test and the group
        # frequencies.
        for simplex, lr, groups in [(False, True, False), (False, False, False),
                                    (True, True, False), (True, False, False),
                                    (False, True, True)]:
            self.assertIn((simplex, lr, groups), self.seen)

    def test_every_flag_code_on_a_fixture(self):
        """MODEL and FLAG of rows whose cause is known: a marker at the quality cut-off, a
        status without cases, fits without iterations, a null model that fails, a marker
        carried by cases alone (quasi-complete separation) with and without Firth's
        fallback, constant dosages that Firth's method cannot fit either."""
        data = os.path.join(os.path.dirname(E2E_DIR), "data")
        cases = [
            (E2E_DIR, "rsqcutoff_equal", [], "T2D", "rs2", "LOGISTIC", "LOW_RSQ"),
            (E2E_DIR, "rsqcutoff_equal", [], "T2D", "rs1", "LOGISTIC", "."),
            (E2E_DIR, "plink-coding", [], "CAD", "rs2", "LOGISTIC", "ONE_GROUP"),
            (E2E_DIR, "plink-coding", ["--firth"], "CAD", "rs2", "LOGISTIC", "ONE_GROUP"),
            (E2E_DIR, "nrrounds_zero", [], "T2D", "rs1", "LOGISTIC", "FIT_FAILED"),
            (E2E_DIR, "null_fit_fails", [], "T2D", "rs1", "LOGISTIC", "NULL_FAILED"),
            (data, "large-effect", [], "T2D", "m1", "LOGISTIC", "LARGE_EFFECT"),
            (data, "large-effect", ["--firth"], "T2D", "m1", "FIRTH", "."),
            (E2E_DIR, "firth-fallback", [], "T2D", "const_two", "FIRTH", "FIRTH_FAILED"),
            (E2E_DIR, "firth-fallback", [], "T2D", "sep_down", "FIRTH", "LARGE_EFFECT"),
            (E2E_DIR, "firth-off", [], "T2D", "sep_down", "LOGISTIC", "FIT_FAILED"),
        ]
        seen = set()
        for number, (folder, case, extra, trait, marker, model, flag) in enumerate(cases):
            with self.subTest(case=case, marker=marker, extra=extra):
                case_dir = os.path.join(folder, case)
                arguments = []
                if os.path.exists(os.path.join(case_dir, "args")):
                    arguments = read_case(case_dir)[0]
                work = fresh_folder("flags", str(number))
                rc, _ = run(case_dir, arguments + extra + ["--out", os.path.join(work, "t")],
                            None, work)
                self.assertEqual(rc, 0)
                _, rows = read_table(os.path.join(work, "t.tsv"))
                row = [r for r in rows if r["#TRAIT"] == trait and r["ID"] == marker]
                self.assertEqual(len(row), 1)
                self.assertEqual((row[0]["MODEL"], row[0]["FLAG"]), (model, flag))
                self.check_flags(row[0], "--firth" in arguments + extra)
                if flag == "LARGE_EFFECT":
                    self.assertGreater(abs(float(row[0]["BETA"])), 15)
                seen.add(flag)
        self.assertEqual(seen, set(FLAG_CODES) | {"."})

    def test_positions_from_marker_names(self):
        """A copy of a case with its markers renamed CHR:POS...: the table carries the
        chromosome and position, and otherwise the lines of the original names."""
        source = os.path.join(E2E_DIR, "newton_default")
        names = ["chr7:117559590:G:A", "X:155", "1:12a"]
        copy = fresh_folder("positions", "case")
        inputs = case_inputs(source)
        for name in os.listdir(inputs):
            if name not in ("expected.out", "study"):
                shutil.copy(os.path.join(inputs, name), copy)
        with open(os.path.join(copy, "sample.mlinfo")) as f:
            lines = f.read().split("\n")
        original = []
        for i, name in enumerate(names, start=1):
            fields = lines[i].split("\t")
            original.append(fields[0])
            lines[i] = "\t".join([name] + fields[1:])
        with open(os.path.join(copy, "sample.mlinfo"), "w") as f:
            f.write("\n".join(lines))
        for method in ("newton", "simplex"):
            with self.subTest(method=method):
                arguments = ["--method", method]
                renamed = self.check_rows_case(copy, fresh_folder("positions", method),
                                               arguments, None, None)
                plain = self.check_rows_case(source, fresh_folder("positions", method + "-0"),
                                             arguments, None, None)
                self.assertEqual([(r["CHROM"], r["POS"]) for r in renamed],
                                 [("7", "117559590"), ("X", "155"), ("NA", "NA")])
                self.assertEqual([r["ID"] for r in renamed], names)
                self.assertEqual([r["ID"] for r in plain], original)
                for r, p in zip(renamed, plain):
                    for column in COLUMNS[4:]:
                        self.assertEqual(r[column], p[column], column)

    def test_runs_without_rows_leave_no_table(self):
        cases = [c for c in all_cases() if not row_cases(os.path.join(E2E_DIR, c))]
        self.assertGreater(len(cases), 40)
        for case in cases:
            with self.subTest(case=case):
                case_dir = os.path.join(E2E_DIR, case)
                arguments, expected, expected_rc, fifo_source = read_case(case_dir)
                # A case that names a table of its own is about that table, and one with
                # --gwas-ssf or --html about the --out it lacks.
                if "--out" in arguments or "--gwas-ssf" in arguments or "--html" in arguments:
                    continue
                work = fresh_folder("no-rows", case)
                rc, report = run(case_dir, arguments + ["--out", os.path.join(work, "x")],
                                 fifo_source, work)
                self.assertEqual(rc, expected_rc)
                self.assertEqual(report, mask(expected))
                self.assertEqual(os.listdir(work), [])

    def test_fatal_error_keeps_an_earlier_table(self):
        # One run stops while fitting, after the column header; the other while reading the
        # dosage file.
        for case in ("too_few_observations", "bad-dose-gzip-truncated"):
            with self.subTest(case=case):
                case_dir = os.path.join(E2E_DIR, case)
                arguments, expected, expected_rc, fifo_source = read_case(case_dir)
                self.assertEqual(expected_rc, 1)
                self.assertIn("FATAL ERROR", expected)
                work = fresh_folder("fatal", case)
                prefix = os.path.join(work, "x")
                with open(prefix + ".tsv", "w") as f:
                    f.write("#TRAIT\tCHROM\n")
                rc, report = run(case_dir, arguments + ["--out", prefix], fifo_source, work)
                self.assertEqual(rc, 1)
                self.assertEqual(report, mask(expected))
                self.assertEqual(os.listdir(work), ["x.tsv"])
                with open(prefix + ".tsv") as f:
                    self.assertEqual(f.read(), "#TRAIT\tCHROM\n")


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit("usage: TableAgreesWithReport.py PROGRAM E2E_DIR WORK_DIR [unittest "
                 "arguments]")
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    E2E_DIR = os.path.abspath(sys.argv.pop(1))
    WORK_DIR = os.path.abspath(sys.argv.pop(1))
    WITH_FIFO = os.path.join(os.path.dirname(E2E_DIR), "support", "with-fifo.sh")
    unittest.main()
