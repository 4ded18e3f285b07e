#pragma once

// The estimate of the dosage's coefficient from a full-model fit.
struct FullFit
{
   bool estimable = false;  // false when no standard error could be had
   double effect = 0;
   double stderror = 0;
};

// A fitting method of the analysis. The design is given by columns: design[c] holds the n
// values of column c, column 0 the intercept, then the covariates, and for the full model the
// dosage last; y holds the n responses (1 for a case, 0 for a control). One object serves one
// thread and keeps its workspaces from fit to fit.
class Fitter
{
public:
   virtual ~Fitter() = default;

   // Fits the null model on the first `columns` design columns; on success sets its deviance.
   virtual bool FitNull(const double* const* design, int columns, const double* y, int n,
                        double& deviance) = 0;

   // Fits the full model on `columns` design columns; false when the fit failed.
   virtual bool FitFull(const double* const* design, int columns, const double* y, int n,
                        FullFit& fit) = 0;

   // The deviance of the last successful full fit; read before the next fit.
   virtual double FullDeviance() = 0;
};
