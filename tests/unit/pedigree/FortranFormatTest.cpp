/*
 * Checks the reader that cuts fields out of text lines as a FORTRAN format statement directs.
 * Records writes the text to a scratch file, opens it and installs the statement; ReadFields then
 * draws a fixed number of fields from it, so that a table row needs no more than a statement, a
 * text and the expected fields. The other tests keep a Records object of their own where they mix
 * field reads with Flush or with the integer and character readers. Statements that must be
 * refused are listed with the number of good fields that come before the failure and with the full
 * message.
 */
#include "pedigree/FortranFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace
{

// A format reader over records written into a scratch file, with a statement installed.
class Records
{
public:
   Records(const std::string& text, const char* statement)
       : input(dir.Write("records.txt", text).c_str(), "rb")
   {
      // The input is attached before the statement is installed, and the error test further down
      // keeps the same order.
      reader.SetInputFile(input);
      reader.SetFormat(statement);
   }
   // The destructor body runs before the members are destroyed, so the file is closed while reader
   // and the scratch directory still exist.
   ~Records() { ifclose(input); }

   // The next field, as GetNextField stores it.
   std::string Next()
   {
      String field;
      reader.GetNextField(field);
      return field.c_str();
   }

   // Members are initialised in the order declared here. The initialiser of input writes its file
   // through dir, so dir has to stay above it.
   ScratchDir dir;
   IFILE input;
   FortranFormat reader;
};

// Builds a new reader for each call, so no position carries over between table rows. n may ask for
// more fields than one pass of the statement or one line supplies.
std::vector<std::string> ReadFields(const char* statement, const std::string& text, int n)
{
   Records records(text, statement);
   std::vector<std::string> fields;
   for (int i = 0; i < n; i++)
      fields.push_back(records.Next());
   return fields;
}

struct FieldCase
{
   const char* statement;
   const char* text;
   std::vector<std::string> fields;
};

TEST(FortranFormat, YieldsTheFieldsEachStatementDescribes)
{
   // With (A3,2(A1,1X)) the first line gives abc, then d and e with a skipped character after
   // each. The second line starts again at the inner group, not at A3, so it gives g, skips h and
   // gives i. With (A4,TL2,A2,TR1,A1) the position is 4 after abcd, goes back to 2, reads cd up to
   // 4, moves on to 5 and reads f.
   const FieldCase cases[] = {
       {"(2A8,I2,I3)", "LOC1    AUTOSOME 2  1\nNEXT    X-LINKED 1  0\n",
        {"LOC1", "AUTOSOME", "2", "1", "NEXT", "X-LINKED", "1", "0"}},
       {"(A8)", "aaaaaaaaXX\nbbbbbbbb\ncccccccc\n", {"aaaaaaaa", "bbbbbbbb", "cccccccc"}},
       // Reversion re-reads the last group closed, repeated as written.
       {"(A3,2(A1,1X))", "abcd e f\nghi j\n", {"abc", "d", "e", "g", "i"}},
       {"(A8,T1,A8)", "12345678\n", {"12345678", "12345678"}},
       {"(A8,F8.5)", "abcdefgh12345678\n", {"abcdefgh", "12345678"}},
       {"(A2,A5)", "ab\n", {"ab", ""}},
       {"( 2A8 , I2 )trailing", "aaaaaaaabbbbbbbb12\n", {"aaaaaaaa", "bbbbbbbb", "12"}},
       {"(A4,TL2,A2,TR1,A1)", "abcdefgh\n", {"abcd", "cd", "f"}},
       {"(TL9,A2)", "abcdefgh\n", {"ab"}},
       {"(A2,/,A2)", "ab\ncd\n", {"ab", "cd"}},
       // Without a comma the descriptor after a slash is skipped.
       {"(A2/A2)", "ab\ncd\nef\n", {"ab", "ef"}},
       {"(A3)", "  x  \n", {"x"}},
       {"(3A1)", "xyz\n", {"x", "y", "z"}},
       {"(A1,2(2A1))", "abcde\nfghij\n", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
   };
   for (const FieldCase& c : cases)
   {
      SCOPED_TRACE(c.statement);
      // The length of the expected list decides how many fields are read, so whatever the reader
      // would yield after them is not compared.
      EXPECT_EQ(ReadFields(c.statement, c.text, (int)c.fields.size()), c.fields);
   }
}

TEST(FortranFormat, ReadsBlankFieldsAtTheEndOfInput)
{
   // The text has no line end and holds one field. The second and third reads find the input used
   // up and must still return, with empty fields.
   EXPECT_EQ(ReadFields("(A2)", "ab", 3), (std::vector<std::string>{"ab", "", ""}));
}

TEST(FortranFormat, ConvertsCharactersAndIntegers)
{
   // The line is cut into "  7", "M", " " and "x". The blank third field has no character left to
   // give, which GetNextCharacter reports as '\0'.
   Records records("  7M x\n", "(I3,A1,A1,A1)");
   EXPECT_EQ(records.reader.GetNextInteger(), 7);
   EXPECT_EQ(records.reader.GetNextCharacter(), 'M');
   EXPECT_EQ(records.reader.GetNextCharacter(), '\0');
   EXPECT_EQ(records.reader.GetNextCharacter(), 'x');
}

TEST(FortranFormat, FlushStartsTheStatementAgainOnANewLine)
{
   Records records("aabbcc\nddeeff\ngghhii\n", "(A2,A2,A2)");
   EXPECT_EQ(records.Next(), "aa");
   records.reader.Flush();
   EXPECT_EQ(records.Next(), "dd");
   // Passes over ee, so that the next read takes the last descriptor of the statement.
   records.Next();
   EXPECT_EQ(records.Next(), "ff");
   // The last field completed the statement: Flush reads nothing more.
   records.reader.Flush();
   EXPECT_EQ(records.Next(), "gg");
}

TEST(FortranFormat, ColonEndsThePatternForFlush)
{
   // Flush stops at the colon after aa and leaves the rest of the line, so the next field is cc
   // from the second line and not bb.
   Records records("aabb\nccdd\n", "(A2,:,A2)");
   EXPECT_EQ(records.Next(), "aa");
   records.reader.Flush();
   EXPECT_EQ(records.Next(), "cc");
}

TEST(FortranFormat, MovesFarRightWithoutOverflowAndRepeatsTabsAtOnce)
{
   // Thirty moves of 99,999,999 add up to 2,999,999,970, more than the 2,147,483,647 a 32-bit
   // signed int can hold. A position that wrapped round to a negative number would not give the
   // empty fields expected.
   std::string farRight = "(";
   for (int i = 0; i < 30; i++)
      farRight += "99999999X,";
   farRight += "A2)";
   // 3TR2 moves 3 x 2 = 6 to the right, so A1 reads the seventh character, g. After A8, 2TL3 moves
   // from 8 back to 2 and A2 reads cd. In the last row the moves to the left end at the start of
   // the line, and a repeated T5 is still column 5, hence e.
   const FieldCase cases[] = {
       {farRight.c_str(), "abc\nde\n", {"", ""}},
       {"(3TR2,A1)", "abcdefghij\n", {"g"}},
       {"(A8,2TL3,A2)", "abcdefghij\n", {"abcdefgh", "cd"}},
       {"(99999999TR99999999,99999999TL99999999,A2,99999999T5,A1)", "abcdefg\n", {"ab", "e"}},
   };
   for (const FieldCase& c : cases)
   {
      SCOPED_TRACE(c.statement);
      EXPECT_EQ(ReadFields(c.statement, c.text, (int)c.fields.size()), c.fields);
   }
}

TEST(FortranFormat, FlushPassesOverManyRepeatedFieldsAtOnce)
{
   // Once a is read, 99,999,999 fields of the statement are still due. Flush has to drop them
   // together and go on to the next line, where d is the first character.
   Records records("abc\ndef\n", "(A1,99999999A1)");
   EXPECT_EQ(records.Next(), "a");
   records.reader.Flush();
   EXPECT_EQ(records.Next(), "d");
}

struct ErrorCase
{
   const char* statement;
   // The loop below runs while i <= fieldsBefore. With -1 it makes no read at all, so SetFormat
   // itself must fail; with 0 the first read fails, and with 1 the second.
   int fieldsBefore; // fields read successfully before the statement fails
   const char* message;
};

TEST(FortranFormat, StopsOnStatementsItCannotRead)
{
   // Bad brackets, and statements such as (/) without a data field, are refused when the statement
   // is installed. A bad descriptor comes to light only when the reader gets to it: (A2,3X2) still
   // delivers ab first. An inner group without data fields, as in (A1,(X)), also fails late, when
   // reading would return to it again and again.
   const ErrorCase cases[] = {
       {"A8", -1,
        "Invalid FORTRAN format statement\n\nThe statement \"A8\" is not bracketed correctly.\n"},
       {"(A8", -1,
        "Invalid FORTRAN format statement\n\nThe statement \"(A8\" is not bracketed correctly.\n"},
       {"", -1, "Invalid FORTRAN format statement\n\nThe statement \"\" is not bracketed correctly.\n"},
       {"(2X, T4)", -1,
        "Invalid FORTRAN format statement\n\nThe statement \"(2X, T4)\" describes no data fields.\n"},
       {"(/)", -1, "Invalid FORTRAN format statement\n\nThe statement \"(/)\" describes no data fields.\n"},
       {"(A2,3X2)", 1,
        "Unrecognized FORTRAN format statement\n\nThe statement \"(A2,3X2)\" includes width "
        "specifier for field of type 'X'.\n"},
       {"(A2,/2,A2)", 1,
        "Unrecognized FORTRAN format statement\n\nThe statement \"(A2,/2,A2)\" includes width "
        "specifier for field of type '/'.\n"},
       {"(A2,P2)", 1,
        "Unsupported pattern in FORMAT statement\n\nStatement \"(A2,P2)\" includes unsupporterd "
        "pattern '2'\n"},
       {"(BN,A2)", 0,
        "Unsupported pattern in FORMAT statement\n\nStatement \"(BN,A2)\" includes unsupporterd "
        "pattern 'N'\n"},
       {"(A)", 0,
        "Unrecognized FORMAT statement\n\nStatement \"(A)\" is missing a width specifier for a "
        "field of type 'A'\n"},
       {"(a8)", 0,
        "Unrecognized FORMAT statement\n\nStatement \"(a8)\" is missing a width specifier for a "
        "field of type ''\n"},
       // A group left open would let the reader walk past the end of the statement.
       {"((A8)", -1,
        "Invalid FORTRAN format statement\n\nThe statement \"((A8)\" is not bracketed correctly.\n"},
       {"(A8,(I3,A8)", -1,
        "Invalid FORTRAN format statement\n\nThe statement \"(A8,(I3,A8)\" is not bracketed "
        "correctly.\n"},
       // Statements that would read empty lines for ever or practically for ever.
       {"(:!)", 0, "Invalid FORTRAN format statement\n\nThe statement \"(:!)\" describes no data fields.\n"},
       {"(A1,(X))", 1,
        "Invalid FORTRAN format statement\n\nThe statement \"(A1,(X))\" describes no data fields.\n"},
       {"(99999999(99999999(X)),A1)", 0,
        "Invalid FORTRAN format statement\n\nThe statement \"(99999999(99999999(X)),A1)\" repeats "
        "its descriptors too often.\n"},
   };
   ScratchDir dir;
   std::string input = dir.Write("errors.txt", "abcdefgh\nijklmnop\n");
   for (const ErrorCase& c : cases)
   {
      SCOPED_TRACE(c.statement);
      EXPECT_FATAL_ERROR(
          {
             IFILE file(input.c_str(), "rb");
             FortranFormat reader;
             reader.SetInputFile(file);
             reader.SetFormat(c.statement);
             String field;
             for (int i = 0; i <= c.fieldsBefore; i++)
                reader.GetNextField(field);
          },
          c.message);
   }
}

} // namespace
