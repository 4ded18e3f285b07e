/*
 * Parses command-line words into variables owned by the caller and prints the settings in effect.
 * ParameterList::Read picks the object whose letter follows the dash, offers it the next word
 * through TranslateExtras and otherwise calls Translate. LongParameters is registered under the
 * letter '-', so "--name" reaches it the same way and is then looked up in its option table.
 * Values are written through the untyped pointer var, so the bound variables must outlive the
 * objects. Add points an object's warnings at the list's messages, which Status prints and clears;
 * Enforce overrides variables after parsing and records why in notes, so it has to run before
 * Status.
 */
#include "params/Parameters.h"

#include "base/Error.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// 6.66666e-66 marks a missing value; compare it exactly.
static const double missingValue = 6.66666e-66;

// Column widths of the single-letter options' Status lines. They only pad: longer text is printed
// whole and shifts the rest of its line.
int Parameter::nameCol = 30;
int Parameter::statusCol = 15;

// Returns a new[] copy that the caller must release with delete[]; a null text becomes an empty
// string, so the result is never null.
static char* CopyText(const char* text)
{
   if (text == nullptr)
      text = "";
   size_t length = std::strlen(text);
   char* copy = new char[length + 1];
   std::memcpy(copy, text, length + 1);
   return copy;
}

static const char* OrEmpty(const char* text)
{
   return text == nullptr ? "" : text;
}

// Reads the byte of a bool variable, so that any content other than 0 counts as set.
static unsigned char SwitchByte(const void* v)
{
   return *static_cast<const unsigned char*>(v);
}

static bool EqualsOn(const char* text)
{
   String value(text);
   return value.SlowCompare("ON") == 0;
}

// Parameter

Parameter::Parameter(char c, const char* desc, void* v)
    : ch((char)std::tolower((unsigned char)c)), description(CopyText(desc)), var(v), errors(nullptr)
{
}

// Frees only the description copy; the variable behind var belongs to the caller.
Parameter::~Parameter()
{
   delete[] description;
}

// The default refuses the next word, which makes ParameterList::Read fall back to Translate. Types
// that accept a separate value override it.
bool Parameter::TranslateExtras(const char*, const char*)
{
   return false;
}

// Tries one word of argv against this parameter alone and returns 1 when it was used, 0 otherwise.
// The prefix may be '-', '/' or absent: with ch 'n', "-n5", "/n5" and "n5" all end in
// Translate("5").
int Parameter::Read(int argc, char** argv, int n)
{
   if (n < 0 || n >= argc || argv[n] == nullptr)
      return 0;

   const char* text = argv[n];
   char c = (char)std::tolower((unsigned char)*text);
   if (c == '-' || c == '/')
      c = (char)std::tolower((unsigned char)*++text);

   if (c == '\0' || c != ch)
      return 0;

   Translate(text + 1);
   return 1;
}

// Formats first, then either appends to the owning list's messages, to be shown later by its
// Status, or, for an object that was never added to a list, reports at once.
void Parameter::warning(const char* format, ...)
{
   String message;
   std::va_list ap;
   va_start(ap, format);
   message.vprintf(format, ap);
   va_end(ap);

   if (errors != nullptr)
      *errors += message;
   else
      // The text may hold "%" from the command line: never use it as a format.
      ::warning("%s", message.c_str());
}

// After a leading sign or digit only digits may follow: "-12" passes, while "1.5", "12a", an empty
// text and null fail.
bool Parameter::CheckInteger(const char* value)
{
   if (value == nullptr || *value == '\0')
      return false;
   if (*value != '+' && *value != '-' && !std::isdigit((unsigned char)*value))
      return false;
   for (const char* p = value + 1; *p; p++)
      if (!std::isdigit((unsigned char)*p))
         return false;
   return true;
}

// Walks the text once, allowing one decimal point, and leaves what follows an 'e' to CheckInteger:
// "1.5e-3" passes, "1e2.5" and "1.2.3" fail.
bool Parameter::CheckDouble(const char* value)
{
   if (value == nullptr || *value == '\0')
      return false;
   if (*value != '+' && *value != '-' && *value != '.' && !std::isdigit((unsigned char)*value))
      return false;

   // A leading point already uses up the one allowed, so ".5.2" is refused.
   bool decimalPoint = *value == '.';
   for (const char* p = value + 1; *p; p++)
   {
      if (std::isdigit((unsigned char)*p))
         continue;
      if (*p == '.' && !decimalPoint)
      {
         decimalPoint = true;
         continue;
      }
      if (*p == 'e' || *p == 'E')
         return CheckInteger(p + 1);
      return false;
   }
   return true;
}

// IntParameter

IntParameter::IntParameter(char c, const char* desc, int& v) : Parameter(c, desc, &v) {}

void IntParameter::Translate(const char* value)
{
   *static_cast<int*>(var) = std::atoi(value);
}

// Takes the next word only when nothing is attached to the letter, so "-n5" leaves it alone.
// Because CheckInteger admits a sign, "-n -5" works here, whereas the fallback in
// ParameterList::Read refuses words that begin with a dash.
bool IntParameter::TranslateExtras(const char* value, const char* extras)
{
   if (value[0] != '\0' || !CheckInteger(extras))
      return false;
   Translate(extras);
   return true;
}

void IntParameter::Status()
{
   std::printf("%*s : %*d (-%c9999)\n", nameCol, description, statusCol, *static_cast<int*>(var),
               ch);
}

// SwitchParameter

SwitchParameter::SwitchParameter(char c, const char* desc, bool& v) : Parameter(c, desc, &v) {}

void SwitchParameter::Translate(const char* value)
{
   bool& flag = *static_cast<bool*>(var);
   switch (value[0])
   {
   // The bare letter flips the current value, so its effect depends on the variable's default, and
   // giving it twice cancels out.
   case '\0':
      flag = SwitchByte(var) == 0;
      break;
   case '+':
      flag = true;
      break;
   case '-':
      flag = false;
      break;
   default:
      warning("Command line parameter -%c%s: the option '%c' has no meaning\n", ch, value,
              value[0]);
   }
}

void SwitchParameter::Status()
{
   std::printf("%*s : %*s (-%c[+|-])\n", nameCol, description, statusCol,
               SwitchByte(var) ? "ON" : "OFF", ch);
}

// DoubleParameter

DoubleParameter::DoubleParameter(char c, const char* desc, double& v) : Parameter(c, desc, &v) {}

// An empty value stores the missing-value marker instead of 0, so the program can tell "no value"
// from zero; Status shows it as NAN.
void DoubleParameter::Translate(const char* value)
{
   if (value[0] == '\0')
      *static_cast<double*>(var) = missingValue;
   else
      *static_cast<double*>(var) = std::atof(value);
}

bool DoubleParameter::TranslateExtras(const char* value, const char* extras)
{
   if (value[0] != '\0' || !CheckDouble(extras))
      return false;
   Translate(extras);
   return true;
}

void DoubleParameter::Status()
{
   double value = *static_cast<double*>(var);
   // The magnitude selects the format. From 0.00095 up, three decimals still show a nonzero digit
   // (0.00095 prints as 0.001); 0.0005 prints as 5e-04; anything up to 1e-15 prints as 0.
   double magnitude = value < 0 ? -value : value;

   // Must be tested first: the marker is so small that it would otherwise be printed as 0.
   if (value == missingValue)
      std::printf("%*s : %*s (-%c99.999)\n", nameCol, description, statusCol, "NAN", ch);
   else if (magnitude >= 0.00095)
      std::printf("%*s : % *.3f (-%c99.999)\n", nameCol, description, statusCol, value, ch);
   else if (magnitude <= 1e-15)
      std::printf("%*s : % *.0f (-%c99.999)\n", nameCol, description, statusCol, value, ch);
   else
      std::printf("%*s : %*.0e (-%c99.999)\n", nameCol, description, statusCol, value, ch);
}

// StringParameter

StringParameter::StringParameter(char c, const char* desc, String& v, bool rejectDashValue)
    : Parameter(c, desc, &v), acceptDashValue(!rejectDashValue)
{
}

void StringParameter::Translate(const char* value)
{
   *static_cast<String*>(var) = value;
}

// Accepts any separate word, except one starting with a dash when such values are rejected. In
// that case "-o -x" makes ParameterList::Read store an empty string for -o and then treat -x as an
// option of its own.
bool StringParameter::TranslateExtras(const char* value, const char* extras)
{
   if (value[0] != '\0' || (extras[0] == '-' && !acceptDashValue))
      return false;
   Translate(extras);
   return true;
}

void StringParameter::Status()
{
   std::printf("%*s : %*s (-%cname)\n", nameCol, description, statusCol,
               static_cast<String*>(var)->c_str(), ch);
}

HiddenString::HiddenString(char c, const char* desc, String& v, bool rejectDashValue)
    : StringParameter(c, desc, v, rejectDashValue)
{
}

// Parsed like any string option but left out of the listing.
void HiddenString::Status() {}

// ListParameter and SetParameter

static void BuildOptionsText(String& text, const OptionList* options)
{
   // Joins the letters for the usage hint: rows 'a', 'b', 'c' give "a|b|c". The row whose ch is
   // '\0' ends the table.
   text = "";
   for (int i = 0; options[i].ch != '\0'; i++)
   {
      if (i > 0)
         text += '|';
      text += options[i].ch;
   }
}

// The casts are required: toupper is undefined for negative char values other than EOF.
static bool SameLetter(char a, char b)
{
   return std::toupper((unsigned char)a) == std::toupper((unsigned char)b);
}

ListParameter::ListParameter(char c, const char* desc, int& v, OptionList* opt)
    : Parameter(c, desc, &v), options(opt)
{
   if (options[0].ch == '\0')
      error("List parameter -%c (%s) has no choices", ch, description);
   BuildOptionsText(optionsText, options);
}

// Only the first character of value counts. When no letter matches, the scan stops on the end row
// and that row's code is stored, so the end row needs a usable code as well. An empty value takes
// this path without a warning; an unknown letter takes it with one.
void ListParameter::Translate(const char* value)
{
   int i = 0;
   while (options[i].ch != '\0' && !SameLetter(options[i].ch, value[0]))
      i++;

   *static_cast<int*>(var) = options[i].code;

   if (options[i].ch == '\0' && value[0] != '\0')
      warning("Command line parameter -%c%s: the option '%c' has no meaning\n", ch, value,
              value[0]);
}

// Looks the current value up by code; a value that no row has shows the end row's description.
void ListParameter::Status()
{
   int value = *static_cast<int*>(var);
   int i = 0;
   while (options[i].ch != '\0' && options[i].code != value)
      i++;

   std::printf("%*s : %*s (-%c[%s])\n", nameCol, description, statusCol,
               OrEmpty(options[i].description), ch, optionsText.c_str());
}

SetParameter::SetParameter(char c, const char* desc, int& v, OptionList* opt)
    : Parameter(c, desc, &v), options(opt)
{
   if (options[0].ch == '\0')
      error("Set parameter -%c (%s) has no choices", ch, description);
   BuildOptionsText(optionsText, options);
}

// The letters replace the previous set instead of adding to it: with codes 1, 2, 4 for a, b, c,
// "ac" stores 5 and an empty value stores 0. An unknown letter is reported and the others still
// count.
void SetParameter::Translate(const char* value)
{
   int& set = *static_cast<int*>(var);
   set = 0;

   for (const char* p = value; *p; p++)
   {
      bool found = false;
      for (int i = 0; options[i].ch != '\0'; i++)
         if (SameLetter(options[i].ch, *p))
         {
            set |= options[i].code;
            found = true;
         }

      if (!found)
         warning("Command line parameter -%c%s: the option '%c' has no meaning\n", ch, value, *p);
   }
}

// Prints one line per chosen row, with the name on the first line only. The bits not yet described
// stay in remaining: for value 5 and codes 1, 2, 4, the first row leaves 4, the second shares no
// bit and is skipped, the third is printed.
void SetParameter::Status()
{
   int value = *static_cast<int*>(var);
   int remaining = value;
   bool first = true;

   for (int i = 0; options[i].ch != '\0'; i++)
   {
      // The comparison with the whole value lets a row with code 0 appear when the set is empty,
      // since it can never share a bit.
      if ((options[i].code & remaining) == 0 && options[i].code != value)
         continue;

      if (first)
         std::printf("%*s : %*s (-%c{%s})\n", nameCol, description, statusCol,
                     OrEmpty(options[i].description), ch, optionsText.c_str());
      else
         std::printf("%*s & %*s\n", nameCol, "", statusCol, OrEmpty(options[i].description));

      first = false;
      remaining &= ~options[i].code;
   }
}

// LongParameters

LongParameters::LongParameters(const char* desc, LongParameterList* lst)
    : Parameter('-', desc, nullptr), list(lst), groupWidth(0)
{
   // Row 0 is the empty row; option rows before the marker are listed.
   LongParameterList* row = list + 1;
   // A row without a variable is a group heading: it cannot be looked up, and only its length
   // matters, for aligning Status. The other rows are indexed with their address, which lets
   // FindRow get from a name to its row, so the table must outlive this object.
   for (; row->description != nullptr && row->type != LongUnlisted; row++)
   {
      if (row->value != nullptr)
         index.Add(row->description, row);
      else
      {
         int length = (int)std::strlen(row->description);
         if (length > groupWidth)
            groupWidth = length;
      }
   }

   // The marker row and those after it are accepted but not listed.
   if (row->description != nullptr)
      for (; row->description != nullptr; row++)
         if (row->value != nullptr)
            unlistedIndex.Add(row->description, row);
}

// Candidates are tried in order: full listed name, full unlisted name, listed abbreviation,
// unlisted abbreviation. Unlisted options thus never make an abbreviation of a listed one unclear.
// The ambiguous flag is set for listed names only; an abbreviation that the unlisted index cannot
// settle counts as undefined.
const LongParameterList* LongParameters::FindRow(const char* name, bool& ambiguous) const
{
   ambiguous = false;

   int listed = index.FindStem(name);
   if (listed >= 0 && index[listed].SlowCompare(name) == 0)
      return static_cast<const LongParameterList*>(index.Object(listed));

   // An unlisted name may begin another one (--pheno, --pheno-name; --sample, --samplesize):
   // written in full, it is that option.
   int position = unlistedIndex.Find(name);
   if (position >= 0)
      return static_cast<const LongParameterList*>(unlistedIndex.Object(position));

   if (listed == -2)
   {
      ambiguous = true;
      return nullptr;
   }
   if (listed >= 0)
      return static_cast<const LongParameterList*>(index.Object(listed));

   position = unlistedIndex.FindStem(name);
   if (position >= 0)
      return static_cast<const LongParameterList*>(unlistedIndex.Object(position));
   return nullptr;
}

// Receives the text after "--" and splits it at the first colon: "name:a:b" gives the name "name"
// and the value "a:b". Without a colon value stays null, which the cases below distinguish from an
// empty value.
void LongParameters::Translate(const char* cstr)
{
   String name(cstr);
   const char* value = nullptr;

   const char* colon = std::strchr(cstr, ':');
   if (colon != nullptr)
   {
      name = name.Left((int)(colon - cstr));
      value = colon + 1;
   }

   bool ambiguous;
   const LongParameterList* row = FindRow(name.c_str(), ambiguous);
   if (row == nullptr)
   {
      if (ambiguous)
         warning("Command line parameter --%s is ambiguous\n", cstr);
      else
         warning("Command line parameter --%s is undefined\n", cstr);
      return;
   }

   switch (row->type)
   {
   case LongSwitch:
   {
      bool& flag = *static_cast<bool*>(row->value);
      // The bare name flips the switch; with a value, only one that EqualsOn accepts turns it on
      // and any other turns it off.
      if (value == nullptr)
         flag = SwitchByte(row->value) != 1;
      else
         flag = EqualsOn(value);

      // Clear the rest of the run of mutually exclusive switches around this row; row 0
      // and the end row are never exclusive, which bounds both scans.
      if (row->exclusive)
      {
         // The neighbours are cleared even when this switch was just turned off, so a whole run
         // can end up off. Both scans write through value unchecked, so each row of a run needs a
         // variable.
         for (const LongParameterList* other = row - 1; other->exclusive; other--)
            *static_cast<bool*>(other->value) = false;
         for (const LongParameterList* other = row + 1; other->exclusive; other++)
            *static_cast<bool*>(other->value) = false;
      }
      break;
   }
   case LongInteger:
   {
      int& number = *static_cast<int*>(row->value);
      // The bare name toggles between zero and one: 0 becomes 1, while 7 becomes 0.
      if (value == nullptr)
         number = number == 0 ? 1 : 0;
      else if (EqualsOn(value))
         number = 1;
      else
         number = String(value).AsInteger();
      break;
   }
   // A real, string or LongRead option has nothing to toggle, so its bare name leaves the variable
   // unchanged.
   case LongReal:
      if (value != nullptr)
         *static_cast<double*>(row->value) = std::atof(value);
      break;
   case LongString:
      if (value != nullptr)
         *static_cast<String*>(row->value) = value;
      break;
   case LongRead:
      if (value != nullptr)
         static_cast<LongValue*>(row->value)->Read(value);
      break;
   default:
      // Rows of other kinds hold no variable the table knows how to set.
      break;
   }
}

// Handles "--name value" written as two words. On false, ParameterList::Read passes the same text
// to Translate, which is why an unknown or ambiguous name is refused silently here: the warning
// comes from there.
bool LongParameters::TranslateExtras(const char* cstr, const char* extras)
{
   if (std::strchr(cstr, ':') != nullptr)
      return false;

   bool ambiguous;
   const LongParameterList* row = FindRow(cstr, ambiguous);
   if (row == nullptr)
      return false;

   switch (row->type)
   {
   case LongInteger:
      // A word that is no number is left for the next round of parsing: "--seed file" toggles the
      // integer through Translate, and "file" is then read as an argument of its own.
      if (!CheckInteger(extras))
         return false;
      *static_cast<int*>(row->value) = std::atoi(extras);
      return true;
   case LongReal:
      if (!CheckDouble(extras))
         return false;
      *static_cast<double*>(row->value) = std::atof(extras);
      return true;
   // Strings take the next word whatever it starts with, so "--out -x" stores "-x".
   case LongString:
      *static_cast<String*>(row->value) = extras;
      return true;
   case LongRead:
      static_cast<LongValue*>(row->value)->Read(extras);
      return true;
   // Switches land here and never consume the next word.
   default:
      return false;
   }
}

// The text shown after an option's name in the listing: its current value.
static void ValueText(String& text, const LongParameterList* row)
{
   text = "";
   switch (row->type)
   {
   case LongSwitch:
      if (SwitchByte(row->value))
         text = " [ON]";
      break;
   case LongInteger:
   {
      int number = *static_cast<const int*>(row->value);
      // An integer within an exclusive run acts as a switch and shows ON for 1; elsewhere 1 is
      // shown as a number. Zero shows nothing.
      if (number == 1 && row->exclusive)
         text = " [ON]";
      else if (number != 0)
         text.printf(" [%d]", number);
      break;
   }
   case LongReal:
   {
      double number = *static_cast<const double*>(row->value);
      if (number == missingValue)
         break;
      // Values below 0.01, negative ones included, use the exponent form: 0.005 gives [5.0e-03]
      // and -3 gives [-3.0e+00].
      if (number == 0 || number >= 0.01)
         text.printf(" [%.2f]", number);
      else
         text.printf(" [%.1e]", number);
      break;
   }
   case LongString:
      text.printf(" [%s]", static_cast<const String*>(row->value)->c_str());
      break;
   case LongRead:
      static_cast<const LongValue*>(row->value)->Listed(text);
      break;
   default:
      break;
   }
}

// Rows are identified by the address of their variable, not by name. Calls accumulate until one
// with two empty lists removes all substitutions.
void LongParameters::ListInPlaceOf(const std::vector<const void*>& replaced,
                                   const std::vector<const void*>& shown)
{
   if (replaced.empty() && shown.empty())
      substitutions.clear();
   else
      substitutions.push_back({replaced, shown});
}

void LongParameters::Status()
{
   if (description[0] != '\0')
      std::printf("\n%s\n", description);

   // Matches the width of a printed heading: one space, groupWidth + 2 columns and " :" make
   // groupWidth + 5, so continuation lines start below the first option.
   int indent = groupWidth != 0 ? groupWidth + 5 : 0;
   int lineLength = 0;
   bool needSeparator = false;
   std::vector<char> substituted(substitutions.size(), 0);
   String value;

   auto print = [&](const LongParameterList* row)
   {
      ValueText(value, row);

      // The 3 stands for the " --" before the name. A name of 4 letters with value " [ON]" after a
      // separator takes 4 + 1 + 5 + 3 = 13 columns.
      int itemLength =
          (int)std::strlen(row->description) + (needSeparator ? 1 : 0) + value.Length() + 3;

      // Breaks only when the line already holds an option; one too long for any line is printed as
      // it is instead of leaving an empty line.
      if (lineLength + itemLength > 78 && lineLength > indent)
      {
         std::printf("%s\n%*s", needSeparator ? "," : "", indent, "");
         needSeparator = false;
         // The comma went onto the old line, so it no longer counts for this item.
         itemLength--;
         lineLength = indent;
      }

      std::printf("%s --%s%s", needSeparator ? "," : "", row->description, value.c_str());
      needSeparator = true;
      lineLength += itemLength;
   };
   // Searches past the LongUnlisted marker too, so a substitution can bring an otherwise unlisted
   // option into the listing.
   auto rowOf = [&](const void* variable) -> const LongParameterList*
   {
      for (const LongParameterList* row = list + 1; row->description != nullptr; row++)
         if (row->value == variable)
            return row;
      return nullptr;
   };

   for (LongParameterList* row = list + 1; row->description != nullptr && row->type != LongUnlisted;
        row++)
   {
      if (row->value == nullptr)
      {
         std::printf("%s %*s :", needSeparator ? "\n" : "", groupWidth + 2, row->description);
         needSeparator = false;
         lineLength = indent;
         continue;
      }

      bool replaced = false;
      for (size_t s = 0; s < substitutions.size() && !replaced; s++)
      {
         const Substitution& substitution = substitutions[s];
         if (std::find(substitution.replaced.begin(), substitution.replaced.end(), row->value) ==
             substitution.replaced.end())
            continue;
         // The shown options appear once, at the first replaced row; later rows of the same
         // substitution print nothing. If a row is in several substitutions, the earliest one
         // applies.
         if (!substituted[s])
            for (const void* variable : substitution.shown)
               if (const LongParameterList* shown = rowOf(variable))
                  print(shown);
         substituted[s] = 1;
         replaced = true;
      }
      if (!replaced)
         print(row);
   }

   std::printf("\n");
}

// ParameterList

ParameterList::ParameterList(int capacity)
    : parameters(new Parameter*[capacity > 0 ? capacity : 1]), count(0), size(capacity),
      commandLine(nullptr)
{
}

// The list owns what Add received, so parameters must be allocated with new and not be deleted
// elsewhere.
ParameterList::~ParameterList()
{
   for (int i = 0; i < count; i++)
      delete parameters[i];
   delete[] parameters;
   delete[] commandLine;
}

void ParameterList::Add(Parameter* p)
{
   // One slot always stays free: a list built with capacity 10 takes 9 parameters, and the tenth
   // Add is an error.
   if (count + 1 >= size)
      error("Parameter list size should be increased");

   // The parameter keeps a pointer into this list, so the list must stay at the same address while
   // its parameters are in use.
   p->errors = &messages;
   parameters[count++] = p;
}

// Keeps the words from start on as one text, each followed by a space. The previous text is freed
// first, so a list can parse more than once.
void ParameterList::MakeString(int argc, char** argv, int start)
{
   String line;
   for (int i = start; i < argc; i++)
   {
      line += argv[i];
      line += ' ';
   }

   delete[] commandLine;
   commandLine = CopyText(line.c_str());
}

// Letters match regardless of case, as the constructor stored ch in lower case. The first match
// wins, so a second parameter with the same letter is never reached.
Parameter* ParameterList::FindParameter(char c)
{
   char letter = (char)std::tolower((unsigned char)c);
   for (int i = 0; i < count; i++)
      if (parameters[i]->ch == letter)
         return parameters[i];
   return nullptr;
}

void ParameterList::Read(int argc, char** argv, int start)
{
   MakeString(argc, argv, start);

   for (int i = start; i < argc; i++)
   {
      const char* argument = argv[i];
      // A lone "-" and words without a dash are not options; they are reported as ignored unless
      // an option before them consumed them.
      bool option = argument[0] == '-' && argument[1] != '\0';
      Parameter* p = option ? FindParameter(argument[1]) : nullptr;

      if (p == nullptr)
      {
         messages.catprintf("Command line parameter %s (#%d) ignored\n", argument, i);
         continue;
      }

      // The order matters. The parameter first judges the next word itself, which is how negative
      // numbers get through; then a bare letter takes a next word without a dash; otherwise the
      // attached text, possibly empty, is the value.
      if (i + 1 < argc && p->TranslateExtras(argument + 2, argv[i + 1]))
         i++;
      else if (argument[2] == '\0' && i + 1 < argc && argv[i + 1][0] != '-')
         p->Translate(argv[++i]);
      else
         p->Translate(argument + 2);
   }
}

// Returns the index of the last word used by a known option, or start - 1 if there is none; what
// follows is the caller's trailer. For "-a 5 foo -b 2 in.txt" with start 1 the result is 5, and
// "in.txt" is left without a message. TranslateExtras is not consulted, so long options get values
// only through a colon here.
int ParameterList::ReadWithTrailer(int argc, char** argv, int start)
{
   MakeString(argc, argv, start);

   int last = start - 1;
   for (int i = start; i < argc; i++)
   {
      const char* argument = argv[i];
      if (argument[0] != '-' || argument[1] == '\0')
         continue;

      Parameter* p = FindParameter(argument[1]);
      if (p == nullptr)
         continue;

      int option = i;
      if (argument[2] == '\0' && i + 1 < argc && argv[i + 1][0] != '-')
         p->Translate(argv[++i]);
      else
         p->Translate(argument + 2);

      // Unused words are reported only once a later option shows that they are not part of the
      // trailer: "foo" in the example above is reported when -b is met.
      for (int j = last + 1; j < option; j++)
         messages.catprintf("Command line parameter %s (#%d) ignored\n", argv[j], j);
      last = i;
   }
   return last;
}

void ParameterList::Status()
{
   std::printf("\nThe following parameters are in effect:\n");

   for (int i = 0; i < count; i++)
      parameters[i]->Status();

   std::printf("\n");

   if (messages.Length() != 0)
   {
      ::warning("Problems encountered parsing command line:\n\n%s", messages.c_str());
      // Cleared so that a second call does not repeat the warnings; the notes are kept and printed
      // each time.
      messages = "";
   }

   if (notes.Length() != 0)
      std::printf("NOTES:\n%s\n", notes.c_str());
}

// Leaves no note when var already has the required value, so notes list actual changes only. Texts
// are appended as given, so each format has to bring its own line break.
void ParameterList::Enforce(bool& var, bool value, const char* format, ...)
{
   if (var == value)
      return;

   var = value;
   std::va_list ap;
   va_start(ap, format);
   notes.vcatprintf(format, ap);
   va_end(ap);
}

void ParameterList::Enforce(int& var, int value, const char* format, ...)
{
   if (var == value)
      return;

   var = value;
   std::va_list ap;
   va_start(ap, format);
   notes.vcatprintf(format, ap);
   va_end(ap);
}

void ParameterList::Enforce(double& var, double value, const char* format, ...)
{
   // A NaN on either side never compares equal, so it is always replaced.
   if (var == value)
      return;

   // Enforcing a NaN on a variable that already holds one therefore adds the note again on each
   // call.
   var = value;
   std::va_list ap;
   va_start(ap, format);
   notes.vcatprintf(format, ap);
   va_end(ap);
}

void ParameterList::Enforce(String& var, const char* value, const char* format, ...)
{
   if (var.SlowCompare(value) == 0)
      return;

   var = value;
   std::va_list ap;
   va_start(ap, format);
   notes.vcatprintf(format, ap);
   va_end(ap);
}
