# With gwas_ssf: true, one GWAS-SSF data file and metadata per trait for the whole study
# (OUTDIR/gwas-ssf/results.TRAIT.gwas-ssf.tsv and -meta.yaml), from the files that every
# chunk's run writes beside its table (--gwas-ssf): the rows sorted by chromosome and
# position, the metadata with the study's counts and the merged file's MD5. It follows the
# merge of the tables, whose checks (complete tables, no marker in two chunks) it relies on.


rule gwas_ssf:
    input:
        table=f"{OUTDIR}/results.tsv",
        lists=[chunk_list(entry["name"]) for entry in INPUTS],
    output:
        directory(f"{OUTDIR}/gwas-ssf"),
    log:
        f"{OUTDIR}/logs/gwas_ssf.log",
    threads: resource("merge", "threads")
    resources:
        mem_mb=resource("merge", "mem_mb"),
        runtime=resource("merge", "runtime"),
    script:
        "../scripts/merge_gwas_ssf.py"
