// Integer code against C++ models of the dialect's arithmetic, run on the
// emulated Spectrum: comparisons joined to their jumps, products by constants
// made of shifts and adds, and the 16-bit multiply and divide routines. Many
// cases go into one program; the bytes each case leaves are the assertion.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <set>

#include "runtime_text.h"
#include "support/sweep.h"
#include "codegen/codegen.h"
#include "common/text.h"

namespace mvn {
namespace {

// Assembles `body` (called once, returning with ret) with the runtime files the
// context requires and `data`; runs it and returns `size` bytes from `_out`.
std::vector<std::uint8_t> run(const BackendContext& backend, const std::string& body, const std::string& data,
                              std::size_t size) {
  return test::runWithRuntime(backend, body, data + "\n_out:\n DEFS " + std::to_string(size), "_out", size, 500);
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

std::uint32_t maskOf(const IntType& t) { return t.bits == 8 ? 0xFF : t.bits == 16 ? 0xFFFF : 0xFFFFFFFFu; }

std::int64_t valueOf(const IntType& t, std::uint32_t raw) {
  std::uint32_t mask = maskOf(t);
  raw &= mask;
  if (t.isSigned && raw > mask / 2) return static_cast<std::int64_t>(raw) - (std::int64_t{mask} + 1);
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

template <class T>
bool holds(std::string_view rel, T a, T b) {
  if (rel == "lt") return a < b;
  if (rel == "le") return a <= b;
  if (rel == "gt") return a > b;
  if (rel == "ge") return a >= b;
  if (rel == "eq") return a == b;
  return a != b;
}

// The 32-bit edge values, with pairs that share a high word and differ in the
// low one, in both halves' top bits.
std::vector<std::uint32_t> sampleValues32(std::mt19937& rng) {
  std::vector<std::uint32_t> v = {0,          1,          0xFFFF,     0x10000,    0x12340000, 0x12348000,
                                  0x1234FFFF, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFF0000, 0xFFFFFFFF};
  v.push_back(static_cast<std::uint32_t>(rng()));
  v.push_back(static_cast<std::uint32_t>(rng()));
  return v;
}

// The text of a constant operand of raw value `raw`: the number itself, or for
// a fixed value the decimal literal whose 16.16 form it is.
std::string constantText(const IntType& t, std::uint32_t raw) {
  if (t.suffix == "f16") return fmt::format("{:.17g}", static_cast<double>(static_cast<std::int32_t>(raw)) / 65536.0);
  return std::to_string(valueOf(t, raw));
}

// Every relation, both jump senses and the operand forms (two globals, a global
// and a constant on either side, two stack temporaries, a temporary and a
// global in either order) over edge and random
// values of the integer types and of fixed values (which order as signed
// 32-bit integers of their 16.16 form).
// A jump on the truth value `result` to code that stores 1 at _out + n, the
// way through storing 0 there: what a folded comparison must still decide.
void pushJumpToOutcome(std::vector<std::vector<std::string>>& quads, const std::string& result, int n,
                       bool jumpIfTrue) {
  std::string yes = fmt::format(".yes{}", n), done = fmt::format(".done{}", n);
  quads.push_back({jumpIfTrue ? "jnzerou8" : "jzerou8", result, yes});
  quads.push_back({"storeu8", fmt::format("_out + {}", n), "0"});
  quads.push_back({"jump", done});
  quads.push_back({"label", yes});
  quads.push_back({"storeu8", fmt::format("_out + {}", n), "1"});
  quads.push_back({"label", done});
}

const IntType kComparedTypes[] = {kTypes[0], kTypes[1], kTypes[2], kTypes[3], {"u32", 32, false}, {"i32", 32, true},
                                  {"f16", 32, true}};

// The values compared for the type at `index`: the sweep draws them for the
// types in turn from one generator.
std::vector<std::uint32_t> comparedValues(std::size_t index) {
  std::mt19937 rng(2512);
  std::vector<std::uint32_t> values;
  for (std::size_t i = 0; i <= index; ++i)
    values = kComparedTypes[i].bits == 32 ? sampleValues32(rng) : sampleValues(kComparedTypes[i], rng);
  return values;
}

// One case per type, so that the types run side by side.
class ComparisonsJoinedToTheirJumps : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ComparisonsJoinedToTheirJumps, EveryRelationFormAndPair) {
  enum class Form { globals, constantRight, constantLeft, temporaries, temporaryLeft, temporaryRight };
  const IntType& t = kComparedTypes[GetParam()];
  const auto values = comparedValues(GetParam());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> allPairs;
  for (auto x : values)
    for (auto y : values) allPairs.emplace_back(x, y);
  const auto pairs = test::sweepSample(allPairs, 40, 2512 + static_cast<std::uint32_t>(GetParam()));
  for (std::string rel : {"lt", "le", "gt", "ge", "eq", "ne"}) {
    for (Form form : {Form::globals, Form::constantRight, Form::constantLeft, Form::temporaries, Form::temporaryLeft,
                      Form::temporaryRight}) {
      SCOPED_TRACE(fmt::format("{}{} form {}", rel, t.suffix, static_cast<int>(form)));
      std::vector<std::vector<std::string>> quads;
      std::string data;
      std::vector<std::uint8_t> expected;
      int n = 0, temp = 0;
      auto def = [&](std::uint32_t v) {
        if (t.bits == 8) return fmt::format("DEFB {}", v);
        if (t.bits == 16) return fmt::format("DEFW {}", v);
        return fmt::format("DEFW {}, {}", v & 0xFFFF, v >> 16);
      };
      for (auto [x, y] : pairs)
        for (bool jumpIfTrue : {true, false}) {
          std::string a = fmt::format("_a{}", n), b = fmt::format("_b{}", n);
          data += fmt::format("{}:\n {}\n{}:\n {}\n", a, def(x), b, def(y));
          std::string left = a, right = b;
          if (form == Form::constantRight) right = constantText(t, y);
          if (form == Form::constantLeft) left = constantText(t, x);
          if (form == Form::temporaries || form == Form::temporaryLeft) {
            left = fmt::format("t{}", temp++);
            quads.push_back({"add" + t.suffix, left, a, "0"});
          }
          if (form == Form::temporaries || form == Form::temporaryRight) {
            right = fmt::format("t{}", temp++);
            quads.push_back({"add" + t.suffix, right, b, "0"});
          }
          std::string result = fmt::format("t{}", temp++);
          quads.push_back({rel + t.suffix, result, left, right});
          pushJumpToOutcome(quads, result, n, jumpIfTrue);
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
        auto [x, y] = pairs[static_cast<std::size_t>(i / 2)];
        EXPECT_EQ(got[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)])
            << valueOf(t, x) << " " << rel << " " << valueOf(t, y) << (i % 2 == 0 ? " jnzero" : " jzero");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(IntegerCode, ComparisonsJoinedToTheirJumps,
                         ::testing::Range(std::size_t{0}, std::size(kComparedTypes)),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return kComparedTypes[info.param].suffix;
                         });

// The joined form makes no truth value: nothing is pushed between the two.
TEST(IntegerCode, JoinedComparisonMakesNoTruthValue) {
  for (std::vector<std::string> cmp : {std::vector<std::string>{"ltu16", "t0", "_k", "1000"},
                                       {"gti16", "t0", "_k", "_j"}, {"geu8", "t0", "_k", "5"},
                                       {"nei8", "t0", "_k", "_j"}, {"ltu32", "t0", "_k", "100000"},
                                       {"gei32", "t0", "_k", "_j"}, {"nef16", "t0", "_x", "2.5"},
                                       {"leu32", "t0", "t1", "t2"}}) {
    SCOPED_TRACE(cmp[0]);
    BackendContext backend;
    backend.optLevel = 2;
    auto lines = emitProgramQuads(backend, {cmp, {"jzerou8", "t0", ".skip"}, {"label", ".skip"}});
    ASSERT_TRUE(lines);
    for (std::size_t i = 0; i < lines->size(); ++i) {
      const auto& l = (*lines)[i];
      // The flags may pass through BC to be read; a truth value is never pushed.
      if (l == "push af") {
        EXPECT_TRUE(i + 1 < lines->size() && (*lines)[i + 1] == "pop bc");
      }
      EXPECT_NE(l, "sbc a, a");
      EXPECT_FALSE(l.starts_with("call")) << l;
    }
  }
}

// Float comparisons that read a variable in place: every relation, both jump
// senses, two variables and a variable with a temporary on either side,
// against the order of the values (every float with the exponent byte 0 is
// zero, whatever its other bytes).
class FloatVariablesComparedInPlace : public ::testing::TestWithParam<std::string> {};

TEST_P(FloatVariablesComparedInPlace, EveryFormAndPair) {
  auto bytesOf = [](double x) { return fiveByteFloatBytes(x); };
  std::vector<std::array<std::uint8_t, 5>> values;
  for (double x : {0.0, 1.0, -1.0, 0.5, 1.5, -1.5, 1e10, -1e10, 1e-10, 3.14159, -3.14159, 65536.0})
    values.push_back(bytesOf(x));
  auto close = bytesOf(3.14159);
  close[4] ^= 1;  // differs only in the last mantissa byte
  values.push_back(close);
  values.push_back({0, 0x80, 0x12, 0, 0});  // a zero with other bytes set
  auto valueOfBytes = [](const std::array<std::uint8_t, 5>& b) {
    if (b[0] == 0) return 0.0;
    std::uint64_t m = (std::uint64_t{b[1]} << 24 | std::uint64_t{b[2]} << 16 | std::uint64_t{b[3]} << 8 | b[4]) |
                      0x80000000u;
    double v = std::ldexp(static_cast<double>(m), b[0] - 128 - 32);
    return (b[1] & 0x80) ? -v : v;
  };
  std::vector<std::pair<std::array<std::uint8_t, 5>, std::array<std::uint8_t, 5>>> allPairs;
  for (const auto& x : values)
    for (const auto& y : values) allPairs.emplace_back(x, y);
  const auto pairs = test::sweepSample(allPairs, 40, 14);
  enum class Form { globals, temporaryLeft, temporaryRight };
  const std::string rel = GetParam();
  for (Form form : {Form::globals, Form::temporaryLeft, Form::temporaryRight}) {
    SCOPED_TRACE(fmt::format("{}f form {}", rel, static_cast<int>(form)));
    std::vector<std::vector<std::string>> quads;
    std::string data;
    std::vector<std::uint8_t> expected;
    int n = 0, temp = 0;
    for (const auto& [x, y] : pairs)
      for (bool jumpIfTrue : {true, false}) {
        std::string a = fmt::format("_a{}", n), b = fmt::format("_b{}", n);
        data += fmt::format("{}:\n DEFB {}, {}, {}, {}, {}\n{}:\n DEFB {}, {}, {}, {}, {}\n", a, x[0], x[1], x[2],
                            x[3], x[4], b, y[0], y[1], y[2], y[3], y[4]);
        std::string left = a, right = b;
        if (form == Form::temporaryLeft) {
          left = fmt::format("t{}", temp++);
          quads.push_back({"loadf", left, a});
        }
        if (form == Form::temporaryRight) {
          right = fmt::format("t{}", temp++);
          quads.push_back({"loadf", right, b});
        }
        std::string result = fmt::format("t{}", temp++);
        quads.push_back({rel + "f", result, left, right});
        pushJumpToOutcome(quads, result, n, jumpIfTrue);
        bool truth = holds(rel, valueOfBytes(x), valueOfBytes(y));
        expected.push_back(truth == jumpIfTrue ? 1 : 0);
        ++n;
      }
    BackendContext backend;
    backend.optLevel = 2;
    auto lines = emitProgramQuads(backend, quads);
    ASSERT_TRUE(lines) << errorName(lines.error());
    EXPECT_EQ(backend.usedRuntimeLabels.count(".core.__CMPF_AT"), 1u);
    auto got = run(backend, bodyOf(*lines), data, expected.size());
    ASSERT_EQ(got.size(), expected.size());
    for (int i = 0; i < n; ++i) {
      const auto& [x, y] = pairs[static_cast<std::size_t>(i / 2)];
      EXPECT_EQ(got[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)])
          << valueOfBytes(x) << " " << rel << " " << valueOfBytes(y) << (i % 2 == 0 ? " jnzero" : " jzero");
    }
  }
}

// One case per relation, so that they run side by side.
INSTANTIATE_TEST_SUITE_P(IntegerCode, FloatVariablesComparedInPlace,
                         ::testing::Values("lt", "le", "gt", "ge", "eq", "ne"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// A statement that reloads what the one before it stored: the reload goes
// where only a label that nothing names lies between them, and stays after a
// label that a jump names (entered there, HL holds something else).
TEST(IntegerCode, ReloadAfterAStoreAcrossLabels) {
  BackendContext backend;
  backend.optLevel = 2;
  auto lines = emitProgramQuads(backend, {{"storeu16", "_x", "5"},
                                          {"storeu16", "_z", "0"},
                                          {"jump", ".entry"},
                                          {"label", ".again"},
                                          {"storeu16", "_x", "7"},
                                          {"label", ".entry"},
                                          {"addu16", "t0", "_x", "100"},
                                          {"storeu16", "_out", "t0"},
                                          {"storeu16", "_w", "11"},
                                          {"label", ".unnamed"},
                                          {"addu16", "t1", "_w", "100"},
                                          {"storeu16", "_out + 2", "t1"}});
  ASSERT_TRUE(lines) << errorName(lines.error());
  auto after = [&](std::string_view label) {
    auto it = std::find(lines->begin(), lines->end(), std::string(label) + ":");
    return it != lines->end() && it + 1 != lines->end() ? it[1] : std::string();
  };
  EXPECT_EQ(after(".entry"), "ld hl, (_x)");
  EXPECT_NE(after(".unnamed"), "ld hl, (_w)");
  auto got = run(backend, bodyOf(*lines), "_x:\n DEFW 0\n_z:\n DEFW 0\n_w:\n DEFW 0\n", 4);
  EXPECT_EQ(got, (std::vector<std::uint8_t>{105, 0, 111, 0}));

  // A label named only by a jump table (ON ... GOTO) is entered from there.
  BackendContext table;
  table.optLevel = 2;
  lines = emitProgramQuads(table, {{"storeu8", "_j", "2"},
                                   {"paramu16", "#.table"},
                                   {"fparamu8", "_j"},
                                   {"call", ".core.__ON_GOTO", "0"},
                                   {"label", ".first"},
                                   {"storeu16", "_k", "1"},
                                   {"label", ".second"},
                                   {"addu16", "t0", "_k", "1"},
                                   {"storeu16", "_out", "t0"},
                                   {"jump", ".done"},
                                   {"vard", ".table", "['#2', '##.first', '##.second']"},
                                   {"label", ".done"}});
  ASSERT_TRUE(lines) << errorName(lines.error());
  EXPECT_EQ(after(".second"), "ld hl, (_k)");
  got = run(table, bodyOf(*lines), "_j:\n DEFB 0\n_k:\n DEFW 41\n", 2);
  EXPECT_EQ(got, (std::vector<std::uint8_t>{42, 0}));

  // The top of a loop over a byte, reached only by its tests, holds the
  // counter in A; one that the code before it falls into does not.
  for (bool entryJump : {true, false}) {
    SCOPED_TRACE(entryJump ? "entered by its test" : "fallen into");
    BackendContext loop;
    loop.optLevel = 2;
    std::vector<std::vector<std::string>> quads = {{"storeu8", "_i", "1"}, {"storeu8", "_junk", "77"}};
    if (entryJump) quads.push_back({"jump", ".entry"});
    for (std::vector<std::string> q : std::initializer_list<std::vector<std::string>>{
             {"label", ".top"},
             {"label", ".line"},
             {"addu8", "t0", "_i", "3"},
             {"storeu8", "_last", "t0"},
             {"addu8", "t3", "_out", "_last"},
             {"storeu8", "_out", "t3"},
             {"addu8", "t1", "_i", "1"},
             {"storeu8", "_i", "t1"},
             {"label", ".entry"},
             {"gtu8", "t2", "_i", "5"},
             {"jzerou8", "t2", ".top"}})
      quads.push_back(q);
    lines = emitProgramQuads(loop, quads);
    ASSERT_TRUE(lines) << errorName(lines.error());
    EXPECT_EQ(after(".line") == "ld a, (_i)", !entryJump);
    got = run(loop, bodyOf(*lines), "_i:\n DEFB 0\n_junk:\n DEFB 0\n_last:\n DEFB 0\n", 1);
    EXPECT_EQ(got, (std::vector<std::uint8_t>{30}));
  }
}

// Loops that only step a global counter by one until a constant bound: the
// FOR form (gt and jzero), lt and ge with the bound on either side, ne (which
// keeps the ordinary form), and loops also entered at a top label from
// elsewhere, whose counter cannot be in a register there. The counter's final
// value against a model of the loop.
// One case per type, so that the types run side by side.
class SteppingLoopsEndWhereTheModelEnds : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SteppingLoopsEndWhereTheModelEnds, EveryFormStartAndBound) {
  struct Form {
    std::string rel;
    bool boundLeft;
    bool jumpIfTrue;
  };
  const Form forms[] = {{"gt", false, false}, {"lt", false, true}, {"ge", true, true}, {"le", true, false},
                        {"ne", false, true}};
  const IntType& t = kTypes[GetParam()];
  std::uint32_t mask = maskOf(t);
  std::vector<std::uint32_t> values = t.bits == 8 ? std::vector<std::uint32_t>{0, 1, 5, 126, 127, 128, 129, 254, 255}
                                                  : std::vector<std::uint32_t>{0, 1, 255, 256, 1000, 32766, 32767,
                                                                               32768, 32769, 65534, 65535};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> allPairs;
  for (auto start : values)
    for (auto bound : values) allPairs.emplace_back(start, bound);
  const auto pairs = test::sweepSample(allPairs, 30, 386 + static_cast<std::uint32_t>(GetParam()));
  for (const auto& f : forms)
    for (bool enteredAtTop : {false, true}) {
      SCOPED_TRACE(fmt::format("{}{}{}", f.rel, t.suffix, enteredAtTop ? " entered at the top" : ""));
      std::vector<std::vector<std::string>> quads;
      std::vector<std::uint8_t> expected;
      std::vector<std::string> names;
      std::vector<bool> registerForm;
      int n = 0, longLoops = 0;
      for (auto [start, bound] : pairs) {
        // The model: the counter steps while the relation holds (at least
        // once when entered at the top); loops that would not end are left out.
        std::int64_t b = valueOf(t, bound);
        std::uint32_t v = start;
        auto goesOn = [&] {
          std::int64_t x = valueOf(t, v);
          return f.boundLeft ? holds(f.rel, b, x) == f.jumpIfTrue : holds(f.rel, x, b) == f.jumpIfTrue;
        };
        bool ends = false;
        int steps = 0;
        for (; steps < 70000; ++steps) {
          if (!(enteredAtTop && steps == 0) && !goesOn()) {
            ends = true;
            break;
          }
          v = (v + 1) & mask;
        }
        // A few long loops per program keep it within its time.
        bool longLoop = steps > 1100;
        if (!ends || (longLoop && longLoops == 2)) continue;
        if (longLoop) ++longLoops;
        std::string var = fmt::format("_out + {}", n * static_cast<int>(t.bits / 8));
        std::string top = fmt::format(".top{}", n), mid = fmt::format(".mid{}", n),
                    entry = fmt::format(".entry{}", n), sum = fmt::format("t{}", 2 * n),
                    truth = fmt::format("t{}", 2 * n + 1);
        std::string boundText = std::to_string(b);
        quads.push_back({"store" + t.suffix, var, std::to_string(valueOf(t, start))});
        if (enteredAtTop) {
          quads.push_back({"store" + t.suffix, "_junk", "77"});
          quads.push_back({"jump", mid});
        } else {
          quads.push_back({"jump", entry});
        }
        quads.push_back({"label", top});
        quads.push_back({"label", mid});
        quads.push_back(n % 2 ? std::vector<std::string>{"add" + t.suffix, sum, "1", var}
                              : std::vector<std::string>{"add" + t.suffix, sum, var, "1"});
        quads.push_back({"store" + t.suffix, var, sum});
        quads.push_back({"label", entry});
        quads.push_back({f.rel + t.suffix, truth, f.boundLeft ? boundText : var, f.boundLeft ? var : boundText});
        quads.push_back({f.jumpIfTrue ? "jnzerou8" : "jzerou8", truth, top});
        expected.push_back(static_cast<std::uint8_t>(v));
        if (t.bits == 16) expected.push_back(static_cast<std::uint8_t>(v >> 8));
        names.push_back(fmt::format("{} from {} to {}", n, valueOf(t, start), b));
        // Every form but ne goes on while the counter is below a bound
        // (or at most at one) that it can reach by steps of one.
        std::int64_t highest = t.isSigned ? mask / 2 : mask, lowest = t.isSigned ? -highest - 1 : 0;
        bool atMost = f.rel == "gt" || f.rel == "ge";
        registerForm.push_back(!enteredAtTop && f.rel != "ne" && b != (atMost ? highest : lowest));
        ++n;
      }
      BackendContext backend;
      backend.optLevel = 2;
      auto lines = emitProgramQuads(backend, quads);
      ASSERT_TRUE(lines) << errorName(lines.error());
      auto got = run(backend, bodyOf(*lines), "_junk:\n DEFW 0\n", expected.size());
      ASSERT_EQ(got.size(), expected.size());
      std::size_t width = t.bits / 8;
      for (int i = 0; i < n; ++i) {
        auto at = static_cast<std::size_t>(i) * width;
        EXPECT_TRUE(std::equal(got.begin() + static_cast<std::ptrdiff_t>(at),
                               got.begin() + static_cast<std::ptrdiff_t>(at + width),
                               expected.begin() + static_cast<std::ptrdiff_t>(at)))
            << names[static_cast<std::size_t>(i)];
        // Where the counter stays in a register the step is the line after
        // the top, and the test follows it without a store.
        auto label = std::find(lines->begin(), lines->end(), fmt::format(".mid{}:", i));
        bool inRegister = label != lines->end() && lines->end() - label > 2 && label[1].starts_with("inc ") &&
                          (label[2].starts_with("cp ") || label[2] == "ld a, l");
        EXPECT_EQ(inRegister, registerForm[static_cast<std::size_t>(i)]) << names[static_cast<std::size_t>(i)];
      }
    }
}

INSTANTIATE_TEST_SUITE_P(IntegerCode, SteppingLoopsEndWhereTheModelEnds,
                         ::testing::Range(std::size_t{0}, std::size(kTypes)), [](const ::testing::TestParamInfo<std::size_t>& info) { return kTypes[info.param].suffix; });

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

struct EightBitRoutine {
  std::string label;
  std::function<unsigned(unsigned, unsigned)> model;
};

int s8(unsigned v) { return static_cast<int>(static_cast<std::int8_t>(static_cast<std::uint8_t>(v))); }

const std::vector<EightBitRoutine>& eightBitRoutines() {
  static const std::vector<EightBitRoutine> routines = {
      {".core.__MUL8_FAST", [](unsigned a, unsigned h) { return (a * h) & 0xFF; }},
      {".core.__DIVU8_FAST", [](unsigned a, unsigned h) { return h ? a / h : 0; }},
      {".core.__MODU8_FAST", [](unsigned a, unsigned h) { return h ? a % h : a; }},
      {".core.__DIVI8_FAST", [](unsigned a, unsigned h) { return h ? static_cast<unsigned>(s8(a) / s8(h)) & 0xFF : 0; }},
      {".core.__MODI8_FAST", [](unsigned a, unsigned h) { return h ? static_cast<unsigned>(s8(a) % s8(h)) & 0xFF : a; }},
  };
  return routines;
}

// The 8-bit routines (A and H in, A out) over every pair of operands, a
// quarter of the dividends per run, against the model of the 16-bit test; one
// case per routine, so that they run side by side.
class EightBitRoutinesOverEveryPair : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EightBitRoutinesOverEveryPair, MatchTheModel) {
  const EightBitRoutine& r = eightBitRoutines()[GetParam()];
  constexpr unsigned kRows = 64;
  const auto firsts = test::sweepSample(std::vector<unsigned>{0, 64, 128, 192}, 1, 88 + static_cast<std::uint32_t>(GetParam()));
  for (unsigned first : firsts) {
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

INSTANTIATE_TEST_SUITE_P(IntegerCode, EightBitRoutinesOverEveryPair,
                         ::testing::Range(std::size_t{0}, std::size_t{5}),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           std::string name = eightBitRoutines()[info.param].label.substr(7);
                           std::erase(name, '_');
                           return name;
                         });

}  // namespace
}  // namespace mvn
