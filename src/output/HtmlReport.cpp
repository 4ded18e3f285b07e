/*
 * Turns the lines of a results table into one HTML page with tables, loci and plot data per trait,
 * and embeds the facts of the run as JSON. AddLine gathers one trait at a time; a new trait name,
 * or Page, makes FinishTrait render the gathered trait into a finished section and drop its rows.
 * SetHeader has to succeed before the first AddLine, since it finds the columns. HtmlReport drives
 * this for a running analysis through Open, Write and Commit, while ReadRunDescriptions gets the
 * facts back out of a finished page.
 */
#include "output/HtmlReport.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <strings.h>
#include <sys/stat.h>

#include "base/Error.h"
#include "base/Format.h"
#include "output/HtmlAssets.h"
#include "output/ResultsTable.h"

namespace
{

// The fields of a table line the page reads, by their column names.
enum Field
{
   // The order is shared with fieldNames, so a new column goes at the same place in both lists,
   // before Fields, which counts them and sizes the arrays.
   TraitName, Chrom, Pos, Id, A1, A2, Freq, Rsq, N, Model, Beta, Se, Chisq, P, Log10p, Flag, Fields
};
const char* const fieldNames[Fields] = {"#TRAIT", "CHROM", "POS", "ID", "A1", "A2",
                                        "A1_FREQ", "RSQ", "N", "MODEL", "BETA", "SE",
                                        "WALD_CHISQ", "P", "LOG10P", "FLAG"};

const double genomeWideLog10 = -std::log10(5e-8);
// Median of the chi-square distribution with one degree of freedom.
const double chisqMedian = 0.4549364;
// Markers of one locus: within this distance of its lead marker (base pairs).
const long long locusWindow = 500000;
// The strongest markers listed when none reaches 5e-8.
const size_t strongest = 20;
// A trait of at most this many plotted rows has every row drawn exactly; above, the rows with
// P >= 1e-3 (LOG10P <= 3) are thinned to one point per cell of the plot.
const long allExact = 10000;
const double exactLog10 = 3;
// The cells of the thinned rows: columns over the x range, bands of LOG10P from 0 to 3.
const int cellColumns = 3000;
// With LOG10P from 0 to 3, a band is 0.02 high, and the grid's 450000 cells bound how many thinned
// points a trait puts on the page, however many rows it has.
const int cellBands = 150;

// Text for HTML content and attribute values.
std::string Escape(const std::string& text)
{
   // Each byte is looked at once, so the ampersand of a replacement is not escaped again: a<b
   // becomes a&lt;b. Other bytes, UTF-8 included, pass unchanged.
   std::string out;
   out.reserve(text.size());
   for (char c : text)
      switch (c)
      {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
      }
   return out;
}

// A JSON string; "</" is written "<\/" so that no text ends the script element holding it.
void AppendJson(std::string& out, const std::string& text)
{
   // previous is the raw byte before, so </script> in a note is written <\/script>. JSON reads \/
   // as a plain slash, so the text comes back unchanged, and ReadRunDescriptions can rely on the
   // first closing script tag being the real end.
   out += '"';
   char previous = 0;
   for (char c : text)
   {
      unsigned char u = (unsigned char)c;
      if (c == '"' || c == '\\')
      {
         out += '\\';
         out += c;
      }
      else if (c == '/' && previous == '<')
         out += "\\/";
      else if (u < 0x20)
         out += Format("\\u%04x", u);
      else
         out += c;
      previous = c;
   }
   out += '"';
}

std::string Json(const std::string& text)
{
   std::string out;
   AppendJson(out, text);
   return out;
}

// Sort key of a chromosome, as tarnwick-plot orders them: 1-22, X, Y, XY, MT, then any other
// name in text order; a leading "chr" is ignored and 23-26 and M read as X, Y, XY, MT.
std::pair<int, std::string> ChromosomeKey(const std::string& chrom)
{
   std::string label = chrom;
   if (label.size() > 3 && strncasecmp(label.c_str(), "chr", 3) == 0)
      label = label.substr(3);
   // Only the recognised names take the upper-case form; any other name keeps its own case, so
   // chrUn sorts and shows as Un.
   std::string upper = label;
   for (char& c : upper)
      c = (char)std::toupper((unsigned char)c);
   if (upper == "23") upper = "X";
   else if (upper == "24") upper = "Y";
   else if (upper == "25") upper = "XY";
   else if (upper == "26" || upper == "M") upper = "MT";
   if (upper == "X" || upper == "Y" || upper == "XY" || upper == "MT")
      label = upper;
   const bool digits = !label.empty() &&
                       std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; });
   // Leading zeros go here, so 09, chr9 and 9 give one key and later one slot on the axis. The
   // length limit keeps the number within what atoi can hold.
   if (digits && label.size() < 6)
   {
      int value = std::atoi(label.c_str());
      if (value >= 1 && value <= 22)
         return {value, std::to_string(value)};
   }
   static const char* const named[] = {"X", "Y", "XY", "MT"};
   for (int i = 0; i < 4; i++)
      if (label == named[i])
         return {23 + i, label};
   return {100, label};
}

// A number of the page's own (a plot coordinate), short.
std::string Short(double v)
{
   return Format("%.6g", v);
}

// log of the regularized incomplete beta function's continued fraction (Lentz), for
// x < (a + 1) / (a + b + 2).
double BetaFraction(double a, double b, double x)
{
   // Lentz's method divides by c and d at each step, so a value that comes out as zero is replaced
   // by tiny. Each turn applies an even and an odd term of the fraction, and the loop ends when
   // the odd one changes h by less than one part in 1e15.
   const double tiny = 1e-300;
   double c = 1, d = 1 - (a + b) * x / (a + 1);
   if (std::fabs(d) < tiny)
      d = tiny;
   d = 1 / d;
   double h = d;
   for (int m = 1; m < 100000; m++)
   {
      double m2 = 2.0 * m;
      double aa = m * (b - m) * x / ((a + m2 - 1) * (a + m2));
      d = 1 + aa * d;
      if (std::fabs(d) < tiny) d = tiny;
      c = 1 + aa / c;
      if (std::fabs(c) < tiny) c = tiny;
      d = 1 / d;
      h *= d * c;
      aa = -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1));
      d = 1 + aa * d;
      if (std::fabs(d) < tiny) d = tiny;
      c = 1 + aa / c;
      if (std::fabs(c) < tiny) c = tiny;
      d = 1 / d;
      double del = d * c;
      h *= del;
      if (std::fabs(del - 1) < 1e-15)
         break;
   }
   return h;
}

// The regularized incomplete beta function I_x(a, b).
double IncompleteBeta(double a, double b, double x)
{
   if (x <= 0)
      return 0;
   if (x >= 1)
      return 1;
   // The factor is built from logarithms because the gamma function overflows a double above about
   // 171, while a and b here reach the number of plotted markers. log1p keeps digits when x is
   // tiny.
   double logFront = std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) +
                     b * std::log1p(-x);
   // The fraction converges quickly only on this side. Beyond it the identity I_x(a, b) = 1 -
   // I_(1-x)(b, a) swaps the roles, which brings the argument back to the quick side.
   if (x < (a + 1) / (a + b + 2))
      return std::exp(logFront) * BetaFraction(a, b, x) / a;
   return 1 - std::exp(logFront) * BetaFraction(b, a, 1 - x) / b;
}

} // namespace

// Returns the x at which I_x(a, b) reaches q, by halving an interval that starts as 1e-300 to 1.
// In logarithms that is about 691 wide, so some 50 halvings bring it under 1e-12, and the result
// has that relative precision however small it is. A quantile below 1e-300 comes out as about
// 1e-300.
double BetaQuantile(double q, double a, double b)
{
   // Bisection on log x: the quantiles of the order statistics of many p-values are tiny.
   double low = std::log(1e-300), high = 0;
   for (int i = 0; i < 200 && high - low > 1e-12; i++)
   {
      double mid = (low + high) / 2;
      if (IncompleteBeta(a, b, std::exp(mid)) < q)
         low = mid;
      else
         high = mid;
   }
   return std::exp((low + high) / 2);
}

// Changes its argument: values that are not finite are erased and the rest reordered. FinishTrait
// passes a vector it drops right after. Nothing left gives NaN, which the page shows as NA.
double GenomicInflation(std::vector<double>& values)
{
   values.erase(std::remove_if(values.begin(), values.end(),
                               [](double v) { return !std::isfinite(v); }),
                values.end());
   const size_t n = values.size();
   if (n == 0)
      return std::nan("");
   // nth_element puts the upper middle value in place with nothing larger before it, so with an
   // even count the lower middle is the largest of the front part. For 4, 1, 3, 2 these are 3 and
   // 2, the median is 2.5 and the result about 5.495.
   auto middle = values.begin() + n / 2;
   std::nth_element(values.begin(), middle, values.end());
   double median = *middle;
   if (n % 2 == 0)
   {
      double below = *std::max_element(values.begin(), middle);
      median = (below + median) / 2;
   }
   return median / chisqMedian;
}

// From 300 on, 10^-log10p nears or passes the smallest double, so mantissa and exponent are worked
// out apart. For 350.3 the exponent is floor(-350.3) = -351 and the mantissa 10^0.7 = 5.01187,
// which gives 5.01187e-351.
std::string SmallestPText(double log10p)
{
   if (log10p < 300)
      return Format("%.6g", std::pow(10.0, -log10p));
   double exponent = std::floor(-log10p);
   double mantissa = std::atof(Format("%.5f", std::pow(10.0, -log10p - exponent)).c_str());
   // Rounding to five decimals can turn 9.999996 into 10.00000; it is carried into the exponent so
   // that one digit stays before the point.
   if (mantissa >= 10)
   {
      mantissa /= 10;
      exponent += 1;
   }
   std::string text = Format("%.5f", mantissa);
   while (!text.empty() && text.back() == '0')
      text.pop_back();
   if (!text.empty() && text.back() == '.')
      text.pop_back();
   return text + Format("e%d", (int)exponent);
}

// A row the page shows in full: the table's texts and where it is drawn.
struct HtmlReportBuilder::Row
{
   std::string text[Fields];
   double log10p = 0;
   long order = 0;     // among the trait's plotted rows, from 1
   int chrom = -1;     // index into the chromosomes, -1 without a position
   long long pos = -1;
};

// What is held for the trait being read. Each plotted row leaves a small Point, while full Rows
// with all their texts are kept just for exact and top, so memory grows slowly with the table.
struct HtmlReportBuilder::Trait
{
   std::string name;
   long rows = 0;
   long plotted = 0;
   std::vector<double> chisq; // WALD_CHISQ of the plotted rows
   // pos is the base-pair position when chrom is 0 or more, otherwise the row's order among the
   // plotted ones.
   struct Point
   {
      float log10p;
      int chrom;
      long long pos;
   };
   std::vector<Point> points; // every plotted row
   std::vector<Row> exact;    // rows drawn exactly (P < 1e-3, or all of a small trait)
   std::vector<Row> top;      // the strongest rows, strongest first
   std::vector<std::pair<std::string, long>> models;
   int index = 0;
};

HtmlReportBuilder::HtmlReportBuilder() = default;
HtmlReportBuilder::~HtmlReportBuilder() = default;

// Fills at with the column of each field, so the table may hold further columns and order them
// freely, except that #TRAIT must come first, since AddLine takes the trait from field 0.
bool HtmlReportBuilder::SetHeader(const std::string& header, std::string& problem)
{
   std::vector<std::string> columns;
   size_t start = 0;
   for (;;)
   {
      size_t tab = header.find('\t', start);
      columns.push_back(header.substr(start, tab == std::string::npos ? tab : tab - start));
      if (tab == std::string::npos)
         break;
      start = tab + 1;
   }
   width = (int)columns.size();
   at.assign(Fields, -1);
   for (int f = 0; f < Fields; f++)
   {
      for (int c = 0; c < width; c++)
         if (columns[c] == fieldNames[f])
            at[f] = c;
      if (at[f] < 0 || (f == TraitName && at[f] != 0))
      {
         problem = Format("the header does not name %s", fieldNames[f]);
         return false;
      }
   }
   return true;
}

namespace
{

// The number of a LOG10P or WALD_CHISQ text; NaN for NA; false for anything else.
bool ReadValue(const std::string& text, double& value)
{
   if (text == "NA")
   {
      value = std::nan("");
      return true;
   }
   // The whole text has to be a number, so 3.5x and an empty field are refused, while NA is a
   // valid answer that means no value.
   char* end = nullptr;
   value = std::strtod(text.c_str(), &end);
   return !text.empty() && *end == 0;
}

} // namespace

// Takes one line without its line break. Both checks stand before any count changes, so a refused
// line leaves the totals and the current trait as they were.
bool HtmlReportBuilder::AddLine(const char* line, size_t length, std::string& problem)
{
   // The fields of the line, those the page reads copied.
   fields.assign(width, std::string());
   int column = 0;
   size_t start = 0;
   // Running to i == length closes the last field, which has no tab after it. Fields beyond the
   // header's are counted but not stored, so the message can give the real number.
   for (size_t i = 0; i <= length; i++)
      if (i == length || line[i] == '\t')
      {
         if (column < width)
            fields[column].assign(line + start, i - start);
         column++;
         start = i + 1;
      }
   if (column != width)
   {
      problem = Format("%d fields, the header has %d", column, width);
      return false;
   }
   double log10p, chisq;
   if (!ReadValue(fields[at[Log10p]], log10p) || !ReadValue(fields[at[Chisq]], chisq))
   {
      problem = "LOG10P or WALD_CHISQ is not a number";
      return false;
   }
   const std::string& trait = fields[0];
   // A change of name is the sole sign that a trait has ended, so its lines must be adjacent; a
   // name that returns later opens a second section. FinishTrait runs before the new entries are
   // added. The lists below then grow by one, the counts of codes already met included, so that
   // back() is the current trait in them.
   if (!current || current->name != trait)
   {
      FinishTrait();
      current.reset(new struct Trait);
      current->name = trait;
      current->index = (int)traitNames.size();
      traitNames.push_back(trait);
      traitRows.push_back({0, 0});
      lowQuality.push_back(0);
      for (auto& counts : flagCounts)
         counts.second.push_back(0);
   }
   struct Trait& t = *current;
   rows++;
   t.rows++;
   traitRows.back().first++;

   const std::string& model = fields[at[Model]];
   bool known = false;
   for (auto& m : t.models)
      if (m.first == model)
      {
         m.second++;
         known = true;
      }
   if (!known)
      t.models.push_back({model, 1});

   const std::string& flag = fields[at[Flag]];
   if (flag != ".")
   {
      traitRows.back().second++;
      size_t from = 0;
      for (;;)
      {
         size_t comma = flag.find(',', from);
         std::string code = flag.substr(from, comma == std::string::npos ? comma : comma - from);
         auto found = flagCounts.find(code);
         // A code met for the first time gets a zero for each trait so far, the current one
         // included, so its counts line up with those of older codes.
         if (found == flagCounts.end())
         {
            flagCodes.push_back(code);
            found = flagCounts.emplace(code, std::vector<long>(traitNames.size(), 0)).first;
         }
         found->second.back()++;
         if (code == "LOW_RSQ")
            lowQuality.back()++;
         std::vector<std::vector<std::string>>& first = flagRows[code];
         if (first.size() < 5)
         {
            std::vector<std::string> shown;
            for (Field f : {TraitName, Id, Chrom, Pos, N, Model, Beta, Se, P, Flag})
               shown.push_back(fields[at[f]]);
            first.push_back(shown);
         }
         if (comma == std::string::npos)
            break;
         from = comma + 1;
      }
   }

   // A LOG10P of NA means a row without a test result. It stays in rows but not in plotted, and
   // the page shows the difference as rows without a P.
   if (std::isnan(log10p))
      return true;
   t.plotted++;
   if (std::isfinite(chisq))
      t.chisq.push_back(chisq);

   Row row;
   row.log10p = log10p;
   row.order = t.plotted;
   const std::string& chrom = fields[at[Chrom]];
   const std::string& pos = fields[at[Pos]];
   if (chrom != "NA" && pos != "NA")
   {
      // The index goes by the name as written and is shared by all traits, so 1 and chr1 get two
      // entries here; FinishTrait brings them together through ChromosomeKey.
      auto found = chromosomeIndex.find(chrom);
      if (found == chromosomeIndex.end())
      {
         found = chromosomeIndex.emplace(chrom, (int)chromosomes.size()).first;
         chromosomes.push_back(chrom);
      }
      row.chrom = found->second;
      row.pos = std::atoll(pos.c_str());
   }
   t.points.push_back({(float)log10p, row.chrom, row.chrom >= 0 ? row.pos : row.order});

   // Past the size of a small trait only the rows with P < 1e-3 stay exact.
   if (t.plotted == allExact + 1)
      t.exact.erase(std::remove_if(t.exact.begin(), t.exact.end(),
                                   [](const Row& r) { return r.log10p <= exactLog10; }),
                    t.exact.end());
   // The row that makes the trait large, the 10001st plotted one, triggers the clearing above
   // once; from then on this test keeps weaker rows out of exact as they arrive.
   const bool keepExact = log10p > exactLog10 || t.plotted <= allExact;
   // A full top list takes a row only if it is strictly stronger than the last, so of equal rows
   // the earlier stay.
   const bool strong = t.top.size() < strongest || log10p > t.top.back().log10p;
   if (!keepExact && !strong)
      return true;
   for (int f = 0; f < Fields; f++)
      row.text[f] = fields[at[f]];
   if (strong)
   {
      // top runs from strong to weak, and upper_bound with the reversed comparison gives the place
      // after all rows of the same strength. The row is copied in, as exact may take the original
      // by move below.
      auto place = std::upper_bound(t.top.begin(), t.top.end(), log10p,
                                    [](double v, const Row& r) { return v > r.log10p; });
      t.top.insert(place, row);
      if (t.top.size() > strongest)
         t.top.pop_back();
   }
   if (keepExact)
      t.exact.push_back(std::move(row));
   return true;
}

namespace
{

// A row of a table of the page, its cells escaped; numeric cells carry their number for
// sorting.
std::string TableRow(const std::vector<std::string>& cells, const char* tag = "td")
{
   std::string out = "<tr>";
   for (const std::string& cell : cells)
      out += Format("<%s>%s</%s>", tag, Escape(cell).c_str(), tag);
   out += "</tr>\n";
   return out;
}

std::string Count(long n)
{
   return std::to_string(n);
}

} // namespace

// Renders the current trait into sections and drops it; without one it does nothing, so AddLine
// can call it before the first trait and Page after the last. Each call that renders adds one
// entry to traitPlotted and sections, which keeps them at the same index as traitNames.
void HtmlReportBuilder::FinishTrait()
{
   if (!current)
      return;
   struct Trait& t = *current;
   std::string out;
   const std::string id = Format("trait-%d", t.index + 1);
   out += Format("<section class=\"trait\" id=\"%s\" data-trait=\"%s\">\n<h2>%s</h2>\n",
                 id.c_str(), Escape(t.name).c_str(), Escape(t.name).c_str());

   traitPlotted.push_back(t.plotted);
   const double lambda = GenomicInflation(t.chisq);
   const std::string lambdaText = std::isnan(lambda) ? "NA" : Format("%.4f", lambda);
   std::vector<double>().swap(t.chisq);
   std::string best = "NA";
   if (!t.top.empty())
      best = SmallestPText(t.top[0].log10p) + " at <span class=\"lead\">" +
             Escape(t.top[0].text[Id]) + "</span>";
   out += Format("<p class=\"summary\">%s: %ld markers plotted, %ld left out, lambda "
                 "<span class=\"lambda\">%s</span>, smallest P %s</p>\n",
                 Escape(t.name).c_str(), t.plotted, t.rows - t.plotted, lambdaText.c_str(),
                 best.c_str());
   std::string models;
   for (const auto& m : t.models)
      models += (models.empty() ? "" : ", ") + Escape(m.first) + " " + Count(m.second);
   // The byte 0x01 marks where Page puts the numbers of persons, which are known only when the
   // runs are described.
   out += "<p>Rows: " + Count(t.rows) + " (MODEL: " + models + ")" + "\x01" + "</p>\n";

   // The x axis: the chromosomes of the placed rows in tarnwick-plot's order, each from its
   // first to its last marker but at least 1.5% of the whole, 1% of the whole between them;
   // without any position, the rows in table order.
   bool byPosition = false;
   for (const auto& p : t.points)
      if (p.chrom >= 0)
      {
         byPosition = true;
         break;
      }
   struct Slot
   {
      std::pair<int, std::string> key;
      long long low = 0, high = 0;
      double offset = 0, span = 0, markers = 0;
   };
   std::vector<Slot> slots;
   std::vector<int> slotOf(chromosomes.size(), -1);
   long unplaced = 0;
   if (byPosition)
   {
      std::vector<std::pair<int, std::string>> keys;
      std::vector<char> present(chromosomes.size(), 0);
      for (const auto& p : t.points)
         if (p.chrom >= 0)
            present[p.chrom] = 1;
      for (size_t c = 0; c < chromosomes.size(); c++)
         if (present[c])
            keys.push_back(ChromosomeKey(chromosomes[c]));
      std::sort(keys.begin(), keys.end());
      // chr1 and 1 have equal keys, so they fall into one slot, and slotOf sends both chromosome
      // indexes there.
      keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
      slots.resize(keys.size());
      for (size_t s = 0; s < keys.size(); s++)
         slots[s].key = keys[s];
      for (size_t c = 0; c < chromosomes.size(); c++)
         if (present[c])
            slotOf[c] = (int)(std::lower_bound(keys.begin(), keys.end(),
                                               ChromosomeKey(chromosomes[c])) - keys.begin());
      // low and high start at 0, which is no real position, so the first marker of a slot has to
      // set both.
      std::vector<char> seen(slots.size(), 0);
      for (const auto& p : t.points)
      {
         if (p.chrom < 0)
         {
            unplaced++;
            continue;
         }
         Slot& s = slots[slotOf[p.chrom]];
         if (!seen[slotOf[p.chrom]] || p.pos < s.low)
            s.low = p.pos;
         if (!seen[slotOf[p.chrom]] || p.pos > s.high)
            s.high = p.pos;
         seen[slotOf[p.chrom]] = 1;
      }
   }
   else
   {
      slots.resize(1);
      slots[0].low = 1;
      slots[0].high = std::max(1L, t.plotted);
   }
   double total = 0;
   for (Slot& s : slots)
   {
      // A chromosome with a single marker has high equal to low; the minimum of 1 keeps its width
      // above zero.
      s.markers = std::max((double)(s.high - s.low), 1.0);
      total += s.markers;
   }
   double spans = 0;
   for (Slot& s : slots)
   {
      // If all chromosomes add up to 1000000 bases, none is drawn narrower than 15000. One whose
      // markers span 100 bases gets that width, and xOf centres them with 7450 on either side.
      s.span = byPosition ? std::max(s.markers, total * 0.015) : s.markers;
      spans += s.span;
   }
   const double gap = slots.size() > 1 ? spans * 0.01 : 0;
   double x = 0;
   for (Slot& s : slots)
   {
      s.offset = x;
      x += s.span + gap;
   }
   const double extent = std::max(x - gap, 1.0);
   auto xOf = [&](int chrom, long long pos) {
      const Slot& s = byPosition ? slots[slotOf[chrom]] : slots[0];
      return s.offset + (s.span - s.markers) / 2 + (double)(pos - s.low);
   };

   // The plot's data, read by the page's script.
   std::string data = "{\"byPosition\":";
   data += byPosition ? "true" : "false";
   data += ",\"extent\":" + Short(extent);
   data += ",\"unplaced\":" + Count(unplaced);
   data += ",\"chroms\":[";
   for (size_t s = 0; s < slots.size(); s++)
   {
      const Slot& sl = slots[s];
      data += s ? "," : "";
      // The fourth number is the x of the slot's first marker and the last its position, so a
      // point's x is the fourth number plus its position minus the last, the same sum as in xOf.
      data += "[" + Json(sl.key.second) + "," + Short(sl.offset) + "," + Short(sl.span) + "," +
              Short(sl.offset + (sl.span - sl.markers) / 2) + "," + std::to_string(sl.low) + "]";
   }
   data += "]";

   // Thinned rows: the cells of a grid of cellColumns x cellBands that hold one, as the
   // differences of their numbers (column * cellBands + band) in increasing order.
   const bool thinned = t.plotted > allExact;
   // Starting from the 5e-8 level keeps that level within the height even when no marker comes
   // near it.
   double maxY = genomeWideLog10;
   for (const auto& p : t.points)
      maxY = std::max(maxY, (double)p.log10p);
   data += ",\"maxY\":" + Short(maxY);
   data += Format(",\"cellColumns\":%d,\"cellBands\":%d,\"cellTop\":%g,\"cells\":[", cellColumns,
                  cellBands, exactLog10);
   if (thinned)
   {
      std::vector<unsigned> cells;
      for (const auto& p : t.points)
      {
         if (p.log10p > exactLog10 || (byPosition && p.chrom < 0))
            continue;
         // The largest x can equal extent and would fall into column 3000, so the column is held
         // to 2999. A LOG10P of 1.5 falls into band 75, and exactly 3 into the last, 149.
         int column = (int)(xOf(p.chrom, p.pos) / extent * cellColumns);
         column = std::min(std::max(column, 0), cellColumns - 1);
         int band = std::min(cellBands - 1, std::max(0, (int)(p.log10p / exactLog10 * cellBands)));
         // Column 2 and band 75 give 2 * 150 + 75 = 375. Cells 375, 376 and 525 are written as
         // 375, 1, 149: small differences take fewer digits than full numbers, and a running sum
         // restores them.
         cells.push_back((unsigned)(column * cellBands + band));
      }
      std::sort(cells.begin(), cells.end());
      cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
      unsigned last = 0;
      for (size_t i = 0; i < cells.size(); i++)
      {
         data += i ? "," : "";
         data += std::to_string(cells[i] - last);
         last = cells[i];
      }
   }
   data += "],\"points\":[";
   bool first = true;
   for (const Row& r : t.exact)
   {
      if (byPosition && r.chrom < 0)
         continue;
      data += first ? "[" : ",[";
      first = false;
      // An entry is the slot, the position or table order, LOG10P and then six texts: ID, A1, A2,
      // BETA, SE and P, in the form the table gave them.
      data += std::to_string(byPosition ? slotOf[r.chrom] : 0) + "," +
              std::to_string(r.chrom >= 0 ? r.pos : r.order) + "," + Short(r.log10p);
      for (Field f : {Id, A1, A2, Beta, Se, P})
      {
         data += ",";
         AppendJson(data, r.text[f]);
      }
      data += "]";
   }
   data += "]";

   // QQ: the plotted rows' LOG10P from the largest down against -log10(rank / (n + 1)), the
   // rows with P < 1e-3 each, the others where they move a pixel's worth; the 95% band of
   // the uniform order statistics (Beta(rank, n - rank + 1)) at ranks spaced evenly on the
   // log scale.
   const long n = t.plotted;
   std::vector<float> observed;
   observed.reserve(t.points.size());
   for (const auto& p : t.points)
      observed.push_back(p.log10p);
   std::vector<Trait::Point>().swap(t.points);
   std::sort(observed.begin(), observed.end(), std::greater<float>());
   data += ",\"qq\":[";
   const double topExpected = n > 0 ? -std::log10(1.0 / (n + 1)) : 1;
   const double stepX = topExpected / 1000, stepY = std::max(maxY, topExpected) / 1000;
   double lastX = -1, lastY = -1;
   for (long r = 1; r <= n; r++)
   {
      const double e = -std::log10((double)r / (n + 1));
      const double o = observed[r - 1];
      // Each point is measured against the last one written, with steps of a thousandth of the
      // axes. lastX below 0 means nothing written yet; e itself stays above 0, as r never exceeds
      // n. The last rank is written in any case, so the curve reaches its lower end.
      if (o > exactLog10 || r == n || lastX < 0 || std::fabs(lastX - e) >= stepX ||
          std::fabs(lastY - o) >= stepY)
      {
         data += lastX < 0 ? "" : ",";
         data += Short(e) + "," + Short(o);
         lastX = e;
         lastY = o;
      }
   }
   std::vector<float>().swap(observed);
   data += "],\"band\":[";
   if (n > 0)
   {
      std::vector<long> ranks;
      const int steps = 120;
      for (int i = 0; i <= steps; i++)
      {
         // The steps from 0 to 120 run from rank 1 to rank n in equal ratios. With few rows
         // several steps round to one rank and repeats are dropped: with n = 10, steps 0 to 21 all
         // give rank 1.
         long r = std::lround(std::exp(std::log((double)n) * i / steps));
         r = std::min(std::max(r, 1L), n);
         if (ranks.empty() || r != ranks.back())
            ranks.push_back(r);
      }
      for (size_t i = 0; i < ranks.size(); i++)
      {
         const double a = (double)ranks[i], b = (double)(n - ranks[i] + 1);
         data += i ? "," : "";
         // Each triple is the expected value, the lower edge and the upper edge. The 0.975
         // quantile of P comes first because a larger P has a smaller -log10.
         data += Short(-std::log10((double)ranks[i] / (n + 1))) + "," +
                 Short(-std::log10(BetaQuantile(0.975, a, b))) + "," +
                 Short(-std::log10(BetaQuantile(0.025, a, b)));
      }
   }
   data += "],\"lambda\":" + Json(lambdaText) + "}";

   out += "<div class=\"plots\"><figure class=\"manhattan\"><figcaption>Manhattan plot, Wald "
          "test";
   if (!byPosition)
      out += " (no positions: markers in table order)";
   else if (unplaced > 0)
      out += Format(" (%ld marker%s without a position not shown)", unplaced,
                    unplaced == 1 ? "" : "s");
   out += "</figcaption><div class=\"controls\">";
   if (byPosition)
   {
      out += "<label>Zoom to <select class=\"zoom\"><option value=\"\">the whole genome</option>";
      for (size_t s = 0; s < slots.size(); s++)
         out += Format("<option value=\"%zu\">chromosome %s</option>", s,
                       Escape(slots[s].key.second).c_str());
      out += "</select></label> ";
   }
   out += std::string("<button type=\"button\" class=\"reset\">Whole plot</button> "
                      "<span class=\"hint\">drag across the plot to zoom to a region") +
          (byPosition ? "; click a chromosome's name to zoom to it" : "") +
          "; double-click for the whole plot</span></div>"
          "<canvas class=\"manhattan-plot\" width=\"1000\" height=\"340\"></canvas>"
          "<div class=\"tip\" hidden></div></figure>\n"
          "<figure class=\"qq\"><figcaption>QQ plot, Wald test: lambda " +
          lambdaText +
          "</figcaption><canvas class=\"qq-plot\" width=\"340\" height=\"340\"></canvas>"
          "</figure></div>\n";

   // The loci: the strongest marker with P < 5e-8, then every such marker within 500 kb
   // of it (on its chromosome) is of its locus, and so on; a marker without a position is a
   // locus of its own. Without any, the strongest markers.
   std::vector<const Row*> significant;
   for (const Row& r : t.exact)
      if (r.log10p > genomeWideLog10)
         significant.push_back(&r);
   std::stable_sort(significant.begin(), significant.end(),
                    [](const Row* a, const Row* b) { return a->log10p > b->log10p; });
   static const char* const lociColumns[] = {"Locus", "Lead marker", "CHROM", "POS", "A1", "A2",
                                             "BETA", "SE", "P", "A1_FREQ", "RSQ", "N", "MODEL",
                                             "FLAG", "Markers", "From", "To"};
   std::string loci;
   int locus = 0;
   if (!significant.empty())
   {
      // Rows go from strong to weak, so the first one not taken is the lead of a new locus. The
      // window is measured from the lead, not from the members: with a lead at 1000000, a marker
      // at 1400000 joins, and one at 1600000 starts its own locus though it is 200000 from that
      // member.
      std::vector<char> taken(significant.size(), 0);
      for (size_t i = 0; i < significant.size(); i++)
      {
         if (taken[i])
            continue;
         const Row& lead = *significant[i];
         long markers = 0;
         long long from = lead.pos, to = lead.pos;
         for (size_t j = i; j < significant.size(); j++)
         {
            const Row& other = *significant[j];
            const bool member =
               j == i || (!taken[j] && lead.chrom >= 0 && other.chrom == lead.chrom &&
                          std::llabs(other.pos - lead.pos) <= locusWindow);
            if (!member)
               continue;
            taken[j] = 1;
            markers++;
            from = std::min(from, other.pos);
            to = std::max(to, other.pos);
         }
         locus++;
         loci += TableRow({std::to_string(locus), lead.text[Id], lead.text[Chrom], lead.text[Pos],
                           lead.text[A1], lead.text[A2], lead.text[Beta], lead.text[Se],
                           lead.text[P], lead.text[Freq], lead.text[Rsq], lead.text[N],
                           lead.text[Model], lead.text[Flag], std::to_string(markers),
                           lead.chrom >= 0 ? std::to_string(from) : "NA",
                           lead.chrom >= 0 ? std::to_string(to) : "NA"});
      }
      out += Format("<h3>Loci with P &lt; 5e-8: %d</h3>\n", locus);
   }
   else
   {
      for (const Row& r : t.top)
      {
         locus++;
         loci += TableRow({std::to_string(locus), r.text[Id], r.text[Chrom], r.text[Pos],
                           r.text[A1], r.text[A2], r.text[Beta], r.text[Se], r.text[P],
                           r.text[Freq], r.text[Rsq], r.text[N], r.text[Model], r.text[Flag],
                           "1", r.text[Pos], r.text[Pos]});
      }
      out += Format("<h3>No marker reaches P &lt; 5e-8: the %d strongest</h3>\n", locus);
   }
   out += "<div class=\"wide\"><table class=\"loci sortable\"><thead><tr>";
   for (const char* c : lociColumns)
      out += Format("<th>%s</th>", c);
   out += "</tr></thead><tbody>\n" + loci + "</tbody></table></div>\n";
   out += "<script type=\"application/json\" class=\"plot-data\">" + data + "</script>\n";
   out += "</section>\n";
   sections.push_back(std::move(out));
   current.reset();
}

namespace
{

std::string FactTable(const FactList& facts)
{
   std::string out = "<table class=\"facts\"><tbody>\n";
   for (const auto& f : facts)
      out += "<tr><th>" + Escape(f.first) + "</th><td>" + Escape(f.second) + "</td></tr>\n";
   return out + "</tbody></table>\n";
}

} // namespace

std::string HtmlReportBuilder::Page(const std::vector<RunDescription>& runs, const std::string& title)
{
   // The last trait is still open until here, and traitPlotted and sections lack its entry without
   // this call.
   FinishTrait();
   std::string page;
   page.reserve(1 << 16);
   page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>" + Escape(title) + "</title>\n<style>\n";
   page += htmlReportStyle;
   page += "</style>\n</head>\n<body>\n<header><h1>" + Escape(title) + "</h1>\n<nav>"
           "<a href=\"#run\">Run</a> <a href=\"#persons\">Persons</a> "
           "<a href=\"#markers\">Markers</a> <a href=\"#flags\">Flags</a>";
   for (size_t i = 0; i < traitNames.size(); i++)
      page += Format(" <a href=\"#trait-%zu\">%s</a>", i + 1, Escape(traitNames[i]).c_str());
   page += "</nav></header>\n<main>\n";

   // The run, or each job of a merged report.
   page += "<section id=\"run\"><h2>The run</h2>\n";
   if (runs.size() > 1)
      page += Format("<p>%zu jobs, merged into one table of %ld rows.</p>\n", runs.size(), rows);
   for (const RunDescription& run : runs)
   {
      if (!run.name.empty())
         page += "<h3>" + Escape(run.name) + "</h3>\n";
      page += FactTable({{"Version", run.version}, {"Command line", run.command},
                         {"Started", run.start}, {"Wall time", run.wall + " s"},
                         {"CPU time", run.cpu + " s"}, {"Threads", run.threads}});
      page += "<table class=\"inputs\"><thead><tr><th>Input file</th><th>Bytes</th></tr>"
              "</thead><tbody>\n";
      for (const auto& f : run.inputs)
         page += TableRow({f.first, f.second});
      page += "</tbody></table>\n";
      page += Format("<h4>Notes on standard error: %zu</h4>\n<ul class=\"notes\">\n",
                     run.notes.size());
      for (const std::string& note : run.notes)
         page += "<li>" + Escape(note) + "</li>\n";
      page += "</ul>\n";
   }
   page += "</section>\n";

   page += "<section id=\"persons\"><h2>Persons</h2>\n";
   for (const RunDescription& run : runs)
   {
      if (!run.name.empty())
         page += "<h3>" + Escape(run.name) + "</h3>\n";
      page += FactTable(run.persons);
      if (!run.traits.empty())
      {
         page += "<table class=\"trait-persons\"><thead><tr><th>Trait</th><th>Analysed</th>"
                 "<th>Left out</th></tr></thead><tbody>\n";
         for (size_t i = 0; i < run.traits.size(); i++)
         {
            std::string leftOut;
            // traitLeftOut can be shorter than traits. Each pair is written value first: a reason
            // with the value 12 reads as 12 followed by the reason.
            if (i < run.traitLeftOut.size())
               for (const auto& f : run.traitLeftOut[i])
                  leftOut += (leftOut.empty() ? "" : "; ") + f.second + " " + f.first;
            page += TableRow({run.traits[i].first, run.traits[i].second,
                              leftOut.empty() ? "none" : leftOut});
         }
         page += "</tbody></table>\n";
      }
   }
   page += "</section>\n";

   page += "<section id=\"markers\"><h2>Markers</h2>\n";
   for (const RunDescription& run : runs)
   {
      if (!run.name.empty())
         page += "<h3>" + Escape(run.name) + "</h3>\n";
      page += FactTable(run.markers);
   }
   page += "<table id=\"trait-rows\"><thead><tr><th>Trait</th><th>Rows</th><th>With a P</th>"
           "<th>Without a P</th><th>LOW_RSQ (quality cut-off)</th><th>Flagged</th></tr></thead>"
           "<tbody>\n";
   for (size_t i = 0; i < traitNames.size(); i++)
      page += TableRow({traitNames[i], Count(traitRows[i].first), Count(traitPlotted[i]),
                        Count(traitRows[i].first - traitPlotted[i]), Count(lowQuality[i]),
                        Count(traitRows[i].second)});
   page += "</tbody></table>\n</section>\n";

   page += "<section id=\"flags\"><h2>Flagged rows</h2>\n";
   if (flagCodes.empty())
      page += "<p>No row carries a FLAG.</p>\n";
   page += "<table id=\"flag-counts\"><thead><tr><th>FLAG</th>";
   for (const std::string& name : traitNames)
      page += "<th>" + Escape(name) + "</th>";
   page += "<th>All</th></tr></thead><tbody>\n";
   for (const std::string& code : flagCodes)
   {
      std::vector<std::string> cells = {code};
      long all = 0;
      std::vector<long>& counts = flagCounts[code];
      counts.resize(traitNames.size(), 0);
      for (long c : counts)
      {
         cells.push_back(Count(c));
         all += c;
      }
      cells.push_back(Count(all));
      page += TableRow(cells);
   }
   page += "</tbody></table>\n";
   for (const std::string& code : flagCodes)
   {
      page += "<h3>First rows flagged " + Escape(code) + "</h3>\n<table class=\"flag-rows\">"
              "<thead><tr><th>TRAIT</th><th>ID</th><th>CHROM</th><th>POS</th><th>N</th>"
              "<th>MODEL</th><th>BETA</th><th>SE</th><th>P</th><th>FLAG</th></tr></thead><tbody>\n";
      for (const auto& r : flagRows[code])
         page += TableRow(r);
      page += "</tbody></table>\n";
   }
   page += "</section>\n";

   // The traits, with the persons of each run filled in.
   for (size_t i = 0; i < sections.size(); i++)
   {
      // Traits are matched to the runs by name, and jobs that give the same text add it once. A
      // trait no run describes gets an empty text, so the mark disappears from the page either
      // way.
      std::string persons;
      for (const RunDescription& run : runs)
         for (const auto& trait : run.traits)
            if (trait.first == traitNames[i])
            {
               std::string text = "; persons: " + Escape(trait.second);
               if (persons.find(text) == std::string::npos)
                  persons += text;
            }
      std::string section = sections[i];
      size_t mark = section.find('\x01');
      if (mark != std::string::npos)
         section.replace(mark, 1, persons);
      page += section;
   }
   // ReadRunDescriptions searches for this opening tag letter by letter, so a change here needs
   // the same change there.
   page += "</main>\n<script type=\"application/json\" id=\"tarnwick-facts\">" +
           RunDescriptionsJson(runs) + "</script>\n<script>\n";
   page += htmlReportScript;
   page += "</script>\n</body>\n</html>\n";
   return page;
}

// --- The facts as JSON, and back.

namespace
{

// Facts go out as a list of two-element lists rather than an object, which keeps their order and
// lets a name occur twice.
void AppendFacts(std::string& out, const FactList& facts)
{
   out += "[";
   for (size_t i = 0; i < facts.size(); i++)
   {
      out += i ? ",[" : "[";
      AppendJson(out, facts[i].first);
      out += ",";
      AppendJson(out, facts[i].second);
      out += "]";
   }
   out += "]";
}

// A reader of the JSON the page writes: objects, arrays and strings (numbers, true, false and
// null read as their text).
struct JsonValue
{
   // kind says which of text, items and members is filled; the others stay empty. Member gives the
   // first match and null when there is none.
   enum Kind { Text, List, Object } kind = Text;
   std::string text;
   std::vector<JsonValue> items;
   std::vector<std::pair<std::string, JsonValue>> members;

   const JsonValue* Member(const char* name) const
   {
      for (const auto& m : members)
         if (m.first == name)
            return &m.second;
      return nullptr;
   }
};

// Reads straight from the caller's characters between p and end, which must outlive it. After a
// value is read, p stands just past it; on failure the value may be half filled.
class JsonReader
{
 public:
   JsonReader(const char* p, const char* end) : p(p), end(end) {}

   bool Value(JsonValue& value, int depth = 0)
   {
      Skip();
      // The depth limit bounds the recursion on odd input. The page's own facts go no deeper than
      // 5: run list 0, run 1, traitLeftOut 2, one trait's facts 3, pair 4, text 5.
      if (p >= end || depth > 16)
         return false;
      if (*p == '"')
      {
         value.kind = JsonValue::Text;
         return String(value.text);
      }
      if (*p == '[')
      {
         value.kind = JsonValue::List;
         p++;
         Skip();
         if (p < end && *p == ']')
            return ++p, true;
         for (;;)
         {
            value.items.emplace_back();
            if (!Value(value.items.back(), depth + 1))
               return false;
            Skip();
            if (p < end && *p == ',')
               p++;
            else if (p < end && *p == ']')
               return ++p, true;
            else
               return false;
         }
      }
      if (*p == '{')
      {
         value.kind = JsonValue::Object;
         p++;
         Skip();
         if (p < end && *p == '}')
            return ++p, true;
         for (;;)
         {
            Skip();
            std::string name;
            if (p >= end || *p != '"' || !String(name))
               return false;
            Skip();
            if (p >= end || *p != ':')
               return false;
            p++;
            value.members.emplace_back(name, JsonValue());
            if (!Value(value.members.back().second, depth + 1))
               return false;
            Skip();
            if (p < end && *p == ',')
               p++;
            else if (p < end && *p == '}')
               return ++p, true;
            else
               return false;
         }
      }
      // A bare word or number ends at the first other character. One that begins with such a
      // character is empty and fails, which also stops stray punctuation where a value is due.
      const char* start = p;
      while (p < end && (std::isalnum((unsigned char)*p) || *p == '-' || *p == '+' || *p == '.'))
         p++;
      value.kind = JsonValue::Text;
      value.text.assign(start, p);
      return p > start;
   }

 private:
   void Skip()
   {
      while (p < end && std::isspace((unsigned char)*p))
         p++;
   }

   // A string at p (which is '"'); \uXXXX escapes are written out as UTF-8.
   bool String(std::string& text)
   {
      p++;
      while (p < end && *p != '"')
      {
         if (*p != '\\')
         {
            text += *p++;
            continue;
         }
         if (++p >= end)
            return false;
         char c = *p++;
         switch (c)
         {
         case 'n': text += '\n'; break;
         case 't': text += '\t'; break;
         case 'r': text += '\r'; break;
         case 'b': text += '\b'; break;
         case 'f': text += '\f'; break;
         case 'u':
         {
            if (end - p < 4)
               return false;
            unsigned code = (unsigned)std::strtoul(std::string(p, 4).c_str(), nullptr, 16);
            p += 4;
            if (code < 0x80)
               text += (char)code;
            else if (code < 0x800)
            {
               text += (char)(0xc0 | (code >> 6));
               text += (char)(0x80 | (code & 0x3f));
            }
            else
            {
               text += (char)(0xe0 | (code >> 12));
               text += (char)(0x80 | ((code >> 6) & 0x3f));
               text += (char)(0x80 | (code & 0x3f));
            }
            break;
         }
         default: text += c;
         }
      }
      if (p >= end)
         return false;
      p++;
      return true;
   }

   const char* p;
   const char* end;
};

// A field that is absent or of another kind reads as an empty text, so it does not fail the whole
// page.
std::string TextOf(const JsonValue& object, const char* name)
{
   const JsonValue* v = object.Member(name);
   return v != nullptr && v->kind == JsonValue::Text ? v->text : std::string();
}

FactList FactsOf(const JsonValue* list)
{
   FactList facts;
   if (list == nullptr || list->kind != JsonValue::List)
      return facts;
   for (const JsonValue& pair : list->items)
      if (pair.kind == JsonValue::List && pair.items.size() == 2)
         facts.push_back({pair.items[0].text, pair.items[1].text});
   return facts;
}

} // namespace

// The names written here are the ones ReadRunDescriptions asks for, and a field added to one needs
// its counterpart in the other. A name that is not asked for is ignored on reading, and one not
// written reads as empty.
std::string RunDescriptionsJson(const std::vector<RunDescription>& runs)
{
   std::string out = "[";
   for (size_t r = 0; r < runs.size(); r++)
   {
      const RunDescription& run = runs[r];
      out += r ? ",\n{" : "{";
      const std::pair<const char*, const std::string*> texts[] = {
         {"name", &run.name},   {"version", &run.version}, {"command", &run.command},
         {"start", &run.start}, {"wall", &run.wall},       {"cpu", &run.cpu},
         {"threads", &run.threads}};
      for (const auto& t : texts)
      {
         out += Format("\"%s\":", t.first);
         AppendJson(out, *t.second);
         out += ",";
      }
      out += "\"inputs\":";
      AppendFacts(out, run.inputs);
      out += ",\"notes\":[";
      for (size_t i = 0; i < run.notes.size(); i++)
      {
         out += i ? "," : "";
         AppendJson(out, run.notes[i]);
      }
      out += "],\"persons\":";
      AppendFacts(out, run.persons);
      out += ",\"markers\":";
      AppendFacts(out, run.markers);
      out += ",\"traits\":";
      AppendFacts(out, run.traits);
      out += ",\"traitLeftOut\":[";
      for (size_t i = 0; i < run.traitLeftOut.size(); i++)
      {
         out += i ? "," : "";
         AppendFacts(out, run.traitLeftOut[i]);
      }
      out += "]}";
   }
   return out + "]";
}

// The inverse of RunDescriptionsJson, applied to a whole page. Runs are added after those already
// in runs, so several pages can be gathered into one list. A false result comes with the reason in
// problem.
bool ReadRunDescriptions(const std::string& page, std::vector<RunDescription>& runs, std::string& problem)
{
   const std::string open = "<script type=\"application/json\" id=\"tarnwick-facts\">";
   size_t start = page.find(open);
   if (start == std::string::npos)
   {
      problem = "it is not a report of tarnwick --html (no run facts in it)";
      return false;
   }
   start += open.size();
   // AppendJson never writes </ inside a string, so the first closing tag after the facts' start
   // is the end of the facts.
   size_t end = page.find("</script>", start);
   if (end == std::string::npos)
   {
      problem = "its run facts are cut short";
      return false;
   }
   JsonValue value;
   JsonReader reader(page.data() + start, page.data() + end);
   if (!reader.Value(value) || value.kind != JsonValue::List)
   {
      problem = "its run facts cannot be read";
      return false;
   }
   for (const JsonValue& item : value.items)
   {
      if (item.kind != JsonValue::Object)
      {
         problem = "its run facts cannot be read";
         return false;
      }
      RunDescription run;
      run.name = TextOf(item, "name");
      run.version = TextOf(item, "version");
      run.command = TextOf(item, "command");
      run.start = TextOf(item, "start");
      run.wall = TextOf(item, "wall");
      run.cpu = TextOf(item, "cpu");
      run.threads = TextOf(item, "threads");
      run.inputs = FactsOf(item.Member("inputs"));
      if (const JsonValue* notes = item.Member("notes"))
         for (const JsonValue& n : notes->items)
            run.notes.push_back(n.text);
      run.persons = FactsOf(item.Member("persons"));
      run.markers = FactsOf(item.Member("markers"));
      run.traits = FactsOf(item.Member("traits"));
      if (const JsonValue* left = item.Member("traitLeftOut"))
         for (const JsonValue& l : left->items)
            run.traitLeftOut.push_back(FactsOf(&l));
      runs.push_back(std::move(run));
   }
   return true;
}

// --- The file.

int WritePageFile(const std::string& path, const std::string& page)
{
   PendingFile file;
   int code = file.Create(path);
   if (code != 0)
      return code;
   errno = 0;
   if (std::fwrite(page.data(), 1, page.size(), file.Stream()) != page.size())
   {
      // errno is saved before Discard, whose own calls may change it, and an unset one becomes EIO
      // so that a failed write never returns 0.
      code = errno != 0 ? errno : EIO;
      file.Discard();
      return code;
   }
   return file.Commit();
}

void HtmlReport::Fail(int code) const
{
   if (code == 0)
      code = EIO;
   error("The report %s cannot be written (%s)\n", path.c_str(), std::strerror(code));
}

void HtmlReport::Open(const std::string& prefix)
{
   path = prefix + ".html";
   const size_t slash = prefix.rfind('/');
   title = "tarnwick report: " + (slash == std::string::npos ? prefix : prefix.substr(slash + 1));
   // A folder that already has the report's name is found now, before any row is added, rather
   // than when the finished page is to take that name.
   struct stat existing;
   if (stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
      Fail(EISDIR);
   // The page is written whole at the end; the temporary file is made now, so that a folder
   // that cannot take it stops the run before the data are read.
   int code = output.Create(path);
   if (code != 0)
      Fail(code);
   std::string problem;
   std::string header = ResultsTableHeader();
   header.pop_back();
   builder.SetHeader(header, problem);
   open = true;
}

void HtmlReport::Write(const AssociationRow& row)
{
   std::string line = ResultsTableLine(row);
   std::string problem;
   // The size less 1 leaves out the line break at the end of the table line, as AddLine expects.
   builder.AddLine(line.data(), line.size() - 1, problem);
}

void HtmlReport::BeginTrait(const TraitFacts& trait)
{
   // Commit puts this list into the run's facts, and Page finds the text by the trait's name,
   // which must therefore match the name in the table rows.
   traits.push_back({trait.name, trait.quantitative
                                    ? Format("%d persons", trait.persons)
                                    : Format("%d cases, %d controls", trait.cases, trait.controls)});
}

void HtmlReportSink::Finish(const RunFacts& run)
{
   // Without a row there is no report, and describe is not called.
   if (run.rows > 0)
      report.Commit(describe());
}

void HtmlReport::Commit(RunDescription facts)
{
   // open is cleared before the writing, so a second Commit, or one without Open, does nothing.
   if (!open)
      return;
   open = false;
   facts.traits = traits;
   const std::string page = builder.Page({facts}, title);
   errno = 0;
   if (std::fwrite(page.data(), 1, page.size(), output.Stream()) != page.size())
   {
      int code = errno;
      output.Discard();
      Fail(code);
   }
   int code = output.Commit();
   if (code != 0)
      Fail(code);
}
