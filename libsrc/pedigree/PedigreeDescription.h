#pragma once

#include "base/InputFile.h"
#include "base/IntArray.h"
#include "base/StringArray.h"
#include "base/StringBasics.h"
#include "pedigree/PedigreeGlobals.h"

// Kinds of the items of a data-description file, as stored in PedigreeDescription::columns.
enum PedigreeColumnKind
{
   ColumnSkip = 0,      // one pedigree column, ignored
   ColumnMarker = 1,    // two pedigree columns, one per allele; id: marker id
   ColumnTrait = 2,     // id: trait id
   ColumnAffection = 3, // id: affection id
   ColumnCovariate = 4, // id: covariate id
   ColumnZygosity = 5,  // id: 0
   ColumnEnd = 6,       // terminates the list; no pedigree column
   // One pedigree column stored both as a trait and as a covariate;
   // id: covariate id + 32768 * trait id.
   ColumnTraitCovariate = 1001
};

// The description of the columns of a pedigree file that follow the five identifying
// columns: the kind of each item and the registry id it feeds, in column order. Read from a
// data-description file; every named variable is registered in the registry.
class PedigreeDescription : public PedigreeGlobals
{
public:
   int columnCount;   // described items, not counting the end entry
   IntArray columns;  // kind of each item, then one ColumnEnd entry
   IntArray columnIds; // registry id for each entry of columns (0 where there is none)
   bool mendelFormat; // the file was a MENDEL locus file
   String filename;   // the file last loaded by name

   PedigreeDescription();

   // Copies the items only (columnCount, columns, columnIds); mendelFormat and filename of
   // this description are kept.
   PedigreeDescription& operator=(const PedigreeDescription& rhs);

   // Opens the file (plain or gzip-compressed), reads it, closes it and remembers its name.
   // Fatal when the file cannot be opened.
   void Load(const char* filename, bool showOutput);
   // Reads a description from an open input, after looking at its first line to tell the
   // layout. Each byte of input is read once and kept in memory, so that the same text is
   // read whatever the input is (a file, a pipe or FIFO, a gzip stream). Replaces any
   // earlier items. Fatal on malformed input.
   void Load(IFILE input, bool showOutput);

   // Readers of the LINKAGE and MENDEL layouts.
   void LoadLinkageDataFile(IFILE input);
   void LoadMendelDataFile(IFILE input);
   // True when the first line of a data file is a MENDEL locus record: longer than 18
   // characters, "AUTOSOME" or "X-LINKED" (any case) in characters 8 to 15, a digit in
   // character 16 or 17 and one in character 18, 19 or 20.
   static bool LooksLikeMendelLocus(const String& line);

   // Reads the next line that holds at least one token once comments (from ">>", or else
   // from "<<", to the end of the line) are removed. Leaves the whole line, comment
   // included, in line and its tokens in tokens; returns the number of tokens, 0 only at
   // the end of the input.
   int ReadLineHelper(IFILE input, String& line, StringArray& tokens);

   // Number of entries of columns (the end entry included) equal to code.
   int CountColumns(int code) const;
   // Number of text columns that the items take on a pedigree line: 2 per marker, 1 for
   // every other item.
   int CountTextColumns() const;

   // Appends ", " (when text is not empty), the number of entries of kind code and label,
   // unless there are none.
   String& UpdateSummary(String& text, int code, const char* label) const;
   // Replaces text by the one-line summary of the items, such as
   // "2 markers [x2 cols], 1 discrete traits, 3 skipped", and returns it.
   String& ColumnSummary(String& text) const;

private:
   // Load on an input that can be rewound.
   void LoadLayout(IFILE input, bool showOutput);
   // Reads the native one-item-per-line layout from the start of the input.
   void LoadNativeDataFile(IFILE input);
   // Empties the description.
   void Clear();
   void AddItem(int kind, int id);
};
