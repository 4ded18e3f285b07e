#include "pedigree/FortranFormat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

// Tests run in parallel processes: every path names the test and the process.
std::string TempPath(const std::string& name)
{
   const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
   return ::testing::TempDir() + "fortran_" + test->name() + "_" + std::to_string(getpid()) + "_" +
          name;
}

std::string WriteFile(const std::string& name, const std::string& text)
{
   std::string path = TempPath(name);
   std::ofstream(path, std::ios::binary) << text;
   return path;
}

std::string ReadFile(const std::string& path)
{
   std::ifstream in(path, std::ios::binary);
   std::stringstream s;
   s << in.rdbuf();
   return s.str();
}

std::vector<std::string> ReadFields(const char* statement, const std::string& text, int n)
{
   std::string path = WriteFile("fields.txt", text);
   IFILE input(path.c_str(), "rb");
   FortranFormat reader;
   reader.SetInputFile(input);
   reader.SetFormat(statement);
   std::vector<std::string> fields;
   String field;
   for (int i = 0; i < n; i++)
   {
      reader.GetNextField(field);
      fields.push_back(field.c_str());
   }
   ifclose(input);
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
      EXPECT_EQ(ReadFields(c.statement, c.text, (int)c.fields.size()), c.fields);
   }
}

TEST(FortranFormat, ReadsBlankFieldsAtTheEndOfInput)
{
   EXPECT_EQ(ReadFields("(A2)", "ab", 3), (std::vector<std::string>{"ab", "", ""}));
}

TEST(FortranFormat, ConvertsCharactersAndIntegers)
{
   std::string path = WriteFile("convert.txt", "  7M x\n");
   IFILE input(path.c_str(), "rb");
   FortranFormat reader;
   reader.SetInputFile(input);
   reader.SetFormat("(I3,A1,A1,A1)");
   EXPECT_EQ(reader.GetNextInteger(), 7);
   EXPECT_EQ(reader.GetNextCharacter(), 'M');
   EXPECT_EQ(reader.GetNextCharacter(), '\0');
   EXPECT_EQ(reader.GetNextCharacter(), 'x');
   ifclose(input);
}

TEST(FortranFormat, FlushStartsTheStatementAgainOnANewLine)
{
   std::string path = WriteFile("flush.txt", "aabbcc\nddeeff\ngghhii\n");
   IFILE input(path.c_str(), "rb");
   FortranFormat reader;
   reader.SetInputFile(input);
   reader.SetFormat("(A2,A2,A2)");
   String field;
   reader.GetNextField(field);
   EXPECT_STREQ(field.c_str(), "aa");
   reader.Flush();
   reader.GetNextField(field);
   EXPECT_STREQ(field.c_str(), "dd");
   reader.GetNextField(field);
   reader.GetNextField(field);
   EXPECT_STREQ(field.c_str(), "ff");
   // The last field completed the statement: Flush reads nothing more.
   reader.Flush();
   reader.GetNextField(field);
   EXPECT_STREQ(field.c_str(), "gg");
   ifclose(input);
}

TEST(FortranFormat, ColonEndsThePatternForFlush)
{
   std::string path = WriteFile("colon.txt", "aabb\nccdd\n");
   IFILE input(path.c_str(), "rb");
   FortranFormat reader;
   reader.SetInputFile(input);
   reader.SetFormat("(A2,:,A2)");
   String field;
   reader.GetNextField(field);
   EXPECT_STREQ(field.c_str(), "aa");
   reader.Flush();
   reader.GetNextField(field);
   EXPECT_STREQ(field.c_str(), "cc");
   ifclose(input);
}

struct ErrorCase
{
   const char* statement;
   int fieldsBefore; // fields read successfully before the statement fails
   const char* message;
};

TEST(FortranFormat, StopsOnStatementsItCannotRead)
{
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
   };
   std::string input = WriteFile("errors.txt", "abcdefgh\nijklmnop\n");
   for (const ErrorCase& c : cases)
   {
      SCOPED_TRACE(c.statement);
      std::string out = TempPath("error.out");
      EXPECT_EXIT(
          {
             freopen(out.c_str(), "w", stdout);
             IFILE file(input.c_str(), "rb");
             FortranFormat reader;
             reader.SetInputFile(file);
             reader.SetFormat(c.statement);
             String field;
             for (int i = 0; i <= c.fieldsBefore; i++)
                reader.GetNextField(field);
          },
          ::testing::ExitedWithCode(1), "");
      EXPECT_EQ(ReadFile(out), std::string("\nFATAL ERROR - \n") + c.message + "\n\n");
   }
}

} // namespace
