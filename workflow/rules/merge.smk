# One results table of every chunk: one header, the rows by trait, then by chunk in the order
# of the configuration, then in the chunk's own order; the script checks that every chunk's
# table is complete and that no trait and marker is in two chunks.


localrules:
    chunk_list,


# The chunks of one input, in order, with their tables (NAME<tab>TABLE per line). The merge
# needs the list of every input, so the regions of all split files are found at once (a
# checkpoint that is not done yet stops the evaluation of an input function at that one).
rule chunk_list:
    input:
        tables=lambda w: [chunk_table(c) for c in chunks_of(w.name)],
        regions=lambda w: [regions_table(w.name)] if INPUT_BY_NAME[w.name]["split"] else [],
    output:
        f"{OUTDIR}/chunks/{{name}}.list",
    log:
        f"{OUTDIR}/logs/chunk_lists/{{name}}.log",
    params:
        chunks=lambda w: chunks_of(w.name),
    threads: 1
    resources:
        mem_mb=resource("regions", "mem_mb"),
        runtime=resource("regions", "runtime"),
    run:
        write_chunk_list(output[0], params.chunks, input.tables, log[0])


# The merge reads the chunk lists; it also takes the chunk tables themselves, so that a table
# that is missing when the merge has to run is made again first. It then writes the report
# page of the whole study (tarnwick-report: the page one run writes, from the merged table
# and every chunk's run facts, read from the page its run wrote beside its table).
rule merge:
    input:
        lists=[chunk_list(entry["name"]) for entry in INPUTS],
        tables=all_chunk_tables,
    output:
        table=f"{OUTDIR}/results.tsv",
        page=f"{OUTDIR}/results.html",
    log:
        f"{OUTDIR}/logs/merge.log",
    params:
        report=TARNWICK_REPORT,
    threads: resource("merge", "threads")
    resources:
        mem_mb=resource("merge", "mem_mb"),
        runtime=resource("merge", "runtime"),
    script:
        "../scripts/merge_tables.py"
