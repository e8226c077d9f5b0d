// Integer code against C++ models of the dialect's arithmetic, run on the
// emulated Spectrum: comparisons joined to their jumps, products by constants
// made of shifts and adds, and the 16-bit multiply and divide routines. Many
// cases go into one program; the bytes each case leaves are the assertion.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <functional>
#include <random>
#include <set>

#include "asm_image.h"
#include "runtime_text.h"
#include "codegen/codegen.h"
#include "common/text.h"
#include "harness/zx_machine.h"

namespace mvn {
namespace {

constexpr std::uint16_t kOrigin = 32768;

// Assembles `body` (called once, returning with ret) with the runtime files the
// context requires and `data`; runs it and returns `size` bytes from `_out`.
std::vector<std::uint8_t> run(const BackendContext& backend, const std::string& body, const std::string& data,
                              std::size_t size) {
  std::string text = "org 32768\n di\n exx\n push hl\n exx\n push ix\n push iy\n" + body +
                     " pop iy\n pop ix\n exx\n pop hl\n exx\n ei\n ret\n";
  std::set<std::string> seen;
  for (const auto& [file, count] : backend.requiredFiles) text += test::readRuntimeFile(file, seen) + "\n";
  text += data + "\n_out:\n DEFS " + std::to_string(size) + "\n";
  test::AsmRun asmRun;
  test::assembleText(text, asmRun);
  if (asmRun.sink.hasErrors() || asmRun.image.bytes.empty()) {
    ADD_FAILURE() << "assembly failed:\n" << join(formatDiagnostics("(stdin)", asmRun.sink), "\n");
    return {};
  }
  if (asmRun.image.bytes.size() > 65536 - kOrigin - 1024) {
    ADD_FAILURE() << "program too large: " << asmRun.image.bytes.size();
    return {};
  }
  auto machine = zx::Machine::create(zx::Model::Spectrum48K);
  if (!machine) {
    ADD_FAILURE() << "no machine";
    return {};
  }
  auto& m = **machine;
  m.boot();
  EXPECT_TRUE(m.loadBinary(kOrigin, asmRun.image.bytes));
  m.callAt(kOrigin);
  auto r = m.run({.maxFrames = 500});
  EXPECT_EQ(r.reason, zx::StopReason::Returned);
  auto at = asmRun.image.labels.find("._out");
  if (at == asmRun.image.labels.end()) at = asmRun.image.labels.find("_out");
  if (at == asmRun.image.labels.end()) {
    ADD_FAILURE() << "no _out label";
    return {};
  }
  return m.readMemory(static_cast<std::uint16_t>(at->second), size);
}

// The quads given as texts, emitted by the code generator with its optimizing
// forms on (patterns are not applied: each emitted line is what runs).
Result<AsmLines> emitProgramQuads(BackendContext& backend, const std::vector<std::vector<std::string>>& quads) {
  std::vector<std::vector<std::string_view>> views;
  views.reserve(quads.size());
  for (const auto& q : quads) {
    views.emplace_back(q.begin() + 1, q.end());
    if (auto ok = emitQuad(backend.quads, q[0], std::span<const std::string_view>(views.back())); !ok)
      return fail(ok.error());
  }
  LabelContext labels;
  TextPool texts;
  return emitQuads(backend, texts, labels, nullptr, true);
}

std::string bodyOf(const AsmLines& lines) {
  std::string body;
  for (const auto& l : lines) {
    if (l.starts_with("#")) continue;
    body += (l.ends_with(':') ? "" : " ") + l + "\n";
  }
  return body;
}

struct IntType {
  std::string suffix;
  unsigned bits;
  bool isSigned;
};

const IntType kTypes[] = {{"u8", 8, false}, {"i8", 8, true}, {"u16", 16, false}, {"i16", 16, true}};

std::int64_t valueOf(const IntType& t, std::uint32_t raw) {
  std::uint32_t mask = t.bits == 8 ? 0xFF : 0xFFFF;
  raw &= mask;
  if (t.isSigned && raw > mask / 2) return static_cast<std::int64_t>(raw) - (mask + 1);
  return raw;
}

std::vector<std::uint32_t> sampleValues(const IntType& t, std::mt19937& rng) {
  std::vector<std::uint32_t> v = t.bits == 8 ? std::vector<std::uint32_t>{0, 1, 2, 126, 127, 128, 129, 254, 255}
                                              : std::vector<std::uint32_t>{0,     1,     2,     255,   256,   32766,
                                                                           32767, 32768, 32769, 65534, 65535};
  std::uniform_int_distribution<std::uint32_t> d(0, t.bits == 8 ? 255 : 65535);
  for (int i = 0; i < 4; ++i) v.push_back(d(rng));
  return v;
}

bool holds(std::string_view rel, std::int64_t a, std::int64_t b) {
  if (rel == "lt") return a < b;
  if (rel == "le") return a <= b;
  if (rel == "gt") return a > b;
  if (rel == "ge") return a >= b;
  if (rel == "eq") return a == b;
  return a != b;
}

// Every relation, both jump senses and the operand forms (two globals, a global
// and a constant on either side, two stack temporaries) over edge and random
// values of the four integer types.
TEST(IntegerCode, ComparisonsJoinedToTheirJumps) {
  std::mt19937 rng(2512);
  enum class Form { globals, constantRight, constantLeft, temporaries };
  for (const auto& t : kTypes) {
    auto values = sampleValues(t, rng);
    std::string def = t.bits == 8 ? "DEFB" : "DEFW";
    for (std::string rel : {"lt", "le", "gt", "ge", "eq", "ne"}) {
      for (Form form : {Form::globals, Form::constantRight, Form::constantLeft, Form::temporaries}) {
        SCOPED_TRACE(fmt::format("{}{} form {}", rel, t.suffix, static_cast<int>(form)));
        std::vector<std::vector<std::string>> quads;
        std::string data;
        std::vector<std::uint8_t> expected;
        int n = 0, temp = 0;
        for (auto x : values)
          for (auto y : values)
            for (bool jumpIfTrue : {true, false}) {
              std::string a = fmt::format("_a{}", n), b = fmt::format("_b{}", n);
              data += fmt::format("{}:\n {} {}\n{}:\n {} {}\n", a, def, x, b, def, y);
              std::string left = a, right = b;
              if (form == Form::constantRight) right = std::to_string(valueOf(t, y));
              if (form == Form::constantLeft) left = std::to_string(valueOf(t, x));
              if (form == Form::temporaries) {
                left = fmt::format("t{}", temp++);
                right = fmt::format("t{}", temp++);
                quads.push_back({"add" + t.suffix, left, a, "0"});
                quads.push_back({"add" + t.suffix, right, b, "0"});
              }
              std::string result = fmt::format("t{}", temp++);
              std::string yes = fmt::format(".yes{}", n), done = fmt::format(".done{}", n);
              quads.push_back({rel + t.suffix, result, left, right});
              quads.push_back({jumpIfTrue ? "jnzerou8" : "jzerou8", result, yes});
              quads.push_back({"storeu8", fmt::format("_out + {}", n), "0"});
              quads.push_back({"jump", done});
              quads.push_back({"label", yes});
              quads.push_back({"storeu8", fmt::format("_out + {}", n), "1"});
              quads.push_back({"label", done});
              bool truth = holds(rel, valueOf(t, x), valueOf(t, y));
              expected.push_back(truth == jumpIfTrue ? 1 : 0);
              ++n;
            }
        BackendContext backend;
        backend.optLevel = 2;
        auto lines = emitProgramQuads(backend, quads);
        ASSERT_TRUE(lines) << errorName(lines.error());
        auto got = run(backend, bodyOf(*lines), data, expected.size());
        ASSERT_EQ(got.size(), expected.size());
        for (int i = 0; i < n; ++i) {
          auto x = values[static_cast<std::size_t>(i / 2) / values.size()];
          auto y = values[static_cast<std::size_t>(i / 2) % values.size()];
          EXPECT_EQ(got[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)])
              << valueOf(t, x) << " " << rel << " " << valueOf(t, y) << (i % 2 == 0 ? " jnzero" : " jzero");
        }
      }
    }
  }
}

// The joined form makes no truth value: nothing is pushed between the two.
TEST(IntegerCode, JoinedComparisonMakesNoTruthValue) {
  for (std::vector<std::string> cmp : {std::vector<std::string>{"ltu16", "t0", "_k", "1000"},
                                       {"gti16", "t0", "_k", "_j"}, {"geu8", "t0", "_k", "5"},
                                       {"nei8", "t0", "_k", "_j"}}) {
    SCOPED_TRACE(cmp[0]);
    BackendContext backend;
    backend.optLevel = 2;
    auto lines = emitProgramQuads(backend, {cmp, {"jzerou8", "t0", ".skip"}, {"label", ".skip"}});
    ASSERT_TRUE(lines);
    for (const auto& l : *lines) {
      EXPECT_NE(l, "push af");
      EXPECT_NE(l, "sbc a, a");
      EXPECT_FALSE(l.starts_with("call")) << l;
    }
  }
}

// Products by constants: every size strategy, factors of both signs and of
// many set bits, against the product modulo the width.
TEST(IntegerCode, ProductsByConstants) {
  std::mt19937 rng(77);
  const std::int64_t factors[] = {2, 3, 5, 6, 7, 9, 10, 11, 15, 24, 100, 127, 255, 257, 1000, 12345,
                                  32767, -2, -3, -10, -100, -32768, 65533, 40000};
  for (const auto& t : kTypes) {
    auto values = sampleValues(t, rng);
    for (OptStrategy strategy : {OptStrategy::size, OptStrategy::auto_, OptStrategy::speed}) {
      SCOPED_TRACE(fmt::format("mul{} strategy {}", t.suffix, static_cast<int>(strategy)));
      std::vector<std::vector<std::string>> quads;
      std::string data;
      std::size_t width = t.bits / 8;
      std::vector<std::uint8_t> expected;
      int n = 0;
      for (auto c : factors)
        for (auto x : values) {
          std::string a = fmt::format("_x{}", n);
          data += fmt::format("{}:\n {} {}\n", a, t.bits == 8 ? "DEFB" : "DEFW", x);
          std::string tmp = fmt::format("t{}", n);
          std::int64_t factor = valueOf(t, static_cast<std::uint32_t>(c));
          quads.push_back({"mul" + t.suffix, tmp, (n % 2 ? a : std::to_string(factor)), (n % 2 ? std::to_string(factor) : a)});
          quads.push_back({"store" + t.suffix, fmt::format("_out + {}", n * static_cast<int>(width)), tmp});
          auto product = static_cast<std::uint32_t>(static_cast<std::uint64_t>(x) * static_cast<std::uint64_t>(c));
          expected.push_back(static_cast<std::uint8_t>(product));
          if (width == 2) expected.push_back(static_cast<std::uint8_t>(product >> 8));
          ++n;
        }
      BackendContext backend;
      backend.optLevel = 2;
      backend.optStrategy = strategy;
      auto lines = emitProgramQuads(backend, quads);
      ASSERT_TRUE(lines) << errorName(lines.error());
      auto got = run(backend, bodyOf(*lines), data, expected.size());
      ASSERT_EQ(got.size(), expected.size());
      for (int i = 0; i < n; ++i) {
        auto at = static_cast<std::size_t>(i) * width;
        EXPECT_TRUE(std::equal(got.begin() + static_cast<std::ptrdiff_t>(at),
                               got.begin() + static_cast<std::ptrdiff_t>(at + width),
                               expected.begin() + static_cast<std::ptrdiff_t>(at)))
            << factors[static_cast<std::size_t>(i) / values.size()] << " * "
            << values[static_cast<std::size_t>(i) % values.size()];
      }
    }
  }
}

// The 16-bit routines called as the emitters call them (HL and DE in, HL out),
// over edge pairs and random pairs drawn so that every quotient size and both
// signs occur, against the model: quotients truncate toward zero, a remainder
// takes the dividend's sign, a divisor of 0 gives the quotient 0 and the
// dividend as the remainder; products wrap; the multiply keeps DE.
TEST(IntegerCode, SixteenBitRoutinesMatchTheModel) {
  std::mt19937 rng(1626);
  std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
  const std::uint16_t edges[] = {0, 1, 2, 3, 7, 127, 128, 255, 256, 257, 1000, 32767, 32768, 32769, 65534, 65535};
  for (auto a : edges)
    for (auto b : edges) pairs.emplace_back(a, b);
  for (int i = 0; i < 900; ++i) {
    // Random widths for each side, so that small and large quotients all come up.
    auto bitsA = std::uniform_int_distribution<int>(1, 16)(rng), bitsB = std::uniform_int_distribution<int>(1, 16)(rng);
    auto a = static_cast<std::uint16_t>(rng() & ((1u << bitsA) - 1));
    auto b = static_cast<std::uint16_t>(rng() & ((1u << bitsB) - 1));
    if (i % 3 == 0) a = static_cast<std::uint16_t>(-a);
    if (i % 5 == 0) b = static_cast<std::uint16_t>(-b);
    pairs.emplace_back(a, b);
  }
  struct Routine {
    std::string label;
    std::function<std::uint16_t(std::uint16_t, std::uint16_t)> model;
  };
  auto s = [](std::uint16_t v) { return static_cast<std::int32_t>(static_cast<std::int16_t>(v)); };
  const Routine routines[] = {
      {".core.__MUL16_FAST", [](std::uint16_t a, std::uint16_t b) { return static_cast<std::uint16_t>(a * b); }},
      {".core.__DIVU16", [](std::uint16_t a, std::uint16_t b) { return b ? static_cast<std::uint16_t>(a / b) : 0; }},
      {".core.__MODU16", [](std::uint16_t a, std::uint16_t b) { return b ? static_cast<std::uint16_t>(a % b) : a; }},
      {".core.__DIVI16",
       [&](std::uint16_t a, std::uint16_t b) { return b ? static_cast<std::uint16_t>(s(a) / s(b)) : 0; }},
      {".core.__MODI16",
       [&](std::uint16_t a, std::uint16_t b) { return b ? static_cast<std::uint16_t>(s(a) % s(b)) : a; }},
  };
  const std::size_t chunk = 600;
  for (const auto& r : routines) {
    for (std::size_t from = 0; from < pairs.size(); from += chunk) {
      SCOPED_TRACE(r.label);
      std::size_t to = std::min(pairs.size(), from + chunk);
      bool keepsDe = r.label == ".core.__MUL16_FAST";
      std::string body;
      for (std::size_t i = from; i < to; ++i) {
        std::size_t at = (i - from) * 4;
        body += fmt::format(" ld hl, {}\n ld de, {}\n call {}\n ld (_out + {}), hl\n", pairs[i].first,
                            pairs[i].second, r.label, at);
        if (keepsDe) body += fmt::format(" ld (_out + {}), de\n", at + 2);
      }
      BackendContext backend;
      ASSERT_TRUE(requireRuntime(backend, r.label));
      auto got = run(backend, body, "", (to - from) * 4);
      ASSERT_EQ(got.size(), (to - from) * 4);
      for (std::size_t i = from; i < to; ++i) {
        std::size_t at = (i - from) * 4;
        auto [a, b] = pairs[i];
        EXPECT_EQ(got[at] | (got[at + 1] << 8), r.model(a, b)) << a << ", " << b;
        if (keepsDe) {
          EXPECT_EQ(got[at + 2] | (got[at + 3] << 8), b) << a << ", " << b;
        }
      }
    }
  }
}


// The 32-bit routines as the emitters call them: the right operand (divisor
// or left factor) on the stack, the other in DE:HL, the result in DE:HL.
// Pairs of random widths on both sides, signs mixed, and the edges.
TEST(IntegerCode, ThirtyTwoBitRoutinesMatchTheModel) {
  std::mt19937 rng(3232);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  const std::uint32_t edges[] = {0, 1, 2, 255, 256, 65535, 65536, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 1000000};
  for (auto a : edges)
    for (auto b : edges) pairs.emplace_back(a, b);
  for (int i = 0; i < 600; ++i) {
    auto bitsA = std::uniform_int_distribution<int>(1, 32)(rng), bitsB = std::uniform_int_distribution<int>(1, 32)(rng);
    auto a = static_cast<std::uint32_t>(rng() & (bitsA == 32 ? 0xFFFFFFFFu : (1u << bitsA) - 1));
    auto b = static_cast<std::uint32_t>(rng() & (bitsB == 32 ? 0xFFFFFFFFu : (1u << bitsB) - 1));
    if (i % 3 == 0) a = 0u - a;
    if (i % 5 == 0) b = 0u - b;
    pairs.emplace_back(a, b);
  }
  auto s = [](std::uint32_t v) { return static_cast<std::int64_t>(static_cast<std::int32_t>(v)); };
  struct Routine {
    std::string label;
    std::function<std::uint32_t(std::uint32_t, std::uint32_t)> model;
  };
  const Routine routines[] = {
      {".core.__MUL32", [](std::uint32_t a, std::uint32_t b) { return a * b; }},
      {".core.__DIVU32", [](std::uint32_t a, std::uint32_t b) { return b ? a / b : 0; }},
      {".core.__MODU32", [](std::uint32_t a, std::uint32_t b) { return b ? a % b : a; }},
      {".core.__DIVI32",
       [&](std::uint32_t a, std::uint32_t b) { return b ? static_cast<std::uint32_t>(s(a) / s(b)) : 0; }},
      {".core.__MODI32",
       [&](std::uint32_t a, std::uint32_t b) { return b ? static_cast<std::uint32_t>(s(a) % s(b)) : a; }},
  };
  const std::size_t chunk = 400;
  for (const auto& r : routines) {
    for (std::size_t from = 0; from < pairs.size(); from += chunk) {
      SCOPED_TRACE(r.label);
      std::size_t to = std::min(pairs.size(), from + chunk);
      std::string body;
      for (std::size_t i = from; i < to; ++i) {
        auto [a, b] = pairs[i];
        body += fmt::format(
            " ld hl, {}\n push hl\n ld hl, {}\n push hl\n ld de, {}\n ld hl, {}\n call {}\n"
            " ld (_out + {}), hl\n ld (_out + {}), de\n",
            b >> 16, b & 0xFFFF, a >> 16, a & 0xFFFF, r.label, (i - from) * 4, (i - from) * 4 + 2);
      }
      BackendContext backend;
      ASSERT_TRUE(requireRuntime(backend, r.label));
      auto got = run(backend, body, "", (to - from) * 4);
      ASSERT_EQ(got.size(), (to - from) * 4);
      for (std::size_t i = from; i < to; ++i) {
        std::size_t at = (i - from) * 4;
        auto [a, b] = pairs[i];
        std::uint32_t value = got[at] | (got[at + 1] << 8) | (got[at + 2] << 16) | (std::uint32_t{got[at + 3]} << 24);
        EXPECT_EQ(value, r.model(a, b)) << a << ", " << b;
      }
    }
  }
}

// The 8-bit routines (A and H in, A out) over every pair of operands, a
// quarter of the dividends per run, against the model of the 16-bit test.
TEST(IntegerCode, EightBitRoutinesOverEveryPair) {
  auto s8 = [](unsigned v) { return static_cast<int>(static_cast<std::int8_t>(static_cast<std::uint8_t>(v))); };
  struct Routine {
    std::string label;
    std::function<unsigned(unsigned, unsigned)> model;
  };
  const Routine routines[] = {
      {".core.__MUL8_FAST", [](unsigned a, unsigned h) { return (a * h) & 0xFF; }},
      {".core.__DIVU8_FAST", [](unsigned a, unsigned h) { return h ? a / h : 0; }},
      {".core.__MODU8_FAST", [](unsigned a, unsigned h) { return h ? a % h : a; }},
      {".core.__DIVI8_FAST",
       [&](unsigned a, unsigned h) { return h ? static_cast<unsigned>(s8(a) / s8(h)) & 0xFF : 0; }},
      {".core.__MODI8_FAST",
       [&](unsigned a, unsigned h) { return h ? static_cast<unsigned>(s8(a) % s8(h)) & 0xFF : a; }},
  };
  constexpr unsigned kRows = 64;
  for (const auto& r : routines) {
    for (unsigned first = 0; first < 256; first += kRows) {
      SCOPED_TRACE(fmt::format("{} from {}", r.label, first));
      // For each dividend C and each divisor B: A = C, H = B, the result to
      // _out + (C - first) * 256 + B.
      std::string body = fmt::format(
          " ld hl, _out\n ld c, {0}\n.row:\n ld b, 0\n.col:\n push bc\n push hl\n ld a, c\n ld h, b\n"
          " call {1}\n pop hl\n ld (hl), a\n inc hl\n pop bc\n inc b\n jr nz, .col\n inc c\n ld a, c\n"
          " cp {2}\n jr nz, .row\n",
          first, r.label, (first + kRows) & 0xFF);
      BackendContext backend;
      ASSERT_TRUE(requireRuntime(backend, r.label));
      auto got = run(backend, body, "", kRows * 256);
      ASSERT_EQ(got.size(), kRows * 256);
      int wrong = 0;
      for (unsigned a = first; a < first + kRows; ++a)
        for (unsigned h = 0; h < 256; ++h) {
          unsigned want = r.model(a, h);
          if (got[(a - first) * 256 + h] != want && ++wrong <= 5)
            ADD_FAILURE() << a << ", " << h << ": " << int{got[(a - first) * 256 + h]} << " not " << want;
        }
      EXPECT_EQ(wrong, 0);
    }
  }
}

}  // namespace
}  // namespace mvn
