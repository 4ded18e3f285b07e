"""Merges the GWAS-SSF files of tarnwick's chunks (the PREFIX.TRAIT.gwas-ssf.tsv and
-meta.yaml that --out PREFIX --gwas-ssf writes) into one data file and its metadata per trait,
as one run of tarnwick over all the chunks' inputs writes them.

The chunks' traits are those of the first chunk's results table (PREFIX.tsv); every chunk
has a GWAS-SSF file of each (the file name holds the trait's name with every byte other than
a letter, a digit, '.', '_' and '-' written '_', as tarnwick names it). The merged data file
has the common header once, then the rows of all chunks sorted by chromosome and position,
rows of one chromosome and position in the order of the chunks given (a stable sort, as
tarnwick's): each chunk's file is sorted already, so chunks whose rows follow each other are
copied as they are, and others are merged row by row. Its metadata is the chunks' (which must
agree but for their date, sample counts and checksum) with today's date (UTC), the largest
case and control counts of the chunks (as the run over all markers counts them), and the MD5
of the merged file.

Checks, each an error that names the chunk and the file: every file exists, its header is
the same in every chunk and its MD5 is the one its metadata gives (so it is complete and as
tarnwick wrote it), and the rows of each chunk are in order.

The files go to OUTDIR (under temporary names, renamed when complete). Standard error says
per trait how many rows it merged from how many chunks.

Run by the workflow's gwas_ssf rule (on the chunk lists of its inputs), or by hand:
    merge_gwas_ssf.py OUTDIR NAME=TABLE|LIST ...
where TABLE is a chunk's PREFIX.tsv and a LIST file holds one NAME<tab>TABLE per line.
Exits with status 1 and a message on standard error when a check fails.
"""

import hashlib
import heapq
import os
import re
import sys
import time

# The chunk lists and the command line are read as for the tables (the script's folder is on
# the module path, as Snakemake puts it there).
from merge_tables import command_line, read_lists

PROGRAM = "merge_gwas_ssf"
COPY_BLOCK = 1 << 20
# The metadata lines that differ between the chunks of one study.
COUNT_LINE = re.compile(r"^(\s*(?:- )?)(sample_size|case_count|control_count): (\d+)$")
DATE_KEY = "date_metadata_last_modified: "
MD5_KEY = "data_file_md5sum: "


class MergeError(Exception):
    pass


def file_part(trait):
    """The trait's name as tarnwick puts it in a file name."""
    return re.sub(rb"[^A-Za-z0-9._-]", b"_", trait).decode() or "_"


def table_traits(name, path):
    """The traits of a results table, in order (the rows of a trait are together)."""
    traits = []
    try:
        with open(path, "rb") as table:
            table.readline()
            for line in table:
                trait = line[: line.find(b"\t")]
                if not traits or traits[-1] != trait:
                    traits.append(trait)
    except OSError as error:
        raise MergeError(f"chunk {name} ({path}): cannot read its table: {error.strerror}")
    if not traits:
        raise MergeError(f"chunk {name} ({path}): the table has no rows")
    return traits


def row_key(line):
    chromosome, position, _ = line.split(b"\t", 2)
    return int(chromosome), int(position)


class ChunkFile:
    """One chunk's GWAS-SSF data file of one trait and its metadata."""

    def __init__(self, name, table, trait):
        self.name = name
        prefix = table[:-4] if table.endswith(".tsv") else table
        self.path = f"{prefix}.{file_part(trait)}.gwas-ssf.tsv"
        self.meta_path = self.path + "-meta.yaml"

    def fail(self, message, path=None):
        raise MergeError(f"chunk {self.name} ({path or self.path}): {message}")

    def scan(self):
        """Reads the metadata, the header, the first and last row's keys and the size."""
        try:
            with open(self.meta_path) as meta:
                self.meta = meta.read().splitlines(keepends=True)
        except OSError as error:
            self.fail(f"cannot read the GWAS-SSF metadata: {error.strerror} (was the chunk "
                      f"run without gwas_ssf: true?)", self.meta_path)
        self.md5 = None
        self.counts = {}
        for line in self.meta:
            match = COUNT_LINE.match(line.rstrip("\n"))
            if match:
                self.counts[match.group(2)] = int(match.group(3))
            elif line.startswith(MD5_KEY):
                self.md5 = line[len(MD5_KEY):].strip()
        if self.md5 is None or "sample_size" not in self.counts:
            self.fail("the metadata has no data_file_md5sum or sample_size", self.meta_path)
        self.linear = "    case_control_study: false\n" in self.meta
        try:
            with open(self.path, "rb") as data:
                self.header = data.readline()
                first = data.readline()
                self.size = os.fstat(data.fileno()).st_size
                if not self.header.endswith(b"\n") or (first and not first.endswith(b"\n")):
                    self.fail("the file is not complete (no newline at the end)")
                self.first = self.last = None
                if first:
                    self.first = self.key(first, "line 2")
                    self.last = self.key(last_line(data, self.size), "the last line")
                else:
                    # A file of the header alone is not read again.
                    self.verify(hashlib.md5(self.header))
        except OSError as error:
            self.fail(f"cannot read the GWAS-SSF file: {error.strerror} (was the chunk run "
                      f"without gwas_ssf: true?)")

    def key(self, line, where):
        try:
            return row_key(line)
        except ValueError:
            self.fail(f"{where} has no chromosome and position")

    def verify(self, digest):
        if digest.hexdigest() != self.md5:
            self.fail(f"its MD5 is {digest.hexdigest()}, its metadata says {self.md5}: the "
                      f"file is not as tarnwick wrote it")

    def blocks(self):
        """The bytes of the rows, in blocks; checks the MD5 at the end."""
        digest = hashlib.md5()
        with open(self.path, "rb") as data:
            remaining = self.size
            header = True
            while remaining > 0:
                block = data.read(min(COPY_BLOCK, remaining))
                if not block:
                    self.fail("the file changed while it was being merged")
                remaining -= len(block)
                digest.update(block)
                if header:
                    block = block[len(self.header):]
                    header = False
                yield block
        self.verify(digest)

    def rows(self):
        """The rows one by one, checked to be in order; checks the MD5 at the end."""
        digest = hashlib.md5()
        previous = None
        with open(self.path, "rb") as data:
            for number, line in enumerate(data, 1):
                digest.update(line)
                if number == 1:
                    continue
                if not line.endswith(b"\n"):
                    self.fail("the file is not complete (no newline at the end)")
                key = self.key(line, f"line {number}")
                if previous is not None and key < previous:
                    self.fail(f"line {number} is not in order of chromosome and position")
                previous = key
                yield key, line
        self.verify(digest)


def last_line(data, size):
    """The last line of an open file of SIZE bytes that ends with a newline."""
    step = 4096
    while True:
        start = max(0, size - step)
        data.seek(start)
        tail = data.read(size - start)
        cut = tail.rfind(b"\n", 0, len(tail) - 1)
        if cut >= 0 or start == 0:
            return tail[cut + 1:]
        step *= 4


def runs_of(chunks):
    """The chunks with rows, in consecutive groups whose rows follow each other in order."""
    runs = []
    for chunk in chunks:
        if chunk.first is None:
            continue
        if runs and runs[-1][-1].last <= chunk.first:
            runs[-1].append(chunk)
        else:
            runs.append([chunk])
    return runs


def merged_metadata(chunks, md5):
    """The metadata of the merged file: the first chunk's, with today's date, the study's
    counts and the merged file's MD5. The chunks' other lines must agree."""
    first = chunks[0]
    varying = lambda line: (line.startswith(DATE_KEY) or line.startswith(MD5_KEY) or
                            COUNT_LINE.match(line.rstrip("\n")))
    fixed = [line for line in first.meta if not varying(line)]
    for chunk in chunks[1:]:
        if [line for line in chunk.meta if not varying(line)] != fixed:
            chunk.fail(f"its metadata differs from that of chunk {first.name} in more than "
                       f"the date, the counts and the MD5", chunk.meta_path)
    counts = {key: max(c.counts.get(key, 0) for c in chunks)
              for key in ("sample_size", "case_count", "control_count")}
    if not first.linear:
        counts["sample_size"] = counts["case_count"] + counts["control_count"]
    lines = []
    for line in first.meta:
        match = COUNT_LINE.match(line.rstrip("\n"))
        if match:
            line = f"{match.group(1)}{match.group(2)}: {counts[match.group(2)]}\n"
        elif line.startswith(DATE_KEY):
            line = DATE_KEY + time.strftime("%Y-%m-%d", time.gmtime()) + "\n"
        elif line.startswith(MD5_KEY):
            line = MD5_KEY + md5 + "\n"
        lines.append(line)
    return "".join(lines)


def merge_trait(chunks, outdir):
    """Merges one trait's chunk files into OUTDIR; returns (file, rows, sorted runs)."""
    for chunk in chunks:
        chunk.scan()
    first = chunks[0]
    for chunk in chunks[1:]:
        if chunk.header != first.header:
            chunk.fail(f"its header differs from that of chunk {first.name}")
    runs = runs_of(chunks)
    path = os.path.join(outdir, os.path.basename(first.path))
    meta_path = path + "-meta.yaml"
    digest = hashlib.md5()
    rows = 0
    written = []
    try:
        written.append(path + ".part")
        with open(path + ".part", "wb") as merged:
            merged.write(first.header)
            digest.update(first.header)
            if len(runs) <= 1:
                for chunk in runs[0] if runs else []:
                    for block in chunk.blocks():
                        merged.write(block)
                        digest.update(block)
                        rows += block.count(b"\n")
            else:
                # heapq.merge takes equal keys from the earlier run first: a stable sort.
                streams = [(row for chunk in run for row in chunk.rows()) for run in runs]
                for _, line in heapq.merge(*streams, key=lambda row: row[0]):
                    merged.write(line)
                    digest.update(line)
                    rows += 1
        written.append(meta_path + ".part")
        with open(meta_path + ".part", "w") as meta:
            meta.write(merged_metadata(chunks, digest.hexdigest()))
        os.replace(path + ".part", path)
        os.replace(meta_path + ".part", meta_path)
    except BaseException:
        for part in written:
            if os.path.exists(part):
                os.remove(part)
        raise
    return path, rows, len(runs)


def main(outdir, pairs):
    try:
        if not pairs:
            raise MergeError("no chunks to merge")
        traits = table_traits(*pairs[0])
        os.makedirs(outdir, exist_ok=True)
        done = []
        for trait in traits:
            chunks = [ChunkFile(name, table, trait) for name, table in pairs]
            done.append((trait,) + merge_trait(chunks, outdir))
    except MergeError as error:
        sys.stderr.write(f"{PROGRAM}: {error}\n")
        return 1
    except OSError as error:
        sys.stderr.write(f"{PROGRAM}: cannot write in {outdir}: {error.strerror}\n")
        return 1
    for trait, path, rows, runs in done:
        how = "in order" if runs <= 1 else f"merged from {runs} runs of chunks in order"
        sys.stderr.write(f"{PROGRAM}: {trait.decode(errors='replace')}: {rows} rows from "
                         f"{len(pairs)} chunks ({how}) into {path}\n")
    return 0


if __name__ == "__main__":
    if "snakemake" in globals():
        # Run by the workflow: the chunk lists of the inputs in configuration order, the
        # folder and the log from its rule.
        with open(snakemake.log[0], "w") as log:
            sys.stderr = log
            status = main(snakemake.output[0], read_lists(snakemake.input.lists))
        if status != 0:
            sys.exit(status)
    else:
        try:
            outdir, pairs = command_line(sys.argv[1:])
        except OSError as error:
            sys.stderr.write(f"{PROGRAM}: cannot read the chunk list {error.filename}: "
                             f"{error.strerror}\n")
            sys.exit(1)
        if outdir is None:
            sys.stderr.write(__doc__)
            sys.exit(2)
        sys.exit(main(outdir, pairs))
