// tarnwick-bench-biobank: writes a study shaped as a biobank ships it, for the biobank-shape
// benchmark (run_biobank_benchmark.sh):
//
//   all.bgen          BGEN v1.2, layout 2, zlib, 8 bits per probability, no sample identifier
//                     block; biallelic unphased diploid variants on chromosome 1
//   ukb.sample        the samples (ID_1 ID_2 missing sex), the identifiers equal
//   pheno.psam        #FID IID SEX T2D: a disease status of about 5% prevalence (1 control,
//                     2 case)
//   covar.tsv         #FID IID age PC1 .. PC10 centre: centre one of 8 assessment centres
//                     (C11001 .. C11008, categorical for both tools), NA where unknown
//                     (0.5% of the persons)
//   covar_p2.tsv      the same with NONE for an unknown centre, as PLINK 2 wants it
//
// The .bgi index is written by tests/data/plink2-bgen/bgen_tools.py. Genotypes follow
// Hardy-Weinberg proportions at allele frequencies between 0.01 and 0.5; the probabilities
// are those of the true genotype mixed with the population's by an imputation quality
// between 0.3 and 1, varied by person. The status follows a logistic model of age, PC1, the
// centre and five associated markers.
//
//   tarnwick-bench-biobank --persons N --markers M [--seed S] --out DIR

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{

struct Random
{
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint64_t Next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double Uniform() { return (Next() >> 11) * (1.0 / 9007199254740992.0); }
    double Normal()
    {
        double u = Uniform(), v = Uniform();
        return std::sqrt(-2.0 * std::log(u + 1e-300)) * std::cos(6.283185307179586 * v);
    }
};

struct Marker
{
    double frequency, quality;
};

Marker MarkerOf(uint64_t seed, long m)
{
    Random r(seed * 1000003 + m);
    Marker marker;
    marker.frequency = 0.01 + 0.49 * r.Uniform();
    marker.quality = 0.3 + 0.7 * r.Uniform();
    return marker;
}

// The true genotypes (copies of the second allele) of marker m.
void Genotypes(uint64_t seed, long m, const Marker& marker, std::vector<uint8_t>& g)
{
    Random r(seed * 7919 + m * 104729 + 17);
    for (uint8_t& x : g)
        x = (uint8_t)((r.Uniform() < marker.frequency) + (r.Uniform() < marker.frequency));
}

void Put16(std::string& s, uint16_t v)
{
    s.push_back((char)(v & 255));
    s.push_back((char)(v >> 8));
}

void Put32(std::string& s, uint32_t v)
{
    for (int k = 0; k < 4; k++)
        s.push_back((char)((v >> (8 * k)) & 255));
}

// The whole record of variant m: identifiers, alleles and the compressed probabilities.
std::string Variant(uint64_t seed, long m, long persons, std::vector<uint8_t>& g,
                    std::string& raw, std::vector<unsigned char>& packed)
{
    const Marker marker = MarkerOf(seed, m);
    Genotypes(seed, m, marker, g);
    const double f = marker.frequency, q = marker.quality;
    const double hwe[3] = {(1 - f) * (1 - f), 2 * f * (1 - f), f * f};
    raw.clear();
    Put32(raw, (uint32_t)persons);
    Put16(raw, 2);
    raw.push_back(2);
    raw.push_back(2);
    raw.append((size_t)persons, (char)2);
    raw.push_back(0); // unphased
    raw.push_back(8); // bits
    Random jitter(seed * 31 + m);
    for (long i = 0; i < persons; i++)
    {
        // Each person's certainty varies around the marker's quality.
        const double qi = std::min(1.0, std::max(0.0, q + 0.3 * (jitter.Uniform() - 0.5)));
        double p0 = (1 - qi) * hwe[0] + (g[i] == 0 ? qi : 0);
        double p1 = (1 - qi) * hwe[1] + (g[i] == 1 ? qi : 0);
        int a = (int)std::lround(p0 * 255), b = (int)std::lround(p1 * 255);
        if (a + b > 255)
            b = 255 - a;
        raw.push_back((char)a);
        raw.push_back((char)b);
    }
    uLongf size = compressBound(raw.size());
    packed.resize(size);
    compress2(packed.data(), &size, (const Bytef*)raw.data(), raw.size(), 6);

    char name[32];
    std::snprintf(name, sizeof name, "rs%ld", 1000000 + m);
    std::string id = name, chrom = "1";
    char position[32];
    std::snprintf(position, sizeof position, "1:%ld", 10000 + 1000 * m);
    std::string record;
    Put16(record, (uint16_t)id.size());
    record += id;
    Put16(record, (uint16_t)id.size());
    record += id;
    Put16(record, (uint16_t)chrom.size());
    record += chrom;
    Put32(record, (uint32_t)(10000 + 1000 * m));
    Put16(record, 2);
    Put32(record, 1);
    record += "A";
    Put32(record, 1);
    record += "G";
    Put32(record, (uint32_t)(size + 4));
    Put32(record, (uint32_t)raw.size());
    record.append((const char*)packed.data(), size);
    return record;
}

[[noreturn]] void Usage()
{
    std::fprintf(stderr,
                 "usage: tarnwick-bench-biobank --persons N --markers M [--seed S] --out DIR\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    long persons = 0, markers = 0;
    uint64_t seed = 1;
    std::string out;
    for (int a = 1; a + 1 < argc; a += 2)
    {
        std::string name = argv[a];
        if (name == "--persons")
            persons = std::atol(argv[a + 1]);
        else if (name == "--markers")
            markers = std::atol(argv[a + 1]);
        else if (name == "--seed")
            seed = std::strtoull(argv[a + 1], nullptr, 10);
        else if (name == "--out")
            out = argv[a + 1];
        else
            Usage();
    }
    if (persons <= 0 || markers <= 0 || out.empty() || argc % 2 == 0)
        Usage();
    std::filesystem::create_directories(out);

    // Persons: covariates, then the status from them and the associated markers.
    Random r(seed);
    std::vector<double> age(persons), pcs((size_t)persons * 10), liability(persons);
    std::vector<int> centre(persons), sex(persons);
    const double centreEffect[8] = {0, 0.1, -0.1, 0.2, 0.05, -0.15, 0.3, -0.05};
    for (long i = 0; i < persons; i++)
    {
        age[i] = std::floor(40 + 30 * r.Uniform());
        for (int k = 0; k < 10; k++)
            pcs[(size_t)i * 10 + k] = r.Normal() * (k == 0 ? 2.0 : 1.0);
        centre[i] = r.Uniform() < 0.005 ? -1 : (int)(r.Uniform() * 8);
        sex[i] = 1 + (r.Uniform() < 0.54);
        liability[i] = -3.6 + 0.04 * (age[i] - 55) + 0.15 * pcs[(size_t)i * 10] +
                       (centre[i] >= 0 ? centreEffect[centre[i]] : 0);
    }
    std::vector<uint8_t> g(persons);
    for (long m = 0; m < std::min(markers, 5L); m++)
    {
        long at = m * markers / 5;
        Genotypes(seed, at, MarkerOf(seed, at), g);
        for (long i = 0; i < persons; i++)
            liability[i] += 0.2 * g[i];
    }

    const std::string dir = out + "/";
    FILE* sample = std::fopen((dir + "ukb.sample").c_str(), "w");
    FILE* psam = std::fopen((dir + "pheno.psam").c_str(), "w");
    FILE* covar = std::fopen((dir + "covar.tsv").c_str(), "w");
    FILE* covarP2 = std::fopen((dir + "covar_p2.tsv").c_str(), "w");
    if (!sample || !psam || !covar || !covarP2)
    {
        std::perror(out.c_str());
        return 1;
    }
    std::fprintf(sample, "ID_1 ID_2 missing sex\n0 0 0 D\n");
    std::fprintf(psam, "#FID\tIID\tSEX\tT2D\n");
    const char* header =
        "#FID\tIID\tage\tPC1\tPC2\tPC3\tPC4\tPC5\tPC6\tPC7\tPC8\tPC9\tPC10\tcentre\n";
    std::fputs(header, covar);
    std::fputs(header, covarP2);
    for (long i = 0; i < persons; i++)
    {
        long id = 1000001 + i;
        std::fprintf(sample, "%ld %ld 0 %d\n", id, id, sex[i]);
        int status = r.Uniform() < 1.0 / (1.0 + std::exp(-liability[i])) ? 2 : 1;
        std::fprintf(psam, "%ld\t%ld\t%d\t%d\n", id, id, sex[i], status);
        std::string row = std::to_string(id) + "\t" + std::to_string(id) + "\t" +
                          std::to_string((int)age[i]);
        for (int k = 0; k < 10; k++)
        {
            char value[32];
            std::snprintf(value, sizeof value, "\t%.5f", pcs[(size_t)i * 10 + k]);
            row += value;
        }
        std::string level = centre[i] >= 0 ? "C" + std::to_string(11001 + centre[i]) : "";
        std::fprintf(covar, "%s\t%s\n", row.c_str(), level.empty() ? "NA" : level.c_str());
        std::fprintf(covarP2, "%s\t%s\n", row.c_str(), level.empty() ? "NONE" : level.c_str());
    }
    std::fclose(sample);
    std::fclose(psam);
    std::fclose(covar);
    std::fclose(covarP2);

    FILE* bgen = std::fopen((dir + "all.bgen").c_str(), "wb");
    if (!bgen)
    {
        std::perror((dir + "all.bgen").c_str());
        return 1;
    }
    std::string head;
    Put32(head, 20); // offset of the first variant after these 4 bytes
    Put32(head, 20); // header length
    Put32(head, (uint32_t)markers);
    Put32(head, (uint32_t)persons);
    head += "bgen";
    Put32(head, 1u | (2u << 2)); // zlib, layout 2, no sample identifiers
    std::fwrite(head.data(), 1, head.size(), bgen);

    // Variants a batch at a time, each thread writing every threads-th of a batch.
    const int threads = std::max(1, (int)std::thread::hardware_concurrency());
    const long batch = 4L * threads;
    std::vector<std::string> records(batch);
    for (long first = 0; first < markers; first += batch)
    {
        const long count = std::min(batch, markers - first);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; t++)
            workers.emplace_back([&, t]() {
                std::vector<uint8_t> genotypes(persons);
                std::string raw;
                std::vector<unsigned char> packed;
                for (long k = t; k < count; k += threads)
                    records[k] = Variant(seed, first + k, persons, genotypes, raw, packed);
            });
        for (std::thread& w : workers)
            w.join();
        for (long k = 0; k < count; k++)
            std::fwrite(records[k].data(), 1, records[k].size(), bgen);
    }
    if (std::fclose(bgen) != 0)
    {
        std::perror((dir + "all.bgen").c_str());
        return 1;
    }
    return 0;
}
