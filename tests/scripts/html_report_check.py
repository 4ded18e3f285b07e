#!/usr/bin/python3
"""Checks a report page of tarnwick --html (its DOM as headless Chromium dumps it, and the
file itself) against the results table it was made from, computed here independently.

    html_report_check.py TABLE.tsv PAGE.html DOM.html [SUMMARY.txt]
    html_report_check.py --interaction TABLE.tsv HARNESS-DOM.html TRAIT

SUMMARY.txt, when given, holds tarnwick-plot's summary lines for the table; each trait's
summary line on the page must equal its line there. Prints one line per failed check and
exits 1 when any failed."""

import html.parser
import math
import re
import statistics
import sys

GENOME_WIDE_LOG10 = -math.log10(5e-8)
failures = []


def fail(text):
    failures.append(text)
    print("FAILED: " + text)


def read_table(path):
    traits, order = {}, []
    with open(path) as handle:
        header = handle.readline().rstrip("\n").split("\t")
        at = {name: i for i, name in enumerate(header)}
        for line in handle:
            f = line.rstrip("\n").split("\t")
            row = {name: f[i] for name, i in at.items()}
            if row["#TRAIT"] not in traits:
                traits[row["#TRAIT"]] = []
                order.append(row["#TRAIT"])
            traits[row["#TRAIT"]].append(row)
    return order, traits


def expected_lambda(rows):
    values = [float(r["WALD_CHISQ"]) for r in rows
              if r["LOG10P"] != "NA" and r["WALD_CHISQ"] != "NA"]
    values = [v for v in values if math.isfinite(v)]
    return "NA" if not values else "%.4f" % (statistics.median(values) / 0.4549364)


def expected_loci(rows):
    plotted = [r for r in rows if r["LOG10P"] != "NA"]
    ranked = sorted(plotted, key=lambda r: -float(r["LOG10P"]))  # stable: table order in ties
    significant = [r for r in ranked if float(r["LOG10P"]) > GENOME_WIDE_LOG10]
    cells = lambda r: [r["ID"], r["CHROM"], r["POS"], r["A1"], r["A2"], r["BETA"], r["SE"],
                       r["P"], r["A1_FREQ"], r["RSQ"], r["N"], r["MODEL"], r["FLAG"]]
    loci = []
    if not significant:
        for r in ranked[:20]:
            loci.append([str(len(loci) + 1)] + cells(r) + ["1", r["POS"], r["POS"]])
        return loci, ranked
    taken = set()
    for i, lead in enumerate(significant):
        if i in taken:
            continue
        placed = lead["CHROM"] != "NA" and lead["POS"] != "NA"
        members = [i]
        if placed:
            members += [j for j, other in enumerate(significant)
                        if j != i and j not in taken and other["CHROM"] == lead["CHROM"] and
                        other["POS"] != "NA" and abs(int(other["POS"]) - int(lead["POS"])) <= 500000]
        taken.update(members)
        positions = [int(significant[j]["POS"]) for j in members] if placed else []
        loci.append([str(len(loci) + 1)] + cells(lead) + [
            str(len(members)), str(min(positions)) if placed else "NA",
            str(max(positions)) if placed else "NA"])
    return loci, ranked


class Dom(html.parser.HTMLParser):
    """The parts of the page the checks read."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.data_trait = []        # (tag, value) of every element with data-trait
        self.sections = {}          # trait -> {"lambda", "lead", "loci", "summary"}
        self.flag_counts = []       # rows of #flag-counts
        self.links = []             # values of src and href attributes
        self.styles = []            # style attributes and style elements
        self.current = None
        self.table = None           # "loci" or "flags" while in such a table
        self.row = None
        self.cell = None
        self.span = None
        self.in_style = False
        self.in_summary = False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        classes = (a.get("class") or "").split()
        for name in ("src", "href"):
            if name in a:
                self.links.append(a[name] or "")
        if "style" in a:
            self.styles.append(a["style"] or "")
        if "data-trait" in a:
            self.data_trait.append((tag, a["data-trait"]))
            if tag == "section":
                self.current = {"lambda": None, "lead": None, "loci": [], "summary": ""}
                self.sections[a["data-trait"]] = self.current
        if tag == "style":
            self.in_style = True
        if tag == "table" and "loci" in classes and self.current is not None:
            self.table = "loci"
        if tag == "table" and a.get("id") == "flag-counts":
            self.table = "flags"
        if tag == "tbody" and self.table:
            self.row = None
        if tag == "tr" and self.table and self.stack and "tbody" in self.stack:
            self.row = []
        if tag in ("td", "th") and self.row is not None:
            self.cell = ""
        if tag == "span" and self.current is not None and ("lambda" in classes or "lead" in classes):
            self.span = "lambda" if "lambda" in classes else "lead"
            self.current[self.span] = ""
        if tag == "p" and "summary" in classes and self.current is not None:
            self.in_summary = True
        self.stack.append(tag)

    def handle_endtag(self, tag):
        while self.stack and self.stack.pop() != tag:
            pass
        if tag == "style":
            self.in_style = False
        if tag in ("td", "th") and self.cell is not None and self.row is not None:
            self.row.append(self.cell)
            self.cell = None
        if tag == "tr" and self.row is not None:
            if self.table == "loci":
                self.current["loci"].append(self.row)
            elif self.table == "flags":
                self.flag_counts.append(self.row)
            self.row = None
        if tag == "table":
            self.table = None
        if tag == "span":
            self.span = None
        if tag == "p":
            self.in_summary = False
        if tag == "section":
            self.current = None if tag == "section" else self.current

    def handle_data(self, data):
        if self.in_style:
            self.styles.append(data)
        if self.cell is not None:
            self.cell += data
        if self.span and self.current is not None:
            self.current[self.span] += data
        if self.in_summary and self.current is not None:
            self.current["summary"] += data


def no_network(text, where):
    remote = r"\s*(https?:|//)"
    for pattern in (r"""(?:src|href)\s*=\s*["']?""" + remote, r"""url\(\s*["']?""" + remote,
                    r"@import"):
        match = re.search(pattern, text, re.I)
        if match:
            fail("%s refers to another place: %s" % (where, text[max(0, match.start() - 40):match.end() + 40]))


def interaction(table, dom_path, trait):
    """What html_interaction.html saw on the page of TABLE (its DOM in DOM_PATH) in the
    section of TRAIT: the tip of the strongest marker gives its numbers as the table has
    them, in the whole plot, zoomed to its chromosome and to a region (each further apart
    from where it was), and again in the whole plot after "Whole plot"; the loci table sorts
    by P both ways."""
    import json
    order, traits = read_table(table)
    text = open(dom_path, encoding="utf-8").read()
    match = re.search(r'<pre id="result">(.*?)</pre>', text, re.S)
    if not match:
        fail("no result of the interaction")
        return 1
    seen = json.loads(html.unescape(match.group(1)))
    if "error" in seen:
        fail("the interaction met an error: " + seen["error"])
    loci, ranked = expected_loci(traits[trait])
    r = ranked[0]
    where = "%s:%s" % (r["CHROM"], r["POS"]) if r["POS"] != "NA" else None
    # Without positions there is no chromosome to zoom to.
    views = ["whole", "region", "reset"] + (["chromosome"] if where else [])
    for view in views:
        got = seen.get(view)
        if got is None:
            fail("%s: no tip for the strongest marker %s" % (view, r["ID"]))
            continue
        lines = got["tip"].split("\n")
        want = [r["ID"], where or lines[1], "A1/A2 %s/%s" % (r["A1"], r["A2"]), "BETA " + r["BETA"],
                "SE   " + r["SE"], "P    " + r["P"]]
        if lines != want:
            fail("%s: the tip reads %s, the table %s" % (view, lines, want))
    if all(seen.get(v) for v in views):
        if seen["reset"]["x"] != seen["whole"]["x"]:
            fail("after Whole plot the marker is at x %d, not %d" % (seen["reset"]["x"], seen["whole"]["x"]))
        steps = [seen[v]["x"] for v in ("whole", "chromosome", "region") if v in views]
        if any(a == b for a, b in zip(steps, steps[1:])):
            fail("zooming did not move the marker: x %s" % steps)
    by_p = [row[1] for row in sorted(loci, key=lambda row: float(row[8]))]
    if seen.get("ascending") != by_p:
        fail("the loci sorted by P: %s, not %s" % (seen.get("ascending"), by_p))
    if seen.get("descending") != by_p[::-1]:
        fail("the loci sorted by P downwards: %s, not %s" % (seen.get("descending"), by_p[::-1]))
    return 1 if failures else 0


def main():
    if sys.argv[1] == "--interaction":
        return interaction(*sys.argv[2:5])
    table, page_path, dom_path = sys.argv[1:4]
    summary = {}
    if len(sys.argv) > 4:
        for line in open(sys.argv[4]):
            name = line.split(":")[0]
            summary[name] = line.rstrip("\n")
    order, traits = read_table(table)
    page = open(page_path, encoding="utf-8").read()
    dom_text = open(dom_path, encoding="utf-8").read()
    dom = Dom()
    dom.feed(dom_text)

    # Exactly one element per trait carries data-trait: its section.
    if [v for _, v in dom.data_trait] != order:
        fail("data-trait elements %s, the table's traits %s" % ([v for _, v in dom.data_trait], order))
    if any(tag != "section" for tag, _ in dom.data_trait):
        fail("an element other than a section carries data-trait")

    for name in order:
        rows = traits[name]
        section = dom.sections.get(name)
        if section is None:
            continue
        lam = expected_lambda(rows)
        if section["lambda"] != lam:
            fail("%s: lambda %s on the page, %s from the table" % (name, section["lambda"], lam))
        loci, ranked = expected_loci(rows)
        lead = ranked[0]["ID"] if ranked else None
        if section["lead"] != lead:
            fail("%s: lead marker %s on the page, %s from the table" % (name, section["lead"], lead))
        if section["loci"] != loci:
            fail("%s: the loci table differs from the table's loci" % name)
            for got, want in zip(section["loci"], loci):
                if got != want:
                    print("  page:  %s\n  table: %s" % (got, want))
                    break
            print("  rows: page %d, table %d" % (len(section["loci"]), len(loci)))
        if name in summary and section["summary"] != summary[name]:
            fail("%s: summary line\n  page:         %s\n  tarnwick-plot: %s" %
                 (name, section["summary"], summary[name]))

    # Flag counts: per code (a row's FLAG split at commas) and trait, then all.
    counts = {}
    codes = []
    for name in order:
        for r in traits[name]:
            if r["FLAG"] == ".":
                continue
            for code in r["FLAG"].split(","):
                if code not in counts:
                    counts[code] = {t: 0 for t in order}
                    codes.append(code)
                counts[code][name] += 1
    want = [[c] + [str(counts[c][t]) for t in order] + [str(sum(counts[c].values()))] for c in codes]
    if dom.flag_counts != want:
        fail("flag counts: page %s, table %s" % (dom.flag_counts, want))

    # Nothing loaded from elsewhere: neither in the file nor in the DOM after the scripts ran.
    for link in dom.links:
        if re.match(r"\s*(https?:|//)", link, re.I):
            fail("the DOM links to %s" % link)
    for style in dom.styles:
        no_network(style, "a style of the DOM")
    no_network(page, "the file")
    no_network(dom_text, "the DOM")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
