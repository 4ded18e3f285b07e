// tarnwick-bench-convert: writes the input files that ProbABEL's palogist and PLINK 2 need
// for the same analysis as tarnwick, from a simulated study folder (pheno.dat, pheno.ped,
// sample.mlinfo, sample.mldose). Used by the benchmark script only.
//
// Written into the output folder:
//   probabel.pheno  one line per dosage line, in dosage-file order: id (the part of the
//                   dosage key after "->"), the first disease status as 0/1 and the
//                   covariates; NA where missing or when the individual has no pedigree entry
//   plink.fam       the same individuals: family id, person id, no parents, sex, status 1/2
//                   (-9 missing)
//   plink.covar     "#FID IID" and the covariates (NA where missing)
//   plink.dosage    PLINK 1 dosage layout, one line per marker: name, first allele, second
//                   allele, then the dosage of the first allele of every individual (NA for a
//                   missing dosage, -9)
//   missing.txt     names of the markers with at least one missing dosage
//
// Only the layout the simulator writes is understood: a native data file of A, C, T and Z
// items (one column each) and M items (two columns), and a native pedigree file.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

[[noreturn]] void Fail(const std::string& message)
{
   std::fprintf(stderr, "tarnwick-bench-convert: %s\n", message.c_str());
   std::exit(1);
}

std::vector<std::string> Split(const std::string& line)
{
   std::vector<std::string> fields;
   std::istringstream in(line);
   std::string field;
   while (in >> field)
      fields.push_back(field);
   return fields;
}

struct Person
{
   std::string sex;
   int status = 0;                  // 0 unknown, 1 unaffected, 2 affected
   std::vector<std::string> covariates; // "NA" when missing
};

// A covariate token is missing when it is the missing code or not wholly a number.
std::string Covariate(const std::string& token)
{
   if (token == "-99.999")
      return "NA";
   char* end = nullptr;
   errno = 0;
   std::strtod(token.c_str(), &end);
   if (end == token.c_str() || *end != '\0')
      return "NA";
   return token;
}

// Dosages as thousandths where they are exactly that (the simulator's three decimals),
// which prints back to the same text; other values are kept as floats.
void WriteDosage(FILE* out, float value)
{
   if (value == -9.0f)
   {
      std::fputs(" NA", out);
      return;
   }
   long k = std::lround(value * 1000.0);
   if (k >= 0 && (float)(k / 1000.0) == value)
      std::fprintf(out, " %ld.%03ld", k / 1000, k % 1000);
   else
      std::fprintf(out, " %.9g", value);
}

} // namespace

int main(int argc, char** argv)
{
   if (argc != 3)
   {
      std::fprintf(stderr, "Usage: tarnwick-bench-convert <study folder> <output folder>\n");
      return 2;
   }
   const std::string in = argv[1];
   const std::string out = argv[2];

   // Data file: the column of the first disease status and of every covariate.
   std::ifstream dat(in + "/pheno.dat");
   if (!dat)
      Fail("cannot read " + in + "/pheno.dat");
   int column = 0, statusColumn = -1;
   std::vector<int> covariateColumns;
   std::vector<std::string> covariateNames;
   std::string line;
   while (std::getline(dat, line))
   {
      std::vector<std::string> f = Split(line);
      if (f.empty())
         continue;
      char type = (char)std::toupper((unsigned char)f[0][0]);
      if (type == 'E')
         break;
      if (type == 'M')
         column += 2;
      else if (type == 'A' || type == 'C' || type == 'T' || type == 'Z')
      {
         if (type == 'A' && statusColumn < 0)
            statusColumn = column;
         if (type == 'C')
         {
            covariateColumns.push_back(column);
            covariateNames.push_back(f.size() > 1 ? f[1] : "cov");
         }
         column++;
      }
      else if (type != 'S')
         Fail("data file item type not understood: " + line);
   }
   if (statusColumn < 0)
      Fail("the data file has no disease status");

   // Pedigree: persons by "family->person".
   std::ifstream ped(in + "/pheno.ped");
   if (!ped)
      Fail("cannot read " + in + "/pheno.ped");
   std::map<std::string, Person> persons;
   while (std::getline(ped, line))
   {
      std::vector<std::string> f = Split(line);
      if (f.empty())
         continue;
      if ((int)f.size() < 5 + column)
         Fail("short pedigree line: " + line);
      Person p;
      p.sex = f[4];
      p.status = std::atoi(f[5 + statusColumn].c_str());
      for (int c : covariateColumns)
         p.covariates.push_back(Covariate(f[5 + c]));
      persons[f[0] + "->" + f[1]] = p;
   }

   // Marker information.
   std::ifstream info(in + "/sample.mlinfo");
   if (!info)
      Fail("cannot read " + in + "/sample.mlinfo");
   std::vector<std::vector<std::string>> markers;
   bool header = true;
   while (std::getline(info, line))
   {
      std::vector<std::string> f = Split(line);
      if (f.empty())
         continue;
      if (header)
      {
         header = false;
         continue;
      }
      if (f.size() < 3)
         Fail("short marker line: " + line);
      markers.push_back(f);
   }
   const size_t m = markers.size();

   // Dosages, individual by individual.
   FILE* dose = std::fopen((in + "/sample.mldose").c_str(), "rb");
   if (dose == nullptr)
      Fail("cannot read " + in + "/sample.mldose");
   std::vector<std::string> keys;
   std::vector<float> values;
   std::string text;
   std::vector<char> buffer(1 << 20);
   size_t lines = 0;
   for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), dose)) > 0;)
      for (size_t i = 0; i < got; i++)
         lines += buffer[i] == '\n';
   std::rewind(dose);
   values.reserve((lines + 1) * m);
   for (;;)
   {
      text.clear();
      int ch;
      while ((ch = std::getc(dose)) != EOF && ch != '\n')
         text.push_back((char)ch);
      if (ch == EOF && text.empty())
         break;
      const char* p = text.c_str();
      char* end;
      while (*p == ' ' || *p == '\t')
         p++;
      const char* keyEnd = p;
      while (*keyEnd && *keyEnd != ' ' && *keyEnd != '\t')
         keyEnd++;
      if (keyEnd == p)
         continue;
      keys.emplace_back(p, keyEnd);
      p = keyEnd;
      while (*p == ' ' || *p == '\t')
         p++;
      while (*p && *p != ' ' && *p != '\t')
         p++;
      for (size_t j = 0; j < m; j++)
      {
         float v = std::strtof(p, &end);
         if (end == p)
            Fail("dosage line of " + keys.back() + " is short");
         values.push_back(v);
         p = end;
      }
   }
   std::fclose(dose);
   const size_t n = keys.size();

   // Phenotypes in dosage-file order.
   FILE* pheno = std::fopen((out + "/probabel.pheno").c_str(), "w");
   FILE* fam = std::fopen((out + "/plink.fam").c_str(), "w");
   FILE* covar = std::fopen((out + "/plink.covar").c_str(), "w");
   if (pheno == nullptr || fam == nullptr || covar == nullptr)
      Fail("cannot write into " + out);
   std::fprintf(pheno, "id status");
   std::fprintf(covar, "#FID IID");
   for (const std::string& name : covariateNames)
   {
      std::fprintf(pheno, " %s", name.c_str());
      std::fprintf(covar, " %s", name.c_str());
   }
   std::fprintf(pheno, "\n");
   std::fprintf(covar, "\n");
   std::vector<std::string> fids(n), iids(n);
   for (size_t i = 0; i < n; i++)
   {
      size_t arrow = keys[i].find("->");
      fids[i] = arrow == std::string::npos ? keys[i] : keys[i].substr(0, arrow);
      iids[i] = arrow == std::string::npos ? keys[i] : keys[i].substr(arrow + 2);
      auto found = persons.find(keys[i]);
      const Person* p = found == persons.end() ? nullptr : &found->second;
      int status = p ? p->status : 0;
      std::fprintf(pheno, "%s %s", iids[i].c_str(),
                   status == 1 ? "0" : status == 2 ? "1" : "NA");
      std::fprintf(fam, "%s %s 0 0 %s %s\n", fids[i].c_str(), iids[i].c_str(),
                   p ? p->sex.c_str() : "0", status == 1 ? "1" : status == 2 ? "2" : "-9");
      std::fprintf(covar, "%s %s", fids[i].c_str(), iids[i].c_str());
      for (size_t c = 0; c < covariateColumns.size(); c++)
      {
         const char* value = p ? p->covariates[c].c_str() : "NA";
         std::fprintf(pheno, " %s", value);
         std::fprintf(covar, " %s", value);
      }
      std::fprintf(pheno, "\n");
      std::fprintf(covar, "\n");
   }
   std::fclose(pheno);
   std::fclose(fam);
   std::fclose(covar);

   // Dosages marker by marker.
   FILE* dosage = std::fopen((out + "/plink.dosage").c_str(), "w");
   FILE* missing = std::fopen((out + "/missing.txt").c_str(), "w");
   if (dosage == nullptr || missing == nullptr)
      Fail("cannot write into " + out);
   std::setvbuf(dosage, buffer.data(), _IOFBF, buffer.size());
   std::fprintf(dosage, "SNP A1 A2");
   for (size_t i = 0; i < n; i++)
      std::fprintf(dosage, " %s %s", fids[i].c_str(), iids[i].c_str());
   std::fprintf(dosage, "\n");
   for (size_t j = 0; j < m; j++)
   {
      std::fprintf(dosage, "%s %s %s", markers[j][0].c_str(), markers[j][1].c_str(),
                   markers[j][2].c_str());
      bool anyMissing = false;
      for (size_t i = 0; i < n; i++)
      {
         float v = values[i * m + j];
         anyMissing = anyMissing || v == -9.0f;
         WriteDosage(dosage, v);
      }
      std::fprintf(dosage, "\n");
      if (anyMissing)
         std::fprintf(missing, "%s\n", markers[j][0].c_str());
   }
   std::fclose(dosage);
   std::fclose(missing);
   return 0;
}
