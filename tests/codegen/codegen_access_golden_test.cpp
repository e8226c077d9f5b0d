// The exact lines of the load, store and access emitters for the forms whose
// text matters beyond what a run shows: displacements, the near and far
// frame reach, the routine chosen and the numbers as they are written.
#include <gtest/gtest.h>

#include "codegen/codegen.h"
#include "common/text.h"

namespace mvn {
namespace {

// The quad's name selects the emitter and the rest becomes its operands. The lines come back
// joined with " | ", so one string comparison checks their number, order and spelling. Failure is
// text too: "no emitter" for an unknown name, or the name of the error the emitter returned. The
// quad must hold at least its name, because quad[0] is read unchecked.
std::string linesOf(BackendContext& backend, std::vector<std::string_view> quad) {
  // Labels and texts are new for each call, while the backend belongs to the caller and keeps what
  // the emitter records in it.
  LabelContext labels;
  TextPool texts;
  std::vector<std::string_view> operands(quad.begin() + 1, quad.end());
  Quad q{quad[0], operands};
  // The lookup gets the backend as well as the name, so the backend's switches have to be set
  // before linesOf is called.
  QuadEmitter e = lookupEmitter(q.name, backend);
  if (!e) return "no emitter";
  auto lines = e(backend, labels, texts, q);
  // An emitter that rejects its operands returns an error instead of lines;
  // MalformedQuadsAreInternalErrors compares this name.
  if (!lines) return std::string(errorName(lines.error()));
  return join(*lines, " | ");
}

// Offsets of zero or more count from IX + 4: ploadi16 at 0 reads ix+4 and ix+5. A byte value lies
// one higher (ploadu8 at 0 reads ix+5), and so does a float (200 gives 205). Negative offsets are
// used as they stand, so -2 reads ix-2 and ix-1.
TEST(AccessLines, AsWritten) {
  struct Case {
    // The name, then the operands. At least three entries are needed, since the trace in the loop
    // below reads the first three.
    std::vector<std::string_view> quad;
    std::string lines;
    // Copied into backend.genericStaticArrays. The paaddr row with "$1:2:1:-6" sets it and still
    // expects inline additions, so the switch does not force a routine call there.
    bool generic = false;
  };
  // The shape "$2:2:5:4:1:_a" means two dimensions, elements of 2 bytes, first lower bound 5, 4
  // elements in the second dimension, second lower bound 1, then the array. For the indices 6 and
  // 3 the expected lines give ((6 - 5) * 4 + 3) * 2 - 2 = 12: 65531 is -5 in 16 bits, and the
  // second bound comes off the base as 2 bytes. In these rows word loads use displacements down to
  // -125 and word stores down to -127; below that the address is computed.
  const Case cases[] = {
      {{"ploadi16", "t0", "-2"}, "ld l, (ix-2) | ld h, (ix-1) | push hl"},
      {{"ploadi16", "t0", "0"}, "ld l, (ix+4) | ld h, (ix+5) | push hl"},
      {{"ploadu8", "t0", "0"}, "ld a, (ix+5) | push af"},
      {{"ploadi16", "t0", "-126"}, "push ix | ld de, -126 | add ix, de | ld l, (ix+0) | ld h, (ix+1) | pop ix | push hl"},
      {{"ploadi16", "t0", "-125"}, "ld l, (ix-125) | ld h, (ix-124) | push hl"},
      {{"ploadf", "t0", "-5"},
       "push ix | pop hl | ld de, -5 | add hl, de | call .core.__PLOADF | push bc | push de | push af"},
      {{"ploadf", "t0", "200"},
       "push ix | pop hl | ld de, 205 | add hl, de | call .core.__PLOADF | push bc | push de | push af"},
      // Through a reference the slot holds the value's address.
      {{"ploadf", "t0", "*2"}, "ld h, (ix+7) | ld l, (ix+6) | call .core.__ILOADF | push bc | push de | push af"},
      {{"ploadf", "t0", "*120"},
       "push ix | ld de, 124 | add ix, de | ld h, (ix+1) | ld l, (ix+0) | pop ix | call .core.__ILOADF | push bc | "
       "push de | push af"},
      {{"ploadi32", "t0", "*2"}, "ld h, (ix+7) | ld l, (ix+6) | call .core.__ILOAD32 | push de | push hl"},
      {{"ploadstr", "$t3", "-2"}, "ld l, (ix-2) | ld h, (ix-1) | push hl"},
      {{"ploadstr", "t3", "-2"}, "ld l, (ix-2) | ld h, (ix-1) | call .core.__LOADSTR | push hl"},
      {{"fploadstr", "t3", "4"}, "ld l, (ix+8) | ld h, (ix+9) | call .core.__LOADSTR"},
      {{"paddr", "*4", "t0"}, "push ix | pop hl | ld de, 8 | add hl, de | ld e, (hl) | inc hl | ld h, (hl) | ld l, e | push hl"},
      {{"paloadu16", "t0", "$1:2:1:-6"},
       "pop hl | dec hl | add hl, hl | ld e, (ix-4) | ld d, (ix-3) | add hl, de | ld e, (hl) | inc hl | ld d, (hl) | "
       "ex de, hl | push hl"},
      {{"paaddr", "t0", "$1:2:1:-6"}, "pop hl | dec hl | add hl, hl | ld e, (ix-4) | ld d, (ix-3) | add hl, de | push hl",
       true},
      {{"paaddr", "t0", "$1:1:5:-6"}, "pop hl | ld de, 65531 | add hl, de | ld e, (ix-4) | ld d, (ix-3) | add hl, de | push hl"},
      {{"paaddr", "t0", "*8"}, "push ix | pop hl | ld de, 12 | add hl, de | call .core.__ARRAY_PTR | push hl"},
      {{"paaddr", "t0", "$2:1:1:3:1:-8"},
       "pop hl | dec hl | ld d, h | ld e, l | add hl, hl | add hl, de | pop de | add hl, de | dec hl | ld e, (ix-6) | "
       "ld d, (ix-5) | add hl, de | push hl"},
      // Beyond the displacement's reach, and elements that take more than a
      // few additions, go through the routines.
      {{"paaddr", "t0", "$1:2:1:-130"},
       "push ix | pop hl | ld de, -128 | add hl, de | ex de, hl | pop hl | dec hl | ex de, hl | call "
       ".core.__STATIC_ARRAY1_B2 | push hl"},
      {{"paaddr", "t0", "$1:3:0:-6"},
       "push ix | pop hl | ld de, -4 | add hl, de | ex de, hl | pop hl | ex de, hl | ld c, 3 | call "
       ".core.__STATIC_ARRAY1 | push hl"},
      {{"aaddr", "t0", "_a"}, "ld hl, _a | call .core.__ARRAY | push hl"},
      {{"aaddr", "t0", "*_a"}, "ld hl, _a | ld c, (hl) | inc hl | ld h, (hl) | ld l, c | call .core.__ARRAY | push hl"},
      // A global array's data lies at its label: the lower bound is part of the base.
      {{"aaddr", "t0", "$1:2:5:_a"}, "pop hl | add hl, hl | ld de, _a.__DATA__ - 10 | add hl, de | push hl"},
      {{"aaddr", "t0", "$1:5:0:_a"},
       "pop hl | ld d, h | ld e, l | add hl, hl | add hl, hl | add hl, de | ld de, _a.__DATA__ | add hl, de | push hl"},
      {{"aaddr", "t0", "$1:3:1:_a"},
       "pop hl | dec hl | ex de, hl | ld hl, _a.__DATA__.__PTR__ | ld c, 3 | call .core.__STATIC_ARRAY1 | push hl"},
      {{"aaddr", "t0", "$2:4:0:3:0:_a"},
       "pop hl | ld d, h | ld e, l | add hl, hl | add hl, de | pop de | add hl, de | add hl, hl | add hl, hl | ld de, "
       "_a.__DATA__ | add hl, de | push hl"},
      {{"aaddr", "t0", "$2:2:0:3:1:_a"},
       "pop hl | ld d, h | ld e, l | add hl, hl | add hl, de | pop de | add hl, de | add hl, hl | ld de, _a.__DATA__ - "
       "2 | add hl, de | push hl"},
      {{"aaddr", "t0", "$2:2:5:4:1:_a"},
       "pop hl | ld de, 65531 | add hl, de | add hl, hl | add hl, hl | pop de | add hl, de | add hl, hl | ld de, "
       "_a.__DATA__ - 2 | add hl, de | push hl"},
      {{"aaddr", "t0", "$2:6:0:3:0:_a"},
       "pop hl | ex de, hl | ld hl, 3 | call .core.__FMUL16 | pop de | add hl, de | ex de, hl | ld hl, "
       "_a.__DATA__.__PTR__ | ld c, 6 | call .core.__STATIC_ARRAY1 | push hl",
       true},
      {{"aaddr", "t0", "$2:3:0:3:1:_a"},
       "pop hl | ex de, hl | ld hl, 3 | call .core.__FMUL16 | pop de | add hl, de | dec hl | ex de, hl | ld hl, "
       "_a.__DATA__.__PTR__ | ld c, 3 | call .core.__STATIC_ARRAY1 | push hl"},
      {{"aloadf16", "t0", "_a"}, "ld hl, _a | call .core.__ARRAY | call .core.__ILOAD32 | push de | push hl"},
      {{"loadstr", "t0", "$t3"}, "pop hl | call .core.__LOADSTR | push hl"},
      {{"loadstr", "t0", "_s"}, "ld hl, (_s) | call .core.__LOADSTR | push hl"},
      {{"loadstr", "t0", "#.LABEL.__LABEL0"}, "ld hl, .LABEL.__LABEL0 | call .core.__LOADSTR | push hl"},
      {{"loadstr", "t0", "t3"}, "pop hl | push hl"},
      {{"storeu16", "32768", "t1"}, "pop hl | ld (32768), hl"},
      {{"storeu16", "-32768", "t1"}, "pop hl | ld (32768), hl"},
      {{"storeu16", "#032768", "t1"}, "pop hl | ld (032768), hl"},
      {{"storeu16", "*t4", "t1"},
       "pop hl | ex de, hl | pop hl | ld a, (hl) | inc hl | ld h, (hl) | ld l, a | ld (hl), e | inc hl | ld (hl), d"},
      {{"storei8", "*#_p", "t1"}, "pop af | ld (_p), a"},
      {{"storei8", "*_p", "t1"}, "pop af | ld hl, (_p) | ld (hl), a"},
      {{"storei32", "_x", "t1"}, "pop hl | pop de | ld (_x), hl | ld (_x + 2), de"},
      {{"storef16", "_x", "-1.5"}, "ld de, 65534 | ld hl, 32768 | ld (_x), hl | ld (_x + 2), de"},
      {{"storestr", "_s", "t1"}, "pop de | ld hl, _s | call .core.__STORE_STR2"},
      {{"storestr", "*_p", "_t"}, "ld de, (_t) | ld hl, (_p) | call .core.__STORE_STR"},
      {{"storef", "t2", "t1"}, "pop af | pop de | pop bc | pop hl | call .core.__STOREF"},
      {{"astoreu16", "_a", "4660"}, "ld hl, _a | call .core.__ARRAY | ld (hl), 52 | inc hl | ld (hl), 18"},
      {{"astorestr", "_a", "_s"}, "ld hl, _a | call .core.__ARRAY | ld de, (_s) | call .core.__STORE_STR"},
      {{"pstoreu16", "-2", "t1"}, "pop hl | ld (ix-2), l | ld (ix-1), h"},
      {{"pstoreu16", "2", "4660"}, "ld (ix+6), 52 | ld (ix+7), 18"},
      {{"pstorei16", "-128", "t1"}, "pop hl | ex de, hl | push ix | pop hl | ld bc, -128 | add hl, bc | ld (hl), e | "
                                    "inc hl | ld (hl), d"},
      {{"pstorei16", "-127", "t1"}, "pop hl | ld (ix-127), l | ld (ix-126), h"},
      {{"pstoreu8", "0", "t1"}, "pop af | ld (ix+5), a"},
      {{"pstoreu8", "*0", "t1"}, "pop af | ld h, (ix+5) | ld l, (ix+4) | ld (hl), a"},
      {{"pstoreu8", "-128", "7"}, "ld (ix-128), 7"},
      {{"pstoreu8", "*-128", "7"},
       "push ix | pop hl | ld de, -128 | add hl, de | ld c, (hl) | inc hl | ld h, (hl) | ld l, c | ld (hl), 7"},
      {{"pstorestr", "-4", "$t1"}, "pop de | ld bc, -4 | call .core.__PSTORE_STR"},
      {{"pstorestr", "-4", "t1"}, "pop de | ld bc, -4 | call .core.__PSTORE_STR2"},
      // A float parameter is stored where it is loaded from: 5 bytes above its offset.
      {{"pstoref", "2", "t1"}, "pop af | pop de | pop bc | ld hl, 7 | call .core.__PSTOREF"},
      {{"pstoref", "*2", "t1"}, "pop af | pop de | pop bc | ld hl, 6 | call .core.__PISTOREF"},
      {{"pstoreu32", "*2", "t1"}, "pop hl | pop de | ld bc, 6 | call .core.__PISTORE32"},
      {{"pastoref16", "*8", "-1.5"},
       "push ix | pop hl | ld de, 12 | add hl, de | call .core.__ARRAY_PTR | ld de, 65534 | ld bc, 32768 | call "
       ".core.__STORE32"},
      {{"pastoref", "*8", "1"},
       "push ix | pop hl | ld de, 12 | add hl, de | call .core.__ARRAY_PTR | ld a, 081h | ld de, 00000h | ld bc, "
       "00000h | call .core.__STOREF"},
      // A temporary float lies on the stack as "push bc", "push de", "push af" left it.
      {{"pastoref", "*8", "t1"},
       "push ix | pop hl | ld de, 12 | add hl, de | call .core.__ARRAY_PTR | pop af | pop de | pop bc | call "
       ".core.__STOREF"},
  };
  // EXPECT_EQ does not stop the loop, so a changed emitter shows each row it breaks in a single
  // run.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.quad[0]) + " " + std::string(c.quad[1]) + " " + std::string(c.quad[2]));
    // A backend for each row keeps the labels and files recorded by one row out of the next.
    BackendContext backend;
    backend.genericStaticArrays = c.generic;
    EXPECT_EQ(linesOf(backend, c.quad), c.lines);
  }
}

// Emitting has an effect beside the text: the runtime labels called go into usedRuntimeLabels and
// the files that hold them into requiredFiles. The run tests choose their library text by the
// first of these, so a call without its record would leave an undefined label in the assembled
// program.
TEST(AccessLines, RuntimeLabelsAreRecorded) {
  BackendContext backend;
  // The reference at offset 8 lies 8 + 4 = 12 bytes above IX. __ARRAY_PTR leaves the element's
  // address in HL, where __ILOADSTR expects it.
  EXPECT_EQ(linesOf(backend, {"paloadstr", "t0", "*8"}),
            "push ix | pop hl | ld de, 12 | add hl, de | call .core.__ARRAY_PTR | call .core.__ILOADSTR | push hl");
  // Labels are recorded with their ".core." prefix, spelled as in the call.
  EXPECT_TRUE(backend.usedRuntimeLabels.contains(".core.__ARRAY_PTR"));
  EXPECT_TRUE(backend.usedRuntimeLabels.contains(".core.__ILOADSTR"));
  // Files are recorded with their subfolder, where they have one.
  EXPECT_EQ(backend.requiredFiles.count("array/array.asm"), 1u);
  EXPECT_EQ(backend.requiredFiles.count("loadstr.asm"), 1u);
}

// A quad that cannot be emitted has to come back as an error value, not as a crash or as partial
// lines. The rows can share one backend because only the returned name is compared.
TEST(AccessLines, MalformedQuadsAreInternalErrors) {
  BackendContext backend;
  // One operand too few: linesOf passes the operands on unchecked, so the emitter itself has to
  // count them.
  EXPECT_EQ(linesOf(backend, {"ploadu16", "t0"}), "InvalidArgument");
  // An offset from IX has to be a number; a name is refused.
  EXPECT_EQ(linesOf(backend, {"ploadu16", "t0", "x"}), "InvalidArgument");
  // "#_s" is the address of a label. A string store refuses it as a destination, although storeu16
  // accepts that form.
  EXPECT_EQ(linesOf(backend, {"storestr", "#_s", "t1"}), "InvalidArgument");
  // An empty destination is refused rather than written out as "ld (), hl".
  EXPECT_EQ(linesOf(backend, {"storeu16", "", "t1"}), "InvalidArgument");
  // A string value is a pointer to a string, so the number 5 is refused here, where astoreu16
  // takes numbers.
  EXPECT_EQ(linesOf(backend, {"astorestr", "_a", "5"}), "InvalidArgument");
  // The offset is still checked when a "*" for a reference stands before it.
  EXPECT_EQ(linesOf(backend, {"pstorei8", "*y", "1"}), "InvalidArgument");
}

}  // namespace
}  // namespace mvn
