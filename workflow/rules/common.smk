# Reading of the configuration: the inputs and their chunks, the arguments of every run of
# tarnwick, and the resources of each job.

import os
import re
import shlex

from snakemake.exceptions import WorkflowError


def config_error(message):
    raise WorkflowError("configuration: " + message)


KNOWN_KEYS = {"tarnwick", "tarnwick_plot", "tarnwick_report", "outdir", "datfile", "pedfile", "pheno", "covar",
              "sample_file", "method", "rsqcutoff", "extra_args", "region_size", "gwas_ssf",
              "inputs", "plots", "resources"}
unknown_keys = sorted(set(config) - KNOWN_KEYS)
if unknown_keys:
    config_error("unknown setting(s) " + ", ".join(unknown_keys))

OUTDIR = os.path.normpath(str(config.get("outdir", "results")))
TARNWICK = str(config.get("tarnwick", "tarnwick"))
TARNWICK_PLOT = str(config.get("tarnwick_plot", "tarnwick-plot"))


def report_tool():
    """tarnwick-report: as configured; else beside the program (as make install puts it) or
    in the build tree's tools/ beside it; else the name, found on PATH."""
    if config.get("tarnwick_report"):
        return str(config["tarnwick_report"])
    if os.sep in TARNWICK:
        folder = os.path.dirname(os.path.abspath(TARNWICK))
        for candidate in (os.path.join(folder, "tarnwick-report"),
                          os.path.join(folder, "tools", "tarnwick-report")):
            if os.access(candidate, os.X_OK):
                return candidate
    return "tarnwick-report"


TARNWICK_REPORT = report_tool()


def phenotype_settings():
    """The phenotype settings (datfile, pedfile, pheno, covar) that are set. They are one
    setting: a --configfile or --config that names any of them replaces all four of the
    workflow's config/config.yaml, so that a study's file with pheno: does not meet the
    example's datfile:."""
    keys = ("datfile", "pedfile", "pheno", "covar")
    given = workflow.overwrite_config or {}
    source = given if any(key in given for key in keys) else config
    return {key: str(source[key]) for key in keys if source.get(key)}


def phenotype_arguments():
    """The phenotype arguments of every run, and the files they name."""
    settings = phenotype_settings()
    files_form = [key for key in ("datfile", "pedfile") if key in settings]
    table_form = [key for key in ("pheno", "covar") if key in settings]
    if files_form and table_form:
        config_error(f"the phenotypes are given twice, by {' and '.join(files_form)} and by "
                     f"{' and '.join(table_form)}; give either datfile and pedfile, or pheno "
                     f"(and covar)")
    if table_form:
        if "pheno" not in settings:
            config_error("'covar' is set without 'pheno' (the phenotype table it belongs to)")
        args = ["--pheno", settings["pheno"]]
        files = [settings["pheno"]]
        if "covar" in settings:
            args += ["--covar", settings["covar"]]
            files.append(settings["covar"])
        return args, files
    if not files_form:
        config_error("no phenotypes: give datfile and pedfile (the data-description and "
                     "pedigree files), or pheno (a phenotype table) and optionally covar")
    for key in ("datfile", "pedfile"):
        if key not in settings:
            config_error(f"'{key}' is not set (the phenotype files of the study)")
    # The program takes comma-separated lists of data and pedigree files.
    files = [f for f in settings["datfile"].split(",") + settings["pedfile"].split(",") if f]
    return ["--datfile", settings["datfile"], "--pedfile", settings["pedfile"]], files


PHENOTYPE_ARGS, PHENOTYPE_FILES = phenotype_arguments()

METHOD = str(config.get("method", "newton"))
if METHOD not in ("newton", "simplex"):
    config_error(f"method is '{METHOD}'; it must be newton or simplex")
RSQCUTOFF = config.get("rsqcutoff", 0.0001)
if isinstance(RSQCUTOFF, bool) or not isinstance(RSQCUTOFF, (int, float)):
    config_error(f"rsqcutoff is '{RSQCUTOFF}'; it must be a number")
EXTRA_ARGS = config.get("extra_args") or []
if not isinstance(EXTRA_ARGS, list):
    config_error("extra_args must be a list, one argument per item")
EXTRA_ARGS = [str(a) for a in EXTRA_ARGS]
GWAS_SSF = config.get("gwas_ssf", False)
if not isinstance(GWAS_SSF, bool):
    config_error(f"gwas_ssf is '{GWAS_SSF}'; it must be true or false")
SAMPLE_FILE = config.get("sample_file") or None
if SAMPLE_FILE is not None:
    SAMPLE_FILE = str(SAMPLE_FILE)


def resource(job, key):
    """The resource KEY (threads, mem_mb or runtime) of the jobs of rule JOB, from the
    resources section of the configuration."""
    defaults = {
        "chunk": {"threads": 2, "mem_mb": 4000, "runtime": 120},
        "merge": {"threads": 1, "mem_mb": 4000, "runtime": 60},
        "plots": {"threads": 1, "mem_mb": 8000, "runtime": 60},
        "regions": {"threads": 1, "mem_mb": 1000, "runtime": 30},
    }
    section = (config.get("resources") or {}).get(job) or {}
    unknown = sorted(set(section) - {"threads", "mem_mb", "runtime"})
    if unknown:
        config_error(f"resources: {job}: unknown setting(s) {', '.join(unknown)}")
    value = section.get(key, defaults[job][key])
    if isinstance(value, bool) or not isinstance(value, int) or value < 1:
        config_error(f"resources: {job}: {key} is '{value}'; it must be a whole number above 0")
    return value


unknown_keys = sorted(set(config.get("resources") or {}) -
                      {"chunk", "merge", "plots", "regions"})
if unknown_keys:
    config_error("resources: unknown job kind(s) " + ", ".join(unknown_keys))

PLOTS = config.get("plots") or {}
unknown_keys = sorted(set(PLOTS) - {"enabled", "format", "lr"})
if unknown_keys:
    config_error("plots: unknown setting(s) " + ", ".join(unknown_keys))
PLOTS_ENABLED = bool(PLOTS.get("enabled", True))
PLOT_FORMAT = str(PLOTS.get("format", "png"))
if PLOT_FORMAT not in ("png", "svg", "pdf"):
    config_error(f"plots: format is '{PLOT_FORMAT}'; it must be png, svg or pdf")
PLOT_LR = bool(PLOTS.get("lr", False))


# Chunk names become folder names: keep them to letters, digits and . _ -
NAME_PATTERN = re.compile(r"[A-Za-z0-9._-]+")
VCF_SUFFIXES = (".vcf.gz", ".vcf.bgz", ".vcf", ".bcf")


def default_name(path, suffixes):
    base = os.path.basename(path)
    for suffix in suffixes:
        if base.endswith(suffix) and len(base) > len(suffix):
            return base[: -len(suffix)]
    return base


def vcf_index(path):
    """The index of a VCF or BCF file (FILE.tbi or FILE.csi), or None."""
    for suffix in (".tbi", ".csi"):
        if os.path.exists(path + suffix):
            return path + suffix
    return None


def region_size_of(item, where, default_size):
    size = item.get("region_size", default_size) or 0
    if isinstance(size, bool) or not isinstance(size, int) or size < 0:
        config_error(f"{where}: region_size is '{size}'; it must be a whole number "
                     f"(0: no split)")
    return size


def read_inputs():
    """The inputs of the configuration, in order: dicts with name, kind ("vcf", "bgen" or
    "dosage"), the files, and for a VCF or BGEN file its region size (0: one chunk) and
    index (for BGEN the .bgi, or None: the file is walked)."""
    items = config.get("inputs")
    if not items or not isinstance(items, list):
        config_error("'inputs' must be a list of VCF/BCF files, BGEN files or info/dose pairs")
    default_size = config.get("region_size", 0) or 0
    inputs, names = [], {}
    for number, item in enumerate(items, 1):
        where = f"inputs item {number}"
        if isinstance(item, str):
            item = {"vcf": item}
        if not isinstance(item, dict):
            config_error(f"{where} must be a file name or a mapping")
        unknown = set(item) - {"vcf", "bgen", "sample", "info", "dose", "name", "region_size"}
        if unknown:
            config_error(f"{where} has unknown setting(s) {', '.join(sorted(unknown))}")
        kinds = [kind for key, kind in (("vcf", "a VCF"), ("bgen", "a BGEN file"))
                 if key in item]
        if "info" in item or "dose" in item:
            kinds.append("an info/dose pair")
        if len(kinds) > 1:
            config_error(f"{where} names {' and '.join(kinds)}; give one of them")
        if "sample" in item and "bgen" not in item:
            config_error(f"{where}: sample applies to BGEN files only")
        if "vcf" in item:
            path = str(item["vcf"])
            size = region_size_of(item, where, default_size)
            entry = {"kind": "vcf", "vcf": path, "region_size": size,
                     "name": str(item.get("name") or default_name(path, VCF_SUFFIXES))}
            if size > 0:
                if not os.path.exists(path):
                    config_error(f"{where}: {path} does not exist")
                entry["index"] = vcf_index(path)
                if entry["index"] is None:
                    config_error(f"{where}: {path} has no index ({path}.tbi or {path}.csi); "
                                 f"splitting it into regions needs one (bcftools index)")
        elif "bgen" in item:
            path = str(item["bgen"])
            size = region_size_of(item, where, default_size)
            sample = item.get("sample") or SAMPLE_FILE
            entry = {"kind": "bgen", "bgen": path, "region_size": size,
                     "sample": str(sample) if sample else None,
                     "name": str(item.get("name") or default_name(path, (".bgen",)))}
            if size > 0:
                if not os.path.exists(path):
                    config_error(f"{where}: {path} does not exist")
                # The .bgi beside the file, as tarnwick reads it; without one the split walks
                # the file.
                entry["index"] = path + ".bgi" if os.path.exists(path + ".bgi") else None
        elif "info" in item and "dose" in item:
            if "region_size" in item:
                config_error(f"{where}: region_size applies to VCF/BCF and BGEN files only")
            entry = {"kind": "dosage", "info": str(item["info"]), "dose": str(item["dose"]),
                     "name": str(item.get("name") or
                                 default_name(str(item["dose"]), (".mldose.gz", ".mldose", ".gz")))}
        else:
            config_error(f"{where} needs 'vcf', 'bgen', or both 'info' and 'dose'")
        name = entry["name"]
        if not NAME_PATTERN.fullmatch(name):
            config_error(f"{where}: the name '{name}' may hold only letters, digits and . _ - "
                         f"(give the item a name:)")
        if name in names:
            config_error(f"{where}: the name '{name}' is also the name of item {names[name]} "
                         f"(give one of them another name:)")
        names[name] = number
        entry["split"] = entry["kind"] in ("vcf", "bgen") and entry["region_size"] > 0
        inputs.append(entry)
    return inputs


INPUTS = read_inputs()
INPUT_BY_NAME = {entry["name"]: entry for entry in INPUTS}


def regions_table(name):
    return f"{OUTDIR}/regions/{name}.tsv"


_regions_cache = {}


def read_regions(path):
    """The regions of a regions table, in order: (label, region text) pairs."""
    stamp = os.stat(path).st_mtime_ns
    cached = _regions_cache.get(path)
    if cached is None or cached[0] != stamp:
        regions = []
        with open(path) as table:
            for line in table:
                if line.startswith("#") or not line.strip():
                    continue
                label, region = line.rstrip("\n").split("\t")[:2]
                regions.append((label, region))
        cached = (stamp, regions)
        _regions_cache[path] = cached
    return cached[1]


def chunks_of(name):
    """The chunks of the input NAME in order: NAME for a whole input, NAME/LABEL for each
    region of a split VCF (its regions come from the regions checkpoint)."""
    entry = INPUT_BY_NAME[name]
    if not entry["split"]:
        return [name]
    table = checkpoints.regions.get(name=name).output[0]
    return [f"{name}/{label}" for label, _ in read_regions(table)]


def all_chunk_tables(wildcards):
    """The tables of every chunk, in configuration order."""
    return [chunk_table(c) for entry in INPUTS for c in chunks_of(entry["name"])]


def chunk_table(chunk):
    return f"{OUTDIR}/chunks/{chunk}/results.tsv"


def chunk_list(name):
    return f"{OUTDIR}/chunks/{name}.list"


def chunk_entry(chunk):
    """The input of a chunk, and its region text (None for a whole input)."""
    name, _, label = chunk.partition("/")
    entry = INPUT_BY_NAME.get(name)
    if entry is None or bool(label) != entry["split"]:
        raise WorkflowError(f"'{chunk}' is not a chunk of this configuration")
    if not label:
        return entry, None
    table = checkpoints.regions.get(name=name).output[0]
    for known, region in read_regions(table):
        if known == label:
            return entry, region
    raise WorkflowError(f"'{chunk}': {table} has no region {label}")


def chunk_inputs(wildcards):
    name, _, label = wildcards.chunk.partition("/")
    entry = INPUT_BY_NAME.get(name)
    if entry is None:
        raise WorkflowError(f"'{wildcards.chunk}' is not a chunk of this configuration")
    files = {"phenotypes": PHENOTYPE_FILES}
    if entry["kind"] == "dosage":
        files["info"] = entry["info"]
        files["dose"] = entry["dose"]
    else:
        kind = entry["kind"]
        files[kind] = entry[kind]
        if kind == "bgen" and entry["sample"]:
            files["sample"] = entry["sample"]
        if entry["split"]:
            if entry["index"]:
                files["index"] = entry["index"]
            files["regions"] = checkpoints.regions.get(name=name).output[0]
    return files


def chunk_arguments(wildcards):
    """The arguments of tarnwick for a chunk, quoted for the shell."""
    entry, region = chunk_entry(wildcards.chunk)
    args = list(PHENOTYPE_ARGS)
    if entry["kind"] == "dosage":
        args += ["--infofile", entry["info"], "--dosefile", entry["dose"]]
    else:
        args += ["--" + entry["kind"], entry[entry["kind"]]]
        if entry["kind"] == "bgen" and entry["sample"]:
            args += ["--sample-file", entry["sample"]]
        if region is not None:
            args += ["--region", region]
    args += ["--method", METHOD, "--rsqcutoff", str(RSQCUTOFF)] + EXTRA_ARGS
    # --gwas-ssf writes beside the --out table that the rule adds, and so does --html the page
    # whose run facts the merge's report shows.
    if GWAS_SSF:
        args.append("--gwas-ssf")
    args.append("--html")
    return " ".join(shlex.quote(a) for a in args)


def write_chunk_list(path, chunks, tables, log):
    """Writes the chunk list PATH: one CHUNK<tab>TABLE line per chunk, in order."""
    with open(path, "w") as listing:
        for chunk, table in zip(chunks, tables):
            listing.write(f"{chunk}\t{table}\n")
    with open(log, "w") as note:
        note.write(f"{len(chunks)} chunks\n")


def final_targets():
    targets = [f"{OUTDIR}/results.tsv"]
    if GWAS_SSF:
        targets.append(f"{OUTDIR}/gwas-ssf")
    if PLOTS_ENABLED:
        targets.append(f"{OUTDIR}/plots")
    return targets
