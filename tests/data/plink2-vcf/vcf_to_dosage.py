"""Writes the marker-information and dosage files that hold the same study as a VCF file
with FORMAT DS and samples named FID_IID, for a comparison of the two ways in.

    python3 vcf_to_dosage.py study.vcf OUTDIR

sample.mldose: one line per sample, the key FID->IID (the sample name split at its first
"_"), ML_DOSE, then the DS text of every record as the VCF has it ("." written -9).
sample.mlinfo: SNP Al1 Al2 Freq1 MAF Quality Rsq with Al1 the ALT allele, Al2 the REF
allele, Freq1 the mean DS / 2 and Rsq the MaCH estimate var(DS) / (2 f (1 - f)) over the
samples with a DS (1 when f is 0 or 1), the DS values read as 32-bit floats, as a VCF reader
keeps them; Quality is 1 (not read). Biallelic records only.
"""
import struct
import sys


def as_float32(text):
    return struct.unpack("f", struct.pack("f", float(text)))[0]


def main():
    vcf, out = sys.argv[1], sys.argv[2]
    samples, records = [], []
    for line in open(vcf):
        line = line.rstrip("\n")
        if line.startswith("##"):
            continue
        fields = line.split("\t")
        if line.startswith("#"):
            samples = fields[9:]
            continue
        keys = fields[8].split(":")
        at = keys.index("DS")
        values = []
        for column in fields[9:]:
            parts = column.split(":")
            values.append(parts[at] if at < len(parts) else ".")
        records.append((fields[2], fields[3], fields[4], values))

    with open(out + "/sample.mlinfo", "w") as info:
        info.write("SNP\tAl1\tAl2\tFreq1\tMAF\tQuality\tRsq\n")
        for name, ref, alt, values in records:
            doses = [as_float32(v) for v in values if v != "."]
            mean = sum(doses) / len(doses)
            variance = sum((d - mean) ** 2 for d in doses) / len(doses)
            f = mean / 2
            rsq = 1.0 if f <= 0 or f >= 1 else variance / (2 * f * (1 - f))
            info.write("%s\t%s\t%s\t%.17g\t%.17g\t1\t%.17g\n" % (name, alt, ref, f, min(f, 1 - f), rsq))

    with open(out + "/sample.mldose", "w") as dose:
        for i, sample in enumerate(samples):
            fid, iid = sample.split("_", 1)
            texts = [r[3][i] if r[3][i] != "." else "-9" for r in records]
            dose.write("%s->%s ML_DOSE %s\n" % (fid, iid, " ".join(texts)))


if __name__ == "__main__":
    main()
