#pragma once

// The per-marker models a trait can be tested by. Each declares, in ModelDeclarationOf, the
// names of its rows' MODEL column and which of the results table's columns it fills; the
// report, the results table and the GWAS-SSF files format a row from the declaration of its
// model. A kind added here without its declaration does not build.
enum class ModelKind : unsigned char
{
   Logistic,  // logistic regression of an affection status (Newton, simplex, Firth's fallback)
   Linear,    // least squares of a quantitative trait
   Score,       // the score test of an affection status against its null model
   SaddlePoint, // the same with the saddle-point approximation of its p-value
   TraitScore,  // the score test of a quantitative trait
   // A new model adds its kind before this line and its declaration in ModelDeclaration.cpp.
   Count
};

// What a model says of its rows. The results table keeps one layout in every run (scripts read
// its columns by number): a column a model does not fill is "NA" in its rows.
struct ModelDeclaration
{
   ModelKind kind;
   // MODEL of the model's rows, fitted or not ("LOGISTIC"), and of a row whose fit fell back to
   // the model's second method ("FIRTH"; the same as name for a model without one).
   const char* name;
   const char* fellBackName;
   // The model's rows are cases and controls: N_CASES and N_CONTROLS, the ONE_GROUP flag, the
   // report's group frequencies and counts, GWAS-SSF's case and control counts. Otherwise N
   // alone counts the persons.
   bool groups;
   // BETA is a log odds ratio: the OR column, the report's odds ratio, GWAS-SSF's odds_ratio
   // and the LARGE_EFFECT flag.
   bool oddsRatio;
   // With --lrt, LR_CHISQ, LR_P and LR_LOG10P (the report's LRCHISQ and LRPVAL).
   bool likelihoodRatio;
   // The report's simplex layout under --method simplex (else the Newton layout).
   bool simplexLayout;
   // What beta is, for the author notes of the GWAS-SSF metadata.
   const char* betaNote;
};

// The declaration of a model kind.
const ModelDeclaration& ModelDeclarationOf(ModelKind kind);
