/*
 * Holds the fixed table that says how each model kind's rows are named and which columns they
 * fill. A lookup uses the kind's number as the index, so two compile-time checks tie the table's
 * length and order to the enumeration.
 */
#include "fit/ModelDeclaration.h"

#include <cstddef>

namespace
{

// One row per kind, in the order of ModelKind.
constexpr ModelDeclaration declarations[] = {
   {ModelKind::Logistic, "LOGISTIC", "FIRTH", true, true, true, true,
    "beta is the log odds ratio per copy of effect_allele from logistic regression (Firth's "
    "penalized likelihood where the fit fell back to it)"},
   {ModelKind::Linear, "LINEAR", "LINEAR", false, false, true, false,
    "beta is the change of the trait per copy of effect_allele from linear regression"},
   {ModelKind::Score, "SCORE", "SCORE", true, true, false, true,
    "beta is S / Var, the one-step estimate of the log odds ratio per copy of effect_allele "
    "from the score test against the null model"},
   {ModelKind::SaddlePoint, "SPA", "SPA", true, true, false, true,
    "beta is S / Var, the one-step estimate of the log odds ratio per copy of effect_allele "
    "from the score test against the null model, its p-value by the saddle-point "
    "approximation"},
   {ModelKind::TraitScore, "SCORE", "SCORE", false, false, false, false,
    "beta is S / Var, the one-step estimate of the change of the trait per copy of "
    "effect_allele from the score test against the null model"},
};

// A recursive check from row i on: with the Linear and Score rows swapped, row 1 would hold kind 2
// and the result is false.
constexpr bool InKindOrder(int i)
{
   // The test for Count comes first, which ends the recursion before it indexes past the last row.
   return i == (int)ModelKind::Count ||
          ((int)declarations[i].kind == i && InKindOrder(i + 1));
}

// Needed beside the order check, which stops at Count and would not notice a surplus row.
static_assert(sizeof(declarations) / sizeof(declarations[0]) == (std::size_t)ModelKind::Count,
              "every model kind declares itself");
static_assert(InKindOrder(0), "the declarations follow the order of ModelKind");

} // namespace

const ModelDeclaration& ModelDeclarationOf(ModelKind kind)
{
   // Count is not a valid argument, as it has no row.
   return declarations[(int)kind];
}
