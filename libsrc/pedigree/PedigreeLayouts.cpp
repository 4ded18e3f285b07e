// Readers of the LINKAGE and MENDEL layouts of data-description and pedigree files.
#include "base/Error.h"
#include "math/MathVector.h"
#include "pedigree/FortranFormat.h"
#include "pedigree/MapFunction.h"
#include "pedigree/Pedigree.h"
#include "pedigree/PedigreeDescription.h"
#include "pedigree/PedigreePerson.h"

#include <cmath>
#include <cstdlib>

namespace
{

const char* const autosomalSexLink = "expecting autosomal data, so this must be ZERO (0)";
const char* const xLinkedSexLink = "expecting X-linked data, so this value must be ONE (1)";

// Reads the next line of a locus block; the block may not end early.
int ReadBlockLine(PedigreeDescription& pd, IFILE input, String& line, StringArray& tokens)
{
   // A count of 0 means that no tokens were read, which is fatal inside a block because the caller
   // already knows how many lines must follow.
   int count = pd.ReadLineHelper(input, line, tokens);
   if (count == 0)
      error("Linkage data file ends unexpectedly\n");
   return count;
}

// Reads the allele-frequency line of a locus of n alleles into freq (n + 1 elements, element 0
// holding 0), rescaled to sum to 1. Sets adjusted when the adjustment note was printed.
void ReadAlleleFrequencies(PedigreeDescription& pd, IFILE input, const String& locus, int n,
                           Vector& freq, bool& adjusted)
{
   String line;
   StringArray tokens;
   ReadBlockLine(pd, input, line, tokens);
   if (tokens.Length() != n)
      error("Expecting %d allele frequencies, but input has %d columns:\n%s\n", n,
            tokens.Length(), line.c_str());

   freq.Dimension(n + 1);
   freq[0] = 0.0;
   double sum = 0.0;
   for (int i = 1; i <= n; i++)
   {
      freq[i] = std::atof(tokens[i - 1].c_str());
      sum += freq[i];
   }

   // Checked before the division below, so the rescaling cannot divide by zero.
   if (sum <= 0.0)
      error("Allele frequencies at %s sum to %f, which doesn't make sense\n", locus.c_str(), sum);

   // The tolerance lets through rounding to five decimals. Three frequencies of 0.33333 sum to
   // 0.99999, off by 0.00001, and are rescaled silently; three of 0.333 sum to 0.999, off by
   // 0.001, and print the note. Both end up as one third each.
   if (std::fabs(sum - 1.0) > 1.2e-5)
   {
      std::printf("Allele frequencies at %s sum to %f, adjusted to 1.0\n", locus.c_str(), sum);
      adjusted = true;
   }

   if (sum != 1.0)
      for (int i = 1; i <= n; i++)
         freq[i] /= sum;
}

// Reads count lines of a locus block and ignores them.
void SkipBlockLines(PedigreeDescription& pd, IFILE input, int count)
{
   String line;
   StringArray tokens;
   for (int i = 0; i < count; i++)
      ReadBlockLine(pd, input, line, tokens);
}

} // namespace

void PedigreeDescription::LoadLinkageDataFile(IFILE input)
{
   Clear();

   String line;
   StringArray tokens;

   // Line 1: num-loci, risk-locus, sex-link, program.
   ReadLineHelper(input, line, tokens);
   // The -1 stands in when there are not four tokens. The length test comes first in the condition
   // below, so tokens[2] is read only when it exists.
   int numLoci = tokens.Length() == 4 ? tokens[0].AsInteger() : -1;
   if (tokens.Length() != 4 || numLoci < 0 || tokens[2].AsInteger() != (chromosomeX ? 1 : 0))
      error("Cannot handle first line of data file\n\n"
            "Expecting four (4) numeric values, which correspond to:\n"
            "   num-loci   -- number of loci in the pedigree\n"
            "                 this value must be positive\n"
            "   risk-locus -- locus for which risks should be calculated\n"
            "                 this value will be ignored\n"
            "   sex-link   -- are the loci sex linked [0 - No, 1 - Yes]\n"
            "                 %s\n"
            "   program    -- which LINKAGE program do you want to use?\n"
            "                 this value will also be ignored\n\n"
            "The actual input read:\n%s\n",
            chromosomeX ? xLinkedSexLink : autosomalSexLink, line.c_str());

   // Line 2: mutation-model, male and female mutation rates, linkage-disequilibrium.
   ReadLineHelper(input, line, tokens);
   if (tokens.Length() != 4 || tokens[0].AsInteger() != 0 || tokens[3].AsInteger() != 0)
      error("Cannot handle second line of data file\n\n"
            "Expecting four (4) numeric values, which correspond to:\n"
            "   mutation-model         -- must be zero, corresponding to no mutation\n"
            "   male-mutation-rate     -- ignored\n"
            "   female-mutation-rate   -- ignored\n"
            "   linkage-disequilibrium -- must be zero, may be used in the future to\n"
            "                             read haplotype frequencies\n\n"
            "The actual input read:\n%s\n",
            line.c_str());

   // Line 3: the map order, locus numbers counted from 1.
   ReadLineHelper(input, line, tokens);
   // The order may name fewer loci than the file defines, but not more. Its length, not numLoci,
   // later sets how many recombination fractions are expected.
   if (tokens.Length() > numLoci)
      error("The third line of the data file lists marker order\n\n"
            "Although %d loci are defined [in the first line],\n"
            "this line includes %d values:\n%s\n",
            numLoci, tokens.Length(), line.c_str());
   IntArray order;
   for (int i = 0; i < tokens.Length(); i++)
      order.Append(tokens[i].AsInteger());

   // One entry per locus that reads allele frequencies: its marker id, or -1.
   IntArray mapLoci;
   bool adjusted = false;

   for (int locus = 1; locus <= numLoci && !ifeof(input); locus++)
   {
      if (ReadLineHelper(input, line, tokens) == 0)
         error("Linkage data file ends unexpectedly");

      if (tokens.Length() < 2)
         error("Incomplete locus information in data file\n"
               "Information for each locus should include 2 or more fiels\n"
               "The expected fields are:\n"
               "   field_type  -- indicator of locus type (trait, marker,...)\n"
               "   alleles     -- number of alleles\n"
               "   name        -- locus name, preceded by hash (#) sign\n\n"
               "The actual input read:\n%s\n",
               line.c_str());

      int type = tokens[0].AsInteger();
      int alleles = tokens[1].AsInteger();

      String name;
      // Accepts both "#D1S80" and "# D1S80". When neither form is present, the locus number makes
      // the name, so an unnamed third locus becomes "LOCUS3".
      if (tokens.Length() > 2 && tokens[2][0] == '#' && tokens[2].Length() > 1)
         name = tokens[2].SubStr(1);
      else if (tokens.Length() > 3 && tokens[2] == "#")
         name = tokens[3];
      else
      {
         name = "LOCUS";
         name += locus;
      }

      Vector freq;
      if (type == 4 && alleles <= 1 && alleles >= 0)
         AddItem(ColumnCovariate, GetCovariateID(name));
      else if (type == 0 && alleles == 0)
         AddItem(ColumnTrait, GetTraitID(name));
      else if (type == 1)
      {
         // An affection block holds the frequencies, a line with the number of liability classes,
         // and the penetrance lines, one per class or two per class for X-linked data. These lines
         // carry nothing that is kept, but they must be consumed exactly, or the next locus header
         // would be read from the wrong line.
         ReadAlleleFrequencies(*this, input, name, alleles, freq, adjusted);
         ReadBlockLine(*this, input, line, tokens);
         int classes = tokens[0].AsInteger();
         SkipBlockLines(*this, input, chromosomeX ? 2 * classes : classes);
         AddItem(ColumnAffection, GetAffectionID(name));
         // With more than one liability class, the pedigree file has a class column right after
         // the status. The skip column keeps the columns that follow aligned.
         if (classes > 1)
            AddItem(ColumnSkip, 0);
         mapLoci.Append(-1);
      }
      else if (type == 0 && alleles > 0)
      {
         // A quantitative locus with alleles holds the frequencies, a line with the number of
         // traits, one line per trait and two closing lines. Only the trait count is used
         // afterwards.
         ReadAlleleFrequencies(*this, input, name, alleles, freq, adjusted);
         ReadBlockLine(*this, input, line, tokens);
         int traits = tokens[0].AsInteger();
         SkipBlockLines(*this, input, traits);
         SkipBlockLines(*this, input, 2);
         // Each trait of the locus gets its own column. The first keeps the plain name and later
         // ones get a number from 2 up, so three traits at locus Q become Q, Q.2 and Q.3.
         for (int t = 0; t < traits; t++)
         {
            String traitName = name;
            if (t > 0)
            {
               traitName += ".";
               traitName += t + 1;
            }
            AddItem(ColumnTrait, GetTraitID(traitName));
         }
         mapLoci.Append(-1);
      }
      else if (type == 2)
         error("The data file includes binary factors\n"
               "Regretably, loci of this type are not supported\n\n");
      else if (type == 3)
      {
         ReadAlleleFrequencies(*this, input, name, alleles, freq, adjusted);
         // The id is registered before the record is requested, so that GetMarkerInfo finds the
         // name in the lookup and can link the record to the id.
         int id = GetMarkerID(name);
         MarkerInfo* info = GetMarkerInfo(id);
         info->freq.Copy(freq);
         // Alleles of this layout are plain numbers, so any earlier labels are replaced by decimal
         // text that equals the allele number. A marker with 3 alleles gets the labels "0", "1",
         // "2" and "3"; IndexAlleles starts at 1, so "0" is not entered in the lookup.
         info->alleleLabels.Clear();
         for (int i = 0; i <= alleles; i++)
         {
            String label;
            label = i;
            info->alleleLabels.Add(label);
         }
         info->IndexAlleles();
         AddItem(ColumnMarker, id);
         mapLoci.Append(id);
      }
      else
         error("Unsupported locus type [%d] in data file", type);
   }

   if (adjusted)
      std::printf("\n");

   // The closing entry goes into both arrays, because columns and columnIds are read with the same
   // index.
   columns.Append(ColumnEnd);
   columnIds.Append(0);

   // Recombination: sex-difference and map-function, then one line of fractions per sex.
   ReadLineHelper(input, line, tokens);
   int sexDifference = tokens.Length() == 2 ? tokens[0].AsInteger() : -1;
   if (tokens.Length() != 2 || (sexDifference != 0 && sexDifference != 2) ||
       tokens[1].AsInteger() != 0)
      error("Error retrieving recombination information\n\n"
            "Expecting two (2) numeric values, which correspond to:\n"
            "   sex-difference   -- must be zero (no difference) or two (sex specific "
            "recombination)\n"
            "   map-function     -- must be zero, that is, no interference\n"
            "The actual input read:\n%s\n",
            line.c_str());

   // One line of fractions serves both sexes unless the difference code is 2. Each line holds one
   // value per interval, so a map of 5 loci needs 4 values.
   int lines = sexDifference == 2 ? 2 : 1;
   Vector fractions[2];
   bool centiMorgans = false;
   for (int l = 0; l < lines; l++)
   {
      ReadLineHelper(input, line, tokens);
      if (tokens.Length() != order.Length() - 1)
         error("Error retrieving recombination information\n\n"
               "Expecting %d recombination fractions (current map includes %d loci)\n"
               "Instead the following line was input:\n%s\n",
               order.Length() - 1, order.Length(), line.c_str());
      fractions[l].Dimension(tokens.Length());
      for (int i = 0; i < tokens.Length(); i++)
      {
         fractions[l][i] = std::atof(tokens[i].c_str());
         if (fractions[l][i] < 0.0)
            error("Linkage datafile specifies negative recombination fractions");
         // One value above 0.5 in either line changes the reading of every interval for both
         // sexes, so the decision must wait until all lines are in. A line with 0.4 and 12 is then
         // read as 0.4 cM and 12 cM.
         if (fractions[l][i] > 0.5)
            centiMorgans = true;
      }
   }
   if (centiMorgans)
      std::printf("  Some recombination fractions in datafile are greater than 0.5,\n"
                  "  so recombination fractions will be interpreted as cM distances\n\n");

   // Place the markers along the map; intervals before the first marker do not count.
   double female = 0.0, male = 0.0;
   bool placed = false;
   for (int k = 0; k < order.Length(); k++)
   {
      int entry = order[k] - 1;
      // The order is used as an index into mapLoci, so numbers below 1 or beyond its entries are
      // stopped here.
      if (entry < 0 || entry >= mapLoci.Length())
         error("The marker order in the linkage datafile is invalid\n");

      // Entries of -1 are loci without a marker record. They receive no position, but the interval
      // after them still counts once a marker has been placed.
      if (mapLoci[entry] >= 0)
      {
         MarkerInfo* info = GetMarkerInfo(mapLoci[entry]);
         info->chromosome = chromosomeX ? 9999 : 0;
         if (sexDifference == 2)
         {
            info->positionFemale = female;
            info->positionMale = male;
            info->position = (female + male) / 2.0;
         }
         else
            info->position = info->positionMale = info->positionFemale = female;
         placed = true;
      }

      // Interval k lies between entries k and k + 1, so it is added only after entry k has its
      // position. For an affection locus followed by two markers with intervals 10 and 20 cM, the
      // first marker sits at 0 and the second at 0.20, because the leading 10 cM are dropped.
      if (k + 1 < order.Length() && placed)
      {
         female += centiMorgans ? fractions[0][k] * 0.01 : RecombinationToDistance(fractions[0][k]);
         if (sexDifference == 2)
            male += centiMorgans ? fractions[1][k] * 0.01 : RecombinationToDistance(fractions[1][k]);
      }
   }
}

// Reads fixed-width locus blocks until the file ends. A locus with no phenotypes becomes a marker
// with its own allele labels; one with phenotypes becomes a group of neighbouring affection
// columns, which LoadMendel relies on. chromosomeX must be set beforehand, since every locus type
// is checked against it.
void PedigreeDescription::LoadMendelDataFile(IFILE input)
{
   mendelFormat = true;
   Clear();

   FortranFormat parser;
   parser.SetInputFile(input);

   String name, type, label, frequency, phenotype, genotype;

   while (!ifeof(input))
   {
      // The locus header has two text fields of 8 characters, then integers 2 and 3 characters
      // wide. The format is set again for every locus because the lines inside the block replace
      // it.
      parser.SetFormat("(2A8,I2,I3)");
      parser.GetNextField(name);
      parser.GetNextField(type);
      int alleles = parser.GetNextInteger();
      int phenotypes = parser.GetNextInteger();

      // Blank lines at the end of the file yield an empty header, which ends the loop instead of
      // failing the type check. An empty header before the end of the file is still an error.
      if (name.IsEmpty() && type.IsEmpty() && alleles == 0 && phenotypes == 0 && ifeof(input))
         break;

      if (type != "AUTOSOME" && type != "X-LINKED")
         error("Unrecognized locus type '%s' in Mendel data file\n\n"
               "Recognized locus types are \"AUTOSOME\" and \"X-LINKED\".",
               type.c_str());
      if (type == "AUTOSOME" && chromosomeX)
         error("The data file indicates that locus %s is AUTOSOMAL, but\n"
               "X-LINKED loci were expected as input\n",
               name.c_str());
      if (type == "X-LINKED" && !chromosomeX)
         error("The data file indicates that locus %s is X-LINKED, but\n"
               "AUTOSOMAL loci were expected as input\n",
               name.c_str());
      if (name.IsEmpty())
         error("Blank locus name encountered in data file\n");

      if (phenotypes == 0)
      {
         int id = GetMarkerID(name);
         AddItem(ColumnMarker, id);

         MarkerInfo* info = GetMarkerInfo(id);
         // The record may already exist with labels and frequencies, so both are emptied first. A
         // freq.dim of 0 means that no frequencies were given, and LoadMendel uses that to decide
         // whether new alleles may be added.
         info->alleleLabels.Clear();
         info->alleleLabels.Add(String(""));
         info->freq.Dimension(0);

         for (int i = 0; i < alleles; i++)
         {
            parser.SetFormat("(2A8)");
            parser.GetNextField(label);
            parser.GetNextField(frequency);
            if (label.IsEmpty())
               error("Locus %s is missing allele label for allele #%d\n", name.c_str(), i + 1);
            info->alleleLabels.Add(label);
            if (!frequency.IsEmpty())
            {
               // Element 0 is pushed just before the first frequency, so frequencies keep the same
               // index as their alleles as long as none is left out.
               if (info->freq.dim == 0)
                  info->freq.Push(0.0);
               info->freq.Push(std::atof(frequency.c_str()));
            }
         }
         info->IndexAlleles();

         // Frequencies are all or nothing. With 3 alleles there are 4 labels counting position 0;
         // three frequencies give a dim of 4 and pass, while two give 3 and the message reports 1
         // missing.
         if (info->freq.dim != 0 && info->freq.dim != info->alleleLabels.Length())
            error("Locus %s is missing allele frequency information for %d alleles\n",
                  name.c_str(), info->alleleLabels.Length() - info->freq.dim);
      }
      else
      {
         // The allele lines of such a locus are read only to move past them, and so are the
         // genotype lines below. Only the phenotype names are kept.
         for (int i = 0; i < alleles; i++)
         {
            parser.SetFormat("(2A8)");
            parser.GetNextField(label);
            parser.GetNextField(frequency);
         }
         for (int p = 0; p < phenotypes; p++)
         {
            parser.SetFormat("(A8,I3)");
            parser.GetNextField(phenotype);
            int genotypes = parser.GetNextInteger();
            parser.SetFormat("(A17)");
            for (int g = 0; g < genotypes; g++)
               parser.GetNextField(genotype);
            // Each phenotype becomes an affection status of its own. Locus ABO with phenotypes A
            // and B gives "ABO->A" and "ABO->B"; LoadMendel cuts at the '>' to recognise statuses
            // of the same locus.
            AddItem(ColumnAffection, GetAffectionID(name + "->" + phenotype));
         }
      }
   }

   columns.Append(ColumnEnd);
   columnIds.Append(0);
}

// Reader of the MENDEL layout of pedigree files: two FORTRAN format statements (family
// headers, person records), then per family a header and its persons.
void Pedigree::LoadMendel(IFILE input)
{
   String familyPattern, personPattern;
   familyPattern.ReadLine(input);
   personPattern.ReadLine(input);

   FortranFormat headers, records;
   // Both parsers read from the same file in turn, which is why each is flushed after its header
   // or person before the other continues.
   headers.SetInputFile(input);
   headers.SetFormat(familyPattern);
   records.SetInputFile(input);
   records.SetFormat(personPattern);

   // The id has to be registered before the first Person is created, since the value arrays of a
   // person are sized by the registry counts.
   int sexCovariate = sexAsCovariate ? GetCovariateID("sex") : -1;

   String famid, field, prefix, phenotype;

   while (!ifeof(input))
   {
      int members = headers.GetNextInteger();
      headers.GetNextField(famid);
      headers.Flush();

      // A header without a family id is accepted only as the tail of the file: the member count
      // must be 0 and nothing but blank lines may follow. A nonzero count or any later text leads
      // to the error.
      if (famid.IsEmpty())
      {
         // Blank lines at the end of the file end the reading quietly.
         String rest;
         while (members == 0 && !ifeof(input) && rest.Trim().IsEmpty())
            rest.ReadLine(input);
         if (members == 0 && ifeof(input) && rest.Trim().IsEmpty())
            break;
         error("Blank family id encountered\n");
      }

      for (int j = 0; j < members; j++)
      {
         if (count == size)
            Grow();
         Person* p = persons[count++] = new Person;
         p->famid = famid;

         records.GetNextField(p->pid);
         records.GetNextField(p->fatid);
         records.GetNextField(p->motid);

         if (p->pid.IsEmpty())
            error("No unique identifier for individual #%d in family %s\n", j + 1,
                  famid.c_str());
         if (p->pid == ".")
            error("Family %s has an individual named '.', but this code is\n"
                  "reserved to indicate missing parents\n",
                  famid.c_str());
         // A blank parent is stored as ".", the code for a missing parent. The check above keeps a
         // real person from using that id.
         if (p->fatid.IsEmpty())
            p->fatid = ".";
         if (p->motid.IsEmpty())
            p->motid = ".";

         // Male is stored as 1, female as 2 and unknown as 0. A returned character of 0 also
         // counts as unknown, while any other code stops the reading.
         char sex = records.GetNextCharacter();
         switch (sex)
         {
         case '1':
         case 'M':
         case 'm':
            p->sex = 1;
            break;
         case '2':
         case 'F':
         case 'f':
            p->sex = 2;
            break;
         case '0':
         case '?':
         case 'X':
         case 'x':
         case 0:
            p->sex = 0;
            break;
         default:
         {
            String code(sex);
            error("Can't interpret the sex of individual #%d\n"
                  "Family: %s  Individual: %s  Sex Code: %s",
                  count, famid.c_str(), p->pid.c_str(), code.c_str());
         }
         }
         if (sexCovariate >= 0)
            p->covariates[sexCovariate] = p->sex == 0 ? PEDIGREE_MISSING : p->sex;

         char twin = records.GetNextCharacter();
         // The result is odd for every code, and different codes give different values: 'A' (65)
         // gives 65 and 'B' (66) gives 67. A returned 0 leaves the zygosity as the Person was
         // created.
         if (twin != 0)
            p->zygosity = 2 * (unsigned char)twin - 65;

         // One phenotype field sets every affection status of its locus.
         prefix.Copy("");
         bool phenotypeKnown = false;

         for (int item = 0; item < pd.columns.Length(); item++)
         {
            int id = pd.columnIds[item];
            switch (pd.columns[item])
            {
            case ColumnMarker:
            {
               records.GetNextField(field);
               if (field.IsEmpty())
               {
                  p->markers[id].one = p->markers[id].two = 0;
                  break;
               }

               int separator = field.FindChar('/');
               if (separator < 0)
                  separator = field.FindChar('|');
               MarkerInfo* info = GetMarkerInfo(id);
               if (separator < 0)
                  error("At marker %s, person %s in family %s has genotype %s.\n"
                        "This genotype is not in the 'al1/al2' format.\n",
                        info->name.c_str(), p->pid.c_str(), famid.c_str(), field.c_str());

               String labels[2];
               // Each side is cut to 8 characters, the width of the labels in the data file, and
               // then trimmed so that padding does not defeat the lookup. The field "120/124" has
               // its separator at 3 and gives "120" and "124".
               labels[0] = field.Left(separator).Left(8);
               labels[1] = field.SubStr(separator + 1).Left(8);
               int allele[2];
               for (int k = 0; k < 2; k++)
               {
                  labels[k].Trim();
                  int slot = info->alleleNumbers.Find(labels[k]);
                  if (slot >= 0)
                     allele[k] = info->alleleNumbers.Integer(slot);
                  else if (info->freq.dim == 0)
                     allele[k] = info->NewAllele(labels[k]);
                  else
                     error("At marker %s, person %s in family %s has genotype %s.\n"
                           "However, '%s' is not a valid allele for this marker.\n",
                           info->name.c_str(), p->pid.c_str(), famid.c_str(), field.c_str(),
                           labels[k].c_str());
               }
               // The cast loses nothing, since NewAllele and IndexAlleles hold a marker to 254
               // alleles.
               p->markers[id].one = (unsigned char)allele[0];
               p->markers[id].two = (unsigned char)allele[1];
               break;
            }
            case ColumnAffection:
            {
               const String& status = affectionNames[id];
               // A new field is read only when the status belongs to another locus than the one
               // before. This needs the statuses of a locus to stand side by side, as
               // LoadMendelDataFile adds them.
               if (prefix.IsEmpty() || status.CompareToStem(prefix) != 0)
               {
                  int arrow = status.Find(String(">"));
                  prefix = status.Left(arrow + 1);
                  records.GetNextField(field);
                  phenotypeKnown = !field.IsEmpty();
                  phenotype = prefix + field;
               }
               // With the field "B" at locus ABO, "ABO->B" gets 2 and "ABO->A" gets 1. A blank
               // field gives 0 to every status of the locus, and a phenotype that matches none
               // gives them all 1.
               if (phenotypeKnown)
                  p->affections[id] = phenotype == status ? 2 : 1;
               else
                  p->affections[id] = 0;
               break;
            }
            // The break leaves only the switch. The end entry reads no field from the record.
            case ColumnEnd:
               break;
            default:
               error("Inconsistent Pedigree Description -- Internal Error");
            }
         }

         records.Flush();
      }
   }

   Sort();
}
