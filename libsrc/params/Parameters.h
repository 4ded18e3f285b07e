#pragma once

#include <vector>

#include "base/StringBasics.h"
#include "base/StringMap.h"

// Command-line parameters bound to program variables. Each parameter owns one option letter,
// a description and the address of the variable it sets; a ParameterList walks argv, hands
// every option to the first parameter with its letter and collects every problem as text,
// shown once by ParameterList::Status.

class ParameterList;

class Parameter
{
 public:
   // Width in which descriptions are right-aligned in the status table.
   static int nameCol;
   // Width in which values are right-aligned in the status table.
   static int statusCol;

   // Stores the lower-cased letter, a copy of the description and the variable's address.
   Parameter(char c, const char* desc, void* v);

   // Sets the variable from the text that follows the letter in the same argument.
   virtual void Translate(const char* value) = 0;

   // Offered the text after the letter and the following argument; returns true when the
   // following argument was consumed as the value. This form never consumes it.
   virtual bool TranslateExtras(const char* value, const char* extras);

   virtual ~Parameter();

   // Reads the single argument argv[n]: an optional leading "-" or "/", then the letter.
   // Returns 1 when the letter is this parameter's (the rest is translated), else 0.
   virtual int Read(int argc, char** argv, int n);

   // Prints the parameter's line of the status table.
   virtual void Status() = 0;

   // True when the text is a sign or digit followed only by digits (a lone sign passes).
   static bool CheckInteger(const char* value);
   // True when the text is a decimal number, optionally with an exponent that passes
   // CheckInteger (a lone sign or a lone "." passes).
   static bool CheckDouble(const char* value);

   Parameter(const Parameter&) = delete;
   Parameter& operator=(const Parameter&) = delete;

 protected:
   char ch;
   char* description;
   void* var;
   // The message text of the list this parameter belongs to; null until added.
   String* errors;

   // Appends the formatted message to the list's messages, or, outside a list, hands the
   // text to the process-wide warning.
   void warning(const char* format, ...) __attribute__((format(printf, 2, 3)));

   friend class ParameterList;
};

class IntParameter : public Parameter
{
 public:
   IntParameter(char c, const char* desc, int& v);

   void Translate(const char* value) override;
   // Takes the next argument when the letter stands alone and it passes CheckInteger.
   bool TranslateExtras(const char* value, const char* extras) override;
   void Status() override;
};

class SwitchParameter : public Parameter
{
 public:
   SwitchParameter(char c, const char* desc, bool& v);

   // Empty text toggles, "+" sets, "-" clears; anything else leaves the switch unchanged
   // and records a warning.
   void Translate(const char* value) override;
   void Status() override;
};

class DoubleParameter : public Parameter
{
 public:
   DoubleParameter(char c, const char* desc, double& v);

   // Empty text gives the missing value 6.66666e-66.
   void Translate(const char* value) override;
   // Takes the next argument when the letter stands alone and it passes CheckDouble.
   bool TranslateExtras(const char* value, const char* extras) override;
   void Status() override;
};

class StringParameter : public Parameter
{
 public:
   // With rejectDashValue, a following argument that begins with "-" is never taken as the
   // value (it is read as an option of its own).
   StringParameter(char c, const char* desc, String& v, bool rejectDashValue = true);

   void Translate(const char* value) override;
   bool TranslateExtras(const char* value, const char* extras) override;
   void Status() override;

 protected:
   bool acceptDashValue;
};

// A string parameter left out of the status table.
class HiddenString : public StringParameter
{
 public:
   HiddenString(char c, const char* desc, String& v, bool rejectDashValue = true);

   void Status() override;
};

// One choice of a ListParameter or SetParameter. An array of them ends with a record whose
// letter is NUL; its description and code are the result when no choice matches.
struct OptionList
{
   char ch;
   const char* description;
   int code;
};

// One choice out of a list, selected by its letter.
class ListParameter : public Parameter
{
 public:
   // The options must hold at least one choice before the end record.
   ListParameter(char c, const char* desc, int& v, OptionList* opt);

   void Translate(const char* value) override;
   void Status() override;

 protected:
   String optionsText;
   OptionList* options;
};

// A set of choices held as a bit set; every letter of the text ORs in its choice's code.
class SetParameter : public Parameter
{
 public:
   // The options must hold at least one choice before the end record.
   SetParameter(char c, const char* desc, int& v, OptionList* opt);

   void Translate(const char* value) override;
   void Status() override;

 protected:
   String optionsText;
   OptionList* options;
};

// One row of a long-option table. Row 0 is an empty row; a row with a null description ends
// the table; a row without a value is a group heading.
struct LongParameterList
{
   const char* description;
   void* value;
   bool exclusive;
   int type;
};

// Kinds of long-option rows (the type field).
enum LongParameterType
{
   LongGroup = 0,   // group heading, no value
   LongSwitch = 1,  // bool
   LongInteger = 2, // int
   LongReal = 3,    // double
   LongString = 4,  // String
   LongRead = 5,    // LongValue: a value that reads its own text (of a type of its own)
   // Ends the listed part of a table: later rows are accepted but not listed.
   LongUnlisted = 99
};

// The variable of a LongRead row: it is handed the option's text (the next argument or the
// text after a colon; a name given without a value hands it nothing) and reads it by a rule of
// its own into a value of its own type.
class LongValue
{
 public:
   virtual ~LongValue() = default;
   virtual void Read(const char* text) = 0;
   // The listing's text of the value: empty, or " [" the value "]".
   virtual void Listed(String& text) const = 0;
};

// A whole table of long options ("--name", "--name value", "--name:value"), registered as the
// single parameter with letter "-". Names may be shortened to any unambiguous beginning and
// are matched ignoring case.
class LongParameters : public Parameter
{
 public:
   // The table must outlive the parameter.
   LongParameters(const char* desc, LongParameterList* list);

   // Handles one argument after its "--" without a separate value.
   void Translate(const char* value) override;
   // Takes the next argument as the value of an integer, real or string option; declines
   // (false) for a text with ":" and for an unknown or ambiguous name.
   bool TranslateExtras(const char* value, const char* extras) override;
   // Prints the options grouped by heading, wrapped past 78 columns.
   void Status() override;

   // For the listing: the rows whose variables are in shown (listed or not), in that order,
   // take the place of the listed rows whose variables are in replaced: they are printed
   // where the first of those would be, and those are left out. For a door that an unlisted
   // option opens instead of listed ones. Each call adds such a substitution (one per door);
   // empty lists drop them all and give the table's own listing.
   void ListInPlaceOf(const std::vector<const void*>& replaced,
                      const std::vector<const void*>& shown);

   // The row of the option that name (without "--" and without a value) stands for, or null.
   // In this order: a listed name in full; an unlisted name in full (so that one that begins
   // another name, listed or not, is that option); the beginning of exactly one listed name;
   // the beginning of exactly one unlisted name. ambiguous is set when the name begins more
   // than one listed option (and is no name in full). Names are compared ignoring case.
   const LongParameterList* FindRow(const char* name, bool& ambiguous) const;

 protected:
   StringMap index;
   StringMap unlistedIndex;
   LongParameterList* list;
   int groupWidth;
   struct Substitution
   {
      std::vector<const void*> replaced;
      std::vector<const void*> shown;
   };
   std::vector<Substitution> substitutions;

};

class ParameterList
{
 public:
   // Room for at most capacity - 1 parameters.
   explicit ParameterList(int capacity = 36);
   // Destroys every parameter.
   virtual ~ParameterList();

   // Takes ownership of p. A full list is fatal: "Parameter list size should be increased".
   void Add(Parameter* p);

   // Joins argv[start] to argv[argc - 1], each followed by one blank, into commandLine.
   void MakeString(int argc, char** argv, int start = 1);

   // Reads all options from argv[start]; problems are collected in messages.
   virtual void Read(int argc, char** argv, int start = 1);
   // Reads the options and leaves plain arguments after the last option to the caller.
   // Returns the index of the last argument an option consumed (start - 1 when none).
   virtual int ReadWithTrailer(int argc, char** argv, int start = 1);
   // Prints the parameters in effect, then the problems (through warning) and the notes.
   virtual void Status();

   // Each Enforce sets variable to value when they differ and appends the formatted note.
   void Enforce(bool& var, bool value, const char* format, ...)
       __attribute__((format(printf, 4, 5)));
   void Enforce(int& var, int value, const char* format, ...) __attribute__((format(printf, 4, 5)));
   void Enforce(double& var, double value, const char* format, ...)
       __attribute__((format(printf, 4, 5)));
   // Strings are compared ignoring case.
   void Enforce(String& var, const char* value, const char* format, ...)
       __attribute__((format(printf, 4, 5)));

   // The joined command line, or null before Read.
   const char* CommandLine() const { return commandLine; }
   const String& Messages() const { return messages; }
   const String& Notes() const { return notes; }
   int Count() const { return count; }

   ParameterList(const ParameterList&) = delete;
   ParameterList& operator=(const ParameterList&) = delete;

 protected:
   Parameter** parameters;
   int count;
   int size;
   char* commandLine;
   String messages;
   String notes;

   // The first parameter with the (lower-cased) letter c, or null.
   Parameter* FindParameter(char c);
};
