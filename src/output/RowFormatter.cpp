/*
 * Builds one report row by joining the pieces of output/Report from left to right: marker columns,
 * Wald part, then the optional likelihood-ratio and count parts. The model's groups are checked
 * before the layout, so a model without them never reaches the simplex pieces. The row is only
 * returned, not printed.
 */
#include "output/RowFormatter.h"

#include <cmath>

#include "output/Report.h"

std::string ReportRow(const ReportLayout& layout, const char* status, const MarkerFields& marker,
                      const MarkerResult& result)
{
   std::string text;
   const ModelDeclaration& model = ModelDeclarationOf(result.kind);
   if (!model.groups)
   {
      // A quantitative trait keeps the Newton layout whatever the method, with the frequency
      // among the persons of its fit and NA for the odds ratio.
      text = TraitMarkerPiece(status, marker, layout.groupFrequencies, result.meanDosage * 0.5);
      if (!result.wald)
         text += NewtonWaldMissing();
      else if (model.oddsRatio)
         text += NewtonWaldPiece(result.effect, std::exp(result.effect), result.stderror,
                                 result.chisq, result.pvalue);
      else
         text += LinearWaldPiece(result.effect, result.stderror, result.chisq, result.pvalue);
   }
   else if (layout.simplex && model.simplexLayout)
   {
      text = SimplexMarkerPiece(status, marker);
      text += result.wald ? SimplexWaldPiece(result.effect, result.stderror, result.chisq,
                                             result.pvalue)
                          : SimplexWaldMissing();
   }
   else
   {
      // Also reached when the layout asks for simplex but the model does not declare
      // simplexLayout.
      text = NewtonMarkerPiece(status, marker, layout.groupFrequencies, result.caseFrequency,
                               result.controlFrequency);
      // The effect is on the log-odds scale, so an effect of 0 gives an odds ratio of exp(0) = 1.
      if (!result.wald)
         text += NewtonWaldMissing();
      else if (model.oddsRatio)
         text += NewtonWaldPiece(result.effect, std::exp(result.effect), result.stderror,
                                 result.chisq, result.pvalue);
      else
         text += LinearWaldPiece(result.effect, result.stderror, result.chisq, result.pvalue);
   }
   // The layout alone decides whether these columns exist; the result and its model only decide
   // between numbers and the missing text, so rows of one layout keep the same columns.
   if (layout.likelihoodRatio)
      text += result.likelihoodRatio && model.likelihoodRatio
                 ? LikelihoodRatioPiece(result.lrStatistic, result.lrPvalue)
                 : LikelihoodRatioMissing();
   if (layout.counts)
      text += model.groups ? CountsPiece(result.cases, result.controls) : PersonsPiece(result.n);
   text += "\n";
   return text;
}
