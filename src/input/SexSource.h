#pragma once

class Pedigree;

// The sexes of a --pheno run whose phenotype table has no SEX column (UK Biobank's tables),
// from the first place that has them:
// - the column named sex of the Oxford .sample file (sampleFile; empty for none): 1 or M
//   male, 2 or F female, 0 and NA unknown;
// - else a covariate named sex (letter case ignored): a column holding a 2 as PLINK codes
//   SEX (1 male, 2 female, 0 unknown), a column of only 0 and 1 as UK Biobank's field 31 (0
//   female, 1 male); missing values are unknown.
// Sets the sex of the persons of ped and notes where it came from, with the counts. Leaves
// every sex unknown when neither place has it, or when the covariate holds other values (a
// note says so). Fatal for a sex of the .sample file that is none of the codes above.
void TakeSexElsewhere(Pedigree& ped, const char* table, const char* sampleFile,
                      const char* covarTable);
