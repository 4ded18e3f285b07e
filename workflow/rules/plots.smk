# Manhattan and QQ plots of the merged table, one pair per trait
# (OUTDIR/plots/results.TRAIT.manhattan.FORMAT and .qq.FORMAT), with tarnwick-plot's summary
# line per trait (markers plotted, genomic inflation, smallest P) in summary.txt.


rule plots:
    input:
        f"{OUTDIR}/results.tsv",
    output:
        directory(f"{OUTDIR}/plots"),
    log:
        f"{OUTDIR}/logs/plots.log",
    params:
        tool=TARNWICK_PLOT,
        format=PLOT_FORMAT,
        lr="--lr" if PLOT_LR else "",
    threads: resource("plots", "threads")
    resources:
        mem_mb=resource("plots", "mem_mb"),
        runtime=resource("plots", "runtime"),
    shell:
        """
        mkdir -p {output:q}
        {params.tool:q} {input:q} --out {output:q}/results --format {params.format} {params.lr} \\
            > {output:q}/summary.txt 2> {log:q}
        """
