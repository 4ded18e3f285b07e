# One job per chunk: a whole VCF/BCF or BGEN file, a region of one, or a
# marker-information/dosage pair. The regions of a file come from its index (or, for a BGEN
# file without a .bgi, from a walk through the file), so they are a checkpoint: the chunk
# jobs of a split file appear once its regions table exists.

localrules:
    regions,


wildcard_constraints:
    chunk=r"[A-Za-z0-9._-]+(/[A-Za-z0-9._-]+)?",
    name=r"[A-Za-z0-9._-]+",


checkpoint regions:
    input:
        data=lambda w: INPUT_BY_NAME[w.name][INPUT_BY_NAME[w.name]["kind"]],
        index=lambda w: INPUT_BY_NAME[w.name]["index"] or [],
    output:
        f"{OUTDIR}/regions/{{name}}.tsv",
    log:
        f"{OUTDIR}/logs/regions/{{name}}.log",
    params:
        size=lambda w: INPUT_BY_NAME[w.name]["region_size"],
        kind=lambda w: INPUT_BY_NAME[w.name]["kind"],
    threads: resource("regions", "threads")
    resources:
        mem_mb=resource("regions", "mem_mb"),
        runtime=resource("regions", "runtime"),
    script:
        "../scripts/split_regions.py"


# tarnwick writes the chunk's table (PREFIX.tsv, under a temporary name until it is complete)
# and its report; its notes on standard error go to the log. A run that fails, or that
# analysed nothing, exits with status 1 and so fails the job; the end of its report is then
# added to the log, which Snakemake names in its error message.
rule chunk:
    input:
        unpack(chunk_inputs),
    output:
        table=f"{OUTDIR}/chunks/{{chunk}}/results.tsv",
        report=f"{OUTDIR}/chunks/{{chunk}}/report.txt",
    log:
        f"{OUTDIR}/logs/chunks/{{chunk}}.log",
    params:
        tarnwick=TARNWICK,
        prefix=lambda w, output: output.table[: -len(".tsv")],
        args=chunk_arguments,
    threads: resource("chunk", "threads")
    resources:
        mem_mb=resource("chunk", "mem_mb"),
        runtime=resource("chunk", "runtime"),
    shell:
        """
        status=0
        {params.tarnwick:q} {params.args} --threads {threads} --out {params.prefix:q} \\
            > {output.report:q}.part 2> {log:q} || status=$?
        if [ "$status" -ne 0 ]; then
            {{ echo "tarnwick exited with status $status; the end of its report:"
               tail -n 20 {output.report:q}.part; }} >> {log:q}
            rm -f {output.report:q}.part
            exit "$status"
        fi
        mv {output.report:q}.part {output.report:q}
        """
