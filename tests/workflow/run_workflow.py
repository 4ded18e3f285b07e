#!/usr/bin/python3
"""End-to-end tests of the Snakemake workflow on the example study.

    run_workflow.py local  SOURCE PROGRAM WORK   3 chunks with snakemake --cores 2
    run_workflow.py slurm  SOURCE PROGRAM WORK   the same through a one-node SLURM
    run_workflow.py dryrun SOURCE PROGRAM WORK   snakemake -n on 22 tiny chromosome files

SOURCE is the top of the repository, PROGRAM the tarnwick binary, WORK a scratch folder
(emptied first). Prints SKIPPED and the reason, with exit status 77, when a tool is missing
or the cluster cannot start.

The example study as VCF/BCF files: the markers 1-500 on contig 1 at positions 1000 x i,
501-1000 on contig 1 at 2,000,000 + 1000 x (i - 500), 1001-2000 on contig 2 at
1000 x (i - 1000) + 7. whole.vcf.gz holds all of them (contig 1 with a ##contig length of
3,000,000, contig 2 without one), chr1.vcf.gz contig 1 with the same header line, chr2.bcf
contig 2. Split with regions of 500,000 (chr1) and 2,000,000 (chr2) base pairs, that is three
chunks: chr1 1-500000 and 2000001-2500000 (the regions between and after hold no record)
and chr2 1-1000007 (its last record, as there is no length).
"""

import gzip
import json
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import studyfiles  # noqa: E402
from studyfiles import run, skip  # noqa: E402

TRAITS = ["T2D", "CAD"]
VCF_CHUNKS = ["chr1/1_1-500000", "chr1/1_2000001-2500000", "chr2/2_1-1000007"]
PAIR_CHUNKS = ["part1", "part2", "part3"]


class Setup:
    def __init__(self, source, program, work):
        self.source = os.path.abspath(source)
        self.program = os.path.abspath(program)
        self.work = os.path.abspath(work)
        self.examples = os.path.join(self.source, "examples")
        self.snakefile = os.path.join(self.source, "workflow", "Snakefile")
        self.plot_tool = os.path.join(self.source, "tools", "tarnwick-plot")
        self.datfile = os.path.join(self.examples, "pheno.dat")
        self.pedfile = os.path.join(self.examples, "pheno.ped")
        if os.path.exists(self.work):
            shutil.rmtree(self.work)
        os.makedirs(self.work)

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def make_vcf_files(self):
        markers, people = studyfiles.read_study(
            os.path.join(self.examples, "sample.mlinfo"),
            os.path.join(self.examples, "sample.mldose.gz"))
        if len(markers) != 2000:
            raise AssertionError(f"the example study has {len(markers)} markers, not 2000")
        samples = [key for key, _ in people]
        records = []
        for i, marker in enumerate(markers, 1):
            doses = [d[i - 1] for _, d in people]
            if i <= 500:
                records.append(("1", 1000 * i, marker, doses))
            elif i <= 1000:
                records.append(("1", 2000000 + 1000 * (i - 500), marker, doses))
            else:
                records.append(("2", 1000 * (i - 1000) + 7, marker, doses))
        contigs = [("1", 3000000), ("2", None)]
        studyfiles.write_vcf(self.path("whole.vcf.gz"), contigs, records, samples)
        studyfiles.write_vcf(self.path("chr1.vcf.gz"), contigs[:1],
                             [r for r in records if r[0] == "1"], samples)
        studyfiles.write_vcf(self.path("chr2.bcf"), contigs[1:],
                             [r for r in records if r[0] == "2"], samples)
        self.markers, self.people = markers, people

    def make_pairs(self):
        self.pairs = []
        for name, first, end, gzipped in (("part1", 0, 700, False), ("part2", 700, 1400, True),
                                           ("part3", 1400, 2000, True)):
            self.pairs.append(studyfiles.write_pair(self.work, name, self.markers, self.people,
                                                    first, end, gzipped))

    def whole_run(self, prefix, inputs, phenotypes=None):
        """tarnwick on the whole study; returns its table's bytes."""
        if phenotypes is None:
            phenotypes = ["--datfile", self.datfile, "--pedfile", self.pedfile]
        status, output = run([self.program] + phenotypes + inputs +
                             ["--out", self.path(prefix)], check=False)
        unknown = re.findall(r"Command line parameter (--\w+) is undefined", output)
        if unknown:
            sys.stdout.write(output)
            raise AssertionError("this tarnwick does not take %s, which the workflow uses"
                                 % ", ".join(unknown))
        if status != 0:
            sys.stdout.write(output)
            raise AssertionError(f"the whole-file run {prefix} exited with status {status}")
        with open(self.path(prefix + ".tsv"), "rb") as table:
            return table.read()

    def config(self, name, inputs, outdir, plots=False, **extra):
        """Writes the configuration NAME.json (JSON is YAML too); returns its path."""
        settings = {
            "tarnwick": self.program,
            "tarnwick_plot": self.plot_tool,
            "outdir": outdir,
            "datfile": self.datfile,
            "pedfile": self.pedfile,
            "method": "newton",
            "rsqcutoff": 0.0001,
            "inputs": inputs,
            "plots": {"enabled": plots, "format": "png"},
            "resources": {"chunk": {"threads": 2, "mem_mb": 500, "runtime": 10},
                          "merge": {"threads": 1, "mem_mb": 500, "runtime": 10},
                          "plots": {"threads": 1, "mem_mb": 1000, "runtime": 10},
                          "regions": {"threads": 1, "mem_mb": 200, "runtime": 10}},
        }
        settings.update(extra)
        path = self.path(name + ".json")
        with open(path, "w") as out:
            json.dump(settings, out, indent=1)
        return path

    def vcf_inputs(self):
        return [{"vcf": self.path("chr1.vcf.gz"), "region_size": 500000},
                {"vcf": self.path("chr2.bcf"), "region_size": 2000000}]

    def make_bgen_files(self):
        """chr1.bgen (with its .bgi) and chr2.bgen (without; its chromosome named 02, as UK
        Biobank names them) of the VCF files' records, chr3.bgen (with a .bgi) of markers
        1501-2000 at 1000 x (i - 1500) + 3 moved there from contig 2, one study.sample for all, and the phenotypes of the example study as a
        .psam and a covariate table."""
        if not hasattr(self, "markers"):
            self.make_vcf_files()
        samples = [key for key, _ in self.people]
        records = {"1": [], "2": [], "3": []}
        for i, marker in enumerate(self.markers, 1):
            doses = [d[i - 1] for _, d in self.people]
            if i <= 500:
                records["1"].append(("1", 1000 * i, marker, doses))
            elif i <= 1000:
                records["1"].append(("1", 2000000 + 1000 * (i - 500), marker, doses))
            elif i <= 1500:
                records["2"].append(("02", 1000 * (i - 1000) + 7, marker, doses))
            else:
                records["3"].append(("3", 1000 * (i - 1500) + 3, marker, doses))
        sample_texts = set()
        for chrom, indexed in (("1", True), ("2", False), ("3", True)):
            sample_texts.add(studyfiles.write_bgen(self.path(f"chr{chrom}.bgen"),
                                                   records[chrom], samples, indexed))
        expect(len(sample_texts) == 1, "the BGEN files have different samples")
        with open(self.path("study.sample"), "w") as out:
            out.write(sample_texts.pop())
        studyfiles.write_tables(self.pedfile, self.path("study.psam"),
                                self.path("covariates.txt"))

    def bgen_settings(self):
        """The phenotype tables, the .sample file and GWAS-SSF, for a configuration."""
        return {"datfile": None, "pedfile": None, "pheno": self.path("study.psam"),
                "covar": self.path("covariates.txt"), "sample_file": self.path("study.sample"),
                "gwas_ssf": True}

    def bgen_inputs(self):
        """chr1 split at 500,000 through its index, chr3 whole, chr2 split at 200,000 by
        walking it: in this order."""
        return [{"bgen": self.path("chr1.bgen"), "region_size": 500000},
                {"bgen": self.path("chr3.bgen")},
                {"bgen": self.path("chr2.bgen"), "region_size": 200000}]

    def whole_bgen_run(self, prefix):
        """tarnwick on the BGEN files in the order of bgen_inputs, with GWAS-SSF files."""
        files = ",".join(self.path(f"chr{n}.bgen") for n in (1, 3, 2))
        return self.whole_run(prefix, [
            "--bgen", files, "--sample-file", self.path("study.sample"), "--gwas-ssf"],
            phenotypes=["--pheno", self.path("study.psam"), "--covar",
                        self.path("covariates.txt")])

    def pair_inputs(self):
        return [{"info": info, "dose": dose} for info, dose in self.pairs]

    def snakemake(self, config, *arguments, env=None):
        """snakemake on the workflow in WORK with CONFIG; returns (status, output)."""
        command = ["snakemake", "--snakefile", self.snakefile, "--directory", self.work,
                   "--configfile", config] + list(arguments)
        return run(command, cwd=self.work, env=env, check=False)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def job_counts(output):
    """The jobs that a snakemake output shows (run, or listed by a dry run): {rule: count}."""
    counts = {}
    for line in output.splitlines():
        match = re.match(r"(?:local)?(?:rule|checkpoint) (\w+):$", line)
        if match:
            counts[match.group(1)] = counts.get(match.group(1), 0) + 1
    return counts


def slurm_jobs(output):
    """The jobs of a snakemake output by rule, with the SLURM job id of those it submitted:
    {rule: {job: SLURM id or None}}."""
    submitted = {}
    rule = None
    for line in output.splitlines():
        match = re.match(r"\s*(?:local)?(?:rule|checkpoint) (\w+):", line)
        if match:
            rule = match.group(1)
        match = re.match(r"\s*jobid: (\d+)", line)
        if match and rule is not None:
            submitted.setdefault(rule, {})[match.group(1)] = None
        match = re.match(r"Submitted job (\d+) with external jobid '(\d+)", line)
        if match:
            for jobs in submitted.values():
                if match.group(1) in jobs:
                    jobs[match.group(1)] = match.group(2)
    return submitted


def expect(condition, message, output=None):
    if not condition:
        if output is not None:
            sys.stdout.write(output)
        raise AssertionError(message)


def chunk_folders(outdir):
    found = []
    for top, folders, files in os.walk(os.path.join(outdir, "chunks")):
        if "results.tsv" in files:
            found.append(os.path.relpath(top, os.path.join(outdir, "chunks")))
    return sorted(found)


def check_table(table, whole, what):
    expect(table == whole, f"{what}: results.tsv differs from the whole-file run's table")
    lines = table.split(b"\n")
    expect(lines[0].startswith(b"#TRAIT\t") and lines.count(lines[0]) == 1,
           f"{what}: not exactly one header")
    expect(len(lines) == 1 + len(TRAITS) * 2000 + 1, f"{what}: {len(lines) - 2} rows")


def check_plots(outdir):
    summary = os.path.join(outdir, "plots", "summary.txt")
    with open(summary) as f:
        lines = f.read().splitlines()
    expect([line.split(":")[0] for line in lines] == TRAITS,
           f"plots/summary.txt names {lines}, not one line per trait")
    for trait in TRAITS:
        for kind in ("manhattan", "qq"):
            picture = os.path.join(outdir, "plots", f"results.{trait}.{kind}.png")
            expect(os.path.getsize(picture) > 1000, f"{picture} is missing or empty")
    print("plots: " + "; ".join(lines))


def check_page(page, whole, chunks):
    """The study's report page: the traits' sections of the whole-file run's page, and the
    run facts of every chunk under its name."""
    def sections(path):
        text = read(path).decode()
        start = text.find('<section class="trait"')
        return text[start:text.find('<script type="application/json" id="tarnwick-facts"')]
    merged = sections(page)
    expect(merged.count("data-trait=") == len(TRAITS), f"{page}: not a section per trait")
    expect(merged == sections(whole), f"{page}: the traits differ from the whole-file run's page")
    text = read(page).decode()
    for chunk in chunks:
        expect(f"<h3>{chunk}</h3>" in text, f"{page} does not show the run of chunk {chunk}")


def local(setup):
    studyfiles.require_tools("snakemake", "bcftools", "bgzip", "tabix")
    setup.make_vcf_files()
    setup.make_pairs()
    # The pairs first: they need only --out of the program, the VCF files --vcf and --region.
    local_pairs(setup)
    local_vcf(setup)
    setup.make_bgen_files()
    local_bgen(setup)


def gwas_ssf_files(folder, prefix):
    """{file name: bytes} of the GWAS-SSF files PREFIX.*.gwas-ssf.tsv[-meta.yaml] in FOLDER,
    the date line of the metadata left out."""
    found = {}
    for name in sorted(os.listdir(folder)):
        if name.startswith(prefix + ".") and ".gwas-ssf.tsv" in name:
            text = read(os.path.join(folder, name))
            if name.endswith("-meta.yaml"):
                text = re.sub(rb"(?m)^date_metadata_last_modified: .*\n", b"", text)
            found[name] = text
    return found


def check_bgen_outputs(outdir, whole_table, whole_ssf, what):
    """The merged table and GWAS-SSF files of OUTDIR against the run over all inputs."""
    check_table(read(os.path.join(outdir, "results.tsv")), whole_table, what)
    merged = gwas_ssf_files(os.path.join(outdir, "gwas-ssf"), "results")
    expect(sorted(merged) == sorted(whole_ssf),
           f"{what}: GWAS-SSF files {sorted(merged)}, not {sorted(whole_ssf)}")
    for name, text in whole_ssf.items():
        expect(merged[name] == text, f"{what}: gwas-ssf/{name} differs from the run over all "
               f"inputs (the date aside)")
    meta = read(os.path.join(outdir, "gwas-ssf", "results.T2D.gwas-ssf.tsv-meta.yaml"))
    today = time.strftime("%Y-%m-%d", time.gmtime()).encode()
    expect(b"date_metadata_last_modified: " + today in meta, f"{what}: not today's date")
    return len(merged)


BGEN_CHUNKS = ["chr1/1_1-500000", "chr1/1_2000001-2500000", "chr2/02_1-200000",
               "chr2/02_200001-400000", "chr2/02_400001-500007", "chr3"]


def local_bgen(setup):
    """BGEN files per chromosome with one .sample, phenotype tables, GWAS-SSF: chr1 in two
    regions through its index (1-500000 and 2000001-2500000, the regions between holding no
    variant), chr3 whole, chr2 in three regions by walking it (the last ending at its last
    variant, 500007); chr3 before chr2, so that the GWAS-SSF rows are sorted in the merge."""
    whole = setup.whole_bgen_run("whole-bgen")
    whole_ssf = gwas_ssf_files(setup.work, "whole-bgen")
    whole_ssf = {name.replace("whole-bgen.", "results.", 1):
                 text.replace(b"whole-bgen.", b"results.") for name, text in whole_ssf.items()}
    # First without GWAS-SSF files: the table alone.
    settings = setup.bgen_settings()
    settings["gwas_ssf"] = False
    config = setup.config("bgen", setup.bgen_inputs(), "out-bgen", **settings)
    status, output = setup.snakemake(config, "--cores", "2")
    expect(status == 0, f"the workflow on BGEN files exited with status {status}", output)
    counts = job_counts(output)
    expect(counts == {"regions": 2, "chunk": 6, "chunk_list": 3, "merge": 1, "all": 1},
           f"jobs run: {counts}", output)
    expect(chunk_folders(setup.path("out-bgen")) == BGEN_CHUNKS,
           f"chunks {chunk_folders(setup.path('out-bgen'))}, not {BGEN_CHUNKS}")
    check_table(read(setup.path("out-bgen", "results.tsv")), whole, "BGEN chunks")
    expect(not os.path.exists(setup.path("out-bgen", "gwas-ssf")), "gwas-ssf/ without gwas_ssf")

    # Then with them: the chunks run again (their arguments changed), not the regions.
    config = setup.config("bgen", setup.bgen_inputs(), "out-bgen", **setup.bgen_settings())
    status, output = setup.snakemake(config, "--cores", "2")
    expect(status == 0, f"the workflow with gwas_ssf exited with status {status}", output)
    counts = job_counts(output)
    expect(counts == {"chunk": 6, "chunk_list": 3, "merge": 1, "gwas_ssf": 1, "all": 1},
           f"jobs run with gwas_ssf: {counts}", output)
    files = check_bgen_outputs(setup.path("out-bgen"), whole, whole_ssf, "BGEN chunks")
    with open(setup.path("out-bgen", "logs", "gwas_ssf.log")) as f:
        log = f.read()
    expect("T2D: " in log and "merged from 2 runs of chunks in order" in log,
           f"gwas_ssf.log:\n{log}")
    print(f"BGEN in 6 chunks: results.tsv and the {files} GWAS-SSF files equal the run over "
          f"all inputs")

    # Without the merged table and one chunk's: that chunk and the merges run again.
    os.remove(setup.path("out-bgen", "results.tsv"))
    os.remove(setup.path("out-bgen", "chunks", BGEN_CHUNKS[3], "results.tsv"))
    status, output = setup.snakemake(config, "--cores", "2")
    expect(status == 0, f"the re-run exited with status {status}", output)
    counts = job_counts(output)
    expect(counts == {"chunk": 1, "chunk_list": 1, "merge": 1, "gwas_ssf": 1, "all": 1},
           f"re-run jobs: {counts}", output)
    check_bgen_outputs(setup.path("out-bgen"), whole, whole_ssf, "BGEN re-run")
    print("re-run without the merged table and one chunk's: that chunk and the merges only")


def local_pairs(setup):
    whole_dose = setup.whole_run("whole-dose", [
        "--infofile", os.path.join(setup.examples, "sample.mlinfo"),
        "--dosefile", os.path.join(setup.examples, "sample.mldose.gz")])

    # Marker-information/dosage pairs, one chunk each.
    config = setup.config("pairs", setup.pair_inputs(), "out-pairs")
    status, output = setup.snakemake(config, "--cores", "2")
    expect(status == 0, f"the workflow on pairs exited with status {status}", output)
    expect(chunk_folders(setup.path("out-pairs")) == PAIR_CHUNKS,
           f"chunks {chunk_folders(setup.path('out-pairs'))}")
    check_table(read(setup.path("out-pairs", "results.tsv")), whole_dose, "dosage pairs")
    print("3 marker-information/dosage pairs: results.tsv equals the whole-file run's table")

    # A chunk whose run fails: the workflow fails, names the chunk's log, and merges nothing;
    # the other chunks finish (--keep-going). With the input mended, the next run runs that
    # chunk and the merge only.
    empty = setup.path("empty.mldose")
    open(empty, "w").close()
    inputs = setup.pair_inputs()
    good_dose = inputs[1]["dose"]
    inputs[1] = {"info": inputs[1]["info"], "dose": empty, "name": "broken"}
    config = setup.config("broken", inputs, "out-broken")
    status, output = setup.snakemake(config, "--cores", "1", "--keep-going")
    log = os.path.join("out-broken", "logs", "chunks", "broken.log")
    expect(status != 0, "the workflow with a failing chunk succeeded", output)
    expect(log in output, f"the error message does not name {log}", output)
    with open(setup.path(log)) as f:
        text = f.read()
    expect("tarnwick exited with status 1" in text, f"{log} does not give the status:\n{text}")
    expect(not os.path.exists(setup.path("out-broken", "results.tsv")),
           "a results.tsv was merged without the failed chunk")
    expect(not os.path.exists(setup.path("out-broken", "chunks", "broken", "results.tsv")),
           "the failed chunk left a table")
    expect(chunk_folders(setup.path("out-broken")) == ["part1", "part3"],
           f"chunks done: {chunk_folders(setup.path('out-broken'))}")
    print("a failing chunk fails the workflow and its log is named: " + log)
    with gzip.open(good_dose, "rb") as dose, open(empty, "wb") as mended:
        shutil.copyfileobj(dose, mended)
    status, output = setup.snakemake(config, "--cores", "2")
    expect(status == 0, f"the run after the mend exited with status {status}", output)
    counts = job_counts(output)
    expect(counts == {"chunk": 1, "chunk_list": 1, "merge": 1, "all": 1},
           f"jobs after the mend: {counts}", output)
    check_table(read(setup.path("out-broken", "results.tsv")), whole_dose, "after the mend")
    print("after the mend: the failed chunk and the merge only")



def local_vcf(setup):
    whole_vcf = setup.whole_run("whole-vcf", ["--vcf", setup.path("whole.vcf.gz"), "--html"])

    # VCF and BCF split into three regions, plots included.
    config = setup.config("vcf", setup.vcf_inputs(), "out-vcf", plots=True)
    status, output = setup.snakemake(config, "--cores", "2")
    expect(status == 0, f"the workflow exited with status {status}", output)
    counts = job_counts(output)
    expect(counts.get("chunk") == 3 and counts.get("regions") == 2 and counts.get("merge") == 1,
           f"jobs run: {counts}", output)
    expect(chunk_folders(setup.path("out-vcf")) == sorted(VCF_CHUNKS),
           f"chunks {chunk_folders(setup.path('out-vcf'))}, not {VCF_CHUNKS}")
    for chunk in VCF_CHUNKS:
        report = setup.path("out-vcf", "chunks", chunk, "report.txt")
        expect(os.path.getsize(report) > 0, f"{report} is empty")
        expect(os.path.exists(setup.path("out-vcf", "logs", "chunks", chunk + ".log")),
               f"no log of chunk {chunk}")
    merged = setup.path("out-vcf", "results.tsv")
    check_table(read(merged), whole_vcf, "VCF chunks")
    check_plots(setup.path("out-vcf"))
    check_page(setup.path("out-vcf", "results.html"), setup.path("whole-vcf.html"), VCF_CHUNKS)
    print("VCF/BCF in 3 regions: results.tsv equals the whole-file run's table, results.html "
          "its page")

    # A second run has nothing to do. Without the merged table and one chunk's table it runs
    # that chunk, its input's chunk list, the merge and the plots again, and nothing else.
    status, output = setup.snakemake(config, "--cores", "2")
    expect(status == 0 and "Nothing to be done" in output, "the second run did something",
           output)
    stamps = {c: os.stat(setup.path("out-vcf", "chunks", c, "results.tsv")).st_mtime_ns
              for c in VCF_CHUNKS}
    os.remove(merged)
    os.remove(setup.path("out-vcf", "chunks", VCF_CHUNKS[1], "results.tsv"))
    status, output = setup.snakemake(config, "--cores", "2")
    expect(status == 0, f"the re-run exited with status {status}", output)
    counts = job_counts(output)
    expect(counts == {"chunk": 1, "chunk_list": 1, "merge": 1, "plots": 1, "all": 1},
           f"re-run jobs: {counts}", output)
    for chunk in (VCF_CHUNKS[0], VCF_CHUNKS[2]):
        expect(os.stat(setup.path("out-vcf", "chunks", chunk, "results.tsv")).st_mtime_ns ==
               stamps[chunk], f"the re-run wrote chunk {chunk} again")
    check_table(read(merged), whole_vcf, "re-run")
    print("re-run without the merged table and one chunk's: that chunk, the merge and the "
          "plots only")

    # The same markers in two chunks: the merge fails and says which.
    inputs = [{"vcf": setup.path("chr2.bcf"), "name": "first"},
              {"vcf": setup.path("chr2.bcf"), "name": "again"}]
    config = setup.config("twice", inputs, "out-twice")
    status, output = setup.snakemake(config, "--cores", "2")
    expect(status != 0, "the merge of the same markers twice succeeded", output)
    with open(setup.path("out-twice", "logs", "merge.log")) as f:
        text = f.read()
    expect(re.search(r"T2D 2 1007 rs\S+ \S+ \S+ is in chunks first and again", text),
           f"merge.log does not name the repeated marker:\n{text}")
    expect(not os.path.exists(setup.path("out-twice", "results.tsv")),
           "a results.tsv was written")
    print("the same markers in two chunks: " + text.strip())


def slurm(setup):
    studyfiles.require_tools("snakemake", "bcftools", "bgzip", "tabix", "sbatch", "munged")
    # The cluster's files in a short temporary folder: munge's socket path must stay within
    # the 107 characters of a Unix socket address.
    cluster = tempfile.mkdtemp(prefix="tarnwick-slurm-")
    harness = os.path.join(setup.source, "tests", "workflow", "one-node-slurm")
    status, output = run([harness, "start", cluster], check=False)
    if status != 0:
        shutil.rmtree(cluster, ignore_errors=True)
        lines = [l for l in output.splitlines() if l.startswith("cannot start: ")]
        skip("a one-node SLURM cannot run here: " +
             (lines[-1][len("cannot start: "):] if lines else output.strip()))
    passed = False
    try:
        env = dict(os.environ)
        env["SLURM_CONF"] = os.path.join(cluster, "slurm.conf")
        # Snakemake asks for the jobs' states every second instead of every ten.
        env["CI"] = "true"
        setup.make_vcf_files()
        whole = setup.whole_run("whole-vcf", ["--vcf", setup.path("whole.vcf.gz")])

        local_config = setup.config("local", setup.vcf_inputs(), "out-local")
        status, output = setup.snakemake(local_config, "--cores", "2")
        expect(status == 0, f"the local workflow exited with status {status}", output)
        local_table = read(setup.path("out-local", "results.tsv"))

        config = setup.config("slurm", setup.vcf_inputs(), "out-slurm")
        status, output = setup.snakemake(
            config, "--profile", os.path.join(setup.source, "workflow", "profiles", "slurm"),
            "--latency-wait", "10", env=env)
        expect(status == 0, f"the workflow on SLURM exited with status {status}", output)
        cluster_table = read(setup.path("out-slurm", "results.tsv"))
        expect(cluster_table == local_table, "the table from SLURM differs from the local one")
        check_table(cluster_table, whole, "SLURM")

        # Every chunk job went through SLURM: its job id is in the job-completion log.
        chunk_jobs = slurm_jobs(output).get("chunk", {})
        expect(len(chunk_jobs) == 3 and all(chunk_jobs.values()),
               f"chunk jobs and their SLURM ids: {chunk_jobs}", output)
        with open(os.path.join(cluster, "jobcomp.log")) as f:
            completed = f.read()
        for job, slurm_id in chunk_jobs.items():
            expect(re.search(rf"^JobId={slurm_id} .*JobState=COMPLETED", completed, re.M),
                   f"SLURM job {slurm_id} (chunk job {job}) is not in the job-completion log "
                   f"as completed:\n{completed}")
        print("SLURM jobs of the chunks: " + ", ".join(sorted(chunk_jobs.values(), key=int)))
        print("the table merged on SLURM equals the local one and the whole-file run's")

        # BGEN files with phenotype tables and GWAS-SSF files on SLURM.
        setup.make_bgen_files()
        whole = setup.whole_bgen_run("whole-bgen")
        whole_ssf = {name.replace("whole-bgen.", "results.", 1):
                     text.replace(b"whole-bgen.", b"results.")
                     for name, text in gwas_ssf_files(setup.work, "whole-bgen").items()}
        config = setup.config("slurm-bgen", setup.bgen_inputs(), "out-slurm-bgen",
                              **setup.bgen_settings())
        status, output = setup.snakemake(
            config, "--profile", os.path.join(setup.source, "workflow", "profiles", "slurm"),
            "--latency-wait", "10", env=env)
        expect(status == 0, f"the workflow on BGEN files on SLURM exited with status {status}",
               output)
        jobs = slurm_jobs(output)
        submitted = [i for rule in ("chunk", "merge", "gwas_ssf")
                     for i in jobs.get(rule, {}).values() if i]
        expect(len(submitted) == 8, f"{len(submitted)} jobs went to SLURM, not the 6 chunks "
               f"and the 2 merges", output)
        files = check_bgen_outputs(setup.path("out-slurm-bgen"), whole, whole_ssf,
                                   "BGEN on SLURM")
        print(f"BGEN on SLURM in {len(submitted)} jobs: results.tsv and the {files} GWAS-SSF "
              f"files equal the run over all inputs")

        # A chunk job that fails on SLURM: the status command says so, and the workflow
        # fails with the chunk's log named.
        empty = setup.path("empty.mldose")
        open(empty, "w").close()
        inputs = [{"info": os.path.join(setup.examples, "sample.mlinfo"), "dose": empty,
                   "name": "broken"}]
        config = setup.config("slurm-broken", inputs, "out-slurm-broken")
        status, output = setup.snakemake(
            config, "--profile", os.path.join(setup.source, "workflow", "profiles", "slurm"),
            "--latency-wait", "10", env=env)
        log = os.path.join("out-slurm-broken", "logs", "chunks", "broken.log")
        expect(status != 0, "the failing chunk on SLURM did not fail the workflow", output)
        expect(log in output, f"the error message does not name {log}", output)
        match = re.search(r"Submitted job \d+ with external jobid '(\d+)", output)
        expect(match and re.search(rf"^JobId={match.group(1)} .*JobState=FAILED",
                                   read(os.path.join(cluster, "jobcomp.log")).decode(), re.M),
               "the failing chunk's SLURM job is not in the job-completion log as failed",
               output)
        print(f"a chunk that fails on SLURM (job {match.group(1)}) fails the workflow: {log}")
        passed = True
    finally:
        run([harness, "stop", cluster], check=False)
        if passed:
            shutil.rmtree(cluster, ignore_errors=True)
        else:
            print(f"the cluster's configuration and logs are kept in {cluster}")


def tiny_chromosome(n):
    """Positions of the records of chromosome chrN, and its ##contig length (None for none)."""
    positions = [5, 100000, 100001, 250000 + 1000 * n] + ([399999] if n % 3 == 0 else [])
    return positions, (400000 + 1000 * n if n % 2 == 0 else None)


def expected_regions(n, size):
    """The regions of chrN by a direct count: the windows of SIZE that hold a position, the
    last one ending at the contig's length, or at its last position when it has none."""
    positions, length = tiny_chromosome(n)
    extent = length if length is not None else max(positions)
    windows = sorted({(p - 1) // size for p in positions})
    regions = []
    for k in windows:
        start, end = k * size + 1, min((k + 1) * size, extent)
        regions.append((f"chr{n}_{start}-{end}", f"chr{n}:{start}-{end}"))
    return regions


def dryrun(setup):
    studyfiles.require_tools("snakemake", "bcftools", "bgzip", "tabix")
    size = 100000
    marker = ("m", "A", "G", "0.3", "0.9", "")
    inputs = []
    for n in range(1, 23):
        positions, length = tiny_chromosome(n)
        path = setup.path(f"chr{n}.bcf" if n % 5 == 0 else f"chr{n}.vcf.gz")
        records = [(f"chr{n}", p, (f"chr{n}_{p}",) + marker[1:], ["0.1", "1.2", "2"])
                   for p in positions]
        studyfiles.write_vcf(path, [(f"chr{n}", length)], records, ["F1->1", "F1->2", "F2->1"])
        inputs.append(path if n != 22 else {"vcf": path, "region_size": 0})
    config = setup.config("genome", inputs, "out", plots=True, region_size=size)

    # Before the regions exist: the regions jobs of the 21 split files, the one chunk of the
    # file that is not split, the chunk lists, the merge and the plots.
    status, output = setup.snakemake(config, "-n", "--cores", "2")
    expect(status == 0, f"the first dry run exited with status {status}", output)
    counts = job_counts(output)
    expect(counts.get("regions") == 21 and counts.get("chunk") == 1 and
           counts.get("chunk_list") == 22, f"jobs: {counts}", output)
    status, output = setup.snakemake(
        config, "-n", "--profile", os.path.join(setup.source, "workflow", "profiles", "slurm"))
    expect(status == 0, f"the dry run with the SLURM profile exited with status {status}",
           output)

    # The regions of every split file, as a direct count gives them.
    status, output = setup.snakemake(
        config, "--cores", "2", *[f"out/regions/chr{n}.tsv" for n in range(1, 22)])
    expect(status == 0, f"the regions jobs exited with status {status}", output)
    total = 0
    for n in range(1, 22):
        with open(setup.path("out", "regions", f"chr{n}.tsv")) as f:
            rows = [tuple(line.rstrip("\n").split("\t")) for line in f][1:]
        expect(rows == expected_regions(n, size),
               f"regions of chr{n}: {rows}, not {expected_regions(n, size)}")
        total += len(rows)

    # Then every chunk job, with its command.
    status, output = setup.snakemake(config, "-n", "-p", "--cores", "2")
    expect(status == 0, f"the dry run exited with status {status}", output)
    counts = job_counts(output)
    expect(counts == {"chunk": total + 1, "chunk_list": 22, "merge": 1, "plots": 1, "all": 1},
           f"jobs: {counts}", output)
    commands = [line.strip() for line in output.splitlines()
                if line.strip().startswith(setup.program + " ")]
    expect(len(commands) == total + 1, f"{len(commands)} tarnwick commands", output)
    for n in range(1, 22):
        vcf = setup.path(f"chr{n}.bcf" if n % 5 == 0 else f"chr{n}.vcf.gz")
        for label, region in expected_regions(n, size):
            wanted = (f"--vcf {vcf} --region {region} --method newton --rsqcutoff 0.0001 "
                      f"--html --threads 2 --out out/chunks/chr{n}/{label}/results ")
            expect(any(wanted in c for c in commands), f"no command with {wanted}", output)
    expect(any(f"--vcf {setup.path('chr22.vcf.gz')} --method" in c for c in commands),
           "no command for chr22 as one chunk", output)
    print(f"dry run on 22 chromosomes: {total + 1} chunk jobs, the merge and the plots")
    dryrun_bgen(setup, size)

    # Mistakes in the configuration stop the dry run with a message.
    chr1 = setup.path("chr1.vcf.gz")
    plain = setup.path("plain.vcf")
    studyfiles.write_vcf(plain, [("chr1", None)], [("chr1", 5, marker, ["0", "1", "2"])],
                         ["F1->1", "F1->2", "F2->1"])
    cases = [
        ("a misspelt setting", [chr1], {"regionsize": 5},
         "configuration: unknown setting(s) regionsize"),
        ("an unknown method", [chr1], {"method": "Newton"},
         "configuration: method is 'Newton'; it must be newton or simplex"),
        ("a misspelt resource", [chr1], {"resources": {"chunk": {"mem": 5}}},
         "configuration: resources: chunk: unknown setting(s) mem"),
        ("an item with a VCF and a pair", [{"vcf": chr1, "info": "a", "dose": "b"}], {},
         "configuration: inputs item 1 names a VCF and an info/dose pair; give one of them"),
        ("two items of one name", [chr1, {"vcf": chr1, "region_size": 10}], {},
         "configuration: inputs item 2: the name 'chr1' is also the name of item 1 (give one "
         "of them another name:)"),
        ("a file to split without an index", [{"vcf": plain, "region_size": 10}], {},
         f"configuration: inputs item 1: {plain} has no index ({plain}.tbi or {plain}.csi); "
         f"splitting it into regions needs one (bcftools index)"),
        ("no inputs", [], {},
         "configuration: 'inputs' must be a list of VCF/BCF files, BGEN files or info/dose "
         "pairs"),
        ("both phenotype forms", [chr1], {"pheno": "study.psam"},
         "configuration: the phenotypes are given twice, by datfile and pedfile and by pheno; "
         "give either datfile and pedfile, or pheno (and covar)"),
        ("a covariate table beside datfile", [chr1], {"covar": "c.txt"},
         "configuration: the phenotypes are given twice, by datfile and pedfile and by covar; "
         "give either datfile and pedfile, or pheno (and covar)"),
        ("a covariate table without pheno", [chr1],
         {"datfile": None, "pedfile": None, "covar": "c.txt"},
         "configuration: 'covar' is set without 'pheno' (the phenotype table it belongs to)"),
        ("no phenotypes", [chr1], {"datfile": None, "pedfile": None},
         "configuration: no phenotypes: give datfile and pedfile (the data-description and "
         "pedigree files), or pheno (a phenotype table) and optionally covar"),
        ("a pedigree file alone", [chr1], {"datfile": None},
         "configuration: 'datfile' is not set (the phenotype files of the study)"),
        ("gwas_ssf not true or false", [chr1], {"gwas_ssf": "yes"},
         "configuration: gwas_ssf is 'yes'; it must be true or false"),
        ("an item with a VCF and a BGEN file", [{"vcf": chr1, "bgen": "a.bgen"}], {},
         "configuration: inputs item 1 names a VCF and a BGEN file; give one of them"),
        ("a .sample file for a VCF", [{"vcf": chr1, "sample": "a.sample"}], {},
         "configuration: inputs item 1: sample applies to BGEN files only"),
        ("a BGEN file to split that is not there",
         [{"bgen": setup.path("none.bgen"), "region_size": 10}], {},
         f"configuration: inputs item 1: {setup.path('none.bgen')} does not exist"),
        ("a BGEN region size that is not a number", [{"bgen": "a.bgen", "region_size": "5M"}],
         {}, "configuration: inputs item 1: region_size is '5M'; it must be a whole number "
         "(0: no split)"),
    ]
    for what, inputs, extra, message in cases:
        config = setup.config("mistake", inputs, "out-mistake", **extra)
        status, output = setup.snakemake(config, "-n", "--cores", "1")
        expect(status != 0 and message in output, f"{what}: no message '{message}'", output)
    print(f"{len(cases)} mistakes in the configuration stop the dry run with a message")


def dryrun_bgen(setup, size):
    """A biobank's shape: BGEN files of chromosomes 01-22 and X (the odd ones with a .bgi),
    one .sample file, a .psam and a covariate table, GWAS-SSF files; with the workflow's own
    config/config.yaml naming the example's datfile and pedfile, which a --configfile with
    pheno: replaces."""
    marker = ("m", "A", "G", "0.3", "0.9", "")
    inputs, names = [], {}
    for n in list(range(1, 23)) + ["X"]:
        positions, _ = tiny_chromosome(23 if n == "X" else n)
        path = setup.path(f"ukb_c{n}.bgen")
        # Chromosomes 01 to 22 and X, as UK Biobank names them.
        chrom = "X" if n == "X" else f"{n:02d}"
        records = [(chrom, p, (f"{n}_{p}",) + marker[1:], ["0.1", "1.2", "2"])
                   for p in positions]
        sample = studyfiles.write_bgen(path, records, ["F1->1", "F1->2", "F2->1"],
                                       index=n == "X" or n % 2 == 1)
        inputs.append({"bgen": path})
        names[f"ukb_c{n}"] = (chrom, positions)
    with open(setup.path("ukb.sample"), "w") as out:
        out.write(sample)
    for table in ("ukb.psam", "covar.txt"):
        open(setup.path(table), "w").close()
    os.makedirs(setup.path("config"), exist_ok=True)
    with open(setup.path("config", "config.yaml"), "w") as out:
        out.write(f"datfile: {setup.datfile}\npedfile: {setup.pedfile}\n")
    settings = {"datfile": None, "pedfile": None, "pheno": "ukb.psam", "covar": "covar.txt",
                "sample_file": setup.path("ukb.sample"), "gwas_ssf": True,
                "region_size": size}
    config = setup.config("ukb", inputs, "out-ukb", plots=True, **settings)
    with open(config) as f:
        text = json.load(f)
    del text["datfile"], text["pedfile"]
    with open(config, "w") as f:
        json.dump(text, f)
    status, output = setup.snakemake(config, "--cores", "2", "--until", "regions")
    expect(status == 0, f"the regions jobs of the BGEN files exited with status {status}",
           output)
    expect(job_counts(output).get("regions") == 23, f"jobs: {job_counts(output)}", output)
    status, output = setup.snakemake(config, "-n", "-p", "--cores", "2")
    expect(status == 0, f"the dry run on BGEN files exited with status {status}", output)
    counts = job_counts(output)
    commands = [line.strip() for line in output.splitlines()
                if line.strip().startswith(setup.program + " ")]
    expected = 0
    for name, (chrom, positions) in names.items():
        windows = sorted({(p - 1) // size for p in positions})
        for k in windows:
            start = k * size + 1
            end = min(start + size - 1, max(positions))
            wanted = (f"{setup.program} --pheno ukb.psam --covar covar.txt --bgen "
                      f"{setup.path(name + '.bgen')} --sample-file {setup.path('ukb.sample')} "
                      f"--region {chrom}:{start}-{end} --method newton --rsqcutoff 0.0001 "
                      f"--gwas-ssf --html --threads 2 --out out-ukb/chunks/{name}/{chrom}_{start}-"
                      f"{end}/results ")
            expect(any(c.startswith(wanted) for c in commands), f"no command {wanted}", output)
            expected += 1
    expect(counts == {"chunk": expected, "chunk_list": 23, "merge": 1, "gwas_ssf": 1,
                      "plots": 1, "all": 1}, f"jobs: {counts}", output)
    print(f"dry run on BGEN files of 23 chromosomes with one .sample file and phenotype "
          f"tables: {expected} chunk jobs, the merges and the plots")


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("local", "slurm", "dryrun"):
        sys.stderr.write(__doc__)
        return 2
    mode, source, program, work = sys.argv[1:]
    setup = Setup(source, program, work)
    {"local": local, "slurm": slurm, "dryrun": dryrun}[mode](setup)
    print(f"workflow {mode}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
