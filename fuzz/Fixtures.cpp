/*
 * Holds small study files as text constants and writes them to the scratch folder, where the
 * readers can open them by name. The texts depend on each other: a data file fixes the columns of
 * its pedigree, and the marker table fixes how many doses a dosage row carries. Changing one
 * therefore means checking its partner. Some rows vary the notation or leave a value out, so even
 * the unchanged fixtures reach those cases.
 */
#include "Fixtures.h"

#include "FuzzSupport.h"

// The order of these two lines is the order of the pedigree's columns after the sex: T2D, then
// AGE.
const char* const nativeDataFile = "A T2D\nC AGE\n";

// In "F1 1 0 0 1 2 54" the sex is 1, T2D is 2 and AGE is 54. The third person of F1 to F3 names
// persons 1 and 2 as parents, while F4 has founders only. F4 also holds the odd values: an AGE of
// x and a T2D of 0.
const char* const nativePedigreeFile = "F1 1 0 0 1 2 54\n"
                                       "F1 2 0 0 2 1 61\n"
                                       "F1 3 1 2 1 2 33\n"
                                       "F2 1 0 0 1 1 47\n"
                                       "F2 2 0 0 2 2 48\n"
                                       "F2 3 1 2 2 1 59\n"
                                       "F3 1 0 0 1 2 66\n"
                                       "F3 2 0 0 2 1 40\n"
                                       "F3 3 1 2 1 1 56\n"
                                       "F4 1 0 0 2 2 42\n"
                                       "F4 2 0 0 1 1 x\n"
                                       "F4 3 0 0 1 0 45\n";

// The row order matches the dose columns. MAF is the smaller of Freq1 and 1 - Freq1: rs2 has
// 0.5500, hence 0.4500.
const char* const markerInfoFile = "SNP\tAl1\tAl2\tFreq1\tMAF\tQuality\tRsq\n"
                                   "rs1\tA\tG\t0.4125\t0.4125\t0.9512\t0.8876\n"
                                   "rs2\tC\tT\t0.5500\t0.4500\t0.8200\t0.6050\n"
                                   "rs3\tG\tT\t0.0003\t0.0003\t0.9100\t1\n";

// Each row has an id, a tag and three doses, one per marker. Twelve rows follow the pedigree, one
// of them with a lower-case family (f2->2). The last two match no person: F9 is not in the
// pedigree, and NOARROW lacks the "->" between family and person.
const char* const dosageFile = "F1->1 ML_DOSE 0.625 0.5 2\n"
                               "F1->2 ML_DOSE 0.5 1 1.875\n"
                               "F1->3 ML_DOSE 1.875 1 1.75\n"
                               "F2->1 ML_DOSE 0.125 0.5 0.375\n"
                               "f2->2 ML_DOSE 1 1.5 1.625\n"
                               "F2->3 ML_DOSE 1.125 2 1\n"
                               "F3->1 ML_DOSE 0.25 2 0.875\n"
                               "F3->2 ML_DOSE 0.75 1.5 1.25\n"
                               "F3->3 ML_DOSE 1.375 0.25 1.5\n"
                               "F4->1 ML_DOSE 1.25 0 1.5\n"
                               "F4->2 ML_DOSE 0.625 1 1.25\n"
                               "F4->3 ML_DOSE 1 1 1\n"
                               "F9->1 ML_DOSE 1 1 1\n"
                               "NOARROW ML_DOSE 1 1 1\n";

// The leading 3 counts the loci that follow: T2D, M1 and AGE, in the order of the pedigree's
// columns. Adding a locus means raising that count and extending each pedigree row.
const char* const linkageDataFile = "3 0 0 5  << loci, risk locus, sex-linked, program\n"
                                    "0 0.0 0.0 0  << mutation model, rates, disequilibrium\n"
                                    "1 2\n"
                                    "1 2  # T2D\n"
                                    "0.99 0.01\n"
                                    "1\n"
                                    "0.0 1.0 1.0\n"
                                    "3 2 # M1\n"
                                    "0.3 0.7\n"
                                    "4 0 # AGE\n"
                                    "0 0 << sex difference, interference\n"
                                    "0.1\n";

// A genotype is one word (1/2) or two (2 2), so rows have eight or nine words, and AGE is found
// only by reading the genotype first.
const char* const linkagePedigreeFile = "F1 1 0 0 1 2 1/2 54\n"
                                        "F1 2 0 0 2 1 2 2 61\n"
                                        "F1 3 1 2 1 2 1/2 33\n"
                                        "F2 1 0 0 1 1 0/0 47\n"
                                        "F2 2 0 0 2 2 1 1 48\n";

// Names are padded to eight characters, so the spaces matter. The two numbers after AUTOSOME count
// the allele lines and the phenotypes: DISEASE has 2 and 2, and each phenotype gives its number of
// genotype lines, one for AFFECTED and two for NORMAL. M2 lists its alleles without frequencies.
const char* const mendelDataFile = "DISEASE AUTOSOME 2  2\n"
                                   "A       0.99\n"
                                   "a       0.01\n"
                                   "AFFECTED  1\n"
                                   "A/a\n"
                                   "NORMAL    2\n"
                                   "A/A\n"
                                   "a/a\n"
                                   "M1      AUTOSOME 2  0\n"
                                   "1       0.4\n"
                                   "2       0.6\n"
                                   "M2      AUTOSOME 3  0\n"
                                   "A\n"
                                   "B\n"
                                   "C\n";

// The first two lines are the formats for the family line and the person lines. (I3,A8) cuts "
// 4FAM1" into 4 and FAM1, and 4 is the number of person lines below it. (3A8,2A1,3A8) puts the sex
// in column 25 and the first phenotype in column 27, so one space more or less shifts every later
// field. KID2 leaves DISEASE blank and ends before M2.
const char* const mendelPedigreeFile = "(I3,A8)\n"
                                       "(3A8,2A1,3A8)\n"
                                       "  4FAM1\n"
                                       "DAD                     M AFFECTED1/2     A/B\n"
                                       "MUM                     F NORMAL  2/2     C|C\n"
                                       "KID1    DAD     MUM     2ANORMAL  1/2     D/A\n"
                                       "KID2    DAD     MUM     fA        1/1\n"
                                       "\n";

// FuzzInitialize must have run, since the paths start with the scratch folder. Files of the same
// names are overwritten.
void WriteFixtures()
{
   WriteScratchFile("pheno.dat", nativeDataFile);
   WriteScratchFile("pheno.ped", nativePedigreeFile);
   WriteScratchFile("sample.mlinfo", markerInfoFile);
   WriteScratchFile("sample.mldose", dosageFile);
   WriteScratchGzip("sample.mldose.gz", dosageFile);
   WriteScratchFile("linkage.dat", linkageDataFile);
   WriteScratchFile("linkage.ped", linkagePedigreeFile);
   WriteScratchFile("mendel.dat", mendelDataFile);
   WriteScratchFile("mendel.ped", mendelPedigreeFile);
}
