"""Merges the results tables of tarnwick's chunks (the PREFIX.tsv of --out) into one table.

The output has the chunks' common header once, then the rows by trait (in the order of the
first chunk's table, which is the report's order), then by chunk (in the order given), then
in each chunk's own order; the rows are copied byte for byte. It is written under a temporary
name and renamed when complete, so a failed merge leaves no table.

Checks, each an error that names the chunk:
- every chunk's table exists and is complete: a header line starting with "#TRAIT" that is
  the same in every chunk, at least one row, every row with one field per column, the last
  line ended by a newline;
- the rows of each trait are consecutive in a chunk, and every chunk has the same traits in
  the same order;
- no (TRAIT, CHROM, POS, ID, A1, A2) is in two chunks.

It says per trait on standard error how many rows it merged, and how many of them carry a
FLAG other than "." (no statistics, or statistics not to be trusted).

Run by the workflow's merge rule (on the chunk lists of its inputs), or by hand:
    merge_tables.py OUTPUT NAME=TABLE|LIST ...
where a LIST file holds one NAME<tab>TABLE per line.
Exits with status 1 and a message on standard error when a check fails.
"""

import os
import sys

PROGRAM = "merge_tables"
KEY_COLUMNS = (b"#TRAIT", b"CHROM", b"POS", b"ID", b"A1", b"A2")
COPY_BLOCK = 1 << 20


class MergeError(Exception):
    pass


class Chunk:
    """A chunk's table: its header, and for each trait in order the byte range of its rows."""

    def __init__(self, name, path):
        self.name = name
        self.path = path
        self.header = None
        self.traits = []   # (trait, first byte, end byte, rows, flagged rows)

    def fail(self, message):
        raise MergeError(f"chunk {self.name} ({self.path}): {message}")

    def scan(self):
        try:
            table = open(self.path, "rb")
        except OSError as error:
            self.fail(f"cannot read its table: {error.strerror}")
        with table:
            self.header = table.readline()
            if not self.header:
                self.fail("the table is empty")
            if not self.header.endswith(b"\n"):
                self.fail("the table ends inside its header")
            if not self.header.startswith(b"#TRAIT\t"):
                self.fail("the first line is not a results-table header (#TRAIT ...)")
            columns = self.header.count(b"\t") + 1
            names = self.header.rstrip(b"\n").split(b"\t")
            flag_at = names.index(b"FLAG") if b"FLAG" in names else None
            offset = len(self.header)
            seen = set()
            trait, start, rows, flagged = None, offset, 0, 0
            number = 1
            for line in table:
                number += 1
                if not line.endswith(b"\n"):
                    self.fail(f"line {number} is not complete (no newline at the end)")
                fields = line.count(b"\t") + 1
                if fields != columns:
                    self.fail(f"line {number} has {fields} fields, the header {columns}")
                name = line[: line.index(b"\t")]
                if name != trait:
                    if trait is not None:
                        self.traits.append((trait, start, offset, rows, flagged))
                    if name in seen:
                        self.fail(f"the rows of trait {name.decode(errors='replace')} are "
                                  f"not together (again at line {number})")
                    seen.add(name)
                    trait, start, rows, flagged = name, offset, 0, 0
                rows += 1
                if flag_at is not None and line.rstrip(b"\n").split(b"\t")[flag_at] != b".":
                    flagged += 1
                offset += len(line)
            if trait is None:
                self.fail("the table has no rows")
            self.traits.append((trait, start, offset, rows, flagged))

    def lines(self, trait_index):
        """The rows of the trait at TRAIT_INDEX, as bytes with their newlines."""
        _, start, end, _, _ = self.traits[trait_index]
        with open(self.path, "rb") as table:
            table.seek(start)
            remaining = end - start
            tail = b""
            while remaining > 0:
                block = table.read(min(COPY_BLOCK, remaining))
                if not block:
                    self.fail("the table changed while it was being merged")
                remaining -= len(block)
                block = tail + block
                cut = block.rfind(b"\n") + 1
                tail = block[cut:]
                if cut:
                    yield from block[:cut].splitlines(keepends=True)
            if tail:
                self.fail("the table changed while it was being merged")


def key_indexes(header):
    columns = header.rstrip(b"\n").split(b"\t")
    try:
        return [columns.index(name) for name in KEY_COLUMNS]
    except ValueError:
        missing = [n.decode() for n in KEY_COLUMNS if n not in columns]
        raise MergeError("the header has no column " + ", ".join(missing))


def row_key(line, indexes):
    fields = line.rstrip(b"\n").split(b"\t")
    return b"\t".join(fields[i] for i in indexes)


def check_duplicates(chunks, trait_index, indexes):
    """Raises MergeError when a key of the trait at TRAIT_INDEX is in two chunks. Keeps one
    hash per key; the rare repeated hash is then checked on the keys themselves."""
    seen = set()
    suspects = set()
    for chunk in chunks:
        own = set()
        for line in chunk.lines(trait_index):
            digest = hash(row_key(line, indexes))
            own.add(digest)
        suspects |= own & seen
        seen |= own
    if not suspects:
        return
    owners = {}
    for chunk in chunks:
        for line in chunk.lines(trait_index):
            key = row_key(line, indexes)
            if hash(key) in suspects:
                first = owners.setdefault(key, chunk.name)
                if first != chunk.name:
                    raise MergeError("%s is in chunks %s and %s" % (
                        " ".join(f.decode(errors="replace") for f in key.split(b"\t")),
                        first, chunk.name))


def merge(chunks, output):
    """Checks the chunks and writes OUTPUT; returns per trait its name, the number of rows
    and the number of flagged rows."""
    if not chunks:
        raise MergeError("no chunks to merge")
    names = set()
    for chunk in chunks:
        if chunk.name in names:
            raise MergeError(f"chunk {chunk.name} is listed twice")
        names.add(chunk.name)
        chunk.scan()
    first = chunks[0]
    traits = [t[0] for t in first.traits]
    for chunk in chunks[1:]:
        if chunk.header != first.header:
            chunk.fail(f"its header differs from that of chunk {first.name}")
        other = [t[0] for t in chunk.traits]
        if other != traits:
            chunk.fail("its traits (%s) differ from those of chunk %s (%s)" % (
                " ".join(t.decode(errors="replace") for t in other), first.name,
                " ".join(t.decode(errors="replace") for t in traits)))
    indexes = key_indexes(first.header)
    for index in range(len(traits)):
        check_duplicates(chunks, index, indexes)

    temporary = output + ".part"
    counts = []
    try:
        with open(temporary, "wb") as merged:
            merged.write(first.header)
            for index, trait in enumerate(traits):
                rows = flagged = 0
                for chunk in chunks:
                    _, start, end, count, flags = chunk.traits[index]
                    with open(chunk.path, "rb") as table:
                        table.seek(start)
                        remaining = end - start
                        while remaining > 0:
                            block = table.read(min(COPY_BLOCK, remaining))
                            if not block:
                                chunk.fail("the table changed while it was being merged")
                            merged.write(block)
                            remaining -= len(block)
                    rows += count
                    flagged += flags
                counts.append((trait.decode(errors="replace"), rows, flagged))
        os.replace(temporary, output)
    except BaseException:
        if os.path.exists(temporary):
            os.remove(temporary)
        raise
    return counts


def main(output, pairs):
    chunks = [Chunk(name, path) for name, path in pairs]
    try:
        counts = merge(chunks, output)
    except MergeError as error:
        sys.stderr.write(f"{PROGRAM}: {error}\n")
        return 1
    except OSError as error:
        sys.stderr.write(f"{PROGRAM}: cannot write {output}: {error.strerror}\n")
        return 1
    for trait, rows, flagged in counts:
        sys.stderr.write(f"{PROGRAM}: {trait}: {rows} rows from {len(chunks)} chunks, "
                         f"{flagged} flagged\n")
    return 0


def write_report(tool, page, table, pairs):
    """The report page PAGE of the merged TABLE with tarnwick-report, each chunk's run facts
    from the page beside its table (tarnwick --html); returns its exit status."""
    import subprocess
    command = [tool, "--out", page[: -len(".html")], table]
    for name, path in pairs:
        command += ["--name", name, path[: -len(".tsv")] + ".html"]
    sys.stderr.flush()
    try:
        return subprocess.run(command, stderr=sys.stderr).returncode
    except OSError as error:
        sys.stderr.write(f"{PROGRAM}: cannot run {tool}: {error.strerror}\n")
        return 1


def read_lists(paths):
    """The (name, table) pairs of chunk lists, one NAME<tab>TABLE per line, in order."""
    pairs = []
    for path in paths:
        with open(path) as listing:
            for line in listing:
                if line.strip():
                    name, _, table = line.rstrip("\n").partition("\t")
                    pairs.append((name, table))
    return pairs


def command_line(argv):
    """The output and the (name, table) pairs of a command line: OUTPUT, then NAME=TABLE
    pairs or chunk lists."""
    if len(argv) < 2:
        return None, None
    pairs = []
    for argument in argv[1:]:
        if "=" in argument:
            pairs.append(tuple(argument.split("=", 1)))
        else:
            pairs += read_lists([argument])
    return argv[0], pairs


if __name__ == "__main__":
    if "snakemake" in globals():
        # Run by the workflow: the chunk lists of the inputs in configuration order, the
        # merged table and the log from its rule.
        with open(snakemake.log[0], "w") as log:
            sys.stderr = log
            pairs = read_lists(snakemake.input.lists)
            status = main(snakemake.output.table, pairs)
            if status == 0:
                status = write_report(snakemake.params.report, snakemake.output.page,
                                      snakemake.output.table, pairs)
        if status != 0:
            sys.exit(status)
    else:
        try:
            output, pairs = command_line(sys.argv[1:])
        except OSError as error:
            sys.stderr.write(f"{PROGRAM}: cannot read the chunk list {error.filename}: "
                             f"{error.strerror}\n")
            sys.exit(1)
        if output is None:
            sys.stderr.write(__doc__)
            sys.exit(2)
        sys.exit(main(output, pairs))
