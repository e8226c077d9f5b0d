// Dispatch, runtime-file bookkeeping, the label merge and the program frames.
#include <gtest/gtest.h>

#include "codegen/codegen.h"
#include "common/text.h"
#include "optimizer/optimizer.h"

namespace mvn {
namespace {

// Feeds quads and backend settings to the code generator and compares the assembly, joined with "
// | ", with exact text. Unit carries one compilation: add() appends quads to its backend, and
// emitQuads then turns the quads and the recorded runtime files into lines. A backend keeps its
// requirements, labels and quads between calls, so most tests begin with a new one for a case
// whose output must not depend on the last. The frame tests skip quads and set context fields
// before asking for the prologue and data epilogue.
std::string joinedLines(const AsmLines& lines) { return join(lines, " | "); }

// The lookup goes by label length, so entries must rise strictly by length and then by text. A
// duplicate label fails as well, since neither comparison accepts equality.
TEST(RuntimeLabelFiles, TableShape) {
  for (std::size_t i = 1; i < RuntimeLabelFiles.size(); ++i) {
    const auto& a = RuntimeLabelFiles[i - 1].label;
    const auto& b = RuntimeLabelFiles[i].label;
    ASSERT_TRUE(a.size() < b.size() || (a.size() == b.size() && a < b)) << a << " / " << b;
  }
  // The set folds labels that share a file, such as .core.__DIVU16 and .core.__MODI16 in
  // arith/div16.asm, so the count below is of distinct files and not of table rows.
  std::set<std::string_view> files;
  for (const auto& e : RuntimeLabelFiles) {
    EXPECT_TRUE(e.label.starts_with(".core.")) << e.label;
    EXPECT_TRUE(e.file.ends_with(".asm")) << e.file;
    files.insert(e.file);
  }
  EXPECT_EQ(files.size(), 169u);
  EXPECT_EQ(RuntimeLabelFiles.front().label.size(), 8u);
  EXPECT_EQ(RuntimeLabelFiles.back().label.size(), 49u);
  for (std::size_t n = 0; n < RuntimeLabelFirstIndex.size(); ++n) {
    // Slot n holds the index of the first label with at least n characters, or the table size when
    // no label is that long. The two checks pin it from both sides. The shortest label has 8
    // characters, so slots 0 to 8 hold 0 and have no predecessor to check.
    std::size_t first = RuntimeLabelFirstIndex[n];
    ASSERT_LE(first, RuntimeLabelFiles.size());
    if (first < RuntimeLabelFiles.size()) {
      EXPECT_GE(RuntimeLabelFiles[first].label.size(), n);
    }
    if (first > 0) {
      EXPECT_LT(RuntimeLabelFiles[first - 1].label.size(), n);
    }
  }
  // Every label is found through the length buckets.
  for (const auto& e : RuntimeLabelFiles) EXPECT_EQ(runtimeLibraryFile(e.label), e.file) << e.label;
}

// Requirements are counted by file, not by label: one label asked for twice gives 2, and so do two
// different labels that live in the same file.
TEST(RuntimeLabelFiles, RequireCountsFilesAndRecordsLabels) {
  BackendContext b;
  ASSERT_TRUE(requireRuntime(b, ".core.__MUL16_FAST"));
  ASSERT_TRUE(requireRuntime(b, ".core.__MUL16_FAST"));
  ASSERT_TRUE(requireRuntime(b, ".core.__DIVU16"));
  ASSERT_TRUE(requireRuntime(b, ".core.__MODI16"));
  ASSERT_TRUE(requireRuntime(b, ".core.LN"));
  // A label without a table entry is still accepted and recorded as used, but adds no file. This
  // one has 7 characters, below the shortest bucket that has entries; the next one has a length
  // that the table could hold.
  ASSERT_TRUE(requireRuntime(b, ".core.X"));
  ASSERT_TRUE(requireRuntime(b, ".core.__NOT_A_ROUTINE"));
  EXPECT_EQ(b.requiredFiles.at("arith/mul16.asm"), 2u);
  EXPECT_EQ(b.requiredFiles.at("arith/div16.asm"), 2u);
  EXPECT_EQ(b.requiredFiles.at("math/logn.asm"), 1u);
  EXPECT_EQ(b.requiredFiles.size(), 3u);
  EXPECT_TRUE(b.usedRuntimeLabels.contains(".core.X"));
  EXPECT_TRUE(b.usedRuntimeLabels.contains(".core.__NOT_A_ROUTINE"));
  EXPECT_EQ(runtimeLibraryFile(".core.__ALLOC_INITIALIZED_LOCAL_ARRAY_WITH_BOUNDS"), "array/arrayalloc.asm");
}

// Owns the text behind the string views that the quads use. When the outer vectors grow, the inner
// ones are moved and keep their buffers, so views and spans from earlier add() calls stay valid.
// The unit must outlive its emitQuads calls.
struct Unit {
  BackendContext backend;
  LabelContext labels;
  TextPool texts;
  std::vector<std::vector<std::string>> storage;
  std::vector<std::vector<std::string_view>> views;

  void add(std::vector<std::string> quad) {
    storage.push_back(std::move(quad));
    auto& q = storage.back();
    views.emplace_back(q.begin() + 1, q.end());
    // A failed assertion leaves add() alone, and the calling test runs on.
    ASSERT_TRUE(emitQuad(backend.quads, storage.back()[0], std::span<const std::string_view>(views.back())));
  }
};

TEST(Dispatch, ArchitectureOverridesComeFirst) {
  Unit zx48;
  EXPECT_NE(lookupEmitter("muli8", zx48.backend), nullptr);
  Unit next;
  next.backend.arch = findArchRecord("zxnext");
  ASSERT_NE(next.backend.arch, nullptr);
  EXPECT_NE(lookupEmitter("muli8", next.backend), lookupEmitter("muli8", zx48.backend));
  // The product of D and E replaces DE, so the byte result is taken from E. The constant may stand
  // first because the operands commute.
  next.add({"muli8", "t0", "3", "t1"});
  auto lines = emitQuads(next.backend, next.texts, next.labels, nullptr, false);
  ASSERT_TRUE(lines);
  EXPECT_EQ(joinedLines(*lines), "pop af | ld h, 3 | ld d, h | ld e, a | mul d, e | ld a, e | push af");
  // The base machine has no record. A null record selects the common emitters and, below, just the
  // one common pattern directory.
  EXPECT_EQ(findArchRecord("zx48k"), nullptr);
  EXPECT_EQ(findArchRecord("zx81sd")->defaultHeapSize, 16127);
  EXPECT_EQ(findArchRecord("zx81sd")->defaultHeapAddress, 0x8100);
  EXPECT_EQ(patternDirectoriesOf(nullptr).size(), 1u);
  EXPECT_EQ(patternDirectoriesOf(findArchRecord("zxnext"))[1], "arch/zxnext/peephole/opts");
  EXPECT_EQ(lookupEmitter("nosuchquad", zx48.backend), nullptr);
}

// Constants are reduced to a byte, so -1 loads 255. Zero clears A, one leaves it alone and 4
// becomes two doublings, while 3 and 255 use the multiply instruction. The stacked operand is
// popped in each case, even for zero, or the stack would be out of balance.
TEST(Dispatch, Mul8NextConstants) {
  struct Case {
    std::string c;
    std::string tail;
  };
  const std::vector<Case> cases = {{"3", "ld h, 3 | ld d, h | ld e, a | mul d, e | ld a, e | push af"},
                                   {"255", "ld h, 255 | ld d, h | ld e, a | mul d, e | ld a, e | push af"},
                                   {"-1", "ld h, 255 | ld d, h | ld e, a | mul d, e | ld a, e | push af"},
                                   {"1", "push af"},
                                   {"0", "xor a | push af"},
                                   {"4", "add a, a | add a, a | push af"}};
  for (const auto& c : cases) {
    Unit u;
    u.backend.arch = findArchRecord("zxnext");
    u.add({"mulu8", "t0", c.c, "t1"});
    auto lines = emitQuads(u.backend, u.texts, u.labels, nullptr, false);
    ASSERT_TRUE(lines);
    EXPECT_EQ(joinedLines(*lines), "pop af | " + c.tail) << c.c;
  }
  // A byte is pushed as AF, so its value is the high byte of the word and pop hl delivers it in H,
  // leaving A free for the variable.
  Unit g;
  g.backend.arch = findArchRecord("zxnext");
  g.add({"muli8", "t0", "t1", "_g"});
  EXPECT_EQ(joinedLines(*emitQuads(g.backend, g.texts, g.labels, nullptr, false)),
            "pop hl | ld a, (_g) | ld d, h | ld e, a | mul d, e | ld a, e | push af");
}

// Two print labels share print.asm and give one include line. The lines come out sorted by file
// name, so mem/free.asm precedes print.asm although it was required later.
TEST(Dispatch, IncludeLinesSortedOncePerFile) {
  Unit u;
  auto empty = emitQuads(u.backend, u.texts, u.labels, nullptr, false);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  ASSERT_TRUE(requireRuntime(u.backend, ".core.PRINT_AT"));
  ASSERT_TRUE(requireRuntime(u.backend, ".core.__MEM_FREE"));
  ASSERT_TRUE(requireRuntime(u.backend, ".core.PRINT_EOL"));
  auto lines = emitQuads(u.backend, u.texts, u.labels, nullptr, false);
  EXPECT_EQ(joinedLines(*lines), "#include once <mem/free.asm> | #include once <print.asm>");
  u.backend.emitRuntimeIncludes = false;
  EXPECT_TRUE(emitQuads(u.backend, u.texts, u.labels, nullptr, false)->empty());
}

// Adding an unknown name succeeds; the error appears when the quads are turned into lines.
TEST(Dispatch, UnknownOpcodeIsAnInternalFault) {
  Unit u;
  u.add({"frobnicate", "x"});
  auto lines = emitQuads(u.backend, u.texts, u.labels, nullptr, false);
  ASSERT_FALSE(lines);
  EXPECT_EQ(lines.error(), ErrorCode::NotImplemented);
}

TEST(Dispatch, LabelMergeOnlyFromLevelTwoWithPatterns) {
  // Builds two adjacent labels, one generated and one from the program, with a jump to each, and a
  // second generated label that nothing uses. A merge should redirect the first jump to _prog and
  // drop both generated labels.
  auto build = [](Unit& u) {
    auto gen = newTempLabel(u.labels, u.texts);
    ASSERT_TRUE(gen);
    auto unused = newTempLabel(u.labels, u.texts);
    u.add({"label", std::string(*gen)});
    u.add({"label", "_prog"});
    u.add({"jump", std::string(*gen)});
    u.add({"label", std::string(*unused)});
    u.add({"jump", "_prog"});
  };
  // An empty set holds no peephole rule, so differences between the three units come from the
  // label merge. It needs a high enough level, which level2 has by default, and a true last
  // argument.
  PatternSet none;
  Unit level1;
  level1.backend.optLevel = 1;
  build(level1);
  EXPECT_EQ(joinedLines(*emitQuads(level1.backend, level1.texts, level1.labels, &none, true)),
            ".LABEL.__LABEL0: | _prog: | jp .LABEL.__LABEL0 | .LABEL.__LABEL1: | jp _prog");
  Unit level2;
  build(level2);
  EXPECT_EQ(joinedLines(*emitQuads(level2.backend, level2.texts, level2.labels, &none, true)),
            "_prog: | jp _prog | jp _prog");
  Unit cleared;
  build(cleared);
  EXPECT_EQ(joinedLines(*emitQuads(cleared.backend, cleared.texts, cleared.labels, &none, false)),
            ".LABEL.__LABEL0: | _prog: | jp .LABEL.__LABEL0 | .LABEL.__LABEL1: | jp _prog");
}

// With two program labels in a row both definitions stay, but jumps, calls and plain loads that
// name the first now name the second. Whole operands are matched, so jp ab and jp x1x are
// untouched, as are the parenthesised (x1) and a line holding nothing but the name.
TEST(Dispatch, AdjacentProgramLabelsKeepBothDefinitions) {
  struct Case {
    AsmLines lines;
    std::string merged;
  };
  // Labels spelled like registers, and labels that only a line's own
  // operand pieces can name.
  const Case cases[] = {
      {{"a:", "b:", "jp a", "ld hl, a", "jp ab", "jp nz, a"}, "a: | b: | jp b | ld hl, b | jp ab | jp nz, b"},
      {{"x1:", "x2:", "jp x1", "ld hl, x1", "jp x1x", "jp nz,\tx1", "ld (x1), a", "call x1", "x1"},
       "x1: | x2: | jp x2 | ld hl, x2 | jp x1x | jp nz,\tx2 | ld (x1), a | call x2 | x1"},
  };
  for (const auto& c : cases) {
    LabelContext labels;
    AsmLines lines = c.lines;
    ASSERT_TRUE(mergeAdjacentLabels(lines, labels));
    EXPECT_EQ(joinedLines(lines), c.merged);
  }
}

// Four entries are the minimum; an entry may hold a comment, a newline and its EQU. A heap inside
// the program adds three: the size, the label and the DEFS that reserves it. Either a required
// file or an init call can bring it in.
TEST(Frame, DataEpilogue) {
  BackendContext b;
  std::set<std::string_view> init;
  EXPECT_EQ(joinedLines(emitDataEpilogue(b, init)),
            ".core.MARVEN_USER_DATA: | ; Defines USER DATA Length in bytes\n.core.MARVEN_USER_DATA_LEN EQU "
            ".core.MARVEN_USER_DATA_END - .core.MARVEN_USER_DATA | .core.__LABEL__.MARVEN_USER_DATA_LEN EQU "
            ".core.MARVEN_USER_DATA_LEN | .core.__LABEL__.MARVEN_USER_DATA EQU .core.MARVEN_USER_DATA");
  b.requiredFiles["strcat.asm"] = 1;
  auto lines = emitDataEpilogue(b, init);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[1], "; Defines HEAP SIZE\n.core.MARVEN_HEAP_SIZE EQU 4768");
  EXPECT_EQ(lines[2], ".core.MARVEN_MEM_HEAP:");
  EXPECT_EQ(lines[3], "DEFS 4768");
  // A fixed address, here 0x8100 or 33024, turns the heap label into an EQU and drops the DEFS, so
  // one entry fewer results.
  b.heapAddress = 0x8100;
  lines = emitDataEpilogue(b, init);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[2], "; Defines HEAP ADDRESS\n.core.MARVEN_MEM_HEAP EQU 33024");
  BackendContext c;
  init.insert(".core.__MEM_INIT");
  EXPECT_EQ(emitDataEpilogue(c, init).size(), 7u);
}

TEST(Frame, PiecesAndInitCalls) {
  BackendContext b;
  EXPECT_FALSE(formatLoadSpLine(b));
  b.loaderStackPointer = 65000;
  EXPECT_EQ(formatLoadSpLine(b), "ld sp, 65000");
  EXPECT_EQ(joinedLines(emitInitCalls({"b", "a"})), "call a | call b");
  EXPECT_EQ(formatOrgLine(32768), "org 32768");
  EXPECT_EQ(formatSaveSpLine(), "ld (.core.__CALL_BACK__), sp");
  EXPECT_EQ(formatJumpToMain(), "jp .core.__MAIN_PROGRAM__");
}

const std::string kD =
    ".core.MARVEN_USER_DATA: | ; Defines USER DATA Length in bytes\n.core.MARVEN_USER_DATA_LEN EQU "
    ".core.MARVEN_USER_DATA_END - .core.MARVEN_USER_DATA | .core.__LABEL__.MARVEN_USER_DATA_LEN EQU "
    ".core.MARVEN_USER_DATA_LEN | .core.__LABEL__.MARVEN_USER_DATA EQU .core.MARVEN_USER_DATA";

// Headerless programs jump straight to the main code without saving registers or calling init
// routines. Otherwise the order matters: the entry stack pointer is saved before a loader value
// replaces it, and interrupts return before the init calls.
TEST(Frame, Architectures) {
  struct Case {
    std::string_view arch;
    bool headerless;
    std::optional<std::uint16_t> sp;
    bool split;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"zx48k", false, {}, false,
       "org 32768 | .core.__START_PROGRAM: | di | push ix | push iy | exx | push hl | exx | ld "
       "(.core.__CALL_BACK__), sp | ei | call .core.__MEM_INIT | jp .core.__MAIN_PROGRAM__ | .core.__CALL_BACK__: | "
       "DEFW 0 | " +
           kD},
      {"zx48k", true, {}, false, "org 32768 | .core.__START_PROGRAM: | jp .core.__MAIN_PROGRAM__ | " + kD},
      {"zx128k", true, {}, false, "org 32768 | .core.__START_PROGRAM: | jp .core.__MAIN_PROGRAM__ | " + kD},
      {"zxnext", true, {}, false, "org 32768 | .core.__START_PROGRAM: | jp .core.__MAIN_PROGRAM__ | " + kD},
      {"zx128k", false, 24575, false,
       "org 32768 | .core.__START_PROGRAM: | di | ld   (.core.__SP_ON_ENTRY__), sp | push ix | push iy | exx | push "
       "hl | exx | ld (.core.__CALL_BACK__), sp | ld sp, 24575 | ld   a, (23388) | ld   (.core.__BANKM_ON_ENTRY__), "
       "a | and  %11111000 | or   %00010000 | ld   (23388), a | ld   bc, $7FFD | out  (c), a | ei | call "
       ".core.__MEM_INIT | jp .core.__MAIN_PROGRAM__ | .core.__CALL_BACK__: | DEFW 0 | .core.__BANKM_ON_ENTRY__: | "
       "DEFB 0 | .core.__SP_ON_ENTRY__: | DEFW 0 | " +
           kD},
      {"zxnext", false, 24575, true,
       "org 32768 | .core.__START_PROGRAM: | di | ld   a, 32 | nextreg $56, a | inc  a | nextreg $57, a | push iy | "
       "ld iy, 0x5C3A  ; ZX Spectrum ROM variables address | ld (.core.__CALL_BACK__), sp | ld sp, 24575 | ei | call "
       ".core.__MEM_INIT | jp .core.__MAIN_PROGRAM__ | .core.__CALL_BACK__: | DEFW 0 | " +
           kD},
      {"zxnext", false, {}, false,
       "org 32768 | .core.__START_PROGRAM: | di | push iy | ld iy, 0x5C3A  ; ZX Spectrum ROM variables address | ld "
       "(.core.__CALL_BACK__), sp | ei | call .core.__MEM_INIT | jp .core.__MAIN_PROGRAM__ | .core.__CALL_BACK__: | "
       "DEFW 0 | " +
           kD},
  };
  for (const auto& c : cases) {
    BackendContext b;
    TextPool texts;
    b.arch = findArchRecord(c.arch);
    b.headerless = c.headerless;
    b.loaderStackPointer = c.sp;
    b.splitModules = c.split;
    // Headerless cases pass no init call, so no heap appears in them and nothing has to be cut.
    const std::set<std::string_view> none;
    const std::set<std::string_view> calls = {".core.__MEM_INIT"};
    auto lines = emitProgramFrame(b, texts, c.headerless ? none : calls);
    ASSERT_TRUE(lines);
    std::string got = joinedLines(*lines);
    if (!c.headerless) {
      // The init routine makes the heap needed; drop those lines from the comparison.
      auto cut = [&](const std::string& s) { got.erase(got.find(s), s.size()); };
      // The text must be present: when find() fails, erase() gets npos and throws, so a lost heap
      // block also fails the test.
      cut(" | ; Defines HEAP SIZE\n.core.MARVEN_HEAP_SIZE EQU 4768 | .core.MARVEN_MEM_HEAP: | DEFS 4768");
    }
    EXPECT_EQ(got, c.expected) << c.arch;
  }
}

// The fixed low-memory entries precede the program at org 256, which is the $0100 that the first
// jump targets. This machine sets its own stack pointer, so the loader value assigned here must
// not appear.
TEST(Frame, Zx81sd) {
  BackendContext b;
  TextPool texts;
  b.arch = findArchRecord("zx81sd");
  b.loaderStackPointer = 24575;
  auto lines = emitProgramFrame(b, texts, {});
  ASSERT_TRUE(lines);
  std::string got = joinedLines(*lines);
  EXPECT_TRUE(got.starts_with("org $0000 | jp $0100 | org $0008 | di | halt | org $0010")) << got;
  EXPECT_NE(got.find("org $0038 | push af | .core.__RST38_WAIT: | in   a, ($AF) | and  $7E | jr   z, "
                     ".core.__RST38_WAIT | pop  af | ret | org $0066 | retn | org 256 | .core.__START_PROGRAM: | ld   "
                     "b, 9 | ld   a, 1 | ld   c, 0xe7 | out  (c), a"),
            std::string::npos)
      << got;
  EXPECT_NE(got.find("ld   b, 15 | ld   a, 7 | ld   c, 0xe7 | out  (c), a | ld   sp, 0x7fff | jp   "
                     ".core.__MAIN_PROGRAM__ | .core.MARVEN_USER_DATA:"),
            std::string::npos)
      << got;
  EXPECT_EQ(got.find("ld sp, 24575"), std::string::npos);
  EXPECT_EQ(got.find("ld   b, 14"), std::string::npos);
  b.headerless = true;
  got = joinedLines(*emitProgramFrame(b, texts, {}));
  EXPECT_NE(got.find("org 256 | .core.__START_PROGRAM: | jp .core.__MAIN_PROGRAM__ | .core.MARVEN_USER_DATA:"),
            std::string::npos)
      << got;
}

// The first end defines the exit routine and the second just loads its code and jumps there. The
// code travels in BC, so the zx128k exit saves BC around the port write, which needs that pair for
// $7FFD.
TEST(Frame, EndOverrides) {
  struct Case {
    std::string_view arch;
    bool headerless;
    std::string first;
  };
  const std::string load = "pop hl | ld b, h | ld c, l | .core.__END_PROGRAM: | ";
  const std::vector<Case> cases = {
      {"zx128k", false,
       load + "di | ld hl, (.core.__CALL_BACK__) | ld sp, hl | exx | pop hl | exx | pop iy | pop ix | push bc | ld   "
              "a, (.core.__BANKM_ON_ENTRY__) | ld   (23388), a | ld   bc, $7FFD | out  (c), a | pop bc | ld   sp, "
              "(.core.__SP_ON_ENTRY__) | ei | ret"},
      {"zx128k", true, load + "ret"},
      {"zxnext", false, load + "di | ld hl, (.core.__CALL_BACK__) | ld sp, hl | pop iy | ei | ret"},
      {"zxnext", true, load + "ret"},
      {"zx81sd", false, load + "di | halt"},
      {"zx81sd", true, load + "di | halt"},
  };
  for (const auto& c : cases) {
    Unit u;
    u.backend.arch = findArchRecord(c.arch);
    u.backend.headerless = c.headerless;
    u.add({"end", "t1"});
    u.add({"end", "t2"});
    auto lines = emitQuads(u.backend, u.texts, u.labels, nullptr, false);
    ASSERT_TRUE(lines);
    EXPECT_EQ(joinedLines(*lines), c.first + " | pop hl | ld b, h | ld c, l | jp .core.__END_PROGRAM") << c.arch;
  }
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

// Every emitter of the table, with too few, odd and hostile operands, either
// gives lines or an error; none crashes.
TEST(Dispatch, EveryEmitterSurvivesOddOperands) {
  const std::vector<std::string_view> samples = {"",   "t1", "*", "#",   "*#", "_g", "*_g", "99999999999999999999",
                                                 "-5", "1e999", "1.5", "$t2", "*#_a", "nan", "__fastcall__"};
  std::size_t seen = 0;
  for (const auto& entry : QuadEmitterMap) {
    for (std::size_t count = 0; count <= 4; ++count) {
      for (std::size_t s = 0; s < samples.size(); ++s) {
        std::vector<std::string_view> ops;
        // Rotates through the samples so that each appears in each operand position. With three
        // operands and s = 13 the index wraps to give "nan", "__fastcall__" and the empty string.
        for (std::size_t i = 0; i < count; ++i) ops.push_back(samples[(s + i) % samples.size()]);
        BackendContext backend;
        LabelContext labels;
        TextPool texts;
        Quad quad{entry.name, ops};
        // Calls the table entry directly, without the architecture lookup. An error is an accepted
        // outcome here.
        auto lines = entry.emitter(backend, labels, texts, quad);
        if (lines) ++seen;
      }
    }
  }
  // Guards against a run in which each emitter merely refuses its operands.
  EXPECT_GT(seen, 0u);
}

}  // namespace
}  // namespace mvn
