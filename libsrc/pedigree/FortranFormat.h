#pragma once

#include "base/InputFile.h"
#include "base/IntArray.h"
#include "base/StringBasics.h"

// Reads fixed-column records field by field, as described by a FORTRAN format statement.
// Supports repeat counts, nested groups, character-width fields of any letter (A, I, F, ...
// all read text), X skips, T/TL/TR tabs, "/" record skips, ":" and format reversion to the
// last group closed when the statement is exhausted.
class FortranFormat
{
public:
   FortranFormat();

   // Attaches an input (not owned); the next field starts on a new line.
   void SetInputFile(IFILE& file);
   // Installs a statement; blanks are ignored and text after the closing parenthesis is
   // dropped. Fatal when the statement is not enclosed in balanced parentheses or describes no
   // data field at all.
   void SetFormat(const String& statement);

   // Stores the next field, trimmed of white space, into field; returns true. At the end of
   // the input the lines read are empty, so fields are blank. Fatal when the statement can
   // yield no further field (its reverted part reads none) or takes more than 100,000
   // descriptors to reach one.
   bool GetNextField(String& field);
   // First character of the next field, or NUL when the field is blank.
   char GetNextCharacter();
   // The next field as an integer (String::AsInteger); 0 when blank.
   int GetNextInteger();

   // Skips the rest of the current statement and record: the next field is the first of the
   // statement, on a new line. Fatal beyond 1,000,000 descriptors.
   void Flush();

private:
   String record;  // current input line
   int column;     // where the next field starts; -1: on a new line
   String format;  // the statement as kept
   int formatPosition;
   int repeatCount; // 0: not yet read

   IFILE input;

   IntArray bracketStack; // index just after each open group's "("
   IntArray repeatStack;  // each open group's repeat count as written
   IntArray countStack;   // repetitions still to be made

   int lastBracket; // start of the group most recently closed; 1 when none
   int lastCount;

   String inputField;
   bool endOfPattern;
   int completions; // statements completed during the current field request
   bool flushing;   // Flush is skipping the rest of the statement

   // Processes one descriptor; true when it produced a field.
   bool ProcessToken(String& field);
   // Moves to the next descriptor after one is done.
   void FinishField(bool haveSlash = false);

   bool CharacterFollows() const;
   bool DigitFollows() const;
   // Fatal when a width follows a descriptor that takes none.
   void RejectWidth(char type);
   // Reads the digits at formatPosition; 0 when there are none.
   int GetIntegerFromFormat();
   // True when the kept statement holds a descriptor that reads a field.
   bool DescribesData() const;
};
