#include "pedigree/FortranFormat.h"

#include "base/Error.h"

#include <cctype>

namespace
{

// Columns far beyond any record: moving further right reads blank fields all the same, so
// the column saturates here instead of overflowing.
const int farColumn = 1 << 30;

// Descriptors processed for one field, and by one Flush, beyond which a statement is taken
// to loop: no statement of a real file comes near them.
const long maxStepsPerField = 100000;
const long maxStepsPerFlush = 1000000;

int MoveRight(int column, int by)
{
   long long moved = (long long)column + by;
   return moved > farColumn ? farColumn : (int)moved;
}

} // namespace

FortranFormat::FortranFormat()
    : column(-1), formatPosition(1), repeatCount(0), lastBracket(1), lastCount(0),
      endOfPattern(false), completions(0), flushing(false)
{
}

void FortranFormat::SetInputFile(IFILE& file)
{
   input = file;
   column = -1;
   endOfPattern = false;
}

void FortranFormat::SetFormat(const String& statement)
{
   // Keep the statement without white space, up to the parenthesis that closes the first.
   format.Copy("");
   int depth = 0;
   for (int i = 0; i < statement.Length(); i++)
   {
      char c = statement[i];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
         continue;
      format += c;
      if (c == '(')
         depth++;
      else if (c == ')')
         depth--;
      if (depth <= 0)
         break;
   }

   // The parentheses must balance: a group left open would let the reader run past the end.
   if (format.Length() < 2 || format[0] != '(' || format[format.Length() - 1] != ')' ||
       depth != 0)
      error("Invalid FORTRAN format statement\n\n"
            "The statement \"%s\" is not bracketed correctly.\n",
            statement.c_str());

   // A statement of skips and tabs alone would never yield a field and read lines for ever.
   if (!DescribesData())
      error("Invalid FORTRAN format statement\n\n"
            "The statement \"%s\" describes no data fields.\n",
            statement.c_str());

   column = -1;
   repeatCount = 0;
   endOfPattern = false;
   formatPosition = 1;
   lastBracket = 1;
   lastCount = 0;
   bracketStack.Clear();
   repeatStack.Clear();
   countStack.Clear();
}

bool FortranFormat::DescribesData() const
{
   for (int i = 1; i < format.Length();)
   {
      char c = format[i];
      if (isdigit((unsigned char)c) || c == '(' || c == ')' || c == ',' || c == '/' || c == ':')
      {
         i++;
         continue;
      }
      if (c != 'X' && c != 'T')
         return true; // a data field, or a descriptor that is reported when it is reached
      // Skips and tabs: pass over the descriptor to the next separator.
      while (i < format.Length() && format[i] != ',' && format[i] != ')' && format[i] != '/')
         i++;
   }
   return false;
}

bool FortranFormat::CharacterFollows() const
{
   return format[formatPosition] >= 'A' && format[formatPosition] <= 'Z';
}

bool FortranFormat::DigitFollows() const
{
   return isdigit((unsigned char)format[formatPosition]) != 0;
}

int FortranFormat::GetIntegerFromFormat()
{
   int value = 0;
   while (DigitFollows())
   {
      // Counts beyond any sensible record length saturate instead of overflowing.
      if (value < 100000000)
         value = value * 10 + (format[formatPosition] - '0');
      formatPosition++;
   }
   return value;
}

void FortranFormat::RejectWidth(char type)
{
   if (DigitFollows())
      error("Unrecognized FORTRAN format statement\n\n"
            "The statement \"%s\" includes width specifier for field of type '%c'.\n",
            format.c_str(), type);
}

bool FortranFormat::ProcessToken(String& field)
{
   endOfPattern = false;

   if (column == -1)
   {
      record.ReadLine(input);
      column = 0;
   }

   if (repeatCount == 0)
   {
      repeatCount = GetIntegerFromFormat();
      if (repeatCount == 0)
         repeatCount = 1;
   }

   char c = format[formatPosition];

   if (c == '(')
   {
      formatPosition++;
      bracketStack.Push(formatPosition);
      repeatStack.Push(repeatCount);
      countStack.Push(repeatCount);
      repeatCount = 0;
      return false;
   }

   if (c == '/')
   {
      formatPosition++;
      RejectWidth('/');
      for (int i = 0; i < repeatCount; i++)
      {
         record.ReadLine(input);
         if (record.Length() == 0 && ifeof(input))
            break; // every further line would be empty too
      }
      column = 0;
      repeatCount = 0;
      FinishField();
      return false;
   }

   if (c == 'B' || c == 'P' || c == 'Q')
   {
      int start = ++formatPosition;
      while (format[formatPosition] != ',' && format[formatPosition] != ')' &&
             format[formatPosition] != '/')
         formatPosition++;
      String pattern = format.SubStr(start, formatPosition - start);
      error("Unsupported pattern in FORMAT statement\n\n"
            "Statement \"%s\" includes unsupporterd pattern '%s'\n",
            format.c_str(), pattern.c_str());
   }

   if (c == 'X')
   {
      formatPosition++;
      RejectWidth('X');
      column = MoveRight(column, repeatCount);
      repeatCount = 0;
      FinishField();
      return false;
   }

   if (c == ':')
   {
      formatPosition++;
      FinishField();
      repeatCount = 0;
      endOfPattern = true;
      return false;
   }

   // A field or tab descriptor: its type letters, then its width.
   int typeStart = formatPosition;
   while (CharacterFollows())
      formatPosition++;
   String type = format.SubStr(typeStart, formatPosition - typeStart);
   int width = GetIntegerFromFormat();

   if (width == 0)
      error("Unrecognized FORMAT statement\n\n"
            "Statement \"%s\" is missing a width specifier for a field of type '%s'\n",
            format.c_str(), type.c_str());

   if (type[0] == 'T')
   {
      // All repetitions of a tab at once: each one would move the column the same way.
      long long distance = (long long)repeatCount * width;
      if (type == "TL")
         column = column > distance ? column - (int)distance : 0;
      else if (type == "TR")
         column = MoveRight(column, distance > farColumn ? farColumn : (int)distance);
      else
         column = width - 1;
      repeatCount = 0;
      FinishField();
      return false;
   }

   if (flushing)
   {
      // Flush discards these fields and then starts a new record: all repetitions at once.
      repeatCount = 0;
      FinishField();
      return true;
   }

   field = record.SubStr(column, width);
   field.Trim();
   column = MoveRight(column, width);

   if (--repeatCount == 0)
      FinishField();
   else
      formatPosition = typeStart; // the same descriptor again

   return true;
}

void FortranFormat::FinishField(bool)
{
   while (true)
   {
      char c = format[formatPosition];

      if (c == '/')
         return; // a slash is itself the next descriptor

      if (c == ',')
      {
         formatPosition++;
         return;
      }

      if (c != ')')
      {
         formatPosition++;
         continue;
      }

      if (bracketStack.Length() == 0)
      {
         // Statement complete: revert to the last group closed, on a new line.
         column = -1;
         endOfPattern = true;
         completions++;
         formatPosition = lastBracket;
         if (lastBracket != 1)
         {
            bracketStack.Push(lastBracket);
            repeatStack.Push(lastCount);
            countStack.Push(lastCount);
         }
         return;
      }

      lastBracket = bracketStack.Pop();
      lastCount = repeatStack.Pop();
      int remaining = countStack.Pop();

      if (remaining > 1)
      {
         bracketStack.Push(lastBracket);
         repeatStack.Push(lastCount);
         countStack.Push(remaining - 1);
         formatPosition = lastBracket;
         return;
      }

      formatPosition++;
   }
}

bool FortranFormat::GetNextField(String& field)
{
   // A statement whose reverted part reads no field would read empty lines for ever once it
   // is completed twice without a field; groups of skips repeated millions of times would
   // take practically as long. Both stop the run.
   completions = 0;
   for (long steps = 0; !ProcessToken(field); steps++)
   {
      if (completions >= 2)
         error("Invalid FORTRAN format statement\n\n"
               "The statement \"%s\" describes no data fields.\n",
               format.c_str());
      if (steps >= maxStepsPerField)
         error("Invalid FORTRAN format statement\n\n"
               "The statement \"%s\" repeats its descriptors too often.\n",
               format.c_str());
   }
   return true;
}

char FortranFormat::GetNextCharacter()
{
   GetNextField(inputField);
   return inputField[0];
}

int FortranFormat::GetNextInteger()
{
   GetNextField(inputField);
   return inputField.AsInteger();
}

void FortranFormat::Flush()
{
   flushing = true;
   for (long steps = 0; !endOfPattern; steps++)
   {
      if (steps >= maxStepsPerFlush)
         error("Invalid FORTRAN format statement\n\n"
               "The statement \"%s\" repeats its descriptors too often.\n",
               format.c_str());
      ProcessToken(inputField);
   }
   flushing = false;

   column = -1;
   formatPosition = 1;
   lastBracket = 1;
   lastCount = 0;
   repeatCount = 0;
   bracketStack.Clear();
   repeatStack.Clear();
   countStack.Clear();
}
