#pragma once

class Analysis;

// Fits every status and marker of the analysis by minimising minus the log-likelihood with
// the Nelder-Mead simplex, takes the standard error from the information matrix at the
// minimum, and prints the rows in the simplex layout. A dosage of -9 is missing: such rows
// leave both models of that marker. A marker whose information matrix is singular, or whose
// minimisation gives up, prints "NA" statistics and the analysis goes on.
void AnalyseSimplex(Analysis& analysis);
