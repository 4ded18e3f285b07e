#pragma once

// The models a fit can come from; a result names the one that produced its numbers.
enum class FitModel : unsigned char
{
   None,      // no fit was made
   Logistic,  // maximum likelihood, logistic regression
   Firth,     // Firth's penalized likelihood, logistic regression
   Linear,    // least squares, linear regression of a quantitative trait
   Score,     // the score test against the null model, nothing fitted per marker
   // A new fit adds its name here and in ModelName; a new model also adds its kind
   // (ModelKind, fit/ModelDeclaration.h).
};

// "logistic", "firth", "linear", "score"; "NA" for None.
const char* ModelName(FitModel model);

// The estimate of the dosage's coefficient from a full-model fit.
struct FullFit
{
   bool estimable = false;  // false when no standard error could be had
   double effect = 0;
   double stderror = 0;
   // The model that made the fit (set on failure too: a fallback that failed names itself).
   FitModel model = FitModel::None;
};

// A fitting method of the analysis. The design is given by columns: design[c] holds the n
// values of column c, column 0 the intercept, then the covariates, and for the full model the
// dosage last; y holds the n responses (1 for a case, 0 for a control). One object serves one
// thread and keeps its workspaces from fit to fit.
//
// Deviances are -2 times the (penalized, for Firth's method) log-likelihood, so that the
// likelihood-ratio statistic of any model is the null deviance less the full one.
class Fitter
{
public:
   virtual ~Fitter() = default;

   // Fits the null model on the first `columns` design columns, by the model of the last full
   // fit (the fitter's first model before any); on success sets its deviance.
   virtual bool FitNull(const double* const* design, int columns, const double* y, int n,
                        double& deviance) = 0;

   // Fits the full model on `columns` design columns; false when the fit failed. Sets
   // fit.model either way.
   virtual bool FitFull(const double* const* design, int columns, const double* y, int n,
                        FullFit& fit) = 0;

   // The deviance of the last successful full fit; read before the next fit.
   virtual double FullDeviance() = 0;

   // The model FitNull fits now: that of the last full fit, or the first model before any.
   virtual FitModel NullModel() const { return FitModel::Logistic; }

   // The offsets of the fits that follow, added to their linear predictors: n values in the
   // rows' order (the array must outlive the fits), null for none (every offset 0).
   virtual void SetOffset(const double* offsets) { offset = offsets; }

protected:
   const double* offset = nullptr;
};
