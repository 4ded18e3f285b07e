"""Splits an indexed VCF/BCF file, or a BGEN file, into regions of a given size, for one
tarnwick job each.

Writes a table with one line per region, in the file's order (contigs in the order of the
index, positions upwards):

    #LABEL          REGION
    chr1_1-5000000  chr1:1-5000000

The regions of a contig are FROM..TO = k*SIZE+1 .. (k+1)*SIZE, the last one ending at the
contig's extent: its length in the header's ##contig line when there is one, else the
position of its last record, found through the index. Regions that hold no record (by POS,
as tarnwick's --region selects them) are left out, so that no job analyses nothing. A contig
with records past its ##contig length is an error, as such records would belong to no region.

A BGEN file (FILE.bgen) is split by the chromosomes and positions of its variants, read from
its .bgi index (FILE.bgen.bgi, an SQLite database) when there is one, else by walking the
file once: the regions are the windows of SIZE that hold a variant, the last one of a
chromosome ending at its last variant. The variants of a chromosome must lie together and
their windows come in order, so that the regions, one after the other, give the variants in
the file's order.

Run by the workflow's regions checkpoint, or by hand:
    split_regions.py FILE SIZE OUTPUT
Needs bcftools (Debian package bcftools) for VCF/BCF files. Exits with status 1 and a message
on standard error naming the file when it cannot split it.
"""

import os
import re
import sqlite3
import struct
import subprocess
import sys
import tempfile

PROGRAM = "split_regions"
# Largest position that an index can hold (CSI; a TBI index stops at 2^29 - 1).
MAX_POSITION = (1 << 31) - 1


class SplitError(Exception):
    pass


def bcftools(args):
    """Output of bcftools ARGS, or SplitError with its message."""
    try:
        result = subprocess.run(["bcftools"] + args, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, universal_newlines=True)
    except OSError as error:
        raise SplitError(f"cannot run bcftools: {error.strerror}")
    if result.returncode != 0:
        message = result.stderr.strip().splitlines()
        raise SplitError("bcftools %s failed: %s" % (" ".join(args[:2]),
                                                     message[-1] if message else "no message"))
    return result.stdout


def region_text(contig, start, end):
    """A region as tarnwick's --region takes it, CHR:FROM-TO (a contig name may hold a
    colon: the last one separates the range)."""
    return "%s:%d-%d" % (contig, start, end)


def contigs(path):
    """The contigs that hold records, in the order of the index: (name, length or None)."""
    listing = bcftools(["index", "--stats", path])
    found = []
    for line in listing.splitlines():
        fields = line.split("\t")
        if len(fields) < 3:
            continue
        length = None if fields[1] == "." else int(fields[1])
        found.append((fields[0], length))
    return found


class Finder:
    """Looks up records of one file through its index with bcftools query, one region at a
    time. The region goes in a file (CHROM, FROM, TO, 1-based and inclusive), which takes
    any contig name, colons included."""

    def __init__(self, path, folder):
        self.path = path
        self.regions = os.path.join(folder, "region.txt")

    def first_position(self, contig, start):
        """POS of the first record of CONTIG at or after START, or None: reads only the start
        of bcftools' answer."""
        with open(self.regions, "w") as out:
            out.write(f"{contig}\t{start}\t{MAX_POSITION}\n")
        command = ["bcftools", "query", "--regions-overlap", "0", "-R", self.regions,
                   "-f", "%POS\n", self.path]
        try:
            process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       universal_newlines=True)
        except OSError as error:
            raise SplitError(f"cannot run bcftools: {error.strerror}")
        line = process.stdout.readline()
        if line:
            process.kill()
        process.stdout.close()
        errors = process.stderr.read()
        process.stderr.close()
        status = process.wait()
        if line:
            return int(line)
        if status != 0:
            message = errors.strip().splitlines()
            raise SplitError("bcftools query of %s from %d failed: %s" % (
                contig, start, message[-1] if message else "no message"))
        return None


def last_position(finder, contig, first):
    """POS of the last record of CONTIG (whose first record is at FIRST): the largest start
    at which a record remains, by doubling the step and then halving the gap."""
    low, step = first, 1
    while True:
        probe = low + step
        if probe > MAX_POSITION:
            high = MAX_POSITION + 1
            break
        position = finder.first_position(contig, probe)
        if position is None:
            high = probe
            break
        low, step = position, step * 2
    # A record at low and none at or after high.
    while high - low > 1:
        middle = (low + high) // 2
        position = finder.first_position(contig, middle)
        if position is None:
            high = middle
        else:
            low = position
    return low


def label_of(contig, start, end):
    return "%s_%d-%d" % (re.sub(r"[^A-Za-z0-9.-]", "_", contig), start, end)


class Regions(list):
    """The (label, region text) pairs of a file, in order; two contigs whose names give the
    same label are an error."""

    def __init__(self):
        super().__init__()
        self.labels = {}

    def add(self, contig, start, end):
        label = label_of(contig, start, end)
        if label in self.labels:
            raise SplitError(f"contigs {self.labels[label]} and {contig} give the same "
                             f"region name {label}")
        self.labels[label] = contig
        self.append((label, region_text(contig, start, end)))


def split(path, size):
    """The regions of PATH: (label, region text) pairs in the file's order."""
    if size < 1:
        raise SplitError(f"the region size must be at least 1, not {size}")
    found = contigs(path)
    if not found:
        raise SplitError("the index lists no records")
    with tempfile.TemporaryDirectory() as folder:
        finder = Finder(path, folder)
        return split_contigs(finder, found, size)


def split_contigs(finder, found, size):
    regions = Regions()
    for contig, length in found:
        first = finder.first_position(contig, 1)
        if first is None:
            continue
        if length is not None:
            beyond = finder.first_position(contig, length + 1)
            if beyond is not None:
                raise SplitError(f"contig {contig} has a record at {beyond}, past its "
                                 f"##contig length {length}")
            extent = length
        else:
            extent = last_position(finder, contig, first)
        position = first
        while position is not None:
            start = (position - 1) // size * size + 1
            end = min(start + size - 1, extent)
            regions.add(contig, start, end)
            position = finder.first_position(contig, end + 1) if end < extent else None
    return regions


def bgen_header(stream, path):
    """The first variant's offset, the number of variants and samples, and the layout and
    compression of an open BGEN file."""
    head = stream.read(20)
    if len(head) < 20:
        raise SplitError("not a BGEN file (shorter than its header)")
    offset, length, variants, samples = struct.unpack_from("<IIII", head)
    if length < 20 or offset < length or head[16:20] not in (b"bgen", bytes(4)):
        raise SplitError("not a BGEN file (no BGEN header)")
    stream.seek(length)
    flags = stream.read(4)
    if len(flags) < 4:
        raise SplitError("not a BGEN file (shorter than its header)")
    flags = struct.unpack("<I", flags)[0]
    layout = flags >> 2 & 15
    if layout not in (1, 2):
        raise SplitError(f"layout {layout} of its flags is not a BGEN layout (1 or 2)")
    return 4 + offset, variants, samples, layout, flags & 3


def walked_positions(path):
    """(chromosome, position) of every variant of a BGEN file, in file order, read from its
    variants' identifying data (the genotype blocks are skipped)."""
    size = os.path.getsize(path)
    with open(path, "rb") as stream:
        start, count, samples, layout, compression = bgen_header(stream, path)
        stream.seek(start)
        at = start
        for number in range(1, count + 1):
            def take(length):
                nonlocal at
                data = stream.read(length)
                if len(data) < length:
                    raise SplitError(f"the file ends inside variant {number} of {count}")
                at += length
                return data

            if layout == 1:
                take(4)
            fields = []
            for _ in range(3):
                fields.append(take(struct.unpack("<H", take(2))[0]))
            position = struct.unpack("<I", take(4))[0]
            alleles = struct.unpack("<H", take(2))[0] if layout == 2 else 2
            for _ in range(alleles):
                take(struct.unpack("<I", take(4))[0])
            if layout == 1 and compression == 0:
                block = 6 * samples
            else:
                block = struct.unpack("<I", take(4))[0]
            at += block
            if at > size:
                raise SplitError(f"the file ends inside variant {number} of {count}")
            stream.seek(at)
            yield fields[2].decode(errors="replace"), position


def indexed_positions(path, index):
    """(chromosome, position) of every variant of a BGEN file in file order, from its .bgi
    index, which must belong to the file (as tarnwick checks: its size and first bytes) and
    list every variant."""
    with open(path, "rb") as stream:
        _, count, _, _, _ = bgen_header(stream, path)
        stream.seek(0)
        first = stream.read(1000)
    try:
        db = sqlite3.connect(f"file:{index}?mode=ro", uri=True)
    except sqlite3.Error as error:
        raise SplitError(f"the index {index} cannot be opened: {error}")
    try:
        tables = {row[0] for row in db.execute("SELECT name FROM sqlite_master WHERE "
                                               "type = 'table'")}
        if "Metadata" in tables:
            row = db.execute("SELECT file_size, first_1000_bytes FROM Metadata").fetchone()
            if row is not None and (row[0] != os.path.getsize(path) or
                                    (row[1] and first[:len(row[1])] != bytes(row[1]))):
                raise SplitError(f"the index {index} was made for another file (its size or "
                                 f"first bytes differ); make it again with bgenix -index")
        listed = 0
        for chromosome, position in db.execute(
                "SELECT chromosome, position FROM Variant ORDER BY file_start_position"):
            listed += 1
            yield str(chromosome), int(position)
    except sqlite3.Error as error:
        raise SplitError(f"{index} is not a BGEN index: {error}")
    finally:
        db.close()
    if listed != count:
        raise SplitError(f"the index {index} lists {listed} variants, the file {count}; make "
                         f"it again with bgenix -index")


def split_bgen(path, size):
    """The regions of the BGEN file PATH: (label, region text) pairs in the file's order."""
    if size < 1:
        raise SplitError(f"the region size must be at least 1, not {size}")
    index = path + ".bgi"
    positions = indexed_positions(path, index) if os.path.exists(index) else \
        walked_positions(path)
    regions, done = Regions(), set()
    chromosome, window, last = None, None, None

    def close():
        # The last region of a chromosome ends at its last variant.
        if chromosome is not None:
            start = window * size + 1
            regions.add(chromosome, start, min(start + size - 1, last))

    for number, (chrom, position) in enumerate(positions, 1):
        if position < 1:
            raise SplitError(f"variant {number} ({chrom}) has position {position}, which no "
                             f"region holds")
        if chrom != chromosome:
            close()
            if chrom in done:
                raise SplitError(f"the variants of chromosome {chrom} are not together "
                                 f"(variant {number} at {chrom}:{position} follows other "
                                 f"chromosomes); split such a file by chromosome first")
            done.add(chrom)
            chromosome, window, last = chrom, (position - 1) // size, position
            continue
        here = (position - 1) // size
        if here < window:
            raise SplitError(f"variant {number} at {chrom}:{position} comes after "
                             f"{chrom}:{last}, in a later region of {size} base pairs: the "
                             f"regions would not give the variants in the file's order "
                             f"(sort the file by position)")
        if here > window:
            start = window * size + 1
            regions.add(chrom, start, start + size - 1)
            window = here
        last = position
    close()
    if not regions:
        raise SplitError("the file holds no variant")
    return regions


def write(regions, output):
    temporary = output + ".part"
    with open(temporary, "w") as table:
        table.write("#LABEL\tREGION\n")
        for label, region in regions:
            table.write(f"{label}\t{region}\n")
    os.replace(temporary, output)


def main(path, size, output, kind=None):
    """Splits PATH (KIND "vcf" or "bgen"; by default a .bgen file is BGEN)."""
    if kind is None:
        kind = "bgen" if path.endswith(".bgen") else "vcf"
    try:
        regions = split_bgen(path, size) if kind == "bgen" else split(path, size)
    except SplitError as error:
        sys.stderr.write(f"{PROGRAM}: {path}: {error}\n")
        return 1
    write(regions, output)
    count = "1 region" if len(regions) == 1 else f"{len(regions)} regions"
    sys.stderr.write(f"{PROGRAM}: {path}: {count} of at most {size} base pairs\n")
    return 0


if __name__ == "__main__":
    if "snakemake" in globals():
        # Run by the workflow: the file, the size, its kind, the table and the log from its
        # rule.
        with open(snakemake.log[0], "w") as log:
            sys.stderr = log
            status = main(snakemake.input.data, int(snakemake.params.size),
                          snakemake.output[0], snakemake.params.kind)
        if status != 0:
            sys.exit(status)
    else:
        if len(sys.argv) != 4 or not sys.argv[2].isdigit():
            sys.stderr.write(__doc__)
            sys.exit(2)
        sys.exit(main(sys.argv[1], int(sys.argv[2]), sys.argv[3]))
