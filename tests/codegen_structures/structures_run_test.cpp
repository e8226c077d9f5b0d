// Dynamic arrays, records, data declarations, conversions and inline assembly:
// the emitted lines are assembled with our assembler and run on the emulated
// Spectrum; memory, the frame and the stack afterwards are the assertion. The
// runtime routines that these quads call are stood in for by small probes that
// record the registers and stack they receive and do what the routine's
// contract says.
#include <gtest/gtest.h>

#include "support/test_support.h"

#include <algorithm>
#include <functional>
#include <set>

#include "codegen/codegen.h"
#include "codegen/emit_common.h"
#include "common/text.h"
#include "runtime_fixture.h"

namespace mvn::test {
namespace {

using Quads = std::vector<std::vector<std::string>>;  // {"=", line} is a hand-written line

struct Probe {
  std::string_view label;
  std::string_view code;
};

// Stand-ins for runtime routines. __MEM_CALLOC hands out zeroed blocks from
// _arena, each after a word that holds its size (which dynminsize reads), and
// returns 0 while _fail is set; __COW_CALLOC hands out plain blocks; the others
// log what they get.
const Probe kProbes[] = {
    {".core.__MEM_CALLOC",
     " ld (_callocBc), bc\n ld a, (_fail)\n or a\n jr z, probe_calloc_ok\n ld hl, 0\n ret\nprobe_calloc_ok:\n"
     " ld hl, (_heapNext)\n ld (hl), c\n inc hl\n ld (hl), b\n inc hl\n push hl\n add hl, bc\n ld (_heapNext), hl\n"
     " pop hl\n ret\n"},
    // Copy-on-write blocks: a reference count byte (1) before each block; a free
    // that takes the count to 0 logs the block in _cowFreed.
    {".core.__COW_CALLOC",
     " ld (_cowBc), bc\n ld hl, (_heapNext)\n ld (hl), 1\n inc hl\n push hl\n add hl, bc\n ld (_heapNext), hl\n pop hl\n"
     " ret\n"},
    // Retaining keeps the block in HL: a function returns its record through it.
    {".core.__COW_RETAIN", " dec hl\n inc (hl)\n inc hl\n ret\n"},
    {".core.__COW_FREE",
     " ld a, h\n or l\n ret z\n dec hl\n dec (hl)\n ret nz\n inc hl\n ex de, hl\n ld hl, (_cowFreePtr)\n ld (hl), e\n"
     " inc hl\n ld (hl), d\n inc hl\n ld (_cowFreePtr), hl\n ret\n"},
    // A copy of the string (length word and characters) from the arena; 0 stays 0.
    {".core.__LOADSTR",
     " ld a, h\n or l\n ret z\n ld c, (hl)\n inc hl\n ld b, (hl)\n dec hl\n inc bc\n inc bc\n push hl\n"
     " ld hl, (_heapNext)\n push hl\n add hl, bc\n ld (_heapNext), hl\n pop de\n pop hl\n push de\n ldir\n pop hl\n ret\n"},
    {".core.__MEM_FREE",
     " push de\n ex de, hl\n ld hl, (_freePtr)\n ld (hl), e\n inc hl\n ld (hl), d\n inc hl\n ld (_freePtr), hl\n"
     " pop de\n ret\n"},
    {".core.__FMUL16",
     " ld b, h\n ld c, l\n ld hl, 0\n ld a, 16\nprobe_mul_loop:\n add hl, hl\n ex de, hl\n add hl, hl\n ex de, hl\n"
     " jr nc, probe_mul_skip\n add hl, bc\nprobe_mul_skip:\n dec a\n jr nz, probe_mul_loop\n ret\n"},
    // Takes the bounds off the stack and continues at the address under them.
    {".core.__ALLOC_DYN_ARRAY_WITH_BOUNDS",
     " ld (_inA), a\n ld (_inBc), bc\n ld (_inDe), de\n ld hl, _log\n sla b\nprobe_nd_loop:\n pop de\n ld (hl), e\n"
     " inc hl\n ld (hl), d\n inc hl\n djnz probe_nd_loop\n ld hl, 4660\n ret\n"},
    // A copy-on-write block of BC bytes into the frame slot at IX + HL (HL = minus the offset).
    {".core.__ALLOC_LOCAL_RECORD",
     " ld (_inHl), hl\n ld (_inBc), bc\n push ix\n pop de\n add hl, de\n push hl\n call .core.__COW_CALLOC\n"
     " ex de, hl\n pop hl\n ld (hl), e\n inc hl\n ld (hl), d\n ret\n"},
    // The local-array builders log HL, DE, BC and the words stacked above the return
    // address (_inA holds how many), and take those words off the stack.
    {".core.__ALLOC_LOCAL_ARRAY", " xor a\n jp probe_local_array\n"},
    {".core.__ALLOC_LOCAL_ARRAY_WITH_BOUNDS", " ld a, 2\n jp probe_local_array\n"},
    {".core.__ALLOC_INITIALIZED_LOCAL_ARRAY", " ld a, 1\n jp probe_local_array\n"},
    {".core.__ALLOC_INITIALIZED_LOCAL_ARRAY_WITH_BOUNDS",
     " ld a, 3\nprobe_local_array:\n ld (_inA), a\n ld (_inHl), hl\n ld (_inDe), de\n ld (_inBc), bc\n pop bc\n"
     " ld hl, _log\n or a\n jr z, probe_la_done\nprobe_la_loop:\n pop de\n ld (hl), e\n inc hl\n ld (hl), d\n"
     " inc hl\n dec a\n jr nz, probe_la_loop\nprobe_la_done:\n push bc\n ret\n"},
    // Conversions: the input registers go to _in (an 8-bit value in A, 32 bits as
    // DE:HL low byte first, a float as A, E, D, C, B), the routine's number to _id.
    {".core.__U8TOFREG", " ld (_in), a\n ld a, 1\n jp probe_to_float\n"},
    {".core.__I8TOFREG", " ld (_in), a\n ld a, 2\n jp probe_to_float\n"},
    {".core.__U32TOFREG", " ld a, 3\n jp probe_from32\n"},
    {".core.__I32TOFREG", " ld a, 4\n jp probe_from32\n"},
    {".core.__F16TOFREG",
     " ld a, 5\nprobe_from32:\n ld (_in), hl\n ld (_in + 2), de\nprobe_to_float:\n ld (_id), a\n ld a, 081h\n"
     " ld de, 02211h\n ld bc, 04433h\n ret\n"},
    {".core.__FTOU32REG", " push af\n ld a, 6\n jp probe_from_float\n"},
    {".core.__FTOF16REG",
     " push af\n ld a, 7\nprobe_from_float:\n ld (_id), a\n pop af\n ld (_in), a\n ld (_in + 1), de\n"
     " ld (_in + 3), bc\n ld de, 08765h\n ld hl, 04321h\n ret\n"},
    // Float routines: the second operand in A, E, D, C, B goes to _in, the first,
    // three words on the stack under the return address, to _log (and off the
    // stack); the routine's number to _id; the result is 91h 44h 55h 66h 77h.
    {".core.__ADDF", " ld (_in), a\n ld a, 1\n jp probe_float\n"},
    {".core.__SUBF", " ld (_in), a\n ld a, 2\n jp probe_float\n"},
    {".core.__MULF", " ld (_in), a\n ld a, 3\n jp probe_float\n"},
    {".core.__DIVF", " ld (_in), a\n ld a, 4\n jp probe_float\n"},
    {".core.__MODF", " ld (_in), a\n ld a, 5\n jp probe_float\n"},
    {".core.__POW", " ld (_in), a\n ld a, 6\n jp probe_float\n"},
    {".core.__LTF",
     " ld (_in), a\n ld a, 7\nprobe_float:\n ld (_id), a\n ld (_in + 1), de\n ld (_in + 3), bc\n pop hl\n pop af\n"
     " pop de\n pop bc\n ld (_log), a\n ld (_log + 1), de\n ld (_log + 3), bc\n push hl\n ld a, 091h\n"
     " ld de, 05544h\n ld bc, 07766h\n ret\n"},
    // Fixed-point routines: DE:HL to _in, the stacked operand to _log; result 12345678h.
    {".core.__MULF16", " ld a, 8\n jp probe_fixed\n"},
    {".core.__DIVF16", " ld a, 9\n jp probe_fixed\n"},
    {".core.__MODF16",
     " ld a, 10\nprobe_fixed:\n ld (_id), a\n ld (_in), hl\n ld (_in + 2), de\n pop bc\n pop hl\n pop de\n"
     " ld (_log), hl\n ld (_log + 2), de\n push bc\n ld de, 01234h\n ld hl, 05678h\n ret\n"},
    // Concatenation: HL and DE to _inHl and _inDe, the new string is _joined.
    {".core.__ADDSTR", " ld (_inHl), hl\n ld (_inDe), de\n ld hl, _joined\n ret\n"},
};

const std::string kProbeData =
    "_callocBc:\n DEFW 0\n_cowBc:\n DEFW 0\n_fail:\n DEFB 0\n_heapNext:\n DEFW _arena\n_arena:\n DEFS 128\n"
    "_freePtr:\n DEFW _freed\n_freed:\n DEFS 32\n_cowFreePtr:\n DEFW _cowFreed\n_cowFreed:\n DEFS 32\n_inA:\n DEFB 0\n_inBc:\n DEFW 0\n_inDe:\n DEFW 0\n_inHl:\n DEFW 0\n"
    "_log:\n DEFS 16\n_in:\n DEFS 5\n_id:\n DEFB 0\n_result:\n DEFS 8\n_sp0:\n DEFW 0\n_sp1:\n DEFW 0\n"
    "_frame:\n DEFS 300, 0AAh\n_joined:\n DEFW 0\n";

constexpr std::string_view kScratch[] = {
    ".core.__DYN_SCRATCH_LO",     ".core.__DYN_SCRATCH_HI",      ".core.__DYN_SCRATCH_CNT",
    ".core.__DYN_SCRATCH_DIMSZ",  ".core.__DYN_SCRATCH_LB",      ".core.__DYN_SCRATCH_UB",
    ".core.__DYN_SCRATCH_DATA",   ".core.__DYN_SCRATCH_TBL",     ".core.__DYN_SCRATCH_AT",
    ".core.__DYN_SCRATCH_OLDTBL", ".core.__DYN_SCRATCH_OLDDATA", ".core.__DYN_SCRATCH_NEWDATA",
    ".core.__DYN_SCRATCH_MINSIZE"};

std::string indented(const AsmLines& lines) {
  std::string out;
  for (const auto& l : lines) {
    if (l.starts_with("#pragma opt")) continue;
    bool flush = l.ends_with(':') || l.starts_with('#') || l.starts_with('\t') || l.starts_with(';') ||
                 (l.find(':') != std::string::npos && l.find(' ') > l.find(':'));
    out += (flush ? "" : " ") + l + "\n";
  }
  return out;
}

AsmLines emitOne(BackendContext& backend, LabelContext& labels, TextPool& texts, const std::vector<std::string>& q) {
  std::vector<std::string_view> ops(q.begin() + 1, q.end());
  Quad quad{q[0], ops};
  QuadEmitter e = lookupEmitter(quad.name, backend);
  if (!e) {
    ADD_FAILURE() << "no emitter for " << q[0];
    return {};
  }
  auto lines = e(backend, labels, texts, quad);
  if (!lines) {
    ADD_FAILURE() << q[0] << ": " << errorName(lines.error());
    return {};
  }
  return *lines;
}

struct Emission {
  BackendContext backend;
  LabelContext labels;
  TextPool texts;
  AsmLines lines;
};

// The quads' lines in order, hand-written lines between them as they stand.
void emitAll(Emission& e, const Quads& quads) {
  for (const auto& q : quads) {
    if (q[0] == "=") e.lines.push_back(q[1]);
    else for (auto& l : emitOne(e.backend, e.labels, e.texts, q)) e.lines.push_back(std::move(l));
  }
}

std::set<std::string_view> probedFiles() {
  std::set<std::string_view> out;
  for (const auto& p : kProbes)
    if (auto f = runtimeLibraryFile(p.label)) out.insert(*f);
  return out;
}

// Runs the lines between two readings of SP, with the probes, the scratch
// words, the data lines the emitters deferred and the case's own data.
RuntimeRun runLines(Emission& e, const std::string& prelude, const std::string& data) {
  RuntimeProgram p;
  p.body = " ld (_sp0), sp\n" + prelude + indented(e.lines) + " ld (_sp1), sp\n";
  auto probed = probedFiles();
  for (const auto& [file, count] : e.backend.requiredFiles)
    if (!probed.contains(file)) p.includes.emplace_back(file);
  for (const auto& probe : kProbes) p.data += std::string(probe.label) + ":\n" + std::string(probe.code);
  Emission decl;
  for (auto w : kScratch) emitAll(decl, {{"var", std::string(w), "2"}});
  p.data += indented(decl.lines) + kProbeData + data;
  for (auto l : e.backend.deferredDataLines) p.data += indented({std::string(l)});
  RuntimeRun r = runRuntimeProgram(p);
  EXPECT_TRUE(r.ok) << r.failure;
  if (r.ok) {
    EXPECT_TRUE(r.returned()) << r.text;
    EXPECT_EQ(r.machine->peekWord(r.label("_sp0")), r.machine->peekWord(r.label("_sp1"))) << "stack unbalanced\n"
                                                                                           << r.text;
  }
  return r;
}

std::uint16_t word(const RuntimeRun& r, std::string_view label, int offset = 0) {
  return r.machine->peekWord(static_cast<std::uint16_t>(r.label(label) + offset));
}
std::vector<std::uint8_t> bytes(const RuntimeRun& r, std::string_view label, int offset, std::size_t n) {
  return r.machine->readMemory(static_cast<std::uint16_t>(r.label(label) + offset), n);
}

struct RunCase {
  std::string name;
  Quads quads;
  std::string data;
  std::function<void(const RuntimeRun&)> check;
  std::string prelude = {};
};

void runCases(const std::vector<RunCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Emission e;
    emitAll(e, c.quads);
    RuntimeRun r = runLines(e, c.prelude, c.data);
    if (r.ok && c.check) c.check(r);
  }
}

// Scratch word names by their short form.
std::string S(std::string_view shortName) { return ".core.__DYN_SCRATCH_" + std::string(shortName); }
std::string setWord(std::string_view label, int value) {
  return " ld hl, " + std::to_string(value) + "\n ld (" + std::string(label) + "), hl\n";
}

// IX in the middle of _frame, so that locals and parameters both lie inside it.
const std::string kFramePrelude = " ld ix, _frame + 150\n";

TEST(DynamicArrayCode, OneDimensionalDescriptorIsBuiltInTheHeap) {
  // DIM a(2 TO 5) AS UINTEGER, step by step as the translator emits it.
  Quads quads = {
      {"dyncount", S("CNT"), S("HI"), S("LO")},       {"dynalloc", "_a", "16", "1"},
      {"dynderive", S("DIMSZ"), "_a", "8"},           {"dynderive", S("LB"), "_a", "11"},
      {"dynderive", S("UB"), "_a", "13"},             {"dynstore", "_a", "0", "(" + S("DIMSZ") + ")"},
      {"dynstore", "_a", "4", "(" + S("LB") + ")"},   {"dynstore", "_a", "6", "(" + S("UB") + ")"},
      {"dynstore", S("DIMSZ"), "0", "0"},             {"dynstoreb", S("DIMSZ"), "2", "2"},
      {"dynstore", S("LB"), "0", "(" + S("LO") + ")"}, {"dynstore", S("UB"), "0", "(" + S("HI") + ")"},
      {"dynmul", S("CNT"), S("CNT"), "2"},            {"dynalloc", S("DATA"), "(" + S("CNT") + ")", "0"},
      {"dynstore", "_a", "2", "(" + S("DATA") + ")"}};
  runCases({{"a(2 TO 5)", quads, "_a:\n DEFW 0\n",
             [](const RuntimeRun& r) {
               std::uint16_t block = r.label("_arena") + 2;
               std::uint16_t d = block + 1;
               EXPECT_EQ(r.machine->peek(block), 1);  // the marker byte before the descriptor
               EXPECT_EQ(word(r, "_a"), d);
               EXPECT_EQ(r.machine->peekWord(d), d + 8);
               EXPECT_EQ(r.machine->peekWord(d + 2), block + 18);  // the data block follows the descriptor's
               EXPECT_EQ(r.machine->peekWord(d + 4), d + 11);
               EXPECT_EQ(r.machine->peekWord(d + 6), d + 13);
               EXPECT_EQ(r.machine->peekWord(d + 8), 0);
               EXPECT_EQ(r.machine->peek(d + 10), 2);
               EXPECT_EQ(r.machine->peekWord(d + 11), 2);
               EXPECT_EQ(r.machine->peekWord(d + 13), 5);
               EXPECT_EQ(word(r, "_callocBc"), 8);  // 4 elements of 2 bytes
             },
             setWord(S("LO"), 2) + setWord(S("HI"), 5)},
            {"a(-3 TO 2) counts 6", {{"dyncount", S("CNT"), S("HI"), S("LO")}}, "",
             [](const RuntimeRun& r) { EXPECT_EQ(word(r, S("CNT")), 6); }, setWord(S("LO"), -3) + setWord(S("HI"), 2)}});
}

TEST(DynamicArrayCode, WordAndByteAccessThroughWordsAndTheFrame) {
  const std::string data = "_p:\n DEFW _blk + 2\n_blk:\n DEFW 10\n DEFB 1, 2, 3, 4, 5, 6\n_q:\n DEFW _blk2 + 2\n"
                           "_blk2:\n DEFW 6\n DEFB 9, 9, 9, 9\n_zero:\n DEFW 0\n";
  runCases({
      {"dynload", {{"dynload", S("HI"), "_p", "1"}}, data, [](const RuntimeRun& r) { EXPECT_EQ(word(r, S("HI")), 0x0302); }},
      {"dynload through the frame", {{"dynload", S("HI"), "ix", "-6"}}, data,
       [](const RuntimeRun& r) { EXPECT_EQ(word(r, S("HI")), 0x1234); }, kFramePrelude + " ld (ix-6), 34h\n ld (ix-5), 12h\n"},
      {"dynstore through the frame keeps the neighbours", {{"dynstore", "ix", "-6", "4660"}}, data,
       [](const RuntimeRun& r) { EXPECT_EQ(bytes(r, "_frame", 150 - 7, 4), (std::vector<std::uint8_t>{0xAA, 0x34, 0x12, 0xAA})); },
       kFramePrelude},
      {"dynstore of a word's value", {{"dynstore", "_p", "2", "(_q)"}}, data,
       [](const RuntimeRun& r) { EXPECT_EQ(word(r, "_blk", 4), r.label("_blk2") + 2); }},
      {"dynstoreb", {{"dynstoreb", "_p", "5", "77"}}, data,
       [](const RuntimeRun& r) { EXPECT_EQ(bytes(r, "_blk", 5, 3), (std::vector<std::uint8_t>{4, 5, 77})); }},
      {"dynderive with a negative offset", {{"dynderive", S("LB"), "_p", "-2"}}, data,
       [](const RuntimeRun& r) { EXPECT_EQ(word(r, S("LB")), r.label("_blk")); }},
      {"dynmul by a word", {{"dynmul", S("CNT"), S("CNT"), "*" + S("DIMSZ")}}, data,
       [](const RuntimeRun& r) { EXPECT_EQ(word(r, S("CNT")), 21); }, setWord(S("CNT"), 3) + setWord(S("DIMSZ"), 7)},
      {"dynmul by a constant", {{"dynmul", S("CNT"), S("CNT"), "300"}}, data,
       [](const RuntimeRun& r) { EXPECT_EQ(word(r, S("CNT")), 900); }, setWord(S("CNT"), 3)},
      {"dynminsize, the second smaller", {{"dynminsize", S("MINSIZE"), "_p", "_q"}}, data,
       [](const RuntimeRun& r) { EXPECT_EQ(word(r, S("MINSIZE")), 6); }},
      {"dynminsize, the first smaller", {{"dynminsize", S("MINSIZE"), "_q", "_p"}, {"dynminsize", S("HI"), "_p", "_p"}},
       data, [](const RuntimeRun& r) {
         EXPECT_EQ(word(r, S("MINSIZE")), 6);
         EXPECT_EQ(word(r, S("HI")), 10);
       }},
  });
}

TEST(DynamicArrayCode, CopyFreeAndAllocationEdges) {
  const std::string data = "_src:\n DEFW _s\n_s:\n DEFB 1, 2, 3, 4\n_dst:\n DEFW _d\n_d:\n DEFB 9, 9, 9, 9\n"
                           "_zero:\n DEFW 0\n_n3:\n DEFW 3\n_n0:\n DEFW 0\n_blk:\n DEFW 36864\n_w:\n DEFW 65535\n";
  auto dst = [](std::vector<std::uint8_t> expected) {
    return [expected](const RuntimeRun& r) { EXPECT_EQ(bytes(r, "_d", 0, 4), expected); };
  };
  runCases({
      {"dyncopy of 3 bytes", {{"dyncopy", "_dst", "_src", "_n3"}}, data, dst({1, 2, 3, 9})},
      {"dyncopy of 0 bytes copies nothing", {{"dyncopy", "_dst", "_src", "_n0"}}, data, dst({9, 9, 9, 9})},
      {"dyncopy from no block copies nothing", {{"dyncopy", "_dst", "_zero", "_n3"}}, data, dst({9, 9, 9, 9})},
      {"dyncopy into no block", {{"dyncopy", "_zero", "_src", "_n3"}}, data,
       [](const RuntimeRun& r) { EXPECT_EQ(bytes(r, "_s", 0, 4), (std::vector<std::uint8_t>{1, 2, 3, 4})); }},
      {"dynfree below the stored address", {{"dynfree", "_blk", "-1"}}, data,
       [](const RuntimeRun& r) {
         EXPECT_EQ(word(r, "_freePtr"), r.label("_freed") + 2);
         EXPECT_EQ(word(r, "_freed"), 36863);
       }},
      {"dynfree of no block frees nothing", {{"dynfree", "_zero", "-1"}, {"dynfree", "_zero", "0"}}, data,
       [](const RuntimeRun& r) { EXPECT_EQ(word(r, "_freePtr"), r.label("_freed")); }},
      {"dynalloc without a marker", {{"dynalloc", "_w", "(_n3)", "0"}}, data,
       [](const RuntimeRun& r) {
         EXPECT_EQ(word(r, "_callocBc"), 3);
         EXPECT_EQ(word(r, "_w"), r.label("_arena") + 2);
         EXPECT_EQ(r.machine->peek(r.label("_arena") + 2), 0);
       }},
      {"dynalloc marker 01 is not 1", {{"dynalloc", "_w", "4", "01"}}, data,
       [](const RuntimeRun& r) { EXPECT_EQ(word(r, "_w"), r.label("_arena") + 2); }},
      // A failed allocation stores 0 and takes the path without the marker write (A = 0, not 1).
      {"failed dynalloc writes no marker", {{"dynalloc", "_w", "16", "1"}, {"=", "ld (_inA), a"}}, data,
       [](const RuntimeRun& r) {
         EXPECT_EQ(word(r, "_w"), 0);
         EXPECT_EQ(r.machine->peek(r.label("_inA")), 0);
       },
       " ld a, 1\n ld (_fail), a\n"},
  });
}

TEST(DynamicArrayCode, SeveralDimensionsGoThroughTheRuntimeBuilder) {
  // DIM m(1 TO 4, 3 TO 7) AS FLOAT: the return label, then the bounds from the last dimension.
  Quads quads = {{"paramu16", "#probe_nd_ret"}, {"paramu16", "3"}, {"paramu16", "7"}, {"paramu16", "1"},
                 {"paramu16", "4"},             {"dynallocnd", "_m", "2", "3", "5", "probe_nd_ret", "0"}};
  runCases({{"m(1 TO 4, 3 TO 7)", quads, "_m:\n DEFW 0\n", [](const RuntimeRun& r) {
               EXPECT_EQ(r.machine->peek(r.label("_inA")), 5);
               EXPECT_EQ(word(r, "_inBc"), 0x0203);
               EXPECT_EQ(word(r, "_inDe"), 0);
               EXPECT_EQ(bytes(r, "_log", 0, 8), (std::vector<std::uint8_t>{4, 0, 1, 0, 7, 0, 3, 0}));
               EXPECT_EQ(word(r, "_m"), 4660);
             }}});
}

TEST(RecordCode, BlocksForGlobalsLocalsAndTemporaries) {
  runCases({
      {"recordinit", {{"recordinit", "_r", "5"}}, "_r:\n DEFW 0\n",
       [](const RuntimeRun& r) {
         EXPECT_EQ(word(r, "_cowBc"), 5);
         EXPECT_EQ(word(r, "_r"), r.label("_arena") + 1);
         EXPECT_EQ(r.machine->peek(r.label("_arena")), 1);  // one reference
       }},
      {"cowcalloc pushes the block", {{"cowcalloc", "t0", "7"}, {"=", "pop hl"}, {"=", "ld (_result), hl"}}, "",
       [](const RuntimeRun& r) {
         EXPECT_EQ(word(r, "_cowBc"), 7);
         EXPECT_EQ(word(r, "_result"), r.label("_arena") + 1);
       }},
      {"lrecordinit", {{"lrecordinit", "12", "7"}}, "",
       [](const RuntimeRun& r) {
         EXPECT_EQ(word(r, "_inHl"), static_cast<std::uint16_t>(-12));
         EXPECT_EQ(word(r, "_inBc"), 7);
         EXPECT_EQ(word(r, "_frame", 150 - 12), r.label("_arena") + 1);
       },
       kFramePrelude},
  });
}

TEST(RecordCode, RecordAddressesFromTheFrame) {
  // Slots: a local at -2, one far below at -130, a parameter at 0 (IX+4) and a
  // by-reference parameter at 2 (IX+6) pointing to _ref.
  const std::string prelude = kFramePrelude +
                              " ld (ix-2), 11h\n ld (ix-1), 22h\n ld (ix+4), 33h\n ld (ix+5), 44h\n"
                              " ld hl, _ref\n ld (ix+6), l\n ld (ix+7), h\n ld hl, 06655h\n ld (_frame + 20), hl\n";
  auto result = [](std::uint16_t v) { return [v](const RuntimeRun& r) { EXPECT_EQ(word(r, "_result"), v); }; };
  auto q = [](std::string off) {
    return Quads{{"ploadrecord", "t0", off}, {"=", "pop hl"}, {"=", "ld (_result), hl"}};
  };
  const std::string data = "_ref:\n DEFW 08877h\n";
  runCases({{"local", q("-2"), data, result(0x2211), prelude},
            {"far local", q("-130"), data, result(0x6655), prelude},
            {"parameter", q("0"), data, result(0x4433), prelude},
            {"by reference", q("*2"), data, result(0x8877), prelude}});
}

TEST(DataDeclarations, GlobalDataBytes) {
  // The data lines land in the body: check them where they are assembled.
  Emission e;
  emitAll(e, {{"=", "jr probe_data_end"},
              {"var", "_x", "3"},
              {"var", "_y", "1"},
              {"vard", "_v", "['00', 'ff', '#_a', '##_b', '1234', 'abc']"},
              {"varx", "_i", "i8", "['-1', '2']"},
              {"varx", "_u", "u16", "['1000']"},
              {"varx", "_l", "i32", "['-2', '100000']"},
              {"vard", "_e", "[]"},
              {"=", "probe_data_end:"}});
  RuntimeRun r = runLines(e, "", "_a EQU 5\n_b EQU 4660\n");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.label("_y") - r.label("_x"), 3);
  EXPECT_EQ(bytes(r, "_x", 0, 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(bytes(r, "_v", 0, 9), (std::vector<std::uint8_t>{0, 0xFF, 5, 0x34, 0x12, 0x34, 0x12, 0xBC, 0x0A}));
  EXPECT_EQ(bytes(r, "_i", 0, 2), (std::vector<std::uint8_t>{0xFF, 2}));
  EXPECT_EQ(word(r, "_u"), 1000);
  EXPECT_EQ(bytes(r, "_l", 0, 8), (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0xA0, 0x86, 0x01, 0}));
  EXPECT_EQ(r.label("probe_data_end"), r.label("_e"));
}

TEST(DataDeclarations, LocalInitialValuesAreCopiedIntoTheFrame) {
  auto frame = [](int from, std::vector<std::uint8_t> expected) {
    return [from, expected](const RuntimeRun& r) { EXPECT_EQ(bytes(r, "_frame", 150 + from, expected.size()), expected); };
  };
  runCases({
      {"lvard", {{"lvard", "4", "['01', '##4660', 'ff']"}}, "", frame(-5, {0xAA, 1, 0x34, 0x12, 0xFF, 0xAA}), kFramePrelude},
      {"lvard of a byte expression", {{"lvard", "2", "['#_a', '7f']"}}, "_a EQU 200\n", frame(-3, {0xAA, 200, 0x7F, 0xAA}),
       kFramePrelude},
      {"lvarx i16", {{"lvarx", "6", "i16", "['1', '-2', '770']"}}, "", frame(-7, {0xAA, 1, 0, 0xFE, 0xFF, 2, 3, 0xAA}),
       kFramePrelude},
      {"lvarx u32", {{"lvarx", "4", "u32", "['305419896']"}}, "", frame(-5, {0xAA, 0x78, 0x56, 0x34, 0x12, 0xAA}),
       kFramePrelude},
      {"lvarx u8", {{"lvarx", "1", "u8", "['250']"}}, "", frame(-2, {0xAA, 250, 0xAA}), kFramePrelude},
  });
}

TEST(DataDeclarations, LocalArraysAreBuiltByTheRuntime) {
  auto check = [](int words, std::uint16_t bc, std::vector<std::uint16_t> stacked) {
    return [=](const RuntimeRun& r) {
      EXPECT_EQ(r.machine->peek(r.label("_inA")), words);
      EXPECT_EQ(word(r, "_inHl"), static_cast<std::uint16_t>(-8));
      EXPECT_EQ(word(r, "_inBc"), bc);
      // DE: the descriptor data, deferred behind the program.
      std::uint16_t de = word(r, "_inDe");
      EXPECT_EQ(r.machine->readMemory(de, 4), (std::vector<std::uint8_t>{1, 0, 5, 0x02}));
      for (std::size_t i = 0; i < stacked.size(); ++i) {
        std::uint16_t v = word(r, "_log", static_cast<int>(2 * i));
        if (stacked[i] == 0xFFFF) {
          EXPECT_EQ(r.machine->readMemory(v, 2), (std::vector<std::uint8_t>{0x34, 0x12})) << i;
        } else {
          EXPECT_EQ(v, stacked[i]) << i;
        }
      }
    };
  };
  const std::string desc = "['01', '00', '05', '02']";
  const std::string data = "_lb EQU 1000\n_ub EQU 2000\n";
  runCases({
      {"no data, no bounds", {{"larrd", "8", desc, "20", "[]", "['0', '0']"}}, data, check(0, 20, {})},
      {"no bound table at all", {{"larrd", "8", desc, "20", "[]", "[]"}}, data, check(0, 20, {})},
      {"bounds", {{"larrd", "8", desc, "20", "[]", "['_lb', '0']"}}, data, check(2, 20, {1000, 0})},
      {"initial data", {{"larrd", "8", desc, "2", "['##4660']", "['0', '0']"}}, data, check(1, 2, {0xFFFF})},
      {"initial data and bounds", {{"larrd", "8", desc, "2", "['##4660']", "['_lb', '_ub']"}}, data,
       check(3, 2, {0xFFFF, 1000, 2000})},
  });
}

TEST(DataDeclarations, NopAndExchange) {
  Emission e;
  EXPECT_TRUE(emitOne(e.backend, e.labels, e.texts, {"nop"}).empty());
  runCases({{"exchg swaps the main and alternate registers",
             {{"=", "ld hl, 1111"}, {"=", "ld bc, 2222"}, {"=", "exx"}, {"=", "ld hl, 3333"}, {"=", "ld bc, 4444"},
              {"=", "exx"}, {"exchg"}, {"=", "ld (_result), hl"}, {"=", "ld (_result + 2), bc"}, {"=", "exx"},
              {"=", "ld (_result + 4), hl"}},
             "",
             [](const RuntimeRun& r) {
               EXPECT_EQ(word(r, "_result"), 3333);
               EXPECT_EQ(word(r, "_result", 2), 4444);
               EXPECT_EQ(word(r, "_result", 4), 1111);
             }}});
}

// ---- Conversions --------------------------------------------------------------------

struct CastCase {
  std::string from, to;
  std::vector<std::uint8_t> value;     // the source variable's bytes
  std::vector<std::uint8_t> expected;  // the result's bytes
  std::vector<std::uint8_t> in = {};   // what the conversion routine received, when one is called
  int routine = 0;                     // which probe (see kProbes)
};

std::size_t widthOf(std::string_view t) {
  if (t == "bool" || t == "u8" || t == "i8") return 1;
  if (t == "u16" || t == "i16") return 2;
  if (t == "f") return 5;
  return 4;
}

std::string popResult(std::size_t w) {
  switch (w) {
    case 1: return " pop af\n ld (_result), a\n";
    case 2: return " pop hl\n ld (_result), hl\n";
    case 5: return " pop af\n pop de\n pop bc\n ld (_result), a\n ld (_result + 1), de\n ld (_result + 3), bc\n";
    default: return " pop hl\n pop de\n ld (_result), hl\n ld (_result + 2), de\n";
  }
}

std::string defbList(const std::vector<std::uint8_t>& v) {
  std::string s = " DEFB ";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
  return s + "\n";
}

TEST(CastCode, EveryPairOfNumericTypes) {
  using B = std::vector<std::uint8_t>;
  const B fl = {0x84, 0x20, 0, 0, 0}, fout = {0x81, 0x11, 0x22, 0x33, 0x44};
  const std::vector<CastCase> cases = {
      // booleans normalise to 1 on every path but the 8-bit one into bool itself
      {"bool", "u8", {5}, {1}},
      {"bool", "i8", {0}, {0}},
      {"bool", "i16", {200}, {1, 0}},
      {"bool", "u32", {7}, {1, 0, 0, 0}},
      {"bool", "f16", {3}, {0, 0, 1, 0}},
      {"bool", "f", {9}, fout, {1}, 1},
      {"u8", "bool", {5}, {5}},
      {"i8", "bool", {0}, {0}},
      // widening: zero extension of unsigned, sign extension of signed sources
      {"u8", "i16", {200}, {200, 0}},
      {"i8", "u16", {0xC8}, {0xC8, 0xFF}},
      {"u8", "i32", {200}, {200, 0, 0, 0}},
      {"i8", "u32", {0xC8}, {0xC8, 0xFF, 0xFF, 0xFF}},
      {"u16", "u32", {0xD4, 0xFE}, {0xD4, 0xFE, 0, 0}},
      {"i16", "i32", {0xD4, 0xFE}, {0xD4, 0xFE, 0xFF, 0xFF}},
      {"i16", "u32", {0x10, 0x7F}, {0x10, 0x7F, 0, 0}},
      {"i8", "f16", {0xFE}, {0, 0, 0xFE, 0xFF}},
      {"u8", "f16", {0xFE}, {0, 0, 0xFE, 0}},
      {"i16", "f16", {0xD4, 0xFE}, {0, 0, 0xD4, 0xFE}},
      {"u16", "f16", {0xD4, 0xFE}, {0, 0, 0xD4, 0xFE}},
      // narrowing wraps around: the low bits are kept
      {"u16", "u8", {0x34, 0x12}, {0x34}},
      {"i16", "i8", {0xD4, 0xFE}, {0xD4}},
      {"u32", "u16", {0x78, 0x56, 0x34, 0x12}, {0x78, 0x56}},
      {"i32", "u8", {0x78, 0x56, 0x34, 0x12}, {0x78}},
      {"i32", "i16", {0xFE, 0xFF, 0xFF, 0xFF}, {0xFE, 0xFF}},
      {"u32", "f16", {0x78, 0x56, 0x34, 0x12}, {0, 0, 0x78, 0x56}},
      {"i32", "f16", {0xFE, 0xFF, 0xFF, 0xFF}, {0, 0, 0xFE, 0xFF}},
      {"i32", "u32", {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"u16", "i16", {1, 2}, {1, 2}},
      {"i8", "u8", {0x80}, {0x80}},
      // fixed to integers takes the integer word: the floor
      {"f16", "i16", {0, 0x80, 0xFE, 0xFF}, {0xFE, 0xFF}},          // -1.5 -> -2
      {"f16", "i32", {0, 0x80, 0xFE, 0xFF}, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"f16", "i8", {0, 0x80, 0xFE, 0xFF}, {0xFE}},
      {"f16", "i16", {0, 0, 0xFE, 0xFF}, {0xFE, 0xFF}},              // -2.0 exactly
      {"f16", "i16", {0, 0x40, 0x02, 0}, {2, 0}},                    // 2.25
      {"f16", "u32", {0xFF, 0xFF, 0x34, 0x12}, {0x34, 0x12, 0, 0}},
      {"f16", "u8", {0x01, 0, 0x05, 0x01}, {5}},
      {"f16", "i32", {0x01, 0, 0xFF, 0x7F}, {0xFF, 0x7F, 0, 0}},
      // float: the value reaches the conversion routine in its registers
      {"u8", "f", {200}, fout, {200}, 1},
      {"i8", "f", {0xC8}, fout, {0xC8}, 2},
      {"u16", "f", {0xD4, 0xFE}, fout, {0xD4, 0xFE, 0, 0}, 3},
      {"i16", "f", {0xD4, 0xFE}, fout, {0xD4, 0xFE, 0xFF, 0xFF}, 4},
      {"u32", "f", {1, 2, 3, 0x84}, fout, {1, 2, 3, 0x84}, 3},
      {"i32", "f", {1, 2, 3, 0x84}, fout, {1, 2, 3, 0x84}, 4},
      {"f16", "f", {0, 0x80, 0xFE, 0xFF}, fout, {0, 0x80, 0xFE, 0xFF}, 5},
      {"f", "u8", fl, {0x21}, fl, 6},
      {"f", "i16", fl, {0x21, 0x43}, fl, 6},
      {"f", "u32", fl, {0x21, 0x43, 0x65, 0x87}, fl, 6},
      {"f", "i32", fl, {0x21, 0x43, 0x65, 0x87}, fl, 6},
      {"f", "f16", fl, {0x21, 0x43, 0x65, 0x87}, fl, 7},
      {"f", "f", fl, fl},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to + " " + ::testing::PrintToString(c.value));
    Emission e;
    Quads quads = {{"cast", "t0", c.from, c.to, "_v"}};
    std::string tail = popResult(widthOf(c.to));
    for (std::size_t at = 0; at < tail.size();) {
      std::size_t nl = tail.find('\n', at);
      quads.push_back({"=", tail.substr(at + 1, nl - at - 1)});
      at = nl + 1;
    }
    emitAll(e, quads);
    RuntimeRun full = runLines(e, "", "_v:\n" + defbList(c.value) + " DEFB 0AAh\n");
    if (!full.ok) continue;
    EXPECT_EQ(bytes(full, "_result", 0, c.expected.size()), c.expected);
    EXPECT_EQ(full.machine->peek(full.label("_id")), c.routine);
    if (!c.in.empty()) {
      EXPECT_EQ(bytes(full, "_in", 0, c.in.size()), c.in);
    }
  }
}

TEST(CastCode, CastsThatCannotOccurAreInternalFaults) {
  for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"str", "u8"}, {"u8", "str"}, {"u16", "bool"}, {"f16", "f16"}, {"record", "u16"}, {"u8", "x"}}) {
    Emission e;
    std::vector<std::string_view> ops = {"t0", from, to, "_v"};
    auto lines = lookupEmitter("cast", e.backend)(e.backend, e.labels, e.texts, Quad{"cast", ops});
    EXPECT_FALSE(lines) << from << " -> " << to;
  }
}

// ---- Inline assembly -------------------------------------------------------------------

TEST(InlineAssembly, BlocksAreHeldOutAndPutBack) {
  Emission e;
  auto first = emitOne(e.backend, e.labels, e.texts, {"inline", "  ld a, 1\nloop: djnz loop\n; done\n"});
  EXPECT_EQ(first, (AsmLines{"##ASM0"}));
  const auto& stored = e.backend.inlineAsmBlocks.at("##ASM0");
  EXPECT_EQ(std::vector<std::string_view>(stored.begin(), stored.end()),
            (std::vector<std::string_view>{"\tld a, 1", "loop: djnz loop", "; done", ""}));
  auto second = emitOne(e.backend, e.labels, e.texts, {"inline", ".skip:\nword\n#line 3\n_x1:\n\t ret \r"});
  EXPECT_EQ(second, (AsmLines{"##ASM1"}));
  const auto& two = e.backend.inlineAsmBlocks.at("##ASM1");
  EXPECT_EQ(std::vector<std::string_view>(two.begin(), two.end()),
            (std::vector<std::string_view>{"\t.skip:", "\tword", "#line 3", "_x1:", "\tret"}));
  EXPECT_EQ(e.backend.inlineAsmCounter, 2u);
}

}  // namespace
}  // namespace mvn::test

namespace mvn::test {
namespace {

// The string zero test frees a temporary string, and never a local's string
// held by reference ("$") or a literal's data ("#").
TEST(StringZeroJump, FreesOnlyTemporaries) {
  const std::string data = "_empty:\n DEFW 0\n_hello:\n DEFW 2\n DEFM \"HI\"\n_g:\n DEFW _hello\n";
  auto check = [](bool freed, std::uint8_t jumped) {
    return [=](const RuntimeRun& r) {
      EXPECT_EQ(word(r, "_freePtr"), r.label("_freed") + (freed ? 2 : 0));
      if (freed) {
        EXPECT_EQ(word(r, "_freed"), r.label("_empty"));
      }
      EXPECT_EQ(r.machine->peek(r.label("_result")), jumped);
    };
  };
  auto program = [](std::string jump, std::string operand, std::string push) {
    Quads q;
    if (!push.empty()) q.push_back({"=", "ld hl, " + push}), q.push_back({"=", "push hl"});
    q.push_back({jump, operand, "probe_taken"});
    for (auto l : {"xor a", "jr probe_done", "probe_taken:", "ld a, 1", "probe_done:", "ld (_result), a"})
      q.push_back({"=", l});
    return q;
  };
  runCases({
      {"temporary, empty", program("jzerostr", "t0", "_empty"), data, check(true, 1)},
      {"borrowed, empty", program("jzerostr", "$t0", "_empty"), data, check(false, 1)},
      {"borrowed, not empty", program("jnzerostr", "$t0", "_hello"), data, check(false, 1)},
      {"literal", program("jzerostr", "#_hello", ""), data, check(false, 0)},
      {"global", program("jnzerostr", "_g", ""), data, check(false, 1)},
  });
}

}  // namespace
}  // namespace mvn::test

namespace mvn::test {
namespace {

// Where the float, fixed-point and string operations leave their operands for
// the routine: the second in registers, the first on the stack, whatever
// their forms, and the result pushed back.
TEST(ArithmeticOperands, FloatFixedAndStringRoutinesGetTheirOperands) {
  using B = std::vector<std::uint8_t>;
  const B ten = {0x84, 0x20, 0, 0, 0}, half = {0x80, 0, 0, 0, 0}, marker = {0x91, 0x44, 0x55, 0x66, 0x77};
  const std::string data = "_f1:\n DEFB 084h, 020h, 0, 0, 0\n_f2:\n DEFB 080h, 0, 0, 0, 0\n_pf:\n DEFW _f1\n"
                           "_x1:\n DEFW 08000h, 1\n_x2:\n DEFW 0, 0FFFEh\n"
                           "_s1:\n DEFW _t1\n_s2:\n DEFW _t2\n_t1:\n DEFW 0\n_t2:\n DEFW 0\n";
  const std::string popFloat = "pop af|pop de|pop bc|ld (_result), a|ld (_result + 1), de|ld (_result + 3), bc";
  const std::string pop32 = "pop hl|pop de|ld (_result), hl|ld (_result + 2), de";
  struct Case {
    std::string name;
    Quads quads;
    std::string tail;  // "|"-separated lines that store the result
    int routine;
    B registers, stacked, result;
  };
  auto floatCheck = [](int routine, B registers, B stacked, B result) {
    return [=](const RuntimeRun& r) {
      EXPECT_EQ(r.machine->peek(r.label("_id")), routine);
      if (!registers.empty()) {
        EXPECT_EQ(bytes(r, "_in", 0, registers.size()), registers);
        EXPECT_EQ(bytes(r, "_log", 0, stacked.size()), stacked);
      }
      EXPECT_EQ(bytes(r, "_result", 0, result.size()), result);
    };
  };
  const std::vector<Case> cases = {
      {"addf of two globals", {{"addf", "t0", "_f1", "_f2"}}, popFloat, 1, half, ten, marker},
      {"subf of a constant and a global", {{"subf", "t0", "3.5", "_f2"}}, popFloat, 2, half, {0x82, 0x60, 0, 0, 0}, marker},
      {"mulf by a constant", {{"mulf", "t0", "_f1", "2"}}, popFloat, 3, {0x82, 0, 0, 0, 0}, ten, marker},
      {"divf of two temporaries", {{"addf", "t1", "_f1", "0"}, {"addf", "t2", "_f2", "0"}, {"divf", "t0", "t1", "t2"}},
       popFloat, 4, half, ten, marker},
      {"modf of a temporary and a global", {{"addf", "t1", "_f2", "0"}, {"modf", "t0", "t1", "_f1"}}, popFloat, 5, ten,
       half, marker},
      {"powf of an indirect first operand", {{"powf", "t0", "*_pf", "_f2"}}, popFloat, 6, half, ten, marker},
      {"divf by 1 calls nothing", {{"divf", "t0", "_f1", "1"}}, popFloat, 0, {}, {}, ten},
      {"addf of 0 calls nothing", {{"addf", "t0", "0", "_f2"}}, popFloat, 0, {}, {}, half},
      {"ltf", {{"ltf", "t0", "_f1", "_f2"}}, "pop af|ld (_result), a", 7, half, ten, {0x91}},
      {"mulf16 of two globals", {{"mulf16", "t0", "_x1", "_x2"}}, pop32, 8, {0, 0, 0xFE, 0xFF}, {0, 0x80, 1, 0},
       {0x78, 0x56, 0x34, 0x12}},
      {"divf16 of a global by a temporary",
       {{"addf16", "t1", "_x2", "0"}, {"divf16", "t0", "_x1", "t1"}}, pop32, 9, {0, 0, 0xFE, 0xFF}, {0, 0x80, 1, 0},
       {0x78, 0x56, 0x34, 0x12}},
      {"modf16 of a constant", {{"modf16", "t0", "2.5", "_x1"}}, pop32, 10, {0, 0x80, 1, 0}, {0, 0x80, 2, 0},
       {0x78, 0x56, 0x34, 0x12}},
      {"divf16 by -1 negates", {{"divf16", "t0", "_x1", "-1"}}, pop32, 0, {}, {}, {0, 0x80, 0xFE, 0xFF}},
      {"addf16 of a constant", {{"addf16", "t0", "_x1", "0.5"}}, pop32, 0, {}, {}, {0, 0, 2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Quads quads = c.quads;
    for (auto l : split(c.tail, '|')) quads.push_back({"=", l});
    runCases({{c.name, quads, data, floatCheck(c.routine, c.registers, c.stacked, c.result)}});
  }
  // Concatenation frees the temporary strings it consumed, and only those.
  auto joined = [](bool freeFirst, bool freeSecond) {
    return [=](const RuntimeRun& r) {
      EXPECT_EQ(word(r, "_inHl"), r.label("_t1"));
      EXPECT_EQ(word(r, "_inDe"), r.label("_t2"));
      EXPECT_EQ(word(r, "_result"), r.label("_joined"));
      std::vector<std::uint16_t> freed;
      for (std::uint16_t at = r.label("_freed"); at < word(r, "_freePtr"); at += 2) freed.push_back(r.machine->peekWord(at));
      std::vector<std::uint16_t> expected;
      if (freeSecond) expected.push_back(r.label("_t2"));
      if (freeFirst) expected.push_back(r.label("_t1"));
      std::sort(freed.begin(), freed.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(freed, expected);
    };
  };
  const Quads store = {{"=", "pop hl"}, {"=", "ld (_result), hl"}};
  auto with = [&](Quads q) {
    q.insert(q.end(), store.begin(), store.end());
    return q;
  };
  runCases({
      {"addstr of two globals", with({{"addstr", "t0", "_s1", "_s2"}}), data, joined(false, false)},
      {"addstr of two temporaries",
       with({{"=", "ld hl, _t1"}, {"=", "push hl"}, {"=", "ld hl, _t2"}, {"=", "push hl"}, {"addstr", "t0", "t1", "t2"}}),
       data, joined(true, true)},
      {"addstr of a temporary and a global", with({{"=", "ld hl, _t1"}, {"=", "push hl"}, {"addstr", "t0", "t1", "_s2"}}),
       data, joined(true, false)},
      {"addstr of a borrowed string and a temporary",
       with({{"=", "ld hl, _t1"}, {"=", "push hl"}, {"=", "ld hl, _t2"}, {"=", "push hl"}, {"addstr", "t0", "$t1", "t2"}}),
       data, joined(false, true)},
  });
}

}  // namespace
}  // namespace mvn::test

namespace mvn {
namespace {

// The names these emitters serve all reach a real emitter now.
TEST(EmitterMap, StructureQuadsHaveTheirEmitters) {
  BackendContext backend;
  for (std::string_view name : {"nop", "var", "cast", "vard", "varx", "exchg", "larrd", "lvard", "lvarx", "dynmul",
                                "inline", "dyncopy", "dynfree", "dynload", "dynalloc", "dyncount", "dynstore",
                                "cowcalloc", "dynderive", "dynstoreb", "dynallocnd", "dynminsize", "recordinit",
                                "lrecordinit", "ploadrecord"}) {
    QuadEmitter e = lookupEmitter(name, backend);
    EXPECT_NE(e, nullptr) << name;
  }
}

}  // namespace
}  // namespace mvn

namespace mvn::test {
namespace {

// The quads of an intermediate listing: "('name', 'op', ...)" per line.
Quads parseListing(const std::string& listing) {
  Quads out;
  for (const std::string& line : split(listing, '\n', true)) {
    std::vector<std::string> q;
    for (std::size_t i = 0; i < line.size(); ++i) {
      char quote = line[i];
      if (quote != '\'' && quote != '"') continue;
      std::string item;
      for (++i; i < line.size() && line[i] != quote; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
          char e = line[++i];
          item += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
        } else {
          item += line[i];
        }
      }
      q.push_back(item);
    }
    if (!q.empty()) out.push_back(q);
  }
  return out;
}

// Each test case runs in a process of its own, in parallel with the others:
// every compile gets its own scratch directory.
std::optional<std::string> compileToListing(const std::string& source) {
  test::ScratchDir dir;
  auto bas = dir.writeText("lifecycle.bas", source);
  auto ir = dir.path() / "lifecycle.ir";
  auto run = test::runProgram({mvn::test::binaryRoot() + "/mvnc", "-O1", "-f", "ir", bas.string(), "-o", ir.string()});
  if (run.status != 0) return std::nullopt;
  auto bytes = dir.read("lifecycle.ir");
  return std::string(bytes.begin(), bytes.end());
}

// A BASIC program through the translator (mvnc -f ir) and the emitters, run
// with the probes in place of the runtime routines.
RuntimeRun runBasic(const std::string& source) {
  auto listing = compileToListing(source);
  EXPECT_TRUE(listing);
  Emission e;
  e.labels.prefix = ".EMIT";  // the listing's own labels come from the translator's context
  std::string data;
  for (const auto& q : parseListing(listing.value_or(""))) {
    if (q[0] == "var") {
      if (!q[1].starts_with(".core.__DYN_SCRATCH_")) data += indented(emitOne(e.backend, e.labels, e.texts, q));
    } else if (q[0] == "end") {
      e.lines.push_back("jp probe_program_end");  // the function bodies follow the program
    } else {
      for (auto& l : emitOne(e.backend, e.labels, e.texts, q)) e.lines.push_back(std::move(l));
    }
  }
  e.lines.push_back("probe_program_end:");
  AsmLines lines;  // the held-out inline blocks back in place, as the compile road puts them
  for (auto& l : e.lines) {
    auto held = e.backend.inlineAsmBlocks.find(l);
    if (held == e.backend.inlineAsmBlocks.end()) lines.push_back(std::move(l));
    else for (auto b : held->second) lines.emplace_back(b);
  }
  e.lines = std::move(lines);
  return runLines(e, "", data);
}

// DIM, REDIM PRESERVE, ERASE, REDIM after ERASE and ERASE again, from BASIC
// through the translator to the machine: every block is released once, and
// the REDIM after ERASE reads nothing of the descriptor that is not there.
TEST(DynamicArrayCode, LifecycleFromBasicReleasesEveryBlockOnce) {
  RuntimeRun r = runBasic(
      "DIM n AS UINTEGER\nn = 3\nDIM a(n) AS UBYTE\nREDIM PRESERVE a(5)\nERASE a\nREDIM a(2)\nERASE a\n");
  ASSERT_TRUE(r.ok);
  std::uint16_t arena = r.label("_arena");
  // Blocks (after their size words): descriptor 1, data 1 (4 bytes), descriptor 2,
  // data 2 (6 bytes), descriptor 3, data 3 (3 bytes); a descriptor is freed one
  // byte below its address, where its marker byte lies.
  const std::uint16_t d1 = arena + 2, x1 = arena + 20, d2 = arena + 26, x2 = arena + 44, d3 = arena + 52,
                      x3 = arena + 70;
  std::vector<std::uint16_t> freed;
  for (std::uint16_t at = r.label("_freed"); at < word(r, "_freePtr"); at += 2) freed.push_back(r.machine->peekWord(at));
  EXPECT_EQ(freed, (std::vector<std::uint16_t>{x1, d1, x2, d2, x3, d3})) << r.text;
  EXPECT_EQ(word(r, "_a"), 0);
  EXPECT_EQ(word(r, ".core.__DYN_SCRATCH_MINSIZE"), 4);  // PRESERVE kept the 4 old bytes
  EXPECT_EQ(word(r, "_heapNext"), arena + 73);
}

// Record variables share a block until one of them is written: r = r keeps
// its block, alone or shared (it is retained before it is released), q = r
// shares it, q.x = 7 gives q a copy of its own.
TEST(RecordCode, CopiesFromBasicShareAndUnshareBlocks) {
  RuntimeRun r = runBasic(
      "TYPE P\n x AS UBYTE\n s AS STRING\nEND TYPE\nDIM r AS P\nDIM q AS P\n"
      "r.x = 5\nr = r\nq = r\nr = r\nq.x = 7\n");
  ASSERT_TRUE(r.ok);
  std::uint16_t arena = r.label("_arena");
  const std::uint16_t rb = arena + 1, qb = arena + 5, copy = arena + 9;
  EXPECT_EQ(word(r, "_r"), rb);
  EXPECT_EQ(bytes(r, "_arena", 0, 2), (std::vector<std::uint8_t>{1, 5}));  // count 1, x = 5
  EXPECT_EQ(word(r, "_q"), copy);
  EXPECT_EQ(bytes(r, "_arena", 8, 2), (std::vector<std::uint8_t>{1, 7}));
  EXPECT_EQ(word(r, "_cowFreePtr"), r.label("_cowFreed") + 2);  // only q's first block went
  EXPECT_EQ(word(r, "_cowFreed"), qb);
  EXPECT_EQ(word(r, "_freePtr"), r.label("_freed") + 2);  // and its empty string
  EXPECT_EQ(word(r, "_freed"), 0);
}

// r = bump(r): the function reads r's block while the call runs; r lets it go
// only after the new block is there.
TEST(RecordCode, RecordFromAFunctionReplacesTheOldBlockAfterTheCall) {
  RuntimeRun r = runBasic(
      "TYPE P\n x AS UBYTE\n s AS STRING\nEND TYPE\n"
      "FUNCTION bump(q AS P) AS P\n DIM t AS P\n t = q\n t.x = t.x + 1\n RETURN t\nEND FUNCTION\n"
      "DIM r AS P\nr.x = 1\nr = bump(r)\nr = bump(r)\n");
  ASSERT_TRUE(r.ok);
  std::uint16_t block = word(r, "_r");
  EXPECT_EQ(r.machine->peek(block), 3);
  EXPECT_EQ(r.machine->peek(block - 1), 1);  // r alone holds its block
  // Every other block (4 bytes with its count) was released, each once.
  std::set<std::uint16_t> freed;
  for (std::uint16_t at = r.label("_cowFreed"); at < word(r, "_cowFreePtr"); at += 2)
    EXPECT_TRUE(freed.insert(r.machine->peekWord(at)).second);
  std::size_t blocks = (word(r, "_heapNext") - r.label("_arena")) / 4;
  EXPECT_EQ(freed.size(), blocks - 1);
  EXPECT_FALSE(freed.contains(block));
}

}  // namespace
}  // namespace mvn::test

namespace mvn::test {
namespace {

// A whole program: mvnc -f bin, loaded at 32768 and run from BASIC; the
// compile has a scratch directory of its own (test cases run in parallel).
std::unique_ptr<zx::Machine> runCompiled(const std::string& source) {
  test::ScratchDir dir;
  auto bas = dir.writeText("whole.bas", source);
  auto bin = dir.path() / "whole.bin";
  auto run = test::runProgram({mvn::test::binaryRoot() + "/mvnc", "-f", "bin", bas.string(), "-o", bin.string()});
  if (run.status != 0) {
    ADD_FAILURE() << "compile failed";
    return nullptr;
  }
  std::vector<std::uint8_t> image = dir.read("whole.bin");
  auto machine = zx::Machine::create(zx::Model::Spectrum48K);
  if (!machine) return nullptr;
  auto m = std::move(*machine);
  m->boot();
  EXPECT_TRUE(m->loadBinary(32768, image));
  m->callAt(32768);
  auto result = m->run({.maxFrames = 100});
  EXPECT_EQ(result.reason, zx::StopReason::Returned);
  return m;
}

// An ASM block with a label of its own goes through the optimizer untouched
// and back into the program; the conversions round down and wrap.
TEST(WholeProgram, InlineAssemblyAndConversions) {
  auto m = runCompiled(
      "DIM r AS UINTEGER\nDIM x AS FIXED\nDIM i AS INTEGER\nDIM b AS BYTE\nDIM l AS LONG\n"
      "ASM\n  ld hl, 0\n  ld b, 3\nagain:\n  inc hl\n  djnz again\n  ld (_r), hl\nEND ASM\n"
      "POKE UINTEGER 40000, r\n"
      "x = -1.5\ni = x\nPOKE UINTEGER 40002, i\n"
      "b = -56\nl = b\nPOKE ULONG 40004, l\n"
      "i = -300\nb = i\nPOKE 40008, b\n");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->readMemory(40000, 9), (std::vector<std::uint8_t>{3, 0, 0xFE, 0xFF, 0xC8, 0xFF, 0xFF, 0xFF, 0xD4}));
}

// Dynamic arrays with the runtime's heap and array routines: bounds held in a
// UBYTE, REDIM PRESERVE keeps the old elements, REDIM after ERASE starts
// afresh, and two dimensions with lower bounds other than 0.
TEST(WholeProgram, DynamicArrays) {
  auto m = runCompiled(
      "DIM n AS UBYTE\nn = 4\nDIM a(2 TO n) AS UINTEGER\na(2) = 100: a(3) = 200: a(4) = 300\n"
      "n = 6\nREDIM PRESERVE a(2 TO n)\na(6) = 600\n"
      "POKE UINTEGER 60000, a(2): POKE UINTEGER 60002, a(4): POKE UINTEGER 60004, a(6)\n"
      "ERASE a\nREDIM a(1 TO 3)\na(3) = 33\nPOKE UINTEGER 60006, a(3)\n"
      "DIM m(1 TO n, 3 TO 4) AS UBYTE\nm(2, 4) = 24: m(6, 3) = 63\nPOKE 60008, m(2, 4): POKE 60009, m(6, 3)\n"
      "POKE 60010, m(1, 3)\n");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->readMemory(60000, 11), (std::vector<std::uint8_t>{100, 0, 0x2C, 1, 0x58, 2, 33, 0, 24, 63, 0}));
}

// Records with the runtime's copy-on-write heap: r = r, q = r and a field
// store on q, r = bump(r) twice; each string field stays its owner's own.
TEST(WholeProgram, RecordCopies) {
  auto m = runCompiled(
      "TYPE P\n  x AS UBYTE\n  s AS STRING\nEND TYPE\n"
      "FUNCTION bump(q AS P) AS P\n  DIM t AS P\n  t = q\n  t.x = t.x + 1\n  t.s = t.s + \"!\"\n  RETURN t\nEND FUNCTION\n"
      "DIM r AS P\nDIM q AS P\nr.x = 1\nr.s = \"HI\"\nr = r\nq = r\nq.x = 9\nr = bump(r)\nr = bump(r)\n"
      "POKE 40000, r.x: POKE 40001, LEN(r.s): POKE 40002, q.x: POKE 40003, LEN(q.s): POKE 40004, CODE(r.s)\n");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->readMemory(40000, 5), (std::vector<std::uint8_t>{3, 4, 9, 2, 'H'}));
}

// A SUB's local arrays, one with initial values and both with lower bounds of
// 1 and 2, are built afresh on every call.
TEST(WholeProgram, LocalArrays) {
  auto m = runCompiled(
      "SUB f(k AS UBYTE, o AS UINTEGER)\n  DIM a(1 TO 3) AS UINTEGER => {10, 20, 30}\n  DIM b(2 TO 4) AS UBYTE\n"
      "  DIM i AS UBYTE\n  b(k) = 7\n  i = k\n"
      "  POKE UINTEGER o, a(1): POKE UINTEGER o + 2, a(i): POKE o + 4, b(k): POKE o + 5, b(4)\n  a(1) = 99\n"
      "END SUB\nf(2, 40000)\nf(3, 40010)\n");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->readMemory(40000, 6), (std::vector<std::uint8_t>{10, 0, 20, 0, 7, 0}));
  EXPECT_EQ(m->readMemory(40010, 6), (std::vector<std::uint8_t>{10, 0, 30, 0, 7, 0}));
}

// Conversions through floats with the runtime's routines: the floor, the low
// bits kept, and back without loss.
TEST(WholeProgram, FloatConversions) {
  auto m = runCompiled(
      "DIM f AS FLOAT\nDIM i AS INTEGER\nDIM b AS UBYTE\nDIM l AS LONG\nDIM x AS FIXED\n"
      "f = -2.7\ni = f\nPOKE UINTEGER 40000, i\nf = 300.5\nb = f\nPOKE 40002, b\n"
      "l = -100000\nf = l\nl = f\nPOKE ULONG 40003, l\nx = -3.5\nf = x\ni = f\nPOKE UINTEGER 40007, i\n"
      "f = 1.25\nx = f\nPOKE ULONG 40009, x\nx = x * 4\nPOKE 40013, x\n");
  ASSERT_TRUE(m);
  // -2.7 -> -3; 300.5 -> 300 -> 44; -100000 back; -3.5 -> -4; 1.25 -> 1 and 1.25 * 4 -> 5
  EXPECT_EQ(m->readMemory(40000, 14), (std::vector<std::uint8_t>{0xFD, 0xFF, 44, 0x60, 0x79, 0xFE, 0xFF, 0xFC, 0xFF,
                                                                 1, 0, 0, 0, 5}));
}

// Initial values of a SUB's locals are copied into its frame on every call.
TEST(WholeProgram, LocalInitialValues) {
  auto m = runCompiled(
      "SUB f(k AS UBYTE)\n  DIM a AS UINTEGER = 1234\n  DIM b AS BYTE = -5\n  DIM c AS LONG = 100000\n"
      "  DIM g AS FIXED = -2.25\n  DIM i AS INTEGER\n"
      "  POKE UINTEGER 40010 + k, a\n  POKE 40012 + k, b\n  POKE ULONG 40013, c\n  i = g\n"
      "  POKE UINTEGER 40017 + k, i\n  a = 1\n  b = 1\nEND SUB\nf(0)\nf(10)\n");
  ASSERT_TRUE(m);
  const std::vector<std::uint8_t> expected = {0xD2, 0x04, 0xFB};
  EXPECT_EQ(m->readMemory(40010, 3), expected);
  EXPECT_EQ(m->readMemory(40020, 3), expected);  // the second call starts from the initial values again
  EXPECT_EQ(m->readMemory(40013, 4), (std::vector<std::uint8_t>{0xA0, 0x86, 0x01, 0x00}));
  EXPECT_EQ(m->readMemory(40017, 2), (std::vector<std::uint8_t>{0xFD, 0xFF}));  // -2.25 rounded down
  EXPECT_EQ(m->readMemory(40027, 2), (std::vector<std::uint8_t>{0xFD, 0xFF}));
}

}  // namespace
}  // namespace mvn::test
