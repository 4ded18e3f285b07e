"""Splits an indexed VCF/BCF file into regions of a given size, for one tarnwick job each.

Writes a table with one line per region, in the file's order (contigs in the order of the
index, positions upwards):

    #LABEL          REGION
    chr1_1-5000000  chr1:1-5000000

The regions of a contig are FROM..TO = k*SIZE+1 .. (k+1)*SIZE, the last one ending at the
contig's extent: its length in the header's ##contig line when there is one, else the
position of its last record, found through the index. Regions that hold no record (by POS,
as tarnwick's --region selects them) are left out, so that no job analyses nothing. A contig
with records past its ##contig length is an error, as such records would belong to no region.

Run by the workflow's regions checkpoint, or by hand:
    split_regions.py FILE SIZE OUTPUT
Needs bcftools (Debian package bcftools). Exits with status 1 and a message on standard error
naming the file when it cannot split it.
"""

import os
import re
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
    regions, labels = [], {}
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
            label = label_of(contig, start, end)
            if label in labels:
                raise SplitError(f"contigs {labels[label]} and {contig} give the same "
                                 f"region name {label}")
            labels[label] = contig
            regions.append((label, region_text(contig, start, end)))
            position = finder.first_position(contig, end + 1) if end < extent else None
    return regions


def write(regions, output):
    temporary = output + ".part"
    with open(temporary, "w") as table:
        table.write("#LABEL\tREGION\n")
        for label, region in regions:
            table.write(f"{label}\t{region}\n")
    os.replace(temporary, output)


def main(path, size, output):
    try:
        regions = split(path, size)
    except SplitError as error:
        sys.stderr.write(f"{PROGRAM}: {path}: {error}\n")
        return 1
    write(regions, output)
    count = "1 region" if len(regions) == 1 else f"{len(regions)} regions"
    sys.stderr.write(f"{PROGRAM}: {path}: {count} of at most {size} base pairs\n")
    return 0


if __name__ == "__main__":
    if "snakemake" in globals():
        # Run by the workflow: the file, the size, the table and the log from its rule.
        with open(snakemake.log[0], "w") as log:
            sys.stderr = log
            status = main(snakemake.input.vcf, int(snakemake.params.size), snakemake.output[0])
        if status != 0:
            sys.exit(status)
    else:
        if len(sys.argv) != 4 or not sys.argv[2].isdigit():
            sys.stderr.write(__doc__)
            sys.exit(2)
        sys.exit(main(sys.argv[1], int(sys.argv[2]), sys.argv[3]))
