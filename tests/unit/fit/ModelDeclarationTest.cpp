/*
 * Holds the declaration of each model kind, and the MODEL column made from it, against a table
 * written out by hand. Every row goes through ModelDeclarationOf and then, with a bare
 * MarkerResult, through RowModelName.
 */
#include "fit/ModelDeclaration.h"

#include <gtest/gtest.h>

#include <string>

#include "fit/MarkerResult.h"
#include "output/RowFlags.h"

TEST(ModelDeclaration, EveryKindDeclaresItsNamesAndColumns)
{
   struct Case
   {
      ModelKind kind;
      std::string name, fellBackName;
      bool groups, oddsRatio, likelihoodRatio;
   };
   const Case cases[] = {
      {ModelKind::Logistic, "LOGISTIC", "FIRTH", true, true, true},
      {ModelKind::Linear, "LINEAR", "LINEAR", false, false, true},
      {ModelKind::Score, "SCORE", "SCORE", true, true, false},
      {ModelKind::SaddlePoint, "SPA", "SPA", true, true, false},
      {ModelKind::TraitScore, "SCORE", "SCORE", false, false, false},
   };
   // Stops here when the table's length is not ModelKind::Count, so a kind left out of it does not
   // go unnoticed.
   ASSERT_EQ(sizeof(cases) / sizeof(cases[0]), (size_t)ModelKind::Count);
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      const ModelDeclaration& model = ModelDeclarationOf(c.kind);
      EXPECT_EQ(model.kind, c.kind);
      EXPECT_EQ(model.name, c.name);
      EXPECT_EQ(model.fellBackName, c.fellBackName);
      EXPECT_EQ(model.groups, c.groups);
      EXPECT_EQ(model.oddsRatio, c.oddsRatio);
      EXPECT_EQ(model.likelihoodRatio, c.likelihoodRatio);

      // The MODEL column of a row of the kind, fitted or not.
      MarkerResult result;
      result.kind = c.kind;
      result.model = FitModel::None;
      EXPECT_EQ(RowModelName(result), c.name);
      // Nothing but this flag changes between the two checks: LOGISTIC must turn into FIRTH, while
      // the other kinds keep their name.
      result.fellBack = true;
      EXPECT_EQ(RowModelName(result), c.fellBackName);
   }
}
