// Golden lines: input quads or operands beside the exact lines they must give.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "codegen/codegen.h"
#include "common/text.h"

namespace mvn {
namespace {

// Runs single quads and operands through the emitters, loaders and formatters and compares the
// result with golden text joined by " | ". Table rows go through runTable, which gives each a new
// Fixture and passes it to emitOne; tests of options or of state kept between quads hold a Fixture
// themselves. Operand spelling picks the access: a number is immediate, t1 comes off the machine
// stack, _a is read from memory, # before a name gives its address, and a leading * adds one
// indirection.
std::string joined(const AsmLines& lines) { return join(lines, " | "); }

struct Golden {
  std::vector<std::string_view> quad;  // name, operands...
  std::string expected;                // lines joined with " | "
};

struct Fixture {
  BackendContext backend;
  LabelContext labels;
  TextPool texts;
};

std::string emitOne(Fixture& f, const std::vector<std::string_view>& q) {
  // The quad only views q, so q must outlive the emitter call and hold at least the name.
  Quad quad{q[0], std::span<const std::string_view>(q.data() + 1, q.size() - 1)};
  QuadEmitter e = lookupEmitter(quad.name, f.backend);
  if (!e) return "<no emitter>";
  auto lines = e(f.backend, f.labels, f.texts, quad);
  // Failures become text, so a table row can expect an error just as it expects lines.
  if (!lines) return "<error " + std::string(errorName(lines.error())) + ">";
  return joined(*lines);
}

void runTable(const std::vector<Golden>& table) {
  for (const auto& g : table) {
    // A new Fixture restarts generated labels at .LABEL.__LABEL0 and forgets shared exit code, so
    // rows can be reordered freely.
    Fixture f;
    EXPECT_EQ(emitOne(f, g.quad), g.expected) << "quad " << g.quad[0] << " " << (g.quad.size() > 1 ? g.quad[1] : "");
  }
}

// The first operand goes to HL and the second to DE, or the other way round when reversed. For two
// temporaries the second was pushed last, so it is popped first: t1, t2 gives pop de, then pop hl.
TEST(Loaders, Operand16) {
  BackendContext b;
  struct Case {
    std::string_view a;
    std::optional<std::string_view> b;
    bool reversed;
    std::string expected;
  };
  // Negative words wrap, so -1 loads 65535. Reading through _a keeps the low byte in A until H is
  // loaded, because writing L earlier would spoil the pointer in HL.
  const std::vector<Case> cases = {
      {"5", {}, false, "ld hl, 5"},
      {"-1", {}, false, "ld hl, 65535"},
      {"*40000", {}, false, "ld hl, (40000)"},
      {"#_a", {}, false, "ld hl, _a"},
      {"*#_a", {}, false, "ld hl, (_a)"},
      {"_a", {}, false, "ld hl, (_a)"},
      {"*_a", {}, false, "ld hl, (_a) | ld a, (hl) | inc hl | ld h, (hl) | ld l, a"},
      {"t1", {}, false, "pop hl"},
      {"t1", "t2", false, "pop de | pop hl"},
      {"t1", "t2", true, "pop hl | pop de"},
      {"_a", "*t2", false, "pop de | call .core.__LOAD_DE_DE | ld hl, (_a)"},
  };
  for (const auto& c : cases) {
    auto r = loadOperand16(b, c.a, c.b, c.reversed);
    ASSERT_TRUE(r);
    EXPECT_EQ(joined(*r), c.expected) << c.a;
  }
  // The context is shared by the rows, and just the last one needs the routine.
  EXPECT_EQ(b.requiredFiles.at("lddede.asm"), 1u);
}

// The first operand lands in A and the second in H. To fetch the byte at _c into H, the word at _c
// - 1 is loaded: the Z80 is little-endian, so its high byte is the one at _c.
TEST(Loaders, Operand8) {
  BackendContext b;
  struct Case {
    std::string_view a;
    std::optional<std::string_view> b;
    bool reversed;
    std::string expected;
  };
  // Constants wrap to a byte: 300 - 256 = 44. The short xor a is chosen for a written 0, while 256
  // wraps to 0 but still gives ld a, 0.
  const std::vector<Case> cases = {
      {"0", {}, false, "xor a"},
      {"300", {}, false, "ld a, 44"},
      {"256", {}, false, "ld a, 0"},
      {"_b", {}, false, "ld a, (_b)"},
      {"t1", {}, false, "pop af"},
      {"*_p", {}, false, "ld hl, (_p) | ld a, (hl)"},
      {"t1", "_c", false, "ld hl, (_c - 1) | pop af"},
      {"*123", "7", false, "ld h, 7 | ld a, (123)"},
      // The first operand's pointer must not go through HL once H is loaded.
      {"*t1", "_c", false, "ld hl, (_c - 1) | pop bc | ld a, (bc)"},
      {"t1", "t2", true, "pop af | pop hl"},
      {"*#_x", "*#_y", false, "ld hl, _y | ld h, (hl) | ld a, (_x)"},
  };
  for (const auto& c : cases) {
    auto r = loadOperand8(b, c.a, c.b, c.reversed);
    ASSERT_TRUE(r);
    EXPECT_EQ(joined(*r), c.expected) << c.a;
  }
}

// A single value goes to DE:HL, high word in DE, so 70000 = 1 * 65536 + 4464 gives DE 1 and HL
// 4464. With two operands, the first normally stays on the stack and the second is in DE:HL. A
// first operand in memory beside a stacked second reverses that, and the swap flag adds __SWAP32
// for operations where order matters.
TEST(Loaders, Operand32) {
  BackendContext b;
  struct Case {
    std::string_view a;
    std::optional<std::string_view> b;
    bool swap, lowToBc;
    std::string expected;
  };
  // lowToBc puts the low word in BC so that HL stays free for an addition. In the last row exx
  // parks the constant 7 in the alternate registers while the pointer is popped and followed.
  const std::vector<Case> cases = {
      {"70000", {}, false, false, "ld de, 1 | ld hl, 4464"},
      {"-1", {}, false, false, "ld de, 65535 | ld hl, 65535"},
      {"t1", {}, false, false, "pop hl | pop de"},
      {"_x", {}, false, true, "ld bc, (_x) | ld de, (_x + 2)"},
      {"#_x", {}, false, false, "ld hl, (_x) & 0xFFFF | ld de, (_x) >> 16"},
      {"*_p", {}, false, false, "ld hl, (_p) | call .core.__ILOAD32"},
      {"*_p", {}, false, true, "ld hl, (_p) | call .core.__ILOAD32 | ld b, h | ld c, l"},
      {"_a", "t1", false, false, "ld hl, (_a + 2) | push hl | ld hl, (_a) | push hl | pop hl | pop de"},
      {"_a", "t1", true, false,
       "ld hl, (_a + 2) | push hl | ld hl, (_a) | push hl | pop hl | pop de | call .core.__SWAP32"},
      {"5", "t1", false, false, "pop hl | pop de | ld bc, 0 | push bc | ld bc, 5 | push bc"},
      {"t1", "t2", false, false, "pop hl | pop de"},
      {"*t1", "7", false, false, "ld de, 0 | ld hl, 7 | exx | pop hl | call .core.__ILOAD32 | push de | push hl | exx"},
  };
  for (const auto& c : cases) {
    auto r = loadOperand32(b, c.a, c.b, c.swap, c.lowToBc);
    ASSERT_TRUE(r);
    EXPECT_EQ(joined(*r), c.expected) << c.a;
  }
  // Two *_p rows and the *t1 row call the routine once each.
  EXPECT_EQ(b.requiredFiles.at("iload32.asm"), 3u);
}

TEST(Loaders, FixedAndFloat) {
  BackendContext b;
  // Fixed values are 16.16, with the whole part in DE and the fraction in HL: 0.5 * 65536 = 32768.
  // Negatives are two's complement over 32 bits, so -1.5 is 0xFFFE8000, or 65534 and 32768. Extra
  // fraction bits are cut off, as 0.1 * 65536 = 6553.6 gives 6553.
  EXPECT_EQ(joined(*loadFixedOperand(b, "1.5")), "ld de, 1 | ld hl, 32768");
  EXPECT_EQ(joined(*loadFixedOperand(b, "-1.5")), "ld de, 65534 | ld hl, 32768");
  EXPECT_EQ(joined(*loadFixedOperand(b, "0.1")), "ld de, 0 | ld hl, 6553");
  EXPECT_EQ(joined(*loadFixedOperand(b, "t1", "2")), "ld de, 2 | ld hl, 0");
  EXPECT_EQ(joined(*loadFixedOperand(b, "*#3.75")), "ld hl, 3 | call .core.__ILOAD32");
  // A number beyond the 16.16 range wraps as an integer does.
  EXPECT_EQ(joined(*loadFixedOperand(b, "5000000000.0")), "ld de, 61952 | ld hl, 0");

  // A holds the exponent plus 128 and E the first mantissa byte, whose top bit is replaced by the
  // sign. 10 is 0.625 * 2^4, so A is 084h, and 0.625 without its leading bit leaves 020h.
  EXPECT_EQ(joined(*loadFloatOperand(b, "1")), "ld a, 081h | ld de, 00000h | ld bc, 00000h");
  EXPECT_EQ(joined(*loadFloatOperand(b, "10")), "ld a, 084h | ld de, 00020h | ld bc, 00000h");
  EXPECT_EQ(joined(*loadFloatOperand(b, "-1")), "ld a, 081h | ld de, 00080h | ld bc, 00000h");
  EXPECT_EQ(joined(*loadFloatOperand(b, "t1")), "pop af | pop de | pop bc");
  EXPECT_EQ(joined(*loadFloatOperand(b, "_f")), "ld a, (_f) | ld de, (_f + 1) | ld bc, (_f + 3)");
  EXPECT_EQ(joined(*loadFloatOperand(b, "*_f")), "ld hl, (_f) | call .core.__LOADF");
  // The routine gets the address of the last of the five bytes, hence _g + 4, and leaves the
  // second operand in the registers.
  EXPECT_EQ(joined(*loadFloatOperand(b, "_g", "t1")), "pop af | pop de | pop bc | ld hl, _g + 4 | call .core.__FP_PUSH_REV");
  EXPECT_EQ(joined(*loadFloatOperand(b, "_g", "2")),
            "ld hl, _g + 4 | call .core.__FP_PUSH_REV | ld a, 082h | ld de, 00000h | ld bc, 00000h");
  EXPECT_EQ(joined(*loadFloatOperand(b, "0.5", "t1")),
            "pop af | pop de | pop bc | ld hl, 00000h | push hl | ld hl, 00000h | push hl | ld h, 080h | push hl");
  // The second operand waits in both alternate register sets while the first is fetched through
  // its pointer and pushed.
  EXPECT_EQ(joined(*loadFloatOperand(b, "*t2", "t1")),
            "pop af | pop de | pop bc | exx | ex af, af' | pop hl | call .core.__ILOADF | push bc | push de | push af "
            "| ex af, af' | exx");
}

// trunc(|x| * 65536) modulo 2^32, negated for a negative x, at every size (the
// expected words worked out in arbitrary precision); none for what is not finite.
TEST(FixedPoint, ValuesWrapModulo2To32) {
  // The whole part wraps at 65536: 70000 leaves 4464, and 4464 * 65536 = 292552704. At
  // 9007199254740994, which is 2^53 + 2, just the 2 survives and gives 131072. Large multiples of
  // 65536 give 0.
  const std::vector<std::pair<double, std::uint32_t>> cases = {
      {1.5, 98304u},          {-1.5, 4294868992u},        {0.0, 0u},          {70000.0, 292552704u},
      {65536.0, 0u},          {4294967296.0, 0u},         {12147483648.0, 3825205248u},
      {-12147483648.5, 469729280u}, {9007199254740994.0, 131072u}, {1e300, 0u}, {1.7e308, 0u},
  };
  for (const auto& [x, word] : cases) EXPECT_EQ(toFixed16(x), std::optional<std::uint32_t>(word)) << x;
  EXPECT_FALSE(toFixed16(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(toFixed16(std::nan("")));
}

// Zero has its own all-zero form and -0.0 shares it. 0.1 is 0.8 * 2^-3, so the exponent is 128 - 3
// = 0x7D; the mantissa CC CC CC CC loses its leading bit to the sign and starts with 4C. The bits
// beyond 32 are dropped without rounding, or the last byte would be CD.
TEST(FiveByteFloat, Encodings) {
  struct Case {
    double x;
    std::array<std::uint8_t, 5> bytes;
  };
  const std::vector<Case> cases = {
      {0.0, {0, 0, 0, 0, 0}},
      {-0.0, {0, 0, 0, 0, 0}},
      {1.0, {0x81, 0, 0, 0, 0}},
      {0.5, {0x80, 0, 0, 0, 0}},
      {-1.0, {0x81, 0x80, 0, 0, 0}},
      {10.0, {0x84, 0x20, 0, 0, 0}},
      {0.1, {0x7D, 0x4C, 0xCC, 0xCC, 0xCC}},
      {65535.0, {0x90, 0x7F, 0xFF, 0, 0}},
      {1e-5, {0x70, 0x27, 0xC5, 0xAC, 0x47}},
  };
  for (const auto& c : cases) EXPECT_EQ(fiveByteFloatBytes(c.x), c.bytes) << c.x;
  auto f = fiveByteFloatOf(10.0);
  EXPECT_EQ(f.exponent, 0x84);
  // The first mantissa byte is the low byte of the word, so 0x20 ends up in E when the word is
  // loaded into DE.
  EXPECT_EQ(f.mantissaHigh, 0x0020);
  EXPECT_EQ(f.mantissaLow, 0);
}

// The second string goes to DE and the first to HL, and A tells the runtime which of them are
// temporaries to release: 3 for both, 0 for neither.
TEST(Loaders, Strings) {
  BackendContext b;
  auto r = loadStringOperands(b, "t1", "t2", false);
  ASSERT_TRUE(r);
  EXPECT_EQ(joined(r->lines), "pop de | pop hl | ld a, 3");
  r = loadStringOperands(b, "_s", "#.LABEL.__LABEL0", false);
  EXPECT_EQ(joined(r->lines), "ld de, .LABEL.__LABEL0 | ld hl, (_s) | xor a");
  r = loadStringOperands(b, "*$t1", std::nullopt, true);
  EXPECT_EQ(joined(r->lines), "pop hl | ld c, (hl) | inc hl | ld h, (hl) | ld l, c");
  // The address was read through a pointer, so the string still belongs to the place it came from
  // and must not be released.
  EXPECT_FALSE(r->firstOwned);
}

// Index offsets carry an explicit sign, even +0. formatLdDeNumberLine keeps -130 as written, while
// formatLdDeWord wraps -1 to 65535 and formatLdHByte wraps it to 255.
TEST(Formatters, Lines) {
  EXPECT_EQ(formatIndexedOperand("ix", 0), "(ix+0)");
  EXPECT_EQ(formatIndexedOperand("ix", -1), "(ix-1)");
  EXPECT_EQ(formatIndexedOperand("ix", 127), "(ix+127)");
  EXPECT_EQ(formatLdDeNumberLine(-130), "ld de, -130");
  EXPECT_EQ(formatLdBcUnsignedLine(0), "ld bc, 0");
  EXPECT_EQ(formatLowByteExpr("_a + 1"), "(_a + 1) & 0xFF");
  EXPECT_EQ(formatLowWordExpr("x"), "(x) & 0xFFFF");
  EXPECT_EQ(formatHighWordExpr("x"), "(x) >> 16");
  EXPECT_EQ(formatDefLine('B', "0FFh"), "DEFB 0FFh");
  EXPECT_EQ(formatDefLine('W', "_a"), "DEFW _a");
  EXPECT_EQ(formatDataPointerLoad("_arr"), "ld hl, _arr.__DATA__.__PTR__");
  EXPECT_EQ(formatStoreHlLine("_x"), "ld (_x), hl");
  EXPECT_EQ(formatJrZLine("L"), "jr z, L");
  EXPECT_EQ(formatPushLine("ix"), "push ix");
  EXPECT_EQ(formatLdHByte(-1), "ld h, 255");
  EXPECT_EQ(formatLdDeWord(-1), "ld de, 65535");
}

// A far call needs split modules and a label whose prefix belongs to another unit. The unit's own
// labels and the .core. runtime stay near, and with splitting off nothing is far.
TEST(Formatters, FarCallsOnlyForOtherBanks) {
  BackendContext b;
  EXPECT_EQ(formatCall(b, "_m.f"), "call _m.f");
  b.splitModules = true;
  b.unitPrefix = "_main";
  b.otherUnitPrefixes = {"_gfx"};
  EXPECT_EQ(formatCall(b, "_gfx.plot"), "call far _gfx.plot");
  EXPECT_EQ(formatCall(b, "_main.f"), "call _main.f");
  EXPECT_EQ(formatCall(b, ".core.__MEM_FREE"), "call .core.__MEM_FREE");
}

// Port numbers end up in BC, since in a, (c) and out (c), a address the port through that pair.
// For out, the value is loaded into A first and survives the later pop hl.
TEST(Emitters, LabelsPortsAndEnd) {
  runTable({
      {{"deflabel", "X", "1 + 2"}, "X EQU 1 + 2"},
      {{"org", "32768"}, "org 32768"},
      {{"label", "_loop"}, "_loop:"},
      {{"in", "254"}, "ld hl, 254 | ld b, h | ld c, l | in a, (c) | push af"},
      {{"out", "t1", "7"}, "ld a, 7 | pop hl | ld b, h | ld c, l | out (c), a"},
      {{"end", "t1"},
       "pop hl | ld b, h | ld c, l | .core.__END_PROGRAM: | di | ld hl, (.core.__CALL_BACK__) | ld sp, hl | exx | "
       "pop hl | exx | pop iy | pop ix | ei | ret"},
  });
  Fixture f;
  f.backend.headerless = true;
  // Both calls share one Fixture: the first end defines the exit routine, and the second loads its
  // own code and jumps to it.
  EXPECT_EQ(emitOne(f, {"end", "0"}), "ld hl, 0 | ld b, h | ld c, l | .core.__END_PROGRAM: | ret");
  EXPECT_EQ(emitOne(f, {"end", "1"}), "ld hl, 1 | ld b, h | ld c, l | jp .core.__END_PROGRAM");
}

// Entry clears the locals: pushing HL = 0 covers two bytes, and inc sp gives one back for odd
// sizes. At 7 bytes it lowers SP, zeroes one byte and lets ldir spread it over the other 6. Leave
// drops the arguments: with 11, four pops and inc sp remove 9 bytes, and ex (sp), hl overwrites
// the last two with the return address. The exx pair keeps the function result out of the way.
TEST(Emitters, FramesAndCalls) {
  runTable({
      {{"enter", "__fastcall__"}, ""},
      {{"leave", "__fastcall__"}, "ret"},
      {{"enter", "0"}, "push ix | ld ix, 0 | add ix, sp"},
      {{"enter", "1"}, "push ix | ld ix, 0 | add ix, sp | ld hl, 0 | push hl | inc sp"},
      {{"enter", "4"}, "push ix | ld ix, 0 | add ix, sp | ld hl, 0 | push hl | push hl"},
      {{"enter", "6"}, "push ix | ld ix, 0 | add ix, sp | ld hl, 0 | push hl | push hl | push hl"},
      {{"enter", "7"},
       "push ix | ld ix, 0 | add ix, sp | ld hl, -7 | add hl, sp | ld sp, hl | ld (hl), 0 | ld bc, 6 | ld d, h | ld "
       "e, l | inc de | ldir"},
      {{"leave", "0"}, "ld sp, ix | pop ix | ret"},
      {{"leave", "2"}, "ld sp, ix | pop ix | exx | pop hl | ex (sp), hl | exx | ret"},
      {{"leave", "3"}, "ld sp, ix | pop ix | exx | pop hl | inc sp | ex (sp), hl | exx | ret"},
      {{"leave", "4"}, "ld sp, ix | pop ix | exx | pop hl | pop bc | ex (sp), hl | exx | ret"},
      {{"leave", "11"},
       "ld sp, ix | pop ix | exx | pop hl | pop bc | pop bc | pop bc | pop bc | inc sp | ex (sp), hl | exx | ret"},
      {{"call", "_f", "0"}, "call _f"},
      {{"call", "_f", "5"}, "call _f | push bc | push de | push af"},
      {{"call", "_f", "4"}, "call _f | push de | push hl"},
      {{"call", "_f", "x"}, "call _f"},
      {{"reti16", "t1", "_f__leave"}, "pop hl | #pragma opt require hl | jp _f__leave"},
      {{"retf", "t1", "L"}, "pop af | pop de | pop bc | #pragma opt require a,bc,de | jp L"},
      {{"retu32", "_x", "L"}, "ld hl, (_x) | ld de, (_x + 2) | #pragma opt require hl,de | jp L"},
      {{"retu8", "1", "L"}, "ld a, 1 | #pragma opt require a | jp L"},
      {{"retstr", "t1", "L"}, "pop hl | #pragma opt require hl | jp L"},
      {{"retstr", "#.LABEL.__LABEL1", "L"},
       "ld hl, .LABEL.__LABEL1 | call .core.__LOADSTR | #pragma opt require hl | jp L"},
      {{"retrecord", "_r", "L"}, "ld hl, (_r) | call .core.__COW_RETAIN | #pragma opt require hl | jp L"},
      {{"paramstr", "#.L1"}, "ld hl, .L1 | call .core.__LOADSTR | push hl"},
      {{"paramstr", "t1"}, "pop hl | push hl"},
      {{"fparamstr", "#.L1"}, "ld hl, .L1 | xor a"},
      {{"fparamstr", "t1"}, "pop hl | ld a, 1"},
      {{"parami16", "3"}, "ld hl, 3 | push hl"},
      {{"paramu8", "t1"}, "pop af | push af"},
      {{"paramf", "_f"}, "ld a, (_f) | ld de, (_f + 1) | ld bc, (_f + 3) | push bc | push de | push af"},
      {{"parami32", "1"}, "ld de, 0 | ld hl, 1 | push de | push hl"},
      {{"fparami32", "_x"}, "ld hl, (_x) | ld de, (_x + 2)"},
  });
}

// From 12 argument bytes the cleanup is a shared routine. The first such leave contains it and
// later ones load their size into the alternate HL and jump to it, so the order of these calls
// matters. The return address is held in DE while HL + SP skips the arguments, then pushed back.
TEST(Emitters, SharedExitRoutineOncePerUnit) {
  Fixture f;
  EXPECT_EQ(emitOne(f, {"leave", "12"}),
            "exx | ld hl, 12 | __EXIT_FUNCTION: | ld sp, ix | pop ix | pop de | add hl, sp | ld sp, hl | push de | "
            "exx | ret");
  // 10 bytes are still unrolled, even though the shared routine already exists.
  EXPECT_EQ(emitOne(f, {"leave", "10"}),
            "ld sp, ix | pop ix | exx | pop hl | pop bc | pop bc | pop bc | pop bc | ex (sp), hl | exx | ret");
  EXPECT_EQ(emitOne(f, {"leave", "14"}), "exx | ld hl, 14 | jp __EXIT_FUNCTION");
}

// Signed tests move the sign bit into carry by doubling: HL for 16 bits, D for 32 bits and E for a
// float. Known constants mostly fold to a plain jump or to nothing. An unsigned value is never
// below zero, yet a stacked one is still popped before the jump so that the stack stays level.
TEST(Emitters, Jumps) {
  // Zero tests OR the bytes together, and a written -0.0 counts as zero. For a temporary string
  // the address is saved under __STRLEN; ex (sp), hl then trades it for the length, so the string
  // can be freed and the length popped afterwards. A named string is just measured and not freed.
  runTable({
      {{"jump", "L"}, "jp L"},
      {{"ret", "L"}, "jp L"},
      {{"jumps", "L"}, "jps L"},
      {{"jgezeroi16", "-1", "L"}, ""},
      {{"jgezeroi16", "0", "L"}, "jp L"},
      {{"jgezeroi8", "200", "L"}, "jp L"},
      {{"jgezerou8", "t1", "L"}, "pop af | jp L"},
      {{"jgezeroi16", "t1", "L"}, "pop hl | add hl, hl | jp nc, L"},
      {{"jgezeroi32", "t1", "L"}, "pop hl | pop de | ld a, d | add a, a | jp nc, L"},
      {{"jgezerof", "1", "L"}, "ld a, 081h | ld de, 00000h | ld bc, 00000h | ld a, e | add a, a | jp nc, L"},
      {{"jgezerof16", "1.5", "L"}, "jp L"},
      {{"jgezerof16", "-1.5", "L"}, "ld de, 65534 | ld hl, 32768 | ld a, d | add a, a | jp nc, L"},
      {{"jnzeroi32", "0", "L"}, ""},
      {{"jzeroi32", "0", "L"}, "jp L"},
      {{"jzerof", "-0.0", "L"}, "jp L"},
      {{"jzeroi8s", "_v", "L"}, "ld a, (_v) | or a | jps z, L"},
      {{"jzeroi8s", "5", "L"}, ""},
      {{"jnzeroi8s", "5", "L"}, "jps L"},
      {{"jnzerou16", "t1", "L"}, "pop hl | ld a, h | or l | jp nz, L"},
      {{"jzerof", "t1", "L"}, "pop af | pop de | pop bc | or e | or d | or c | or b | jp z, L"},
      {{"jzerostr", "_s", "L"}, "ld hl, (_s) | call .core.__STRLEN | ld a, h | or l | jp z, L"},
      {{"jnzerostr", "t1", "L"},
       "pop hl | push hl | call .core.__STRLEN | ex (sp), hl | call .core.__MEM_FREE | pop hl | ld a, h | or l | jp "
       "nz, L"},
      {{"lenstr", "t2", "_s"}, "ld hl, (_s) | call .core.__STRLEN | push hl"},
      {{"lenstr", "t2", "t1"}, "pop hl | push hl | call .core.__STRLEN | ex (sp), hl | call .core.__MEM_FREE | pop hl | push hl"},
  });
  Fixture f;
  f.backend.cow_strings = true;
  EXPECT_EQ(emitOne(f, {"jzerostr", "t1", "L"}),
            "pop hl | push hl | call .core.__STRLEN | ex (sp), hl | call .core.__COW_FREE | pop hl | ld a, h | or l | "
            "jp z, L");
  // The result is in HL and both string addresses are on the stack, the second on top. The second
  // moves to DE, the exchange brings up the first and stores the result, and DE goes back on top.
  // After the two frees the last pop restores the result.
  auto both = releaseStringTemps(f.backend, true, true);
  EXPECT_EQ(joined(*both),
            "pop de | ex (sp), hl | push de | call .core.__COW_FREE | pop hl | call .core.__COW_FREE | pop hl");
}

// Small 16-bit steps become inc or dec: 3 gives three inc hl, 4 uses DE, -4 gives four dec hl and
// -5 uses DE again. Subtracting a constant adds its negation, so 100 becomes -100. For -100 the
// constant first wraps to 65436, and adding -65436 equals adding 100 modulo 65536. The or a before
// sbc hl, de clears the carry, which would otherwise be subtracted too.
TEST(Emitters, AdditionAndSubtraction) {
  // A 32-bit sum adds the low words first and feeds their carry to adc for the high ones. The ex
  // de, hl between them leaves the low word in DE, so push hl, push de still puts the low word on
  // top. Subtraction needs __SWAP32 when a memory operand precedes a temporary; addition commutes
  // and skips it.
  runTable({
      {{"addi16", "t0", "t1", "3"}, "pop hl | inc hl | inc hl | inc hl | push hl"},
      {{"addi16", "t0", "t1", "4"}, "pop hl | ld de, 4 | add hl, de | push hl"},
      {{"addi16", "t0", "t1", "-4"}, "pop hl | dec hl | dec hl | dec hl | dec hl | push hl"},
      {{"addi16", "t0", "t1", "-5"}, "pop hl | ld de, 65531 | add hl, de | push hl"},
      {{"addi16", "t0", "2", "t5"}, "pop hl | inc hl | inc hl | push hl"},
      {{"addu16", "t0", "t1", "_b"}, "pop de | ld hl, (_b) | add hl, de | push hl"},
      {{"subi16", "t0", "t1", "-1"}, "pop hl | inc hl | push hl"},
      {{"subi16", "t0", "t1", "100"}, "pop hl | ld de, -100 | add hl, de | push hl"},
      {{"subi16", "t0", "t1", "-100"}, "pop hl | ld de, -65436 | add hl, de | push hl"},
      {{"subi16", "t0", "t1", "_b"}, "pop hl | ld de, (_b) | or a | sbc hl, de | push hl"},
      {{"subi16", "t0", "t1", "t2"}, "pop de | pop hl | or a | sbc hl, de | push hl"},
      {{"subi8", "t0", "0", "t1"}, "pop af | neg | push af"},
      {{"subi8", "t0", "256", "t1"}, "pop af | neg | push af"},
      {{"subu8", "t0", "t1", "255"}, "pop af | inc a | push af"},
      {{"subu8", "t0", "t1", "9"}, "pop af | sub 9 | push af"},
      {{"subu8", "t0", "t1", "_b"}, "pop af | ld hl, (_b - 1) | sub h | push af"},
      {{"addi8", "t0", "t1", "256"}, "pop af | add a, 0 | push af"},
      {{"addi8", "t0", "t1", "0"}, "pop af | push af"},
      {{"addi8", "t0", "t1", "-1"}, "pop af | dec a | push af"},
      {{"addu8", "t0", "t1", "t2"}, "pop hl | pop af | add a, h | push af"},
      {{"addi32", "t0", "_a", "_b"},
       "ld hl, (_a) | ld de, (_a + 2) | ld bc, (_b) | add hl, bc | ex de, hl | ld bc, (_b + 2) | adc hl, bc | push hl "
       "| push de"},
      {{"addi32", "t0", "t1", "t2"},
       "pop hl | pop de | pop bc | add hl, bc | ex de, hl | pop bc | adc hl, bc | push hl | push de"},
      {{"addi32", "t0", "5", "0"},
       "ld de, 0 | ld hl, 0 | ld bc, 0 | push bc | ld bc, 5 | push bc | pop bc | add hl, bc | ex de, hl | pop bc | "
       "adc hl, bc | push hl | push de"},
      {{"subi32", "t0", "_a", "t1"},
       "ld hl, (_a + 2) | push hl | ld hl, (_a) | push hl | pop hl | pop de | call .core.__SWAP32 | call "
       ".core.__SUB32 | push de | push hl"},
      {{"subi32", "t0", "t1", "_a"}, "ld hl, (_a) | ld de, (_a + 2) | call .core.__SUB32 | push de | push hl"},
      {{"subi32", "t0", "t1", "0"}, "pop hl | pop de | push de | push hl"},
      {{"addf", "t0", "t1", "-0.0"}, "pop af | pop de | pop bc | push bc | push de | push af"},
      {{"subf", "t0", "0", "t1"},
       "pop af | pop de | pop bc | ld hl, 00000h | push hl | ld hl, 00000h | push hl | ld h, 000h | push hl | call "
       ".core.__SUBF | push bc | push de | push af"},
      {{"addf16", "t0", "t1", "0.5"}, "ld de, 0 | ld hl, 32768 | pop bc | add hl, bc | ex de, hl | pop bc | adc hl, bc | push hl | push de"},
      {{"addf16", "t0", "t1", "0"}, "pop hl | pop de | push de | push hl"},
      {{"addstr", "t0", "t1", "t2"},
       "pop de | pop hl | push hl | push de | call .core.__ADDSTR | pop de | ex (sp), hl | push de | call "
       ".core.__MEM_FREE | pop hl | call .core.__MEM_FREE | pop hl | push hl"},
      {{"addstr", "t0", "_a", "_b"}, "ld de, (_b) | ld hl, (_a) | call .core.__ADDSTR | push hl"},
  });
}

// Truth is a nonzero byte, so an inequality can return the plain difference. For equality, sub 1
// borrows just when A is 0, and sbc a, a turns that borrow into 255 and its absence into 0.
// Comparing an unsigned byte with >= 0 holds for each value: cp a clears carry and ccf sets it,
// giving 255.
TEST(Emitters, Comparisons) {
  // Greater-than forms reuse less-than with the operands exchanged: gtu8 pops t2 into A and t1
  // into H, so cp h sets carry when t2 < t1. In 32 bits, >= is a negated <, and gtu32 subtracts t1
  // from t2 word by word with the borrow carried into the high half. A constant first operand is
  // pushed in the expected order and needs no __SWAP32; one from memory does.
  runTable({
      {{"nei8", "t0", "t1", "0"}, "pop af | push af"},
      {{"nei8", "t0", "t1", "1"}, "pop af | dec a | push af"},
      {{"nei8", "t0", "t1", "7"}, "pop af | sub 7 | push af"},
      {{"eqi8", "t0", "t1", "1"}, "pop af | dec a | sub 1 | sbc a, a | push af"},
      {{"equ8", "t0", "t1", "-1"}, "pop af | sub 255 | sub 1 | sbc a, a | push af"},
      {{"nei8", "t0", "t1", "+7"}, "pop af | sub 7 | push af"},
      {{"geu8", "t0", "t1", "0"}, "pop af | cp a | ccf | sbc a, a | push af"},
      {{"geu8", "t0", "t1", "1"}, "pop af | sub 1 | ccf | sbc a, a | push af"},
      {{"ltu8", "t0", "t1", "3"}, "ld h, 3 | pop af | cp h | sbc a, a | push af"},
      {{"gtu8", "t0", "t1", "t2"}, "pop af | pop hl | cp h | sbc a, a | push af"},
      {{"lti8", "t0", "t1", "t2"}, "pop hl | pop af | call .core.__LTI8 | push af"},
      {{"nei16", "t0", "t1", "t2"}, "pop de | pop hl | or a | sbc hl, de | ld a, h | or l | push af"},
      {{"gei16", "t0", "t1", "t2"}, "pop hl | pop de | call .core.__LEI16 | push af"},
      {{"ltu16", "t0", "_a", "5"}, "ld de, 5 | ld hl, (_a) | or a | sbc hl, de | sbc a, a | push af"},
      {{"eqi32", "t0", "t1", "t2"}, "pop hl | pop de | call .core.__EQ32 | push af"},
      {{"nei32", "t0", "t1", "t2"}, "pop hl | pop de | call .core.__EQ32 | sub 1 | sbc a, a | push af"},
      {{"gei32", "t0", "_a", "t1"},
       "ld hl, (_a + 2) | push hl | ld hl, (_a) | push hl | pop hl | pop de | call .core.__SWAP32 | call "
       ".core.__LTI32 | sub 1 | sbc a, a | push af"},
      {{"gei32", "t0", "5", "t1"},
       "pop hl | pop de | ld bc, 0 | push bc | ld bc, 5 | push bc | call .core.__LTI32 | sub 1 | sbc a, a | push af"},
      {{"gtu32", "t0", "t1", "t2"},
       "pop hl | pop de | pop bc | or a | sbc hl, bc | ex de, hl | pop de | sbc hl, de | sbc a, a | push af"},
      {{"ltf16", "t0", "t1", "0.5"}, "ld de, 0 | ld hl, 32768 | call .core.__LTI32 | push af"},
      {{"ltstr", "t0", "t1", "_b"}, "ld de, (_b) | pop hl | ld a, 1 | call .core.__STRLT | push af"},
      {{"gef", "t0", "t1", "t2"}, "pop af | pop de | pop bc | call .core.__GEF | push af"},
  });
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

// A logical NOT is sub 1 followed by sbc a, a, giving 255 for zero and 0 otherwise. XOR with a
// true constant reduces to that, and XOR with 0 to the value's own truth. OR with a nonzero
// constant is true at once, as 1 for bytes and 0FFh for words; both count as true because just
// zero is false.
TEST(Emitters, LogicNegationAndAbsolute) {
  // AND with 0 clears A, after popping a stacked operand; a 32-bit operand in memory is not even
  // read. For two bytes, a zero A skips the load of H and stays the result, otherwise H decides.
  // Fixed-point negation uses the 32-bit routine, and a float loses its sign by clearing bit 7 of
  // E.
  runTable({
      {{"noti8", "t0", "0"}, "xor a | sub 1 | sbc a, a | push af"},
      {{"notu8", "t0", "t1"}, "pop af | sub 1 | sbc a, a | push af"},
      {{"noti16", "t0", "_a"}, "ld hl, (_a) | ld a, h | or l | sub 1 | sbc a, a | push af"},
      {{"noti32", "t0", "t1"}, "pop hl | pop de | call .core.__NOT32 | push af"},
      {{"notf16", "t0", "0.5"}, "ld de, 0 | ld hl, 32768 | call .core.__NOT32 | push af"},
      {{"notf", "t0", "t1"}, "pop af | pop de | pop bc | call .core.__NOTF | push af"},
      {{"xori8", "t0", "t1", "1"}, "pop af | sub 1 | sbc a, a | push af"},
      {{"xoru8", "t0", "0", "_b"}, "ld a, (_b) | push af"},
      {{"xori8", "t0", "t1", "t2"}, "pop hl | pop af | call .core.__XOR8 | push af"},
      {{"xori16", "t0", "1", "t1"}, "pop hl | ld a, h | or l | sub 1 | sbc a, a | push af"},
      {{"xoru16", "t0", "t1", "0"}, "pop hl | ld a, h | or l | push af"},
      {{"xori16", "t0", "t1", "t2"}, "pop de | pop hl | call .core.__XOR16 | push af"},
      {{"xori32", "t0", "t1", "t2"}, "pop hl | pop de | call .core.__XOR32 | push af"},
      {{"xorf16", "t0", "t1", "1.5"}, "ld de, 1 | ld hl, 32768 | call .core.__XOR32 | push af"},
      {{"xorf", "t0", "t1", "t2"}, "pop af | pop de | pop bc | call .core.__XORF | push af"},
      {{"ori8", "t0", "5", "t1"}, "pop af | ld a, 1 | push af"},
      {{"oru8", "t0", "t1", "0"}, "pop af | push af"},
      {{"ori8", "t0", "_a", "_b"}, "ld hl, (_b - 1) | ld a, (_a) | or h | push af"},
      {{"ori16", "t0", "t1", "7"}, "pop hl | ld a, 0FFh | push af"},
      {{"oru16", "t0", "0", "_a"}, "ld hl, (_a) | ld a, h | or l | push af"},
      {{"ori16", "t0", "t1", "t2"}, "pop de | pop hl | ld a, h | or l | or d | or e | push af"},
      {{"ori32", "t0", "_a", "t1"}, "ld hl, (_a + 2) | push hl | ld hl, (_a) | push hl | pop hl | pop de | call .core.__OR32 | push af"},
      {{"orf", "t0", "_g", "t1"}, "pop af | pop de | pop bc | ld hl, _g + 4 | call .core.__FP_PUSH_REV | call .core.__ORF | push af"},
      {{"andu8", "t0", "0", "t1"}, "pop af | xor a | push af"},
      {{"andi8", "t0", "t1", "9"}, "pop af | push af"},
      {{"andi8", "t0", "_a", "_b"}, "ld hl, (_b - 1) | ld a, (_a) | or a | jr z, .LABEL.__LABEL0 | ld a, h | .LABEL.__LABEL0: | push af"},
      {{"andi16", "t0", "t1", "0"}, "pop hl | xor a | push af"},
      {{"andi16", "t0", "3", "t1"}, "pop hl | ld a, h | or l | push af"},
      {{"andu16", "t0", "t1", "t2"}, "pop de | pop hl | call .core.__AND16 | push af"},
      {{"andi32", "t0", "0", "_a"}, "xor a | push af"},
      {{"andi32", "t0", "t1", "0"}, "pop hl | pop de | xor a | push af"},
      {{"andi32", "t0", "5", "t1"}, "ld de, 0 | ld hl, 5 | call .core.__AND32 | push af"},
      {{"andu32", "t0", "_a", "t1"}, "ld hl, (_a + 2) | push hl | ld hl, (_a) | push hl | pop hl | pop de | call .core.__SWAP32 | call .core.__AND32 | push af"},
      {{"andf16", "t0", "t1", "0.0"}, "pop hl | pop de | xor a | push af"},
      {{"andf", "t0", "t1", "t2"}, "pop af | pop de | pop bc | call .core.__ANDF | push af"},
      {{"negi8", "t0", "t1"}, "pop af | neg | push af"},
      {{"negu16", "t0", "_a"}, "ld hl, (_a) | call .core.__NEGHL | push hl"},
      {{"negi32", "t0", "t1"}, "pop hl | pop de | call .core.__NEG32 | push de | push hl"},
      {{"negf16", "t0", "1.5"}, "ld de, 1 | ld hl, 32768 | call .core.__NEG32 | push de | push hl"},
      {{"negf", "t0", "t1"}, "pop af | pop de | pop bc | call .core.__NEGF | push bc | push de | push af"},
      {{"absi8", "t0", "t1"}, "pop af | call .core.__ABS8 | push af"},
      {{"absi16", "t0", "t1"}, "pop hl | call .core.__ABS16 | push hl"},
      {{"absi32", "t0", "_a"}, "ld hl, (_a) | ld de, (_a + 2) | call .core.__ABS32 | push de | push hl"},
      {{"absf16", "t0", "-0.5"}, "ld de, 65535 | ld hl, 32768 | call .core.__ABS32 | push de | push hl"},
      {{"absf", "t0", "t1"}, "pop af | pop de | pop bc | res 7, e | push bc | push de | push af"},
  });
}

// Byte shifts are unrolled up to 5 places left and 3 right, then loop on B. Counts wrap to a byte,
// so 256 shifts by nothing and -1 by 255. A variable count is tested for zero first, because djnz
// starting at B = 0 would run 256 times; the loads between or a and jr z leave the flags alone.
// Signed right shifts use sra, unsigned srl.
TEST(Emitters, Shifts) {
  // Word counts wrap at 65536, so 65537 shifts once, and 300 is capped at 16 since no bits remain
  // after that; for 32 bits the cap is 32. A signed shift of t1 by 0 emits nothing, as the value
  // already lies on the stack. When the value comes through a pointer, which uses A, the count
  // waits in B and is copied back for the zero test.
  runTable({
      {{"shli8", "t0", "t1", "5"}, "pop af | add a, a | add a, a | add a, a | add a, a | add a, a | push af"},
      {{"shlu8", "t0", "t1", "6"}, "pop af | ld b, 6 | .LABEL.__LABEL0: | add a, a | djnz .LABEL.__LABEL0 | push af"},
      {{"shri8", "t0", "t1", "3"}, "pop af | sra a | sra a | sra a | push af"},
      {{"shru8", "t0", "t1", "4"}, "pop af | ld b, 4 | .LABEL.__LABEL0: | srl a | djnz .LABEL.__LABEL0 | push af"},
      {{"shli8", "t0", "_a", "256"}, "ld a, (_a) | push af"},
      {{"shru8", "t0", "t1", "-1"}, "pop af | ld b, 255 | .LABEL.__LABEL0: | srl a | djnz .LABEL.__LABEL0 | push af"},
      {{"shlu8", "t0", "0", "t1"}, "pop af | xor a | push af"},
      {{"shlu8", "t0", "0", "2"}, "xor a | add a, a | add a, a | push af"},
      {{"shri8", "t0", "t1", "t2"}, "pop af | pop hl | or a | ld b, a | ld a, h | jr z, .LABEL.__LABEL1 | .LABEL.__LABEL0: | sra a | djnz .LABEL.__LABEL0 | .LABEL.__LABEL1: | push af"},
      {{"shli16", "t0", "t1", "3"}, "pop hl | add hl, hl | add hl, hl | add hl, hl | push hl"},
      {{"shli16", "t0", "t1", "6"}, "pop hl | ld b, 6 | .LABEL.__LABEL0: | add hl, hl | djnz .LABEL.__LABEL0 | .LABEL.__LABEL1: | push hl"},
      {{"shri16", "t0", "t1", "1"}, "pop hl | sra h | rr l | push hl"},
      {{"shru16", "t0", "t1", "65537"}, "pop hl | srl h | rr l | push hl"},
      {{"shru16", "t0", "t1", "2"}, "pop hl | ld b, 2 | .LABEL.__LABEL0: | srl h | rr l | djnz .LABEL.__LABEL0 | .LABEL.__LABEL1: | push hl"},
      {{"shri16", "t0", "t1", "0"}, ""},
      {{"shli16", "t0", "_a", "65536"}, "ld hl, (_a) | push hl"},
      {{"shli16", "t0", "t1", "300"}, "pop hl | ld b, 16 | .LABEL.__LABEL0: | add hl, hl | djnz .LABEL.__LABEL0 | .LABEL.__LABEL1: | push hl"},
      {{"shlu16", "t0", "t1", "t2"}, "pop af | ld b, a | pop hl | or a | jr z, .LABEL.__LABEL1 | .LABEL.__LABEL0: | add hl, hl | djnz .LABEL.__LABEL0 | .LABEL.__LABEL1: | push hl"},
      {{"shru16", "t0", "*_p", "_n"}, "ld a, (_n) | ld b, a | ld hl, (_p) | ld a, (hl) | inc hl | ld h, (hl) | ld l, a | ld a, b | or a | jr z, .LABEL.__LABEL1 | .LABEL.__LABEL0: | srl h | rr l | djnz .LABEL.__LABEL0 | .LABEL.__LABEL1: | push hl"},
      {{"shli32", "t0", "t1", "0"}, "pop hl | pop de | push de | push hl"},
      {{"shlu32", "t0", "t1", "1"}, "pop hl | pop de | call .core.__SHL32 | push de | push hl"},
      {{"shri32", "t0", "t1", "-3"}, "pop hl | pop de | call .core.__SHRA32 | push de | push hl"},
      {{"shru32", "t0", "_a", "300"}, "ld hl, (_a) | ld de, (_a + 2) | ld b, 32 | .LABEL.__LABEL0: | call .core.__SHRL32 | djnz .LABEL.__LABEL0 | push de | push hl"},
      {{"shri32", "t0", "t1", "+5"}, "pop hl | pop de | ld b, +5 | .LABEL.__LABEL0: | call .core.__SHRA32 | djnz .LABEL.__LABEL0 | push de | push hl"},
      {{"shru32", "t0", "t1", "t2"}, "pop af | ld b, a | pop hl | pop de | or a | jr z, .LABEL.__LABEL1 | .LABEL.__LABEL0: | call .core.__SHRL32 | djnz .LABEL.__LABEL0 | .LABEL.__LABEL1: | push de | push hl"},
  });
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

// Constants may stand on either side because the operands commute. A multiple of 256 becomes a
// byte move: 768 is 3 * 256, so the value is tripled by a doubling and an addition, then L moves
// to H and L is cleared. 65535 and -1 are the same word and both negate. For -3 the tripled value
// is negated inline: 15 gives L = 241 with a borrow, then H = 255, which is -15.
TEST(Emitters, Multiplication) {
  struct Case {
    OptStrategy strategy;
    std::vector<std::string_view> quad;
    std::string expected;
  };
  const auto S = OptStrategy::size, P = OptStrategy::speed, A = OptStrategy::auto_;
  // Ten times a byte is (x * 4 + x) * 2, with B holding x. For 128 just bit 0 can reach the top,
  // so one rotation and a mask suffice. The size rows for 1000 and 123 call the routine instead.
  // Zero still pops a stacked operand. The 32-bit rows leave a reversed operand order unswapped,
  // and fixed point folds 0, 1 and -1 but calls __MULF16 for 2.5.
  const std::vector<Case> cases = {
      {S, {"muli16", "t0", "t1", "8"}, "pop hl | add hl, hl | add hl, hl | add hl, hl | push hl"},
      {P, {"muli16", "t0", "t1", "8"}, "pop hl | add hl, hl | add hl, hl | add hl, hl | push hl"},
      {A, {"muli16", "t0", "8", "t1"}, "pop hl | add hl, hl | add hl, hl | add hl, hl | push hl"},
      {A, {"muli16", "t0", "t1", "16"}, "pop hl | add hl, hl | add hl, hl | add hl, hl | add hl, hl | push hl"},
      {S, {"muli16", "t0", "t1", "16"}, "pop hl | add hl, hl | add hl, hl | add hl, hl | add hl, hl | push hl"},
      {P, {"mulu16", "t0", "t1", "256"}, "pop hl | ld h, l | ld l, 0 | push hl"},
      {A, {"mulu16", "t0", "t1", "768"}, "pop hl | ld d, h | ld e, l | add hl, hl | add hl, de | ld h, l | ld l, 0 | push hl"},
      {S, {"mulu16", "t0", "t1", "1000"}, "pop hl | ld de, 1000 | call .core.__MUL16_FAST | push hl"},
      {A, {"muli16", "t0", "t1", "65535"}, "pop hl | call .core.__NEGHL | push hl"},
      {A, {"muli16", "t0", "t1", "-1"}, "pop hl | call .core.__NEGHL | push hl"},
      {A, {"muli16", "t0", "t1", "-3"}, "pop hl | ld d, h | ld e, l | add hl, hl | add hl, de | xor a | sub l | ld l, a | sbc a, a | sub h | ld h, a | push hl"},
      {A, {"muli16", "t0", "_a", "0"}, "ld hl, 0 | push hl"},
      {A, {"muli16", "t0", "t1", "0"}, "pop hl | ld hl, 0 | push hl"},
      {A, {"muli16", "t0", "$1", "0"}, "pop hl | ld hl, 0 | push hl"},
      {A, {"muli16", "t0", "1", "t1"}, "pop hl | push hl"},
      {A, {"muli16", "t0", "t1", "_a"}, "pop de | ld hl, (_a) | call .core.__MUL16_FAST | push hl"},
      {A, {"muli16", "t0", "t1", "t2"}, "pop de | pop hl | call .core.__MUL16_FAST | push hl"},
      {A, {"muli8", "t0", "t1", "0"}, "pop af | xor a | push af"},
      {A, {"muli8", "t0", "t1", "1"}, "pop af | push af"},
      {P, {"muli8", "t0", "t1", "128"}, "pop af | rrca | and 128 | push af"},
      {A, {"mulu8", "t0", "t1", "10"}, "pop af | ld b, a | add a, a | add a, a | add a, b | add a, a | push af"},
      {S, {"muli8", "t0", "t1", "123"}, "pop af | ld h, 123 | call .core.__MUL8_FAST | push af"},
      {A, {"mulu8", "t0", "-2", "t1"}, "pop af | add a, a | neg | push af"},
      {A, {"mulu8", "t0", "t1", "_b"}, "pop hl | ld a, (_b) | call .core.__MUL8_FAST | push af"},
      {A, {"muli32", "t0", "3", "t1"}, "ld de, 0 | ld hl, 3 | call .core.__MUL32 | push de | push hl"},
      {A, {"muli32", "t0", "t1", "+7"}, "ld de, 0 | ld hl, 7 | call .core.__MUL32 | push de | push hl"},
      {A, {"mulu32", "t0", "_a", "0"}, "ld hl, (_a) | ld de, (_a + 2) | ld hl, 0 | push hl | push hl"},
      {A, {"mulu32", "t0", "1", "t1"}, "pop hl | pop de | push de | push hl"},
      {A, {"muli32", "t0", "t1", "t2"}, "pop hl | pop de | call .core.__MUL32 | push de | push hl"},
      {A, {"mulf16", "t0", "-1", "t1"}, "pop hl | pop de | call .core.__NEG32 | push de | push hl"},
      {A, {"mulf16", "t0", "0", "t1"}, "pop hl | pop de | ld hl, 0 | ld e, h | ld d, l | push de | push hl"},
      {A, {"mulf16", "t0", "t1", "1.0"}, "pop hl | pop de | push de | push hl"},
      {A, {"mulf16", "t0", "t1", "2.5"}, "ld de, 2 | ld hl, 32768 | call .core.__MULF16 | push de | push hl"},
      {A,
       {"mulf16", "t0", "_a", "t1"},
       "ld hl, (_a + 2) | push hl | ld hl, (_a) | push hl | pop hl | pop de | call .core.__MULF16 | push de | push hl"},
      {A, {"mulf", "t0", "1", "t1"}, "pop af | pop de | pop bc | push bc | push de | push af"},
      {A,
       {"mulf", "t0", "t1", "2"},
       "ld a, 082h | ld de, 00000h | ld bc, 00000h | call .core.__MULF | push bc | push de | push af"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.backend.optStrategy = c.strategy;
    // The message reads the operands at 2 and 3, so each row must hold four entries.
    EXPECT_EQ(emitOne(f, c.quad), c.expected) << c.quad[0] << " " << c.quad[2] << " " << c.quad[3];
  }
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

// Signed division by 2 adds 1 to a negative value before the shift, because sra rounds down: -3
// becomes -2 and then -1, rounded toward zero. Unsigned division needs just srl. Dividing by -1
// negates a signed value, but unsigned it is a real division by 65535. A zero divisor is not
// folded and goes to the runtime routine like an ordinary one.
TEST(Emitters, DivisionModuloAndPower) {
  // An unsigned remainder by a power of two is a mask: for 1024 the mask is 0x3FF, so L stays and
  // H keeps its low 2 bits. Signed ones call the routine. The integer 32-bit routines take the
  // operands in the opposite order to __DIVF16 and __MODF16, so t1, t2 needs __SWAP32 for divi32
  // but not for modf16, and _a, t1 needs it for divf16 but not for divi32.
  runTable({
      {{"divi16", "t0", "t1", "2"},
       "pop hl | bit 7, h | jr z, .LABEL.__LABEL0 | inc hl | .LABEL.__LABEL0: | sra h | rr l | push hl"},
      {{"divu16", "t0", "t1", "2"}, "pop hl | srl h | rr l | push hl"},
      {{"divi16", "t0", "t1", "4"}, "pop hl | ld de, 4 | call .core.__DIVI16 | push hl"},
      {{"divi16", "t0", "t1", "-1"}, "pop hl | call .core.__NEGHL | push hl"},
      {{"divu16", "t0", "t1", "-1"}, "pop hl | ld de, 65535 | call .core.__DIVU16 | push hl"},
      {{"divi16", "t0", "t1", "1"}, "pop hl | push hl"},
      {{"divi16", "t0", "t1", "0"}, "pop hl | ld de, 0 | call .core.__DIVI16 | push hl"},
      {{"divi16", "t0", "0", "t1"}, "pop hl | ld hl, 0 | push hl"},
      {{"divi16", "t0", "0", "_b"}, "ld hl, 0 | push hl"},
      {{"divu16", "t0", "t1", "_b"}, "pop hl | ld de, (_b) | call .core.__DIVU16 | push hl"},
      {{"divu16", "t0", "t1", "t2"}, "pop de | pop hl | call .core.__DIVU16 | push hl"},
      {{"divi8", "t0", "0", "t1"}, "pop hl | xor a | call .core.__DIVI8_FAST | push af"},
      {{"divi8", "t0", "0", "_b"}, "xor a | push af"},
      {{"divu8", "t0", "t1", "_b"}, "pop af | ld hl, (_b - 1) | call .core.__DIVU8_FAST | push af"},
      {{"divi8", "t0", "t1", "2"}, "pop af | bit 7, a | jr z, .LABEL.__LABEL0 | inc a | .LABEL.__LABEL0: | sra a | push af"},
      {{"divu8", "t0", "t1", "2"}, "pop af | srl a | push af"},
      {{"divu8", "t0", "t1", "1"}, "pop af | push af"},
      {{"divu8", "t0", "t1", "0"}, "pop af | ld h, 0 | call .core.__DIVU8_FAST | push af"},
      {{"modu16", "t0", "t1", "8"}, "pop hl | ld h, 0 | ld a, l | and 7 | ld l, a | push hl"},
      {{"modi16", "t0", "t1", "8"}, "pop hl | ld de, 8 | call .core.__MODI16 | push hl"},
      {{"modu16", "t0", "t1", "1024"}, "pop hl | ld a, h | and 3 | ld h, a | push hl"},
      {{"modu16", "t0", "_a", "1"}, "ld hl, 0 | push hl"},
      {{"modu16", "t0", "t1", "1"}, "pop hl | ld hl, 0 | push hl"},
      {{"modi16", "t0", "t1", "10"}, "pop hl | ld de, 10 | call .core.__MODI16 | push hl"},
      {{"modu16", "t0", "t1", "_b"}, "ld de, (_b) | pop hl | call .core.__MODU16 | push hl"},
      {{"modi8", "t0", "t1", "16"}, "pop af | ld h, 16 | call .core.__MODI8_FAST | push af"},
      {{"modu8", "t0", "t1", "16"}, "pop af | and 15 | push af"},
      {{"modi8", "t0", "t1", "0"}, "pop af | ld h, 0 | call .core.__MODI8_FAST | push af"},
      {{"modi8", "t0", "_a", "1"}, "xor a | push af"},
      {{"modu8", "t0", "t1", "3"}, "pop af | ld h, 3 | call .core.__MODU8_FAST | push af"},
      {{"modu8", "t0", "0", "_b"}, "xor a | push af"},
      {{"modi32", "t0", "t1", "1"}, "pop hl | pop de | ld hl, 0 | push hl | push hl"},
      {{"divi32", "t0", "t1", "-1"}, "pop hl | pop de | call .core.__NEG32 | push de | push hl"},
      {{"divu32", "t0", "t1", "1"}, "pop hl | pop de | push de | push hl"},
      {{"divi32", "t0", "t1", "t2"}, "pop hl | pop de | call .core.__SWAP32 | call .core.__DIVI32 | push de | push hl"},
      {{"divi32", "t0", "_a", "t1"}, "ld hl, (_a + 2) | push hl | ld hl, (_a) | push hl | pop hl | pop de | call .core.__DIVI32 | push de | push hl"},
      {{"modu32", "t0", "5", "t1"}, "pop hl | pop de | ld bc, 0 | push bc | ld bc, 5 | push bc | call .core.__SWAP32 | call .core.__MODU32 | push de | push hl"},
      {{"divf16", "t0", "t1", "-1"}, "pop hl | pop de | call .core.__NEG32 | push de | push hl"},
      {{"divf16", "t0", "t1", "1"}, "pop hl | pop de | push de | push hl"},
      {{"modf16", "t0", "t1", "1"}, "pop hl | pop de | ld hl, 0 | push hl | push hl"},
      {{"divf16", "t0", "_a", "t1"}, "ld hl, (_a + 2) | push hl | ld hl, (_a) | push hl | pop hl | pop de | call .core.__SWAP32 | call .core.__DIVF16 | push de | push hl"},
      {{"modf16", "t0", "t1", "t2"}, "pop hl | pop de | call .core.__MODF16 | push de | push hl"},
      {{"powf", "t0", "t1", "1"}, "pop af | pop de | pop bc | push bc | push de | push af"},
      {{"powf", "t0", "1", "t1"}, "pop af | pop de | pop bc | ld hl, 00000h | push hl | ld hl, 00000h | push hl | ld h, 081h | push hl | call .core.__POW | push bc | push de | push af"},
      {{"divf", "t0", "t1", "1.0"}, "pop af | pop de | pop bc | push bc | push de | push af"},
      {{"modf", "t0", "t1", "1"}, "ld a, 081h | ld de, 00000h | ld bc, 00000h | call .core.__MODF | push bc | push de | push af"},
  });
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

// The values arrive as the text of a quoted list; an empty list gives no lines and text that is
// not a list is an error. Names and expressions pass to the assembler unchanged, and a 32-bit item
// is split by expressions into low and high words.
TEST(Emitters, DataBlocks) {
  // Quotes inside a string are doubled. A float is its exponent byte and two little-endian words,
  // so 0CC4Ch stores 4C before CC. A value too small to encode, 1e-60, becomes zero, while 1e60
  // exceeds the exponent range and is refused.
  runTable({
      {{"data", "u8", "[]"}, ""},
      {{"data", "f", "[]"}, ""},
      {{"data", "u8", "['1', '255', '_x']"}, "DEFB 1 | DEFB 255 | DEFB _x"},
      {{"data", "i16", "['-5', '_tab + 2']"}, "DEFW -5 | DEFW _tab + 2"},
      {{"data", "i32", "['70000', '-1']"},
       "DEFW (70000) & 0xFFFF | DEFW (70000) >> 16 | DEFW (-1) & 0xFFFF | DEFW (-1) >> 16"},
      {{"data", "str", "['hello', 'say \"hi\"']"}, "DEFB \"hello\" | DEFB \"say \"\"hi\"\"\""},
      {{"data", "f", "['1', '-1']"}, "DEFB 081h | DEFW 00000h, 00000h | DEFB 081h | DEFW 00080h, 00000h"},
      {{"data", "f", "['10', '0.5', '0', '0.1']"},
       "DEFB 084h | DEFW 00020h, 00000h | DEFB 080h | DEFW 00000h, 00000h | DEFB 000h | DEFW 00000h, 00000h | DEFB "
       "07Dh | DEFW 0CC4Ch, 0CCCCh"},
      {{"data", "f", "['1e-60']"}, "DEFB 000h | DEFW 00000h, 00000h"},
      {{"data", "f", "['1e60']"}, "<error InvalidArgument>"},
      {{"data", "f", "['x']"}, "<error InvalidArgument>"},
      {{"data", "f16", "['1']"}, "<error InvalidArgument>"},
      {{"data", "u8", "1"}, "<error InvalidArgument>"},
  });
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

// Neutral constants keep the operand and absorbing ones replace it, but a stacked operand is
// popped first in both cases. The 16-bit folding knows 65535 by its written value: -1 loads the
// same word yet still calls __BAND16. XOR with 255 is a plain cpl, whereas the 16-bit form calls
// its routine.
TEST(Emitters, BitwiseAndMemoryBlocks) {
  // A zero length is skipped because ldir with BC = 0 would move 65536 bytes. memzero clears one
  // byte, then lets ldir copy it forward onto the rest, so 10 bytes take one store and 9 copies;
  // the second test ends a length of 1 early. memcopy pops the length, the source and the
  // destination, the reverse of how they were pushed.
  runTable({
      {{"bnotu8", "t0", "t1"}, "pop af | cpl | push af"},
      {{"bnoti16", "t0", "_a"}, "ld hl, (_a) | call .core.__BNOT16 | push hl"},
      {{"bnotu32", "t0", "t1"}, "pop hl | pop de | call .core.__BNOT32 | push de | push hl"},
      {{"bandu16", "t0", "t1", "65535"}, "pop hl | push hl"},
      {{"bandi16", "t0", "t1", "0"}, "pop hl | ld hl, 0 | push hl"},
      {{"bori16", "t0", "65535", "t1"}, "pop hl | ld hl, 0FFFFh | push hl"},
      {{"bxoru16", "t0", "t1", "0"}, "pop hl | push hl"},
      {{"bxoru16", "t0", "t1", "65535"}, "ld de, 65535 | pop hl | call .core.__BXOR16 | push hl"},
      {{"bandi16", "t0", "7", "t1"}, "ld de, 7 | pop hl | call .core.__BAND16 | push hl"},
      {{"bandi16", "t0", "t1", "-1"}, "ld de, 65535 | pop hl | call .core.__BAND16 | push hl"},
      {{"bori16", "t0", "t1", "t2"}, "pop de | pop hl | call .core.__BOR16 | push hl"},
      {{"boru8", "t0", "_f", "255"}, "ld a, (_f) | ld a, 0FFh | push af"},
      {{"bxori8", "t0", "t1", "255"}, "pop af | cpl | push af"},
      {{"bxori8", "t0", "t1", "0"}, "pop af | push af"},
      {{"bandu8", "t0", "t1", "0"}, "pop af | xor a | push af"},
      {{"bandu8", "t0", "t1", "255"}, "pop af | push af"},
      {{"bandu8", "t0", "t1", "15"}, "ld h, 15 | pop af | and h | push af"},
      {{"bori8", "t0", "t1", "t2"}, "pop hl | pop af | or h | push af"},
      {{"bxori32", "t0", "t1", "t2"}, "pop hl | pop de | call .core.__BXOR32 | push de | push hl"},
      {{"memzero", "_buf", "10"},
       "ld hl, 10 | ld b, h | ld c, l | ld hl, (_buf) | ld a, b | or c | jr z, .LABEL.__LABEL0 | ld (hl), 0 | dec bc | "
       "ld a, b | or c | jr z, .LABEL.__LABEL0 | ld d, h | ld e, l | inc de | ldir | .LABEL.__LABEL0:"},
      {{"memcopy", "t1", "t2", "t3"},
       "pop hl | ld b, h | ld c, l | pop hl | pop de | ld a, b | or c | jr z, .LABEL.__LABEL0 | ldir | "
       ".LABEL.__LABEL0:"},
  });
}

}  // namespace
}  // namespace mvn
