/*
 * Drives a DiagnosticSink through its reporting calls and compares the text that formatDiagnostics
 * makes of what it kept. The sinks differ in their three constructor arguments: codes switched
 * off, a number of warnings to swallow, and whether warning codes are hidden. Expected lists
 * follow the order of the calls, since neither the sink nor the formatter sorts.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "common/diagnostics.h"

namespace mvn {
namespace {

// Only the line varies; no expected text shows the other three numbers.
SourcePos at(std::uint32_t line) { return SourcePos{0, 0, line, 1}; }

// The name given here stands in for an empty file name in a report, so those lines begin with
// prog.bas.
std::vector<std::string> lines(const DiagnosticSink& sink) { return formatDiagnostics("prog.bas", sink); }

TEST(Diagnostics, ExpectedWarningsSwallowTheFirstOnesButNotErrors) {
  DiagnosticSink sink({}, 2, false);
  ASSERT_TRUE(sink.warnWithCode("", "150", at(1), "one"));
  ASSERT_TRUE(sink.errorWithCode(2, "", "100", "bad"));
  ASSERT_TRUE(sink.warnWithCode("", "150", at(3), "two"));
  ASSERT_TRUE(sink.warnWithCode("", "150", at(4), "three"));
  EXPECT_EQ(lines(sink), (std::vector<std::string>{"prog.bas:2: error: [E100] bad",
                                                   "prog.bas:4: warning: [W150] three"}));
}

TEST(Diagnostics, SwallowedReportStoresNoKey) {
  DiagnosticSink sink({}, 1, false);
  // The first round is swallowed, the second stored and the third dropped as a repeat. Had the
  // swallowed round left its key behind, the second would be dropped too and nothing would print.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sink.warning("", at(5), "same"));
  EXPECT_EQ(lines(sink), (std::vector<std::string>{"prog.bas:5: warning: same"}));
}

TEST(Diagnostics, RepeatsAcrossFilesAndKindsAreDropped) {
  DiagnosticSink sink;
  ASSERT_TRUE(sink.warning("a.bas", at(3), "w"));
  // Same line and text as the report before: the file name is not part of the key, so this one is
  // dropped.
  ASSERT_TRUE(sink.warning("b.bas", at(3), "w"));
  ASSERT_TRUE(sink.error("", at(7), "x"));
  // A note shares its class with errors, so it repeats the line above; the warning after it is a
  // class of its own and stays.
  ASSERT_TRUE(sink.addDiagnostic("", DiagnosticKind::note, at(7), "x"));
  ASSERT_TRUE(sink.warning("", at(7), "x"));
  EXPECT_EQ(lines(sink), (std::vector<std::string>{"a.bas:3: warning: w", "prog.bas:7: error: x",
                                                   "prog.bas:7: warning: x"}));
}

// Every (kind class, line, text) is kept once, whatever the line's bits and
// however many texts came before: a second round of the same reports adds nothing.
TEST(Diagnostics, RepeatsAreToldApartByKindClassLineAndText) {
  DiagnosticSink sink;
  // Values at both ends and around the top bit, so that a key losing any of those bits would merge
  // two reports.
  const std::uint32_t lineNumbers[] = {0, 1, 2, 3, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  const char* texts[] = {"a", "b", "", "Value will be truncated"};
  std::vector<std::string> expected;
  for (int round = 0; round < 2; ++round)
    for (std::uint32_t line : lineNumbers)
      for (const char* text : texts) {
        ASSERT_TRUE(sink.warning("", at(line), text));
        ASSERT_TRUE(sink.error("", at(line), text));
        ASSERT_TRUE(sink.addDiagnostic("", DiagnosticKind::note, at(line), text));
        if (round == 0) {
          // Line 0 is no line: the report names the file alone.
          const std::string where = line == 0 ? std::string("prog.bas") : fmt::format("prog.bas:{}", line);
          expected.push_back(fmt::format("{}: warning: {}", where, text));
          expected.push_back(fmt::format("{}: error: {}", where, text));
        }
      }
  EXPECT_EQ(lines(sink), expected);
  // Seven lines times four texts make 28 errors; neither the notes nor the second round raise the
  // count.
  EXPECT_EQ(sink.errorCount(), std::size(lineNumbers) * std::size(texts));
}

TEST(Diagnostics, DisabledCodesNeitherPrintNorCount) {
  DiagnosticSink sink({"150"}, 1, false);
  ASSERT_TRUE(sink.warnWithCode("", "150", at(1), "off"));
  ASSERT_TRUE(sink.warnWithCode("", "170", at(2), "swallowed"));
  ASSERT_TRUE(sink.warnWithCode("", "170", at(3), "shown"));
  EXPECT_EQ(lines(sink), (std::vector<std::string>{"prog.bas:3: warning: [W170] shown"}));
}

TEST(Diagnostics, HiddenCodesKeepErrorPrefix) {
  // Hiding takes [W150] off the warning but leaves [E302] on the error.
  DiagnosticSink sink({}, 0, true);
  ASSERT_TRUE(sink.warnWithCode("", "150", at(12), "unused"));
  ASSERT_TRUE(sink.errorWithCode(13, "", "302", "undeclared"));
  EXPECT_EQ(lines(sink), (std::vector<std::string>{"prog.bas:12: warning: unused",
                                                   "prog.bas:13: error: [E302] undeclared"}));
}

TEST(Diagnostics, ListsPrintInOrderWithoutSorting) {
  DiagnosticSink a, b, c;
  ASSERT_TRUE(a.error("", at(9), "late"));
  ASSERT_TRUE(c.error("m.bas", at(1), "early"));
  auto out = formatDiagnostics("p.bas", {&a.diagnostics(), &b.diagnostics(), &c.diagnostics()});
  EXPECT_EQ(out, (std::vector<std::string>{"p.bas:9: error: late", "m.bas:1: error: early"}));
}

}  // namespace
}  // namespace mvn
