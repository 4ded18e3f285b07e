/*
 * Tests of reading a whole dosage file for the persons of a pedigree. Each test writes a pedigree,
 * a marker file and a dosage file into a scratch folder, opens them with a DosageFileSource and
 * looks up the row of each person by a key such as F1->P1. AllDosages then takes those rows
 * through BeginStatus, NextBlock and Fill and gathers the blocks into one marker-major vector,
 * while TextSummary is asked about the text of chosen rows. The same expectations are held over
 * several thread counts, and in some tests over block sizes, limits and gzip copies, so none of
 * these may change a result.
 */
#include "input/DosageFileSource.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "TestSupport.h"
#include "input/DosageInput.h"
#include "pedigree/Pedigree.h"

namespace
{

// Puts the pedigree state that is kept in globals back to its start. The fixture hands it to its
// base class, and the first test also calls it between two loads within one test.
void ResetPedigree()
{
   PedigreeGlobals::ResetForTesting();
}

class DosageFileSourceTest : public CleanStateTest<ResetPedigree>
{
protected:
   // A pedigree of the given persons of family F1, with one affection status.
   void LoadPedigree(const std::vector<std::string>& persons)
   {
      // Each line holds family, person, father, mother, sex and status. The zeros mean no known
      // parents, and the last column is the affection status that the dat file declares as "A
      // status".
      std::string ped;
      for (const std::string& p : persons)
         ped += "F1 " + p + " 0 0 1 2\n";
      std::string datfile = dir.Write("pheno.dat", "A status\n");
      std::string pedfile = dir.Write("pheno.ped", ped);
      // The dat file goes first because it tells how the columns of the ped file are to be read.
      // Capturing keeps the messages of both calls out of the test's output.
      CaptureStdout([&] {
         pedigree.Prepare(datfile.c_str());
         pedigree.Load(pedfile.c_str());
      });
   }

   // Writes a header and then one line for each marker, named rs0, rs1 and so on, and returns the
   // path. The tests depend on the number of lines, which sets how many dosages a valid line of
   // the dosage file must have.
   std::string MarkerFile(int markers)
   {
      std::string text = "SNP Al1 Al2 Freq1 MAF Quality Rsq\n";
      for (int m = 0; m < markers; m++)
         text += "rs" + std::to_string(m) + " A G 0.5 0.5 0.9 0.9\n";
      return dir.Write("sample.mlinfo", text);
   }

   // The dosages of every marker for the rows, from blocks of the given size.
   static std::vector<double> AllDosages(DosageFileSource& source, const std::vector<int>& rows,
                                         int blockSize)
   {
      // The rows must be named before the first block is asked for. Their order is the order of
      // the dosages within each marker, not the order of lines in the file.
      source.BeginStatus(rows);
      std::vector<double> all;
      MarkerBlock block;
      int index = 0;
      while (source.NextBlock(block, blockSize))
      {
         // Blocks must come in order without gaps: with 2 rows, a block that starts at marker 16
         // is due when 32 dosages have been gathered.
         EXPECT_EQ(block.index, index++);
         EXPECT_EQ((int)all.size(), block.first * (int)rows.size());
         // NextBlock only says which markers the block covers; the dosages are there to copy after
         // Fill.
         source.Fill(block);
         all.insert(all.end(), block.dosages.begin(), block.dosages.end());
      }
      return all;
   }

   // A gzip file of text in the test's folder.
   std::string WriteGzip(const std::string& name, const std::string& text)
   {
      std::string path = dir.File(name);
      gzFile out = gzopen(path.c_str(), "wb");
      EXPECT_NE(out, nullptr);
      gzwrite(out, text.data(), (unsigned)text.size());
      // Closing writes out what zlib still holds and the end of the gzip stream, so it has to come
      // before the file is read.
      gzclose(out);
      return path;
   }

   // Filled by LoadPedigree and handed to each Open, which matches the keys of the dosage file
   // against its persons.
   Pedigree pedigree;
};

// Traces one small file. P2, X9 and the second line of P1 have the wrong number of dosages and are
// reported and left out. P1 keeps its last line with two dosages, 0.125 and x, over the valid
// first line and the longer one between them. The blank line gives no message.
TEST_F(DosageFileSourceTest, ReadsOnceReportsMismatchesAndKeepsTheLastValidLineOfAKey)
{
   LoadPedigree({"P1", "P2", "P3", "P4"});
   std::string info = MarkerFile(2);
   std::string dose = dir.Write("sample.mldose", "F1->P1 ML_DOSE 1.5 0.25\n"
                                                 "   \n"
                                                 "F1->P2 ML_DOSE 2\n"
                                                 "f1->p3 ML_DOSE 0 -9\n"
                                                 "X9 ML_DOSE 1 1 1\n"
                                                 "F1->P1 ML_DOSE 0.5 1.75 9\n"
                                                 "F1->P1 ML_DOSE 0.125 x\n");
   for (int threads : {1, 3})
   {
      SCOPED_TRACE(threads);
      // The pedigree globals outlast one round of this loop, so they are reset and the persons
      // loaded again before the next source is opened.
      ResetPedigree();
      LoadPedigree({"P1", "P2", "P3", "P4"});
      DosageFileSource source(threads);
      int matched = 0;
      std::string out = CaptureStdout([&] { matched = source.Open(info.c_str(), dose.c_str(), pedigree); });
      EXPECT_EQ(out, "\nLoading marker information ...\n   2 markers will be analyzed\n\n"
                     "Processing dosage file ...\n\n"
                     "Expecting 2 markers, but found 1 markers for individuals F1->P2\n"
                     "Expecting 2 markers, but found 3 markers for individuals X9\n"
                     "Expecting 2 markers, but found 3 markers for individuals F1->P1\n"
                     "\n2 individuals are found in both dosage and phenotype files\n\n");
      // Only P1 and P3 count: P2 has a line but one dosage too few, P4 has no line, and X9 is not
      // in the pedigree.
      EXPECT_EQ(matched, 2);
      EXPECT_EQ(source.MarkerCount(), 2);
      // A negative row means that there are no dosages to use, be it for a line of the wrong
      // length (P2) or for no line at all (P4).
      EXPECT_LT(source.RowOf(String("F1->P2")), 0);
      EXPECT_LT(source.RowOf(String("F1->P4")), 0);
      // Keys match whatever their case: the file writes f1->p3 and the lookup asks for F1->P3,
      // while P1 is asked for with a small f.
      int p3 = source.RowOf(String("F1->P3"));
      int p1 = source.RowOf(String("f1->P1"));
      ASSERT_GE(p3, 0);
      ASSERT_GE(p1, 0);

      std::vector<double> dosages;
      // Reading the blocks reports the mismatched lines a second time, now with "individual" where
      // Open says "individuals". Asking for p3 before p1 shows that the result follows the order
      // asked for, since P1 stands first in the file.
      out = CaptureStdout([&] { dosages = AllDosages(source, {p3, p1}, 64); });
      EXPECT_EQ(out, "Expecting 2 markers, but found 1 markers for individual F1->P2\n"
                     "Expecting 2 markers, but found 3 markers for individual X9\n"
                     "Expecting 2 markers, but found 3 markers for individual F1->P1\n");
      // Marker-major: marker 0 of both rows, then marker 1.
      EXPECT_EQ(dosages, (std::vector<double>{0.0, 0.125, -9.0, 0.0}));
   }
}

TEST_F(DosageFileSourceTest, GivesTheSameDosagesForEveryThreadCountBlockSizeAndCompression)
{
   // More rows than a group and markers that do not fill the last tile.
   const int persons = 150, markers = 37;
   std::vector<std::string> ids;
   for (int i = 0; i < persons; i++)
      ids.push_back("P" + std::to_string(i));
   LoadPedigree(ids);
   std::string info = MarkerFile(markers);

   // The seed is fixed and the standard defines the sequence of mt19937, so each run tests the
   // same dosages.
   std::mt19937 random(7);
   std::string text;
   std::vector<std::vector<float>> expected(persons, std::vector<float>(markers));
   // Persons in reverse order, so that rows and selection order differ.
   for (int i = persons - 1; i >= 0; i--)
   {
      text += "F1->P" + std::to_string(i) + " ML_DOSE";
      for (int m = 0; m < markers; m++)
      {
         // Between 0 and 2000 thousandths, the range of a dosage: 1234 is written as " 1.234".
         int thousandths = (int)(random() % 2001);
         char field[16];
         std::snprintf(field, sizeof(field), " %d.%03d", thousandths / 1000, thousandths % 1000);
         text += field;
         // Dividing by 1000.0 gives the double nearest to the decimal, which is also what reading
         // its text gives, so narrowing both to float must agree exactly.
         expected[i][m] = (float)(thousandths / 1000.0);
      }
      text += "\n";
   }
   std::string plain = dir.Write("plain.mldose", text);
   std::string packed = WriteGzip("packed.mldose.gz", text);

   struct Case
   {
      int threads;
      int block;
      const std::string* file;
   };
   // Sizes of 64 and 200 exceed the 37 markers, 16 leaves a remainder of 5, and 1 asks for one
   // marker at a time. The packed file is read with two of the thread counts.
   const Case cases[] = {{1, 64, &plain}, {4, 16, &plain}, {2, 1, &packed}, {8, 200, &packed}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(testing::Message() << c.threads << " threads, blocks of " << c.block << ", "
                                      << *c.file);
      DosageFileSource source(c.threads);
      int matched = 0;
      CaptureStdout([&] { matched = source.Open(info.c_str(), c.file->c_str(), pedigree); });
      ASSERT_EQ(matched, persons);
      std::vector<int> rows;
      // Rows are collected by person number, so column i of the result is person i although the
      // file lists the persons backwards.
      for (int i = 0; i < persons; i++)
         rows.push_back(source.RowOf(String(("F1->P" + std::to_string(i)).c_str())));
      std::vector<double> dosages = AllDosages(source, rows, c.block);
      ASSERT_EQ(dosages.size(), (size_t)persons * markers);
      // Marker-major again: marker 2 of person 5 stands at 2 * 150 + 5 = 305. Widening a float to
      // double is exact, so plain equality is enough.
      for (int m = 0; m < markers; m++)
         for (int i = 0; i < persons; i++)
            ASSERT_EQ(dosages[(size_t)m * persons + i], (double)expected[i][m])
                << "marker " << m << " person " << i;
   }
}

// The summary covers only the rows marked as used, so one opened source is asked about several
// selections in turn and each answer must stand by itself.
TEST_F(DosageFileSourceTest, ChecksTheDosageTextOfEachLineOnceForTheRowsAnalysed)
{
   LoadPedigree({"1", "2", "3", "4", "5"});
   std::string info = MarkerFile(2);
   // Lines 2 and 4 of each file have no dosages to check; the line ends vary, and a CR LF
   // pair counts as one line break.
   std::string dose = dir.Write("sample.mldose", "F1->1 ML_DOSE abc 2.5\r\n"  // line 1
                                                 "\r\n"                        // line 2
                                                 "F1->2 ML_DOSE 1e 1\n"       // line 3
                                                 "F1->3 ML_DOSE x y z\r"      // line 4
                                                 "F1->4 ML_DOSE -3 nan\n"     // line 5
                                                 "F1->5 ML_DOSE 0.5 7");      // line 6
   struct Case
   {
      std::vector<std::string> used;
      // Lines count from 1 with 0 for no finding, while markers count from 0 with -1 for none.
      long long notNumbers, outOfRange, notNumberLine, outOfRangeLine;
      int outOfRangeMarker;
   };
   const Case cases[] = {
      {{"F1->1", "F1->3"}, 1, 1, 1, 1, 1},
      {{"F1->1", "F1->2", "F1->5"}, 2, 2, 1, 1, 1},
      {{"F1->2", "F1->5"}, 1, 1, 3, 6, 1},
      {{"F1->4"}, 1, 1, 5, 5, 0},
      {{}, 0, 0, 0, 0, -1},
   };
   for (int threads : {1, 2})
   {
      DosageFileSource source(threads);
      CaptureStdout([&] { source.Open(info.c_str(), dose.c_str(), pedigree); });
      for (const Case& c : cases)
      {
         SCOPED_TRACE(testing::Message() << threads << " threads, case " << (&c - cases));
         // Flags by row, grown only as far as the largest row used. The vector may thus be shorter
         // than the number of rows, and is empty in the last case.
         std::vector<char> used;
         for (const std::string& key : c.used)
         {
            int row = source.RowOf(String(key.c_str()));
            if (row < 0)
               continue;  // F1->3 has the wrong number of fields
            if (row >= (int)used.size())
               used.resize(row + 1, 0);
            used[row] = 1;
         }
         DosageTextSummary summary = source.TextSummary(used);
         EXPECT_EQ(summary.notNumbers, c.notNumbers);
         EXPECT_EQ(summary.outOfRange, c.outOfRange);
         EXPECT_EQ(summary.notNumberLine, c.notNumberLine);
         EXPECT_EQ(summary.outOfRangeLine, c.outOfRangeLine);
         EXPECT_EQ(summary.outOfRangeMarker, c.outOfRangeMarker);
      }
   }
}

TEST_F(DosageFileSourceTest, KeepsEveryDosageBitForBitWhateverItsText)
{
   // Rows of three-decimal dosages and the missing code are kept as 16-bit codes; a row with
   // any other value keeps its floats. Either way each dosage is the float its text reads as.
   const std::vector<std::string> odd = {"0.1234", "-0.000", "10.000", "1e-3", "2.5", "-9.5",
                                         "nan",    "9.9995", "-1",     "0.0005"};
   const int markers = 21;
   std::vector<std::string> ids, lines;
   for (int i = 0; i < 140; i++)
   {
      ids.push_back("P" + std::to_string(i));
      std::string line = "F1->P" + std::to_string(i) + " ML_DOSE";
      for (int m = 0; m < markers; m++)
      {
         // Person 1 and marker 2 give 37 + 202 = 239, written as " 0.239". The values go well
         // above 2, since this test is about keeping dosages and not about their range.
         int thousandths = (i * 37 + m * 101) % 10000;
         char field[16];
         std::snprintf(field, sizeof(field), " %d.%03d", thousandths / 1000, thousandths % 1000);
         // Persons 5, 18, 31 and so on up to 135 get one odd text each. That makes 11 rows for the
         // 10 texts, so each text is used and the first one twice.
         if (i % 13 == 5 && m == i % markers)
            line += " " + odd[(i / 13) % odd.size()];
         else
            line += (i + m) % 17 == 0 ? std::string(" -9") : std::string(field);
      }
      lines.push_back(line);
   }
   LoadPedigree(ids);
   std::string info = MarkerFile(markers);
   std::string text;
   for (const std::string& line : lines)
      text += line + "\n";
   std::string dose = dir.Write("sample.mldose", text);

   std::vector<int> selected;
   std::vector<std::vector<float>> expected;
   for (int i = 0; i < (int)lines.size(); i++)
   {
      std::vector<float> values(markers);
      // The line reader itself gives the expected floats, so this test compares what the source
      // keeps with what the text reads as. The count includes the key and the ML_DOSE field, hence
      // markers + 2.
      ASSERT_EQ(DosageLine::ConvertFields(lines[i].c_str(), (int)lines[i].size(), values.data(),
                                          markers, nullptr),
                markers + 2);
      expected.push_back(values);
   }
   for (int threads : {1, 4})
      for (size_t limit : {(size_t)0, (size_t)4 << 10})
      {
         // The limit is the second constructor argument, here 0 or 4096; the dosages have to be
         // the same under both.
         SCOPED_TRACE(testing::Message() << threads << " threads, limit " << limit);
         DosageFileSource source(threads, limit);
         CaptureStdout([&] { source.Open(info.c_str(), dose.c_str(), pedigree); });
         std::vector<int> rows;
         for (const std::string& id : ids)
            rows.push_back(source.RowOf(String(("F1->" + id).c_str())));
         std::vector<double> dosages = AllDosages(source, rows, 16);
         ASSERT_EQ(dosages.size(), (size_t)markers * ids.size());
         for (int m = 0; m < markers; m++)
            for (size_t i = 0; i < ids.size(); i++)
            {
               const double want = expected[i][m];
               // Bytes are compared because == would fail for the nan among the texts and would
               // let 0 pass for -0.
               ASSERT_EQ(std::memcmp(&dosages[(size_t)m * ids.size() + i], &want, sizeof want), 0)
                  << "marker " << m << " person " << i << ": " << dosages[(size_t)m * ids.size() + i]
                  << " for " << want;
            }
      }
}

TEST_F(DosageFileSourceTest, ReadsAPlainFileAsItsGzipCopyIsRead)
{
   // A plain file is mapped and cut into batches at line breaks; its gzip copy is read as a
   // stream. Both give the same rows, counts and line numbers: a byte-order mark, CR LF and
   // LF CR pairs (one cut between the halves of a pair), empty lines, NUL bytes in a line, a
   // line longer than a batch and a last line without a line break.
   const int markers = 3;
   LoadPedigree({"1", "2", "3", "4", "5", "6"});
   std::string info = MarkerFile(markers);
   const size_t batch = (size_t)1 << 20;
   // The literal is split after the byte-order mark because F and 1 are hex digits or could follow
   // one: joined, F would be taken into the \xBF escape. The mark must not become part of the key,
   // or F1->1 would not be found.
   std::string text = "\xEF\xBB\xBF" "F1->1 ML_DOSE 0.5 1 x";
   // A second line padded so that its CR LF pair is cut by the first batch boundary.
   std::string second = "F1->2 ML_DOSE 0.25 1.5 0";
   text += "\r\n" + second;
   // Blanks fill the text up to batch - 1 characters, so the CR is the last character of the first
   // batch and the LF the first of the second.
   text += std::string(batch - 1 - text.size(), ' ');
   text += "\r\n";
   text += "\n\rF1->3 ML_DOSE 2 y 0.125\n\n";
   // The NUL stands inside a dosage. The expected values below show 1.5 for it, so the NUL is
   // passed over, and the field does not count among those that are not numbers.
   text += std::string("F1->4 ML_DOSE 1.") + '\0' + "5 0 1\r";
   // A line of more than a batch: blanks between its fields.
   text += "F1->5 ML_DOSE 1" + std::string(batch + 100, '\t') + "0.75 z\n";
   text += "F1->6 ML_DOSE 0 0 2";
   ASSERT_EQ(text.substr(batch - 1, 2), "\r\n");
   std::string plain = dir.Write("plain.mldose", text);
   std::string packed = WriteGzip("packed.mldose.gz", text);

   for (int threads : {1, 3})
   {
      SCOPED_TRACE(threads);
      std::vector<std::string> outputs;
      std::vector<std::vector<double>> dosages;
      std::vector<long long> notNumberLines, notNumbers;
      for (const std::string* file : {&plain, &packed})
      {
         DosageFileSource source(threads);
         outputs.push_back(
            CaptureStdout([&] { source.Open(info.c_str(), file->c_str(), pedigree); }));
         std::vector<int> rows;
         std::vector<char> used;
         for (int i = 1; i <= 6; i++)
         {
            int row = source.RowOf(String(("F1->" + std::to_string(i)).c_str()));
            ASSERT_GE(row, 0) << i;
            rows.push_back(row);
            if (row >= (int)used.size())
               used.resize(row + 1, 0);
            used[row] = 1;
         }
         dosages.push_back(AllDosages(source, rows, 16));
         DosageTextSummary summary = source.TextSummary(used);
         notNumbers.push_back(summary.notNumbers);
         notNumberLines.push_back(summary.notNumberLine);
      }
      // Equal output alone could hide an error common to both ways of reading, so the count of
      // persons and the dosages are also held against fixed values.
      EXPECT_EQ(outputs[0], outputs[1]);
      EXPECT_NE(outputs[0].find("6 individuals are found"), std::string::npos) << outputs[0];
      EXPECT_EQ(dosages[0], dosages[1]);
      EXPECT_EQ(dosages[0], (std::vector<double>{0.5, 0.25, 2, 1.5, 1, 0, 1, 1.5, 0, 0, 0.75, 0,
                                                 0, 0, 0.125, 1, 0, 2}));
      // These are x, y and z, each of which reads as 0 in the dosages above.
      EXPECT_EQ(notNumbers[0], 3);
      EXPECT_EQ(notNumbers[1], 3);
      // Line 1, as both read it; lines 2, 4 and 5 are the pairs' and the empty line.
      EXPECT_EQ(notNumberLines[0], 1);
      EXPECT_EQ(notNumberLines[1], 1);
   }
}

TEST_F(DosageFileSourceTest, StopsForADosageFileThatIsNotARegularFile)
{
   LoadPedigree({"P1"});
   std::string info = MarkerFile(1);
   std::string fifo = dir.File("pipe");
   // A named pipe gives its bytes once, whereas the source reads its file more than once and so
   // has to refuse it.
   ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
   // Someone writes into the pipe, so that opening it does not wait.
   FILE* writer = nullptr;
   EXPECT_FATAL_OUTPUT(
      {
         if (fork() == 0)
         {
            // Opening a pipe waits for the other end, so the writer needs a process of its own.
            writer = std::fopen(fifo.c_str(), "w");
            std::fputs("F1->P1 ML_DOSE 1\n", writer);
            std::fclose(writer);
            // Ends the child here, without the exit handlers and buffered output it inherited from
            // the test, and keeps it from going on to open the source itself.
            std::_Exit(0);
         }
         DosageFileSource source(1);
         source.Open(info.c_str(), fifo.c_str(), pedigree);
      },
      "\nLoading marker information ...\n   1 markers will be analyzed\n\n"
      "Processing dosage file ...\n\n" +
         FatalText("Dosage file " + fifo +
                   " is not a regular file; it is read more than once, so give a file name "
                   "(gzip files are read directly)\n"));
}

} // namespace
