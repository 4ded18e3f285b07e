#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fit/MarkerTest.h"

class Pedigree;
class String;

// What the design of one trait is built from, besides the pedigree and the marker source.
struct TraitRequest
{
   int index = 0;              // of the affection status, or of the quantitative trait
   bool quantitative = false;  // a quantitative trait (linear model), else an affection status
   int covariates = 0;         // covariates in the model, the first of the pedigree's
   bool needCovariates = false;  // a person needs every covariate of the pedigree
   bool chromosomeX = false;   // the markers may hold records of X: the design with sex too
   // Where not null, per pedigree person: the person has offsets (--pred); those without
   // are left out.
   const std::vector<char>* withOffsets = nullptr;
};

// The design of one trait: the persons analysed, their rows in the marker source, the
// responses and the design columns of the null model, and the design of the records of X.
struct TraitDesign
{
   // Pedigree indices of the persons analysed, in pedigree order, and their source rows.
   std::vector<int> persons;
   std::vector<int> sourceRows;
   // Persons with the trait's value (or a known status) who are not analysed: without every
   // covariate, without dosages, or with a dosage key analysed already.
   int leftOut = 0;
   // Of them, those who would have been analysed but have no offsets.
   int withoutOffsets = 0;

   // Responses (1 for a case, 0 for a control; a quantitative trait's values), the intercept
   // and the covariates, the counts of cases and controls.
   StatusModel model;

   // For the records of X, when the persons include both sexes: the model with sex (1 male,
   // 2 female) as a covariate after the others. Persons of unknown sex, whom the source leaves
   // without a dosage there, are counted for the note.
   bool sexCovariate = false;
   StatusModel modelX;
   int unknownSex = 0;
   // With the records of X: the column of model.columns (a covariate, from 1) whose values are
   // the sex of every person of known sex, up to its coding (1/2, 0/1, a 0/1 column of M/F):
   // it stands for the sex term, which is then not added (sexCovariate false). 0: none.
   int sexColumn = 0;
};

// A column of a design that the columns before it span (for the persons given).
struct Collinearity
{
   int column = -1; // the first such column; -1 when the columns are independent
   int partner = 0; // the column before it with the largest part in it; 0, the intercept
                    // (column 0), when it is constant
};

// Finds the first column of columns (column 0 the intercept; every column of the same rows)
// that is a linear combination of those before it, over the rows with rows[j] not 0 (every
// row when rows is null), up to rounding (1 - R-squared below 1e-9 on the others).
Collinearity FindCollinearity(const std::vector<std::vector<double>>& columns,
                              const std::vector<char>* rows = nullptr);

// The source row of a dosage key ("FAMID->IID"), -1 for a key the source does not have.
using SourceRowOf = std::function<int(const String& key)>;

// Builds the design of the trait of request: selects, in pedigree order, the persons with a known
// status (with request.quantitative, a value of the trait) and, with request.needCovariates, every
// covariate, whose dosage key the source has (each key once: the first person keeps it) and,
// with request.withOffsets, who have offsets; then
// the responses, the intercept and the first request.covariates covariates, and with
// request.chromosomeX the design with sex. Reads nothing but its arguments.
TraitDesign BuildTraitDesign(const Pedigree& ped, const TraitRequest& request,
                             const SourceRowOf& rowOf);
