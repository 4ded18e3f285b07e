// tarnwick-report: the report page of tarnwick --html for a results table that several runs
// wrote together, such as the workflow's merged table: the same page a single run writes,
// with the facts of every run read from the pages those runs wrote.
//
//   tarnwick-report --out PREFIX RESULTS.tsv [[--name NAME] RUN.html ...]
//
// writes PREFIX.html (whole or not at all). Each RUN.html is the page of one of the runs
// (tarnwick --html); its run facts are shown under NAME, or its file name without ".html".
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "output/HtmlReport.h"

namespace
{

const char* const usage =
   "Usage: tarnwick-report --out PREFIX RESULTS.tsv [[--name NAME] RUN.html ...]\n"
   "Writes PREFIX.html, the report page of tarnwick --html, for a results table of one or\n"
   "more runs (such as the workflow's merged table), with the run facts of the pages\n"
   "RUN.html that those runs wrote, each under its NAME (default: its file name without\n"
   ".html).\n";

[[noreturn]] void Fail(const std::string& message)
{
   std::fprintf(stderr, "tarnwick-report: %s\n", message.c_str());
   std::exit(1);
}

std::string ReadWhole(const std::string& path)
{
   std::FILE* file = std::fopen(path.c_str(), "rb");
   if (file == nullptr)
      Fail("cannot read " + path + ": " + std::strerror(errno));
   std::string text;
   char buffer[1 << 16];
   size_t got;
   while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
      text.append(buffer, got);
   std::fclose(file);
   return text;
}

// The name of a page's run: its file name without the folder and ".html".
std::string RunName(const std::string& path)
{
   std::string name = path;
   const size_t html = name.rfind(".html");
   if (html != std::string::npos && html + 5 == name.size())
      name.erase(html);
   return name;
}

} // namespace

int main(int argc, char** argv)
{
   std::string prefix;
   std::vector<std::string> files;
   std::vector<std::string> names; // of files[1] on
   std::string name;
   for (int i = 1; i < argc; i++)
   {
      std::string arg = argv[i];
      if (arg == "--help" || arg == "-h")
      {
         std::fputs(usage, stdout);
         return 0;
      }
      if (arg == "--out" && i + 1 < argc)
         prefix = argv[++i];
      else if (arg == "--name" && i + 1 < argc)
         name = argv[++i];
      else if (arg.compare(0, 2, "--") == 0)
         Fail("unknown option " + arg + "\n" + usage);
      else
      {
         if (!files.empty())
            names.push_back(name.empty() ? RunName(arg) : name);
         files.push_back(arg);
         name.clear();
      }
   }
   if (prefix.empty() || files.empty())
      Fail(std::string("needs --out PREFIX and a results table\n") + usage);

   HtmlReportBuilder builder;
   std::string problem;
   std::FILE* table = std::fopen(files[0].c_str(), "rb");
   if (table == nullptr)
      Fail("cannot read " + files[0] + ": " + std::strerror(errno));
   char* line = nullptr;
   size_t capacity = 0;
   ssize_t length;
   long number = 0;
   while ((length = getline(&line, &capacity, table)) >= 0)
   {
      number++;
      while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
         length--;
      bool ok = number == 1 ? builder.SetHeader(std::string(line, length), problem)
                            : length == 0 || builder.AddLine(line, (size_t)length, problem);
      if (!ok)
         Fail(files[0] + " line " + std::to_string(number) + ": " + problem);
   }
   const bool failed = std::ferror(table) != 0;
   std::free(line);
   std::fclose(table);
   if (failed)
      Fail("cannot read " + files[0]);
   if (number == 0)
      Fail(files[0] + " is empty");

   std::vector<RunDescription> runs;
   for (size_t i = 1; i < files.size(); i++)
   {
      std::vector<RunDescription> read;
      if (!ReadRunDescriptions(ReadWhole(files[i]), read, problem))
         Fail(files[i] + ": " + problem);
      for (RunDescription& run : read)
      {
         // A merged page's runs keep their names.
         if (run.name.empty())
            run.name = names[i - 1];
         runs.push_back(std::move(run));
      }
   }

   const size_t slash = prefix.rfind('/');
   const std::string title =
      "tarnwick report: " + (slash == std::string::npos ? prefix : prefix.substr(slash + 1));
   const std::string path = prefix + ".html";
   const int code = WritePageFile(path, builder.Page(runs, title));
   if (code != 0)
      Fail("cannot write " + path + ": " + std::strerror(code));
   return 0;
}
