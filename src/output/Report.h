#pragma once

#include <string>

#include "input/Marker.h"

// The results table on standard output: the header, the per-status lines and the pieces of
// one row. Each piece function returns the text of its piece; the caller prints the pieces of
// a row one after the other, with nothing added between them.

// Number of decimals for an effect or standard error v: 3, 2, 1 or 0 by its range; a value
// that is not a number gets 0.
int Decimals(double v);

// Prints the empty line, the title line, the rule line and the heading line.
void PrintHeader(bool likelihoodratio, bool verboseSampleSize);

// Prints "%-8s\tSAMPLE-SIZE\t%d cases\t%d controls\n".
void PrintSampleSize(const char* status, int cases, int controls);

// Prints the message for a status without analysable individuals.
void PrintNoIndividuals(const char* status);

// The same for a quantitative trait: "%-8s\tSAMPLE-SIZE\t%d persons\n", and the message for a
// trait without analysable individuals.
void PrintTraitSampleSize(const char* trait, int persons);
void PrintNoTraitIndividuals(const char* trait);

// Newton layout: status, marker, alleles and frequency; with withGroups also the case and
// control frequencies ("NA" for a group that is not a finite number); then the quality.
std::string NewtonMarkerPiece(const char* status, const MarkerFields& marker, bool withGroups,
                              double caseFrequency, double controlFrequency);

// The Newton layout for a quantitative trait: with withFrequency the allele frequency among
// the persons analysed ("(.%04.0f)", "(NA)" when it is not a finite number) in place of the
// case and control frequencies.
std::string TraitMarkerPiece(const char* trait, const MarkerFields& marker, bool withFrequency,
                             double frequency);

// Newton layout Wald part: effect, odds ratio, standard error, chi-square and p-value.
std::string NewtonWaldPiece(double effect, double oddsRatio, double stderror, double chisq,
                            double pvalue);
std::string NewtonWaldMissing();

// The same for a linear regression, whose odds-ratio field holds NA.
std::string LinearWaldPiece(double effect, double stderror, double chisq, double pvalue);

// Simplex layout: status, marker, alleles, frequency and quality.
std::string SimplexMarkerPiece(const char* status, const MarkerFields& marker);

// Simplex layout Wald part: effect, standard error, chi-square and p-value.
std::string SimplexWaldPiece(double effect, double stderror, double chisq, double pvalue);
std::string SimplexWaldMissing();

// Likelihood-ratio part of both layouts.
std::string LikelihoodRatioPiece(double statistic, double pvalue);
std::string LikelihoodRatioMissing();

// Case and control counts, "%6d %9d".
std::string CountsPiece(int cases, int controls);

// The persons of a trait's row in the fields of the counts: "%6d %9s" with "NA".
std::string PersonsPiece(int persons);

// Writes text to standard output as it is, through WriteOutput (a failed write stops the run).
void PrintPiece(const std::string& text);

// Writes one result row (its whole text, line break included) to standard output and counts
// it.
void PrintResultRow(const std::string& row);

// The number of result rows written so far in this run: a run that wrote none failed.
long ResultRowsPrinted();
