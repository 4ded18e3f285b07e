#!/usr/bin/env python3
"""Helpers for the BGEN fixtures; they decode the BGEN layout themselves (no code shared
with tarnwick).

  strip-samples IN OUT       copy of IN without its sample identifier block (flags bit 31
                             cleared, the first variant moved up), as UK Biobank ships files
  index FILE                 FILE.bgi: the SQLite index of the variants, with the tables and
                             columns bgenix writes (Variant, Metadata)
  dosage FILE SAMPLE OUTDIR  OUTDIR/sample.mlinfo and OUTDIR/sample.mldose from a layout-2,
                             zlib-compressed file of unphased biallelic samples (ploidy 1 or
                             2): the expected count of the second allele, -9 for a missing
                             sample, keys FID->IID from the .sample file; Freq1 the mean
                             dosage / 2 and Rsq the MaCH estimate over all samples
  write VCF OUT [HAPLOID]    OUT.bgen (v1.2, layout 2, zlib, 8 bits, the VCF's sample names
                             as identifiers) and OUT.sample (FID and IID split at "->") from
                             the DS field of a biallelic VCF (plain or gzip), "." missing; the
                             samples named in the file HAPLOID are written haploid, with half
                             their DS
  bomb IN OUT [BYTES]        OUT: IN (layout 2, zlib or zstd) with the genotype block of its
                             second variant replaced by one that states BYTES (default
                             4 GiB - 1) of probability data and decompresses to exactly that:
                             the fields of N diploid samples at 8 bits, then zeros. The
                             stream is built from repeated pieces (zlib: 1 MiB of zeros per
                             full flush, about 4 MB in all; zstd: one RLE block per 128 KiB,
                             about 132 KB), so nothing of that size is ever held
"""
import argparse
import gzip
import os
import sqlite3
import struct
import sys
import time
import zlib


def u16(data, at):
    return struct.unpack_from("<H", data, at)[0]


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def header(data):
    offset, length, variants, samples = struct.unpack_from("<IIII", data, 0)
    flags = u32(data, 4 + length - 4)
    return offset, length, variants, samples, flags


def variants(data):
    """Yields (start, size, id, rsid, chrom, position, alleles, block) for every variant."""
    offset, _, count, samples, flags = header(data)
    layout = flags >> 2 & 15
    compression = flags & 3
    at = 4 + offset
    for _ in range(count):
        start = at
        if layout == 1:
            at += 4
        fields = []
        for _ in range(3):
            n = u16(data, at)
            fields.append(data[at + 2:at + 2 + n].decode())
            at += 2 + n
        position = u32(data, at)
        at += 4
        k = 2
        if layout == 2:
            k = u16(data, at)
            at += 2
        alleles = []
        for _ in range(k):
            n = u32(data, at)
            alleles.append(data[at + 4:at + 4 + n].decode())
            at += 4 + n
        if layout == 1 and compression == 0:
            block = data[at:at + 6 * samples]
            at += 6 * samples
        else:
            c = u32(data, at)
            block = data[at:at + 4 + c]
            at += 4 + c
        yield start, at - start, fields[0], fields[1], fields[2], position, alleles, block
    assert at == len(data), "bytes after the last variant"


def strip_samples(source, target):
    data = open(source, "rb").read()
    offset, length, _, _, flags = header(data)
    assert flags >> 31, "the file has no sample identifier block"
    block = u32(data, 4 + length)
    head = bytearray(data[4:4 + length])
    struct.pack_into("<I", head, length - 4, flags & 0x7FFFFFFF)
    # The first variant follows the header directly.
    out = struct.pack("<I", length) + bytes(head) + data[4 + offset:]
    assert offset >= length + block
    open(target, "wb").write(out)


def index(path):
    data = open(path, "rb").read()
    target = path + ".bgi"
    if os.path.exists(target):
        os.remove(target)
    db = sqlite3.connect(target)
    db.execute("CREATE TABLE Variant (chromosome TEXT NOT NULL, position INT NOT NULL, "
               "rsid TEXT NOT NULL, number_of_alleles INT NOT NULL, allele1 TEXT NOT NULL, "
               "allele2 TEXT NULL, file_start_position INT NOT NULL, size_in_bytes INT NOT NULL, "
               "PRIMARY KEY (chromosome, position, rsid, allele1, allele2, file_start_position)) "
               "WITHOUT ROWID")
    db.execute("CREATE TABLE Metadata (filename TEXT NOT NULL, file_size INT NOT NULL, "
               "last_write_time INT NOT NULL, first_1000_bytes BLOB NOT NULL, "
               "index_creation_time INT NOT NULL)")
    for start, size, _, rsid, chrom, position, alleles, _ in variants(data):
        db.execute("INSERT INTO Variant VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                   (chrom, position, rsid, len(alleles), alleles[0],
                    alleles[1] if len(alleles) > 1 else None, start, size))
    db.execute("INSERT INTO Metadata VALUES (?, ?, ?, ?, ?)",
               (os.path.basename(path), len(data), 0, data[:1000], 0))
    db.commit()
    db.close()


def probabilities(block, samples):
    """The decoded layout-2 block: ploidy bytes and per-sample lists of stored integers."""
    raw = zlib.decompress(block[8:])
    assert len(raw) == u32(block, 4)
    assert u32(raw, 0) == samples and u16(raw, 4) == 2
    ploidy = raw[8:8 + samples]
    phased = raw[8 + samples]
    bits = raw[9 + samples]
    assert phased == 0
    stream = int.from_bytes(raw[10 + samples:], "little")
    at = 0
    values = []
    for s in range(samples):
        z = ploidy[s] & 63
        mine = []
        for _ in range(z):  # ploidy z, two alleles: z stored values
            mine.append(stream >> at & ((1 << bits) - 1))
            at += bits
        values.append(mine)
    return ploidy, values, (1 << bits) - 1


def dosage(path, sample_file, outdir):
    data = open(path, "rb").read()
    _, _, _, samples, _ = header(data)
    lines = open(sample_file).read().split("\n")
    keys = [" ".join(line.split()[:2]).replace(" ", "->") for line in lines[2:] if line.strip()]
    assert len(keys) == samples
    columns = []
    info = ["SNP\tAl1\tAl2\tFreq1\tMAF\tQuality\tRsq"]
    for _, _, _, rsid, _, _, alleles, block in variants(data):
        ploidy, values, top = probabilities(block, samples)
        counts = []
        for s in range(samples):
            if ploidy[s] & 0x80:
                counts.append(None)
            elif len(values[s]) == 2:  # P(11), P(12); P(22) is the rest
                p11, p12 = values[s]
                counts.append((2 * top - 2 * p11 - p12) / top)
            else:
                counts.append((top - values[s][0]) / top)
        have = [c for c in counts if c is not None]
        mean = sum(have) / len(have)
        f = mean / 2
        var = sum((c - mean) * (c - mean) for c in have) / len(have)
        rsq = 1.0 if f <= 0 or f >= 1 else var / (2 * f * (1 - f))
        info.append("%s\t%s\t%s\t%.17g\t%.17g\t%.17g\t%.17g" %
                    (rsid, alleles[1], alleles[0], f, min(f, 1 - f), rsq, rsq))
        columns.append(counts)
    with open(os.path.join(outdir, "sample.mlinfo"), "w") as out:
        out.write("\n".join(info) + "\n")
    with open(os.path.join(outdir, "sample.mldose"), "w") as out:
        for s, key in enumerate(keys):
            doses = ["-9" if c[s] is None else repr(c[s]) for c in columns]
            out.write(key + " ML_DOSE " + " ".join(doses) + "\n")


def write(vcf, out, haploid=None):
    haploids = set(open(haploid).read().split()) if haploid else set()
    opener = gzip.open if vcf.endswith(".gz") else open
    names, records = [], []
    with opener(vcf, "rt") as lines:
        for line in lines:
            if line.startswith("##"):
                continue
            f = line.rstrip("\n").split("\t")
            if line.startswith("#"):
                names = f[9:]
                continue
            at = f[8].split(":").index("DS")
            doses = [s.split(":")[at] for s in f[9:]]
            records.append((f[0], int(f[1]), f[2], f[3], f[4],
                            [None if d == "." else float(d) for d in doses]))

    def text16(t):
        return struct.pack("<H", len(t.encode())) + t.encode()

    def text32(t):
        return struct.pack("<I", len(t.encode())) + t.encode()

    ids = b"".join(text16(name) for name in names)
    samples = struct.pack("<II", 8 + len(ids), len(names)) + ids
    flags = 1 | 2 << 2 | 1 << 31  # zlib, layout 2, sample identifiers
    head = struct.pack("<III", 20, len(records), len(names)) + b"bgen" + struct.pack("<I", flags)
    body = [struct.pack("<I", len(head) + len(samples)), head, samples]
    ploidies = [1 if name in haploids else 2 for name in names]
    for chrom, position, rsid, ref, alt, doses in records:
        ploidy, values = bytearray(), bytearray()
        for z, d in zip(ploidies, doses):
            if d is None:
                ploidy.append(0x80 | z)
                values += bytes(z)
            elif z == 1:  # P(first allele); the other is the rest
                ploidy.append(1)
                values.append(round((1 - d / 2) * 255))
            else:  # P(11), P(12) of 255 between them; P(22) the rest
                ploidy.append(2)
                v11 = round((1 - d) * 255) if d <= 1 else 0
                v22 = round((d - 1) * 255) if d > 1 else 0
                values += bytes([v11, 255 - v11 - v22])
        data = (struct.pack("<IH", len(names), 2) + bytes([min(ploidies), max(ploidies)]) +
                bytes(ploidy) + bytes([0, 8]) + bytes(values))
        packed = zlib.compress(data)
        body.append(text16(rsid) + text16(rsid) + text16(chrom) + struct.pack("<IH", position, 2) +
                    text32(ref) + text32(alt) + struct.pack("<II", len(packed) + 4, len(data)) +
                    packed)
    open(out + ".bgen", "wb").write(b"".join(body))
    with open(out + ".sample", "w") as sample:
        sample.write("ID_1 ID_2 missing\n0 0 0\n")
        for name in names:
            fid, _, iid = name.partition("->")
            sample.write("%s %s 0\n" % (fid, iid))


def zlib_bomb(head, total):
    """A zlib stream of head followed by total - len(head) zero bytes."""
    chunk = 1 << 20
    packer = zlib.compressobj(9)
    out = [packer.compress(head) + packer.flush(zlib.Z_FULL_FLUSH)]
    zeros = total - len(head)
    # After a full flush the compressor starts afresh, so every further 1 MiB of zeros
    # compresses to the same bytes.
    piece = packer.compress(bytes(chunk)) + packer.flush(zlib.Z_FULL_FLUSH)
    assert piece == packer.compress(bytes(chunk)) + packer.flush(zlib.Z_FULL_FLUSH)
    out.append(piece * (zeros // chunk))
    out.append(packer.compress(bytes(zeros % chunk)) + packer.flush(zlib.Z_FULL_FLUSH))
    # The last block (empty, fixed codes), then the Adler-32 of all the bytes: zeros leave
    # its first sum as it is and add that sum to the second once per byte.
    a = zlib.adler32(head)
    low, high = a & 0xFFFF, a >> 16
    high = (high + zeros * low) % 65521
    out.append(b"\x03\x00" + struct.pack(">I", high << 16 | low))
    return b"".join(out)


def zstd_bomb(head, total):
    """A zstd frame of head (a raw block) followed by total - len(head) zero bytes (RLE
    blocks of at most 128 KiB, the largest a block may give)."""
    # Magic number, a frame header without content size or checksum, a window of 128 KiB.
    out = [struct.pack("<I", 0xFD2FB528), bytes([0x00, 0x38])]

    def block(kind, size, last):
        return struct.pack("<I", size << 3 | kind << 1 | last)[:3]

    zeros = total - len(head)
    out.append(block(0, len(head), zeros == 0) + head)
    most = 128 << 10
    while zeros > 0:
        size = min(most, zeros)
        zeros -= size
        out.append(block(1, size, zeros == 0) + b"\x00")
    return b"".join(out)


def bomb(source, target, stated=str(0xFFFFFFFF)):
    data = open(source, "rb").read()
    offset, _, count, samples, flags = header(data)
    compression, layout = flags & 3, flags >> 2 & 15
    assert layout == 2 and compression in (1, 2) and count >= 2
    total = int(stated)
    head = (struct.pack("<IH", samples, 2) + bytes([2, 2]) + bytes([2]) * samples +
            bytes([0, 8]))
    packed = (zlib_bomb if compression == 1 else zstd_bomb)(head, total)
    found = list(variants(data))
    start, size, _, _, _, _, _, block = found[1]
    identifying = data[start:start + size - len(block)]
    replaced = identifying + struct.pack("<II", len(packed) + 4, total) + packed
    open(target, "wb").write(data[:start] + replaced + data[start + size:])


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["strip-samples", "index", "dosage", "write", "bomb"])
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    if args.command == "strip-samples":
        strip_samples(*args.files)
    elif args.command == "index":
        index(*args.files)
    elif args.command == "write":
        write(*args.files)
    elif args.command == "bomb":
        bomb(*args.files)
    else:
        dosage(*args.files)
    return 0


if __name__ == "__main__":
    sys.exit(main())
