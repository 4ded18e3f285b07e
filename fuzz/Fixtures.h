#pragma once

// Small valid input files: the defaults of the targets that fuzz one file and keep the others
// fixed, and the files that the command-line target finds in its folder.

// A native data file and a pedigree of twelve persons with one affection status and one
// covariate; the dosage file and the marker-information file of three markers that go with it.
extern const char* const nativeDataFile;
extern const char* const nativePedigreeFile;
extern const char* const markerInfoFile;
extern const char* const dosageFile;

// A LINKAGE data file and a native pedigree file that goes with it.
extern const char* const linkageDataFile;
extern const char* const linkagePedigreeFile;

// A MENDEL locus file and a MENDEL pedigree file that goes with it.
extern const char* const mendelDataFile;
extern const char* const mendelPedigreeFile;

// Writes all of them into the scratch folder under the names that the command-line target's
// seeds use: pheno.dat, pheno.ped, sample.mlinfo, sample.mldose, sample.mldose.gz,
// linkage.dat, linkage.ped, mendel.dat, mendel.ped.
void WriteFixtures();
