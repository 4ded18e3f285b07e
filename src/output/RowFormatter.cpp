/*
 * Joins the pieces of one report row in the order of the heading: marker, Wald test, then
 * likelihood ratio and counts where the layout asks. A missing test is replaced by its NA piece,
 * so later fields keep their place. The function keeps no state, and its text is returned, not
 * printed.
 */
#include "output/RowFormatter.h"

#include <cmath>

#include "output/Report.h"

std::string ReportRow(const ReportLayout& layout, const char* status, const MarkerFields& marker,
                      const MarkerResult& result)
{
   std::string text;
   if (layout.simplex)
   {
      text = SimplexMarkerPiece(status, marker);
      text += result.wald ? SimplexWaldPiece(result.effect, result.stderror, result.chisq,
                                             result.pvalue)
                          : SimplexWaldMissing();
   }
   else
   {
      text = NewtonMarkerPiece(status, marker, layout.groupFrequencies, result.caseFrequency,
                               result.controlFrequency);
      // The odds ratio is computed here as exp(effect): an effect of 0 gives 1.
      text += result.wald ? NewtonWaldPiece(result.effect, std::exp(result.effect),
                                            result.stderror, result.chisq, result.pvalue)
                          : NewtonWaldMissing();
   }
   if (layout.likelihoodRatio)
      text += result.likelihoodRatio ? LikelihoodRatioPiece(result.lrStatistic, result.lrPvalue)
                                     : LikelihoodRatioMissing();
   if (layout.counts)
      text += CountsPiece(result.cases, result.controls);
   text += "\n";
   return text;
}
