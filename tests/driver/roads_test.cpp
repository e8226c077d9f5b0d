#include "driver/roads.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/text.h"
#include "driver/compile_asm.h"
#include "support/test_support.h"

namespace mvn::driver {
namespace {

std::vector<std::string> textLines(std::string_view text) {
  std::vector<std::string> lines;
  for (auto& l : split(text, '\n')) lines.push_back(l);
  return lines;
}

bool hasLine(std::string_view text, std::string_view line) {
  for (const auto& l : textLines(text))
    if (l == line) return true;
  return false;
}

std::size_t lineIndex(std::string_view text, std::string_view line) {
  auto lines = textLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == line) return i;
  return lines.size();
}

TEST(Roads, FinalTextLineLayout) {
  struct Case {
    std::string_view line, expected;
  };
  const Case cases[] = {
      {".core.__START_PROGRAM:  \t", ".core.__START_PROGRAM:\n"},
      {"ld a, 1", "\tld a, 1\n"},
      {"#line 3 \"x.asm\"", "#line 3 \"x.asm\"\n"},
      {"   \t\r", "\n"},
      {"", "\n"},
      {"DEFB \"a:b\"", "DEFB \"a:b\"\n"},  // a ":" anywhere: no tab
      {"ret\r\n", "\tret\n"},
  };
  for (const auto& c : cases) {
    std::string text = "x\n";
    appendAsmLine(text, c.line);
    EXPECT_EQ(text, "x\n" + std::string(c.expected)) << c.line;
  }
  EXPECT_EQ(formatPublicLine("_m.a"), "PUBLIC _m.a");
  EXPECT_EQ(formatExternLine("_m.a"), "EXTERN _m.a");
}

// The frame of the default architecture, the user data, the main program, the
// end marker and the END line, in this order.
TEST(Roads, EmptyProgramFrameThenMainProgramThenEnd) {
  CompileOptions options;
  auto r = asmOutputMode("END\n", "p.bas", options);
  ASSERT_TRUE(r.has_value()) << errorName(r.error());
  EXPECT_FALSE(r->has_errors);
  EXPECT_TRUE(r->lines.empty()) << join(r->lines, "\n");
  const std::string& t = r->text;
  EXPECT_TRUE(t.starts_with("\torg 32768\n.core.__START_PROGRAM:\n\tdi\n\tpush ix\n\tpush iy\n")) << t;
  const std::string_view order[] = {"\tld (.core.__CALL_BACK__), sp", "\tei", "\tjp .core.__MAIN_PROGRAM__",
                                    ".core.__CALL_BACK__:", "\tDEFW 0", ".core.MARVEN_USER_DATA:",
                                    ".core.MARVEN_USER_DATA_END:", ".core.__MAIN_PROGRAM__:"};
  std::size_t last = 0;
  for (auto line : order) {
    std::size_t at = lineIndex(t, line);
    EXPECT_LT(at, textLines(t).size()) << line << "\n" << t;
    EXPECT_GT(at, last) << line;
    last = at;
  }
  EXPECT_TRUE(t.ends_with("\tEND\n")) << t;
  EXPECT_FALSE(hasLine(t, "\tEND .core.__START_PROGRAM"));

  CompileOptions autorun;
  autorun.autorun = true;
  auto a = asmOutputMode("END\n", "p.bas", autorun);
  ASSERT_TRUE(a.has_value());
  EXPECT_TRUE(a->text.ends_with("\tEND .core.__START_PROGRAM\n")) << a->text;

  CompileOptions headerless;
  headerless.headerless = true;
  auto h = asmOutputMode("END\n", "p.bas", headerless);
  ASSERT_TRUE(h.has_value());
  for (auto line : {"\tdi", "\tei", ".core.__CALL_BACK__:"}) EXPECT_FALSE(hasLine(h->text, line)) << line;
  EXPECT_TRUE(h->text.starts_with("\torg 32768\n.core.__START_PROGRAM:\n")) << h->text;
}

// An inline block with a label is kept out of both optimizers and comes back
// line for line where its placeholder stood; a block without one is open to
// them like generated code.
TEST(Roads, InlineAssemblyWithALabelComesBackUnchanged) {
  const std::string program =
      "DIM x AS UBYTE\nx = 3\nASM\nhere:\n  ld a, 1\n  ld a, 1\n  push hl\n  pop hl\nEND ASM\nPOKE 30000, x\n";
  for (unsigned level : {0u, 2u, 3u}) {
    SCOPED_TRACE(level);
    CompileOptions options;
    options.optimization_level = static_cast<std::uint8_t>(level);
    auto r = asmOutputMode(program, "p.bas", options);
    ASSERT_TRUE(r.has_value()) << errorName(r.error());
    EXPECT_FALSE(r->has_errors) << join(r->lines, "\n");
    auto lines = textLines(r->text);
    auto at = std::find(lines.begin(), lines.end(), "here:");
    ASSERT_NE(at, lines.end()) << r->text;
    std::vector<std::string> block;
    for (auto it = at + 1; it != lines.end() && block.size() < 4; ++it)
      if (auto t = trim(*it, " \t"); !t.empty()) block.emplace_back(t);
    EXPECT_EQ(block, (std::vector<std::string>{"ld a, 1", "ld a, 1", "push hl", "pop hl"})) << r->text;
    EXPECT_EQ(r->text.find("##ASM"), std::string::npos);
  }
}

// A compile unit that carries runtime files of its own (as the split build's
// main unit does): files found through -I like the library's own.
class RuntimeFileRoads : public ::testing::Test {
 protected:
  Result<AsmCompileResult> compileWith(const std::string& fileText) {
    dir_.writeText("probe.asm", fileText);
    options_.include_dirs = {dir_.path().string()};
    auto table = loadArchTable(options_);
    if (!table) return fail(table.error());
    UnitRecord unit;
    unit.requiredFiles = {"probe.asm"};
    return compileToAsm("END\n", "p.bas", options_, unit, *table);
  }
  test::ScratchDir dir_;
  CompileOptions options_;
};

TEST_F(RuntimeFileRoads, InitLinesBecomeCallsInTheFrame) {
  auto r = compileWith("#init \"probe_init\"\nprobe_init:\n ld a, 1\n ret\n#  INIT\t.core.second \t\n");
  ASSERT_TRUE(r.has_value()) << errorName(r.error());
  EXPECT_FALSE(r->hasErrors) << join(r->lines, "\n");
  const std::string& t = r->text;
  std::size_t first = lineIndex(t, "\tcall .core.second"), second = lineIndex(t, "\tcall probe_init");
  std::size_t jump = lineIndex(t, "\tjp .core.__MAIN_PROGRAM__");
  EXPECT_LT(first, second) << t;  // sorted by name
  EXPECT_LT(second, jump) << t;
  EXPECT_EQ(t.find("#init"), std::string::npos) << t;
  EXPECT_TRUE(hasLine(t, "probe_init:")) << t;
  EXPECT_EQ(r->initRoutines, (std::vector<std::string>{".core.second", "probe_init"}));
}

TEST_F(RuntimeFileRoads, AnErrorInTheRuntimeLibraryIsReported) {
  auto r = compileWith("#error the probe is broken\n");
  ASSERT_TRUE(r.has_value()) << errorName(r.error());
  EXPECT_TRUE(r->hasErrors);
  ASSERT_FALSE(r->lines.empty());
  const std::string& last = r->lines.back();
  EXPECT_TRUE(last.starts_with("p.bas: internal error: the compiler's runtime library, ")) << last;
  EXPECT_TRUE(last.ends_with("probe.asm line 1: the probe is broken")) << last;
}

// A line of the program's own inline assembly that the assembler refuses is
// the program's mistake: an error at its line, no internal-error note, no image.
TEST_F(RuntimeFileRoads, AssemblerErrorsInInlineAssemblyAreTheProgramsErrors) {
  auto r = buildFlat("ASM\n ld q, 1\nEND ASM\nEND\n", "p.bas", options_);
  ASSERT_TRUE(r.has_value()) << errorName(r.error());
  EXPECT_TRUE(r->has_errors);
  EXPECT_TRUE(r->image.empty());
  std::string all = join(r->diagnostic_lines, "\n");
  EXPECT_NE(all.find("p.bas:2: error: "), std::string::npos) << all;
  EXPECT_EQ(all.find("internal error"), std::string::npos) << all;
}

// The inline assembly of an included file: the first pass's errors and those
// resolved later (a label, a relative jump) name that file and its line, with
// no internal-error note.
TEST_F(RuntimeFileRoads, AssemblerErrorsInAnIncludedFilesInlineAssemblyNameThatFile) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ld q, 1", "Syntax error"},
      {"call nowhere_at_all", "Undefined label"},
      {"jr far_away\n  defs 300\nfar_away:", "Relative jump out of range"},
  };
  for (const auto& [body, message] : cases) {
    dir_.writeText("inc.bas", "SUB poke7()\n  ASM\n  " + body + "\n  END ASM\nEND SUB\n");
    const std::string path = (dir_.path() / "p.bas").string();
    auto r = buildFlat("PRINT 1\n#include \"inc.bas\"\npoke7()\n", path, options_);
    ASSERT_TRUE(r.has_value()) << errorName(r.error());
    EXPECT_TRUE(r->has_errors) << body;
    std::string all = join(r->diagnostic_lines, "\n");
    EXPECT_EQ(all.find((dir_.path() / "inc.bas").string() + ":3: error: " + message), 0u) << all;
    EXPECT_EQ(all.find("internal error"), std::string::npos) << all;
    EXPECT_EQ(all.find(path), std::string::npos) << all;
  }
}

// Which lines of generated text are the program's inline assembly: only those
// under a line marker naming the program (or no file), or before the end of the
// user's code one naming the file asked about; never the compiler's own lines
// before the first marker or after the end of the user's code, nor a library
// file's.
TEST(InlineAsmLines, OnlyLinesUnderAProgramMarker) {
  const std::string text =
      "\tdi\n\tld a, 1\n#line 7 \"p.bas\"\n\tld q, 1\n\tnop\n#line 20\n\txor\n#line 30 \"inc.bas\"\n\tld q, 2\n"
      "#line 7 \"two.bas\"\n\tld q, 3\n#line 41 \"two.bas\"\n\tld q, 4\n\t;; --- end of user code ---\n"
      "#line 1 \"lib/x.asm\"\n\tld b, 2\n#line 90 \"p.bas\"\n\tld b, 3\n";
  struct Case {
    std::string file;
    std::uint32_t line;
    bool inline_;
    std::string included;  // the file a message of this line without one belongs to
  };
  const std::vector<Case> cases = {
      {"", 1, false, ""},          {"", 2, false, ""},          {"", 7, true, ""},
      {"p.bas", 8, true, ""},      {"", 20, true, ""},          {"", 9, false, ""},
      {"other.bas", 7, false, ""}, {"lib/x.asm", 1, false, ""}, {"", 1, false, ""},
      {"inc.bas", 30, true, "inc.bas"}, {"", 30, false, "inc.bas"}, {"inc.bas", 7, false, ""},
      {"two.bas", 7, true, ""},    {"two.bas", 41, true, "two.bas"}, {"inc.bas", 41, false, "two.bas"},
      // Back from a library file after the user's code, the program's name
      // marks the compiler's own lines again.
      {"", 90, false, ""},         {"p.bas", 90, false, ""},
  };
  const InlineAsmLines program(text, "p.bas");
  for (const auto& c : cases) {
    EXPECT_EQ(program.contains(c.file, c.line), c.inline_) << c.file << ":" << c.line;
    EXPECT_EQ(program.includedFile(c.line), c.included) << c.line;
  }
  // Without the end of the user's code no included file's line counts.
  EXPECT_FALSE(InlineAsmLines("#line 3 \"inc.bas\"\n\tld q, 2\n", "p.bas").contains("inc.bas", 3));
}

// The two kinds of unit of a split build: a module unit has no frame and
// publishes its own labels and its initialisation routine; the main unit
// declares them external and calls every module's initialisation routine.
TEST(Roads, SplitBuildUnits) {
  test::ScratchDir dir;
  const std::string module = "MODULE greet\nPUBLIC\nSUB hello()\nPOKE 30000, 1\nEND SUB\nEND MODULE\n";
  dir.writeText("mods/greet.bas", module);
  CompileOptions options;
  options.module_dirs = {(dir.path() / "mods").string()};
  auto table = loadArchTable(options);
  ASSERT_TRUE(table);

  UnitRecord moduleUnit;
  moduleUnit.moduleName = "greet";
  moduleUnit.ownModulePrefix = "_greet.";
  moduleUnit.isModuleUnit = true;
  moduleUnit.splitBuild = true;
  moduleUnit.farCalls = true;
  auto m = compileToAsm(module, (dir.path() / "mods/greet.bas").string(), options, moduleUnit, *table);
  ASSERT_TRUE(m.has_value()) << errorName(m.error());
  EXPECT_FALSE(m->hasErrors) << join(m->lines, "\n");
  EXPECT_EQ(m->text.find("org "), std::string::npos) << m->text;
  EXPECT_EQ(m->text.find("\tEND"), std::string::npos) << m->text;
  EXPECT_TRUE(hasLine(m->text, "\tPUBLIC _greet.hello")) << m->text;
  EXPECT_TRUE(hasLine(m->text, "\tPUBLIC _greet.__MODULE_INIT__")) << m->text;

  UnitRecord mainUnit;
  mainUnit.splitBuild = true;
  mainUnit.farCalls = true;
  mainUnit.farModulePrefixes = {"_greet."};
  mainUnit.publicLabels = {".core.__MUL8_FAST"};
  mainUnit.usedRuntimeLabels = {".core.__MUL8_FAST"};
  auto r = compileToAsm("USE greet\ngreet.hello()\nEND\n", "main.bas", options, mainUnit, *table);
  ASSERT_TRUE(r.has_value()) << errorName(r.error());
  EXPECT_FALSE(r->hasErrors) << join(r->lines, "\n");
  const std::string& t = r->text;
  EXPECT_TRUE(hasLine(t, "\tEXTERN _greet.hello")) << t;
  EXPECT_TRUE(hasLine(t, "\tEXTERN _greet.__MODULE_INIT__")) << t;
  EXPECT_TRUE(hasLine(t, "\tPUBLIC .core.__MUL8_FAST")) << t;
  // The library file of a routine that only a module uses is included here.
  EXPECT_TRUE(hasLine(t, ".core.__MUL8_FAST:")) << t;
  std::size_t mainAt = lineIndex(t, ".core.__MAIN_PROGRAM__:");
  EXPECT_EQ(textLines(t)[mainAt + 1], "\tcall far _greet.__MODULE_INIT__") << t;
}

TEST(Roads, FlatBuildOfAnEmptyProgram) {
  CompileOptions options;
  auto r = buildFlat("END\n", "p.bas", options);
  ASSERT_TRUE(r.has_value()) << errorName(r.error());
  EXPECT_FALSE(r->has_errors) << join(r->diagnostic_lines, "\n");
  EXPECT_EQ(r->origin, 32768u);
  ASSERT_FALSE(r->image.empty());
  EXPECT_EQ(r->image[0], 0xF3);  // di
  EXPECT_FALSE(r->entry.has_value());
  EXPECT_NE(r->memory_map.find(": .core.__MAIN_PROGRAM__"), std::string::npos) << r->memory_map;
  EXPECT_TRUE(r->debug_sidecar.empty());

  options.autorun = true;
  options.org = 0x6000;
  options.debug = true;
  auto a = buildFlat("END\n", "p.bas", options);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->origin, 0x6000u);
  EXPECT_EQ(a->entry, std::optional<std::int64_t>(0x6000));
  EXPECT_NE(a->debug_sidecar.find("\"zx-source-debug\""), std::string::npos);
}

TEST(Roads, ListingRoadListsTheProgramThenItsDeclarations) {
  auto r = irOutputMode("x = 1\nPRINT x\n", "p.bas", CompileOptions{});
  ASSERT_TRUE(r.has_value()) << errorName(r.error());
  EXPECT_FALSE(r->has_errors);
  EXPECT_EQ(r->lines, std::vector<std::string>{"p.bas:1: warning: [W100] Using default implicit type 'ubyte' for 'x'"});
  // The program's quads end with the end-of-user-code marker; the global x follows.
  auto marker = r->text.find("('inline', ';; --- end of user code ---')\n");
  ASSERT_NE(marker, std::string::npos) << r->text;
  EXPECT_EQ(r->text.substr(marker), "('inline', ';; --- end of user code ---')\n('var', '_x', '1')\n");
}

// A program with errors gets its diagnostics and no listing from either road.
TEST(Roads, ErrorsGiveLinesAndNoText) {
  CompileOptions options;
  auto ir = irOutputMode("10 GOTO 100\n", "p.bas", options);
  ASSERT_TRUE(ir.has_value());
  EXPECT_TRUE(ir->has_errors);
  EXPECT_EQ(ir->text, "");
  const std::vector<std::string> lines{"p.bas:1: error: [E302] Undeclared label \"100\""};
  EXPECT_EQ(ir->lines, lines);
  auto flat = buildFlat("10 GOTO 100\n", "p.bas", options);
  ASSERT_TRUE(flat.has_value());
  EXPECT_TRUE(flat->has_errors);
  EXPECT_TRUE(flat->image.empty());
  EXPECT_EQ(flat->diagnostic_lines, lines);
}

// The NEX road reaches the real writer: an origin below RAM is its refusal.
TEST(Roads, NexRoadReachesTheWriter) {
  EXPECT_EQ(writeNex(ImageLayout{}, 0, false).error(), ErrorCode::OrgBelowRam);
  ImageLayout layout;
  layout.origin = 0x8000;
  layout.entry = 0x8000;
  layout.blocks.push_back(PlacedBlock{{0xC9}, std::nullopt, 0x8000});
  auto nex = writeNex(layout, 0, false);
  ASSERT_TRUE(nex.has_value());
  EXPECT_EQ(std::string(nex->begin(), nex->begin() + 4), "Next");
}

// When the image writers are linked, the driver's entry reaches them with the
// program name it was given.
TEST(Roads, FlatTapeCarriesTheProgramName) {
  FlatBuildResult build;
  build.origin = 0x8000;
  build.image = {0xC9};
  auto tape = writeFlatImage(ImageFormat::tap, build, "hello.tap", false, false, {}, {});
  if (!tape) {
    EXPECT_EQ(tape.error(), ErrorCode::NotBuiltYet);
    return;
  }
  // A 19-byte CODE header first: length word, flag 0, type 3, ten name characters.
  ASSERT_GE(tape->size(), 14u);
  EXPECT_EQ((*tape)[0], 19);
  EXPECT_EQ((*tape)[1], 0);
  EXPECT_EQ((*tape)[2], 0);
  EXPECT_EQ((*tape)[3], 3);
  EXPECT_EQ(std::string(tape->begin() + 4, tape->begin() + 14), "hello.tap ");
}

}  // namespace
}  // namespace mvn::driver
