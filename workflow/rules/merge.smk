# One results table of every chunk: one header, the rows by trait, then by chunk in the order
# of the configuration, then in the chunk's own order; the script checks that every chunk's
# table is complete and that no trait and marker is in two chunks.


rule merge:
    input:
        tables=lambda w: [f"{OUTDIR}/chunks/{c}/results.tsv" for c in chunk_ids()],
        reports=lambda w: [f"{OUTDIR}/chunks/{c}/report.txt" for c in chunk_ids()],
    output:
        f"{OUTDIR}/results.tsv",
    log:
        f"{OUTDIR}/logs/merge.log",
    params:
        chunks=lambda w: chunk_ids(),
    threads: resource("merge", "threads")
    resources:
        mem_mb=resource("merge", "mem_mb"),
        runtime=resource("merge", "runtime"),
    script:
        "../scripts/merge_tables.py"
