// The front end of one unit over small programs: where it stops, what the root
// block holds, and the data it emits after the code.
#include "driver/frontend_run.h"

#include <gtest/gtest.h>

#include "common/resources.h"

namespace mvn::driver {
namespace {

struct Compiled {
  std::unique_ptr<FrontEndResult> fe;
  std::string listing;
};

Compiled compile(std::string_view program, const CompileOptions& options = {}, const UnitRecord& unit = {}) {
  auto table = loadArchTable(options);
  EXPECT_TRUE(table.has_value());
  if (!table) return {};
  auto fe = compileFrontEnd(program, "p.bas", options, unit, *table);
  EXPECT_TRUE(fe.has_value()) << errorName(fe.error());
  if (!fe) return {};
  Compiled c{std::move(*fe), {}};
  EXPECT_TRUE(writeIrListing(c.listing, c.fe->backend.quads.quads()).has_value());
  return c;
}

std::vector<SentenceKind> rootKinds(const FrontEndResult& fe) {
  std::vector<SentenceKind> kinds;
  for (const AstNode* n : fe.ctx.root->as<BlockNode>().statements)
    if (n->is(NodeKind::sentence)) kinds.push_back(n->as<SentenceNode>().kind);
  return kinds;
}

TEST(FrontEnd, StopsWhereTheErrorsAre) {
  struct Case {
    std::string program;
    FrontEndStop stop;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"#error not today\nPRINT @nowhere\n", FrontEndStop::preprocessing, {"p.bas:1: error: not today"}},
      {"10 GOTO 100\n", FrontEndStop::nameChecks, {"p.bas:1: error: [E302] Undeclared label \"100\""}},
      {"PRINT @foo\n", FrontEndStop::nameChecks, {"p.bas:1: error: [E315] Undeclared identifier \"foo\""}},
      {"DIM a AS UBYTE\nREAD a\n", FrontEndStop::mainProgram, {"p.bas:2: error: [E380] No DATA defined"}},
      {"SUB s\n  DIM a AS UBYTE\n  READ a\nEND SUB\ns\n",
       FrontEndStop::routineBodies,
       {"p.bas:3: error: [E380] No DATA defined"}},
      {"PRINT 1\n", FrontEndStop::none, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    Compiled r = compile(c.program);
    ASSERT_TRUE(r.fe);
    EXPECT_EQ(r.fe->stop, c.stop);
    EXPECT_EQ(r.fe->hasErrors, c.stop != FrontEndStop::none);
    EXPECT_EQ(r.fe->lines, c.lines);
  }
}

// A preprocessor error stops before parsing: no root block, no quads.
TEST(FrontEnd, APreprocessorErrorParsesNothing) {
  Compiled r = compile("#error no\nPRINT 1\n");
  ASSERT_TRUE(r.fe);
  EXPECT_EQ(r.fe->ctx.root, nullptr);
  EXPECT_EQ(r.listing, "");
}

TEST(FrontEnd, ImplicitEnd) {
  struct Case {
    std::string program;
    bool moduleUnit;
    std::vector<SentenceKind> kinds;
  };
  const Case cases[] = {
      {"", false, {SentenceKind::END}},
      {"PRINT 1\n", false, {SentenceKind::PRINT, SentenceKind::END}},
      {"10 GOTO 10\n", false, {SentenceKind::GOTO}},
      {"PRINT 1\nEND\n", false, {SentenceKind::PRINT, SentenceKind::END}},
      {"PRINT 1\n", true, {SentenceKind::PRINT}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    UnitRecord unit;
    unit.isModuleUnit = c.moduleUnit;
    Compiled r = compile(c.program, {}, unit);
    ASSERT_TRUE(r.fe);
    ASSERT_NE(r.fe->ctx.root, nullptr);
    EXPECT_EQ(rootKinds(*r.fe), c.kinds);
  }
  // The implicit END carries the mark that tells reachability it was not written.
  Compiled empty = compile("");
  const auto& end = empty.fe->ctx.root->as<BlockNode>().statements.back()->as<SentenceNode>();
  EXPECT_TRUE(end.newline);
  EXPECT_EQ(end.line, 0u);
}

TEST(FrontEnd, BreakChecksFollowTheirLine) {
  CompileOptions options;
  options.enable_break = true;
  Compiled r = compile("PRINT 1: PRINT 2\nPRINT 3\n", options);
  ASSERT_TRUE(r.fe);
  EXPECT_EQ(rootKinds(*r.fe), (std::vector{SentenceKind::PRINT, SentenceKind::PRINT, SentenceKind::CHKBREAK,
                                           SentenceKind::PRINT, SentenceKind::CHKBREAK, SentenceKind::END}));
}

// Literals are emitted after the code, in first-use order; copy-on-write strings
// put a one-byte mark under its own label in front of each.
TEST(FrontEnd, StringLiterals) {
  const std::string program = "PRINT \"AB\": PRINT \"\": PRINT \"AB\"\n";
  Compiled plain = compile(program);
  ASSERT_TRUE(plain.fe);
  EXPECT_NE(plain.listing.find("('end', '0')\n"
                               "('vard', '.LABEL.__LABEL0', \"['0002', '41', '42']\")\n"
                               "('vard', '.LABEL.__LABEL1', \"['0000']\")\n"
                               "('inline', ';; --- end of user code ---')\n"),
            std::string::npos)
      << plain.listing;
  CompileOptions cow;
  cow.cow_strings = true;
  Compiled marked = compile(program, cow);
  ASSERT_TRUE(marked.fe);
  EXPECT_NE(marked.listing.find("('end', '0')\n"
                                "('vard', '.LABEL.__LABEL2', \"['FF']\")\n"
                                "('vard', '.LABEL.__LABEL0', \"['0002', '41', '42']\")\n"
                                "('vard', '.LABEL.__LABEL3', \"['FF']\")\n"
                                "('vard', '.LABEL.__LABEL1', \"['0000']\")\n"),
            std::string::npos)
      << marked.listing;
}

// Without READ the DATA is never read, so none of it is emitted.
TEST(FrontEnd, DataWithoutReadEmitsNothing) {
  Compiled r = compile("DATA 1, 2, \"x\"\nPRINT 1\n");
  ASSERT_TRUE(r.fe);
  EXPECT_EQ(r.fe->stop, FrontEndStop::none);
  EXPECT_EQ(r.listing.find("__DATA__END"), std::string::npos) << r.listing;
  EXPECT_EQ(r.listing.find("'data'"), std::string::npos) << r.listing;
}

TEST(FrontEnd, NeverReadAssignmentsGoAtLevelTwoOnly) {
  const std::string program = "DIM a AS UBYTE\na = 1: a = a + 1\n";
  for (std::uint8_t level : {std::uint8_t{1}, std::uint8_t{2}}) {
    SCOPED_TRACE(int(level));
    CompileOptions options;
    options.optimization_level = level;
    Compiled r = compile(program, options);
    ASSERT_TRUE(r.fe);
    std::vector<std::string> warnings;
    if (level == 2) warnings.push_back("p.bas:1: warning: [W150] Variable 'a' is never used");
    EXPECT_EQ(r.fe->lines, warnings);
    EXPECT_EQ(r.listing.find("_a") != std::string::npos, level == 1) << r.listing;
  }
}

// The unit record's files and the zx81sd bootstrap are counted as required; the
// options win over the architecture's heap size, and its heap address applies
// when none is given.
TEST(FrontEnd, UnitWideSettings) {
  CompileOptions options;
  options.arch = "zx81sd";
  options.org = 0x6000;
  options.heap_size = 1000;
  options.loader_sp = 0x5F00;
  UnitRecord unit;
  unit.requiredFiles = {"extra.asm", "bootstrap.asm"};
  unit.initRoutines = {".core.INIT_X"};
  Compiled r = compile("PRINT 1\n", options, unit);
  ASSERT_TRUE(r.fe);
  const BackendContext& b = r.fe->backend;
  EXPECT_EQ(b.requiredFiles.at("bootstrap.asm"), 2u);
  EXPECT_EQ(b.requiredFiles.at("extra.asm"), 1u);
  EXPECT_TRUE(r.fe->initRoutines.contains(".core.INIT_X"));
  EXPECT_EQ(b.org, 0x6000);
  EXPECT_EQ(b.heapSize, 1000);
  EXPECT_EQ(b.loaderStackPointer, std::optional<std::uint16_t>(0x5F00));
  EXPECT_EQ(b.heapAddress, std::optional<std::uint16_t>(0x8100));
}

// Everything lives in the result: two compiles in one process give the same
// labels and quads.
TEST(FrontEnd, CompilesDoNotShareState) {
  const std::string program = "SUB s(n AS UBYTE)\n  PRINT n; \"x\"\nEND SUB\ns(1)\nPRINT \"y\"\n";
  Compiled first = compile(program);
  Compiled second = compile(program);
  ASSERT_TRUE(first.fe && second.fe);
  EXPECT_EQ(first.listing, second.listing);
  EXPECT_NE(first.listing, "");
}

// A module unit's labels carry its name.
TEST(FrontEnd, ModuleUnitLabelPrefix) {
  UnitRecord unit;
  unit.moduleName = "game.sprites";
  unit.isModuleUnit = true;
  Compiled r = compile("PRINT \"A\"\n", {}, unit);
  ASSERT_TRUE(r.fe);
  EXPECT_EQ(r.fe->labels.prefix, ".LABEL.game.sprites");
  EXPECT_EQ(r.fe->ctx.unitLabelPrefix, "_sprites");
  EXPECT_NE(r.listing.find("('vard', '.LABEL.game.sprites.__LABEL0'"), std::string::npos) << r.listing;
  EXPECT_FALSE(r.fe->backend.emitRuntimeIncludes);
}

}  // namespace
}  // namespace mvn::driver

namespace mvn::driver {
namespace {

// A last line without its newline is a line like any other.
TEST(FrontEnd, LastLineWithoutNewline) {
  Compiled with = compile("10 PRINT 1\n20 PRINT \"x\"\n");
  Compiled without = compile("10 PRINT 1\n20 PRINT \"x\"");
  ASSERT_TRUE(with.fe && without.fe);
  EXPECT_EQ(without.fe->lines, std::vector<std::string>{});
  EXPECT_EQ(without.listing, with.listing);
}

// A literal's length is stored in 16 bits: a longer one is refused at its line
// instead of being emitted with a wrapped length.
TEST(FrontEnd, OversizedStringLiteralIsAnError) {
  const std::string big(65536, 'A');
  Compiled r = compile("PRINT \"ok\"\nPRINT \"" + big + "\"\n");
  ASSERT_TRUE(r.fe);
  EXPECT_TRUE(r.fe->hasErrors);
  EXPECT_EQ(r.fe->lines, std::vector<std::string>{
                             "p.bas:2: error: String literal is 65536 bytes long, more than the 65535 a string can hold"});
  EXPECT_EQ(r.listing.find("'0000', '41'"), std::string::npos);
  // The longest one that fits is emitted whole.
  Compiled fits = compile("PRINT \"" + big.substr(1) + "\"\n");
  ASSERT_TRUE(fits.fe);
  EXPECT_FALSE(fits.fe->hasErrors);
  EXPECT_NE(fits.listing.find("\"['FFFF', '41', "), std::string::npos);
}

}  // namespace
}  // namespace mvn::driver

namespace mvn::driver {
namespace {

// A module unit of a split build compiles its own module's statements under its
// initialisation label, ended by a return; the main unit compiles none of them.
TEST(FrontEnd, SplitBuildUnits) {
  const std::string program =
      "MODULE sprites\nPUBLIC\nDIM count AS UBYTE = 1\ncount = count + 1\nEND MODULE\n";
  UnitRecord moduleUnit;
  moduleUnit.moduleName = "sprites";
  moduleUnit.isModuleUnit = true;
  moduleUnit.splitBuild = true;
  Compiled own = compile(program, {}, moduleUnit);
  ASSERT_TRUE(own.fe);
  EXPECT_EQ(own.fe->lines, std::vector<std::string>{});
  EXPECT_TRUE(own.listing.starts_with("('label', '_sprites.__MODULE_INIT__')\n")) << own.listing;
  EXPECT_NE(own.listing.find("_sprites.count"), std::string::npos) << own.listing;
  EXPECT_NE(own.listing.find("('inline', 'ret')\n"), std::string::npos) << own.listing;

  UnitRecord mainUnit;
  mainUnit.splitBuild = true;
  Compiled main = compile(program, {}, mainUnit);
  ASSERT_TRUE(main.fe);
  EXPECT_EQ(main.listing.find("__MODULE_INIT__"), std::string::npos) << main.listing;
  EXPECT_EQ(main.listing.find("('inline', 'ret')"), std::string::npos) << main.listing;
}

}  // namespace
}  // namespace mvn::driver
