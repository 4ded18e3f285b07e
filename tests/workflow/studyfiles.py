"""Inputs for the workflow's tests, made from a study's marker-information and dosage files:
VCF/BCF files of its markers (with their indexes), marker-information/dosage pairs of parts
of its markers, and tiny VCF files; plus helpers to run commands and to skip a test."""

import gzip
import os
import shutil
import subprocess
import sys
import warnings

SKIP = 77  # the exit status that CTest reports as a skipped test


def skip(reason):
    print(f"SKIPPED: {reason}")
    sys.exit(SKIP)


def require_tools(*tools):
    """Skips the test when a command it needs is not installed."""
    packages = {"bcftools": "bcftools", "bgzip": "tabix", "tabix": "tabix",
                "snakemake": "snakemake", "sbatch": "slurm-wlm", "munged": "munge"}
    for tool in tools:
        if shutil.which(tool) is None:
            skip(f"{tool} not found (Debian package {packages.get(tool, tool)})")


def run(command, cwd=None, env=None, check=True):
    """Runs COMMAND; returns (status, standard output and error as one text)."""
    result = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, universal_newlines=True)
    if check and result.returncode != 0:
        sys.stdout.write(result.stdout)
        raise AssertionError("%s exited with status %d" % (" ".join(command), result.returncode))
    return result.returncode, result.stdout


def read_study(info_path, dose_path):
    """The markers (name, allele1, allele2, Freq1 text, Rsq text, whole line) and the dosage
    lines (key, dosage texts) of a marker-information file and its dosage file."""
    markers = []
    with open(info_path) as info:
        next(info)
        for line in info:
            fields = line.split()
            if fields:
                markers.append((fields[0], fields[1], fields[2], fields[3], fields[6], line))
    opener = gzip.open if dose_path.endswith(".gz") else open
    people = []
    with opener(dose_path, "rt") as dose:
        for line in dose:
            fields = line.split()
            if fields:
                people.append((fields[0], fields[2:]))
    for key, doses in people:
        if len(doses) != len(markers):
            raise ValueError(f"{dose_path}: {key} has {len(doses)} dosages, not {len(markers)}")
    return markers, people


def vcf_text(contigs, records, samples):
    """A VCF: CONTIGS is a list of (name, length or None); RECORDS a list of (chrom, pos,
    marker, dosage texts); a marker is as read_study gives it, allele1 the
    counted allele (ALT) and dosages "-9" written as missing."""
    lines = ["##fileformat=VCFv4.2"]
    for name, length in contigs:
        lines.append("##contig=<ID=%s%s>" % (name, "" if length is None else f",length={length}"))
    lines += [
        '##INFO=<ID=AF,Number=A,Type=Float,Description="Estimated ALT allele frequency">',
        '##INFO=<ID=R2,Number=1,Type=Float,Description="Estimated imputation accuracy (R-square)">',
        '##FORMAT=<ID=DS,Number=A,Type=Float,Description="Estimated ALT allele dosage">',
        "\t".join(["#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO", "FORMAT"]
                  + samples),
    ]
    for chrom, pos, (name, allele1, allele2, freq, rsq, _), doses in records:
        lines.append("\t".join([chrom, str(pos), name, allele2, allele1, ".", "PASS",
                                f"AF={freq};R2={rsq}", "DS"]
                               + ["." if d == "-9" else d for d in doses]))
    return "\n".join(lines) + "\n"


def write_vcf(path, contigs, records, samples):
    """Writes PATH (.vcf.gz: bgzip with a .tbi index; .bcf: with a .csi index; .vcf: plain)."""
    text = vcf_text(contigs, records, samples)
    if path.endswith(".vcf"):
        with open(path, "w") as out:
            out.write(text)
        return
    plain = path + ".txt"
    with open(plain, "w") as out:
        out.write(text)
    if path.endswith(".vcf.gz"):
        with open(path, "wb") as out:
            subprocess.run(["bgzip", "-c", plain], stdout=out, check=True)
        run(["tabix", "-f", "-p", "vcf", path])
    elif path.endswith(".bcf"):
        run(["bcftools", "view", "--no-version", "-Ob", "-o", path, plain])
        run(["bcftools", "index", "-f", "--csi", path])
    else:
        raise ValueError(path)
    os.remove(plain)


def write_pair(directory, name, markers, people, first, end, gzipped):
    """Writes NAME.mlinfo and NAME.mldose[.gz] with the markers FIRST..END-1 (their lines
    as in the study's files); returns their paths."""
    info_path = os.path.join(directory, name + ".mlinfo")
    with open(info_path, "w") as info:
        info.write("SNP\tAl1\tAl2\tFreq1\tMAF\tQuality\tRsq\n")
        for marker in markers[first:end]:
            info.write(marker[5])
    dose_path = os.path.join(directory, name + (".mldose.gz" if gzipped else ".mldose"))
    opener = gzip.open if gzipped else open
    with opener(dose_path, "wt") as dose:
        for key, doses in people:
            dose.write(" ".join([key, "ML_DOSE"] + doses[first:end]) + "\n")
    return info_path, dose_path


def bgen_tools():
    """The BGEN writer of the BGEN fixtures (tests/data/plink2-bgen/bgen_tools.py)."""
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "data",
                          "plink2-bgen")
    sys.path.insert(0, os.path.abspath(folder))
    import bgen_tools
    return bgen_tools


def write_bgen(path, records, samples, index=False):
    """Writes PATH (a .bgen: v1.2, 8 bits, zlib) of RECORDS (as for vcf_text) without sample
    identifiers, as UK Biobank ships its files, and with INDEX its .bgi; returns the text of
    its .sample file (FID and IID of the samples "FID->IID")."""
    tools = bgen_tools()
    stem = path[: -len(".bgen")]
    plain = stem + ".vcf.txt"
    with open(plain, "w") as out:
        out.write(vcf_text([], records, samples))
    # The writer leaves its files to be closed by the garbage collector.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ResourceWarning)
        tools.write(plain, stem + ".full")
        tools.strip_samples(stem + ".full.bgen", path)
        if index:
            tools.index(path)
    with open(stem + ".full.sample") as f:
        sample_text = f.read()
    for leftover in (plain, stem + ".full.bgen", stem + ".full.sample"):
        os.remove(leftover)
    return sample_text


def write_tables(pedfile, psam, covariates):
    """A .psam (statuses T2D and CAD, 1/2 with NA missing) and a covariate table (age, bmi)
    of the example study's pedigree file (FID IID PAT MAT SEX T2D CAD age bmi; 0 a missing
    status, x or -99.999 a missing covariate)."""
    with open(pedfile) as ped, open(psam, "w") as pheno, open(covariates, "w") as covar:
        pheno.write("#FID\tIID\tPAT\tMAT\tSEX\tT2D\tCAD\n")
        covar.write("FID\tIID\tage\tbmi\n")
        for line in ped:
            f = line.split()
            if not f:
                continue
            statuses = ["NA" if s == "0" else s for s in f[5:7]]
            values = ["NA" if v in ("x", "-99.999") else v for v in f[7:9]]
            pheno.write("\t".join(f[:5] + statuses) + "\n")
            covar.write("\t".join(f[:2] + values) + "\n")
