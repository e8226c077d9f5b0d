#include "differential/program_gen.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace mvn::test {
namespace {

// splitmix64: the same numbers on every platform and library.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number in [lo, hi].
  std::int64_t range(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  bool chance(int percent) { return range(1, 100) <= percent; }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(range(0, static_cast<std::int64_t>(v.size()) - 1))];
  }

 private:
  std::uint64_t state_;
};

enum class Ty { UByte, Byte, UInteger, Integer, ULong, Long, Fixed, Float, String };

constexpr std::array<Ty, 9> kAllTypes = {Ty::UByte, Ty::Byte,  Ty::UInteger, Ty::Integer, Ty::ULong,
                                         Ty::Long,  Ty::Fixed, Ty::Float,    Ty::String};

std::string_view typeName(Ty t) {
  switch (t) {
    case Ty::UByte: return "UBYTE";
    case Ty::Byte: return "BYTE";
    case Ty::UInteger: return "UINTEGER";
    case Ty::Integer: return "INTEGER";
    case Ty::ULong: return "ULONG";
    case Ty::Long: return "LONG";
    case Ty::Fixed: return "FIXED";
    case Ty::Float: return "FLOAT";
    case Ty::String: return "STRING";
  }
  return "UBYTE";
}

std::string_view typePrefix(Ty t) {
  switch (t) {
    case Ty::UByte: return "ub";
    case Ty::Byte: return "sb";
    case Ty::UInteger: return "uw";
    case Ty::Integer: return "sw";
    case Ty::ULong: return "ul";
    case Ty::Long: return "sl";
    case Ty::Fixed: return "fx";
    case Ty::Float: return "fl";
    case Ty::String: return "st";
  }
  return "v";
}

bool isInteger(Ty t) { return t != Ty::Fixed && t != Ty::Float && t != Ty::String; }
bool isSigned(Ty t) { return t == Ty::Byte || t == Ty::Integer || t == Ty::Long; }

struct Var {
  std::string name;
  Ty type;
};

// ---- Full mode ----------------------------------------------------------------

class FullGenerator {
 public:
  explicit FullGenerator(std::uint64_t seed) : rng_(seed), seed_(seed) {}

  std::string run() {
    declareGlobals();
    std::string text = fmt::format("' generated program, seed {}\n", seed_);
    text += decls_;
    text += routines();
    inMainProgram_ = true;
    text += "PRINT \"start\"\n";
    int blocks = static_cast<int>(rng_.range(4, 9));
    for (int b = 0; b < blocks; ++b) {
      text += statements(static_cast<int>(rng_.range(2, 5)), 0, "");
      text += checkpoint();
    }
    text += "GOSUB 9000\n";
    text += checksumAll("");
    text += "PRINT \"end \"; chk\nEND\n";
    text += "9000 mix(CAST(ULONG, ub0) + 7)\nRETURN\n";
    return text;
  }

 private:
  Rng rng_;
  std::uint64_t seed_;
  std::string decls_;
  std::vector<Var> globals_;
  int checkpoints_ = 0;
  int loopVars_ = 0;
  int counters_ = 0;

  void declareGlobals() {
    decls_ += "DIM chk AS ULONG\n";
    for (Ty t : kAllTypes) {
      int n = static_cast<int>(rng_.range(1, 3));
      for (int i = 0; i < n; ++i) {
        Var v{fmt::format("{}{}", typePrefix(t), i), t};
        decls_ += fmt::format("DIM {} AS {} = {}\n", v.name, typeName(t), literal(t));
        globals_.push_back(v);
      }
    }
    // Arrays with lower bounds other than zero, one of them two-dimensional.
    decls_ += fmt::format("DIM arr({} TO {}) AS INTEGER\n", 2, 6);
    decls_ += "DIM grid(1 TO 3, 0 TO 2) AS UBYTE\n";
    decls_ += "DIM words(1 TO 3) AS STRING\n";
    decls_ += "TYPE PointRec\n  x AS INTEGER\n  y AS UBYTE\n  tag AS STRING\nEND TYPE\n";
    decls_ += "DIM pt AS PointRec\n";
    decls_ += "DIM pts(1 TO 2) AS PointRec\n";
    // Loop variables and counters, one per nesting level.
    for (int i = 0; i < 4; ++i) decls_ += fmt::format("DIM li{} AS UBYTE\nDIM wc{} AS UBYTE\n", i, i);
    decls_ += storageEdgeDeclarations();
    declareRecordArrays();
  }

  std::string routines() {
    std::string r;
    r += "SUB mix(BYVAL v AS ULONG)\n  chk = chk * 31 + v\nEND SUB\n";
    r += "FUNCTION twice(BYVAL a AS INTEGER, BYVAL b AS INTEGER) AS INTEGER\n";
    r += fmt::format("  RETURN a * {} - b\nEND FUNCTION\n", rng_.range(1, 5));
    r += "SUB bump(BYREF r AS LONG, BYVAL d AS LONG)\n";
    r += fmt::format("  r = r + d * {}\nEND SUB\n", rng_.range(1, 9));
    r += "SUB bumpf(BYREF r AS FLOAT)\n  r = r / 2 + 1\nEND SUB\n";
    r += "FUNCTION depth(BYVAL n AS UBYTE) AS UINTEGER\n  IF n = 0 THEN RETURN 1\n";
    r += fmt::format("  RETURN depth(n - 1) * {} + n\nEND FUNCTION\n", rng_.range(2, 3));
    r += "FUNCTION tail(BYVAL s AS STRING) AS STRING\n  RETURN s + \"z\"\nEND FUNCTION\n";
    r += callerStorageRoutines();
    r += unreadRecordRoutines();
    // A SUB with locals of its own that runs statements over the globals.
    r += "SUB work(BYVAL k AS UBYTE)\n  DIM loc AS INTEGER\n  DIM ls AS STRING\n";
    r += "  loc = k * 3\n  ls = \"w\"\n";
    r += statements(2, 1, "  ");
    r += "  mix(CAST(ULONG, loc) + LEN(ls))\nEND SUB\n";
    return recordRoutines() + r;
  }

  std::string literal(Ty t) {
    switch (t) {
      case Ty::UByte: return fmt::format("{}", rng_.range(0, 255));
      case Ty::Byte: return fmt::format("{}", rng_.range(-128, 127));
      case Ty::UInteger: return fmt::format("{}", rng_.range(0, 65535));
      case Ty::Integer: return fmt::format("{}", rng_.range(-32768, 32767));
      case Ty::ULong: return fmt::format("{}", rng_.range(0, 4000000000ll));
      case Ty::Long: return fmt::format("{}", rng_.range(-2000000000ll, 2000000000ll));
      case Ty::Fixed: return fmt::format("{}.{}", rng_.range(-99, 99), rng_.range(0, 99));
      case Ty::Float: return fmt::format("{}.{}", rng_.range(-999, 999), rng_.range(0, 999));
      case Ty::String: {
        static const std::vector<std::string> words = {"\"\"", "\"a\"", "\"HELLO\"", "\"xyz\"", "\"12\"", "\"Q Q\""};
        return rng_.pick(words);
      }
    }
    return "0";
  }

  // A small literal for an operator's right side: never zero.
  std::string smallLiteral(Ty t) {
    if (t == Ty::Float || t == Ty::Fixed) return fmt::format("{}.5", rng_.range(1, 3));
    return fmt::format("{}", rng_.range(1, 9));
  }

  std::vector<Var> varsOf(Ty t) const {
    std::vector<Var> out;
    for (const auto& v : globals_)
      if (v.type == t) out.push_back(v);
    return out;
  }

  std::string leaf(Ty t) {
    int choice = static_cast<int>(rng_.range(0, 9));
    if (choice < 4) return rng_.pick(varsOf(t)).name;
    if (choice < 6) {
      std::string lit = literal(t);
      return lit.starts_with("-") ? "(" + lit + ")" : lit;
    }
    switch (t) {
      case Ty::Integer:
        if (choice == 6) return fmt::format("arr({})", rng_.range(2, 6));
        if (choice == 7) return "pt.x";
        return fmt::format("twice({}, {})", rng_.pick(varsOf(Ty::Integer)).name, rng_.range(-50, 50));
      case Ty::UByte:
        if (choice == 6) return fmt::format("grid({}, {})", rng_.range(1, 3), rng_.range(0, 2));
        if (choice == 7) return fmt::format("pts({}).y", rng_.range(1, 2));
        return "pt.y";
      case Ty::UInteger: return fmt::format("depth({})", rng_.range(0, 6));
      case Ty::String:
        if (choice == 6) return fmt::format("words({})", rng_.range(1, 3));
        if (choice == 7) return "pt.tag";
        return fmt::format("tail({})", rng_.pick(varsOf(Ty::String)).name);
      default: return rng_.pick(varsOf(t)).name;
    }
  }

  std::string expr(Ty t, int depth) {
    if (depth <= 0 || rng_.chance(35)) return leaf(t);
    if (t == Ty::String) {
      switch (rng_.range(0, 3)) {
        case 0: return expr(t, depth - 1) + " + " + expr(t, depth - 1);
        case 1: return fmt::format("{}({} TO {})", rng_.pick(varsOf(t)).name, rng_.range(0, 3), rng_.range(0, 5));
        case 2: return fmt::format("CHR({})", rng_.range(65, 90));
        default: return fmt::format("{}({} TO)", rng_.pick(varsOf(t)).name, rng_.range(0, 4));
      }
    }
    std::string a = expr(t, depth - 1);
    if (t == Ty::Float || t == Ty::Fixed) {
      switch (rng_.range(0, 4)) {
        case 0: return "(" + a + " + " + expr(t, depth - 1) + ")";
        case 1: return "(" + a + " - " + expr(t, depth - 1) + ")";
        case 2: return "(" + a + " * " + smallLiteral(t) + ")";
        case 3: return "(" + a + " / " + smallLiteral(t) + ")";
        default: return "(-" + a + ")";
      }
    }
    switch (rng_.range(0, 9)) {
      case 0: return "(" + a + " + " + expr(t, depth - 1) + ")";
      case 1: return "(" + a + " - " + expr(t, depth - 1) + ")";
      case 2: return "(" + a + " * " + expr(t, depth - 1) + ")";
      case 3: return "(" + a + " / " + smallLiteral(t) + ")";
      case 4: return "(" + a + " MOD " + smallLiteral(t) + ")";
      case 5: return "(" + a + " BAND " + expr(t, depth - 1) + ")";
      case 6: return "(" + a + " BOR " + expr(t, depth - 1) + ")";
      case 7: return "(" + a + " BXOR " + expr(t, depth - 1) + ")";
      case 8: return fmt::format("({} SHL {})", a, rng_.range(0, 7));
      default: return isSigned(t) ? "(-" + a + ")" : fmt::format("({} SHR {})", a, rng_.range(0, 7));
    }
  }

  std::string condition() {
    Ty t = kAllTypes[static_cast<std::size_t>(rng_.range(0, 8))];
    static const std::vector<std::string> ops = {"=", "<>", "<", "<=", ">", ">="};
    std::string c = expr(t, 1) + " " + rng_.pick(ops) + " " + expr(t, 1);
    if (rng_.chance(20)) c = "(" + c + ") AND (" + condition() + ")";
    else if (rng_.chance(15)) c = "(" + c + ") OR (" + condition() + ")";
    return c;
  }

  // The value of any variable folded into the checksum.
  std::string mixOf(const Var& v, const std::string& indent) {
    if (isInteger(v.type)) return fmt::format("{}mix(CAST(ULONG, {}))\n", indent, v.name);
    if (v.type == Ty::String) return fmt::format("{}mix(LEN({}) * 256 + CODE({}))\n", indent, v.name, v.name);
    return fmt::format("{}mix(CAST(ULONG, CAST(LONG, {} * 16)))\n", indent, v.name);
  }

  std::string checksumAll(const std::string& indent) {
    std::string s;
    for (const auto& v : globals_) s += mixOf(v, indent);
    for (int i = 2; i <= 6; ++i) s += fmt::format("{}mix(CAST(ULONG, arr({})))\n", indent, i);
    s += fmt::format("{}mix(grid(1, 0) + grid(3, 2))\n", indent);
    s += fmt::format("{}mix(CAST(ULONG, pt.x) + pt.y + LEN(pt.tag) + pts(2).y)\n", indent);
    s += fmt::format("{}mix(LEN(words(1)) + LEN(words(3)))\n", indent);
    return s + mixRecordArrays(indent);
  }

  std::string checkpoint() {
    std::string s = checksumAll("");
    s += fmt::format("PRINT \"c{} \"; chk\n", checkpoints_++);
    return s;
  }

  std::string statements(int n, int nesting, const std::string& indent) {
    std::string s;
    for (int i = 0; i < n; ++i) s += statement(nesting, indent);
    return s;
  }

  std::string statement(int nesting, const std::string& indent) {
    if (indent.empty() && inMainProgram_ && rng_.chance(10)) return storageEdgeStatement();
    int kinds = nesting >= 2 ? 8 : 16;
    switch (rng_.range(0, kinds - 1)) {
      case 11: return numericTextStatement(indent);
      case 0:
      case 1:
      case 2: {
        Ty t = kAllTypes[static_cast<std::size_t>(rng_.range(0, 8))];
        return fmt::format("{}{} = {}\n", indent, rng_.pick(varsOf(t)).name, expr(t, 2));
      }
      case 3: return fmt::format("{}arr({}) = {}\n", indent, rng_.range(2, 6), expr(Ty::Integer, 2));
      case 4:
        if (rng_.chance(50))
          return fmt::format("{}grid({}, {}) = {}\n", indent, rng_.range(1, 3), rng_.range(0, 2), expr(Ty::UByte, 2));
        return fmt::format("{}pts({}).y = {}\n", indent, rng_.range(1, 2), expr(Ty::UByte, 1));
      case 5:
        if (rng_.chance(50)) return fmt::format("{}pt.x = {}\n", indent, expr(Ty::Integer, 2));
        return fmt::format("{}pt.tag = {}\n{}words({}) = pt.tag\n", indent, expr(Ty::String, 2), indent,
                           rng_.range(1, 3));
      case 6:
        return fmt::format("{}bump({}, {})\n", indent, rng_.pick(varsOf(Ty::Long)).name, expr(Ty::Long, 1));
      case 7: return fmt::format("{}bumpf({})\n", indent, rng_.pick(varsOf(Ty::Float)).name);
      case 8: {
        std::string s = fmt::format("{}IF {} THEN\n", indent, condition());
        s += statements(static_cast<int>(rng_.range(1, 2)), nesting + 1, indent + "  ");
        if (rng_.chance(40)) {
          s += fmt::format("{}ELSEIF {} THEN\n", indent, condition());
          s += statements(1, nesting + 1, indent + "  ");
        }
        if (rng_.chance(50)) {
          s += indent + "ELSE\n";
          s += statements(1, nesting + 1, indent + "  ");
        }
        return s + indent + "END IF\n";
      }
      case 9: {
        std::string v = fmt::format("li{}", loopVars_++ % 4);
        std::int64_t from = rng_.range(0, 3);
        std::string s = fmt::format("{}FOR {} = {} TO {}{}\n", indent, v, from, from + rng_.range(0, 4),
                                    rng_.chance(20) ? " STEP 2" : "");
        s += statements(static_cast<int>(rng_.range(1, 3)), nesting + 1, indent + "  ");
        s += fmt::format("{}  mix({})\n", indent, v);
        return s + fmt::format("{}NEXT {}\n", indent, v);
      }
      case 10: {
        std::string c = fmt::format("wc{}", counters_++ % 4);
        std::string s = fmt::format("{}{} = 0\n", indent, c);
        bool useDo = rng_.chance(50);
        s += useDo ? indent + "DO\n" : fmt::format("{}WHILE {} < {}\n", indent, c, rng_.range(1, 4));
        s += statements(static_cast<int>(rng_.range(1, 2)), nesting + 1, indent + "  ");
        s += fmt::format("{}  {} = {} + 1\n", indent, c, c);
        s += useDo ? fmt::format("{}LOOP UNTIL {} >= {}\n", indent, c, rng_.range(1, 4)) : indent + "WEND\n";
        return s;
      }
      case 12: return callerStorageStatement(indent);
      case 13: return recordArrayStatement(indent);
      case 15: return rng_.chance(50) ? deadCodeLabelStatement(nesting, indent) : unreadRecordStatement(indent);
      default:
        if (indent.empty() && rng_.chance(50)) return fmt::format("work({})\n", rng_.range(0, 20));
        return fmt::format("{}mix(depth({}))\n", indent, rng_.range(0, 7));
    }
  }

  // Storage read only in ways the usage passes once missed, and loops at the
  // edges of their counters' types.
  bool inMainProgram_ = false;
  int edges_ = 0;

  static constexpr Ty kIntegerTypes[] = {Ty::UByte, Ty::Byte, Ty::UInteger, Ty::Integer, Ty::ULong, Ty::Long};

  static std::pair<std::int64_t, std::int64_t> rangeOf(Ty t) {
    switch (t) {
      case Ty::UByte: return {0, 255};
      case Ty::Byte: return {-128, 127};
      case Ty::UInteger: return {0, 65535};
      case Ty::Integer: return {-32768, 32767};
      case Ty::ULong: return {0, 4294967295LL};
      default: return {-2147483648LL, 2147483647LL};
    }
  }

  // -2147483648 is written as an expression: its digits alone are not a LONG.
  static std::string integerText(std::int64_t v) {
    return v == -2147483648LL ? std::string("(-2147483647 - 1)") : fmt::format("{}", v);
  }

  std::string storageEdgeDeclarations() {
    std::string d;
    // pv*: read only through PEEK of their address; cs: only as a copy's source;
    // dv*: only inside DATA items; fc* / fs*: loop counters and steps.
    for (Ty t : kIntegerTypes) {
      d += fmt::format("DIM pv{} AS {}\n", typePrefix(t), typeName(t));
      d += fmt::format("DIM fc{} AS {}\n", typePrefix(t), typeName(t));
      d += fmt::format("DIM fs{} AS {}\n", typePrefix(t), typeName(isSigned(t) ? t : Ty::Integer));
    }
    d += "DIM pg(1 TO 2, 0 TO 3) AS UBYTE\nDIM cs(1 TO 4) AS INTEGER\nDIM cd(1 TO 4) AS INTEGER\n";
    d += "DIM dv0 AS UBYTE\nDIM dv1 AS INTEGER\nDIM dread AS LONG\nDIM fn AS UINTEGER\n";
    return d;
  }

  std::string storageEdgeStatement() {
    int k = edges_++;
    Ty t = kIntegerTypes[static_cast<std::size_t>(rng_.range(0, 5))];
    std::string p(typePrefix(t));
    switch (rng_.range(0, 5)) {
      case 0:
        return fmt::format("pv{} = {}\nmix(CAST(ULONG, PEEK({}, @pv{})))\n", p, literal(t), typeName(t), p);
      case 1: {
        auto [i, j] = std::pair{rng_.range(1, 2), rng_.range(0, 3)};
        return fmt::format("pg({}, {}) = {}\nmix(PEEK(@pg({}, {})))\n", i, j, rng_.range(0, 255), i, j);
      }
      case 2: {
        auto i = rng_.range(1, 4);
        return fmt::format("cs({}) = {}\ncd = cs\nmix(CAST(ULONG, cd({})))\n", i, expr(Ty::Integer, 1), i);
      }
      case 3: {
        // RESTORE points at the DATA line just after the READ.
        std::string v = rng_.chance(50) ? "dv0" : "dv1";
        return fmt::format("{} = {}\nRESTORE de{}\nREAD dread\nmix(CAST(ULONG, dread))\nde{}:\nDATA {} * 3 + 1, 7\n",
                           v, literal(v == "dv0" ? Ty::UByte : Ty::Byte), k, k, v);
      }
      case 4: {
        // A loop that never runs leaves its counter at the start.
        auto [lo, hi] = rangeOf(t);
        std::int64_t a = rng_.range(std::max<std::int64_t>(lo, -100) + 1, std::min<std::int64_t>(hi, 100));
        std::int64_t b = a - rng_.range(1, std::min<std::int64_t>(a - std::max<std::int64_t>(lo, -100), 5));
        bool down = rng_.chance(40);
        return fmt::format("fc{} = {}\nFOR fc{} = {} TO {}{}\n  mix(99)\nNEXT fc{}\nmix(CAST(ULONG, fc{}))\n", p,
                           literal(t), p, down ? b : a, down ? a : b, down ? " STEP -1" : "", p, p);
      }
      default: return edgeLoop(t, k);
    }
  }

  // A loop whose end is the counter type's first or last value, or lies within
  // a step of it; the counter is DIMmed, or implicit with constant bounds.
  std::string edgeLoop(Ty t, int k) {
    auto [lo, hi] = rangeOf(t);
    bool down = rng_.chance(50);
    std::int64_t step = rng_.pick(std::vector<std::int64_t>{1, 1, 2, 3, 7});
    std::int64_t end = down ? lo + rng_.range(0, 1) : hi - rng_.range(0, 1);
    std::int64_t passes = rng_.range(1, 5);
    std::int64_t start = down ? end + step * (passes - 1) + rng_.range(0, step - 1)
                              : end - step * (passes - 1) - rng_.range(0, step - 1);
    std::string p(typePrefix(t));
    std::string counter = fmt::format("fc{}", p);
    std::string stepText = fmt::format("{}", down ? -step : step);
    std::string s;
    if (rng_.chance(30)) {
      counter = fmt::format("fi{}", k);  // implicit: its type holds the bounds
    } else if (rng_.chance(30)) {
      s += fmt::format("fs{} = {}\n", p, stepText);
      stepText = fmt::format("fs{}", p);
    }
    s += fmt::format("fn = 0\nFOR {} = {} TO {} STEP {}\n  fn = fn + 1\nNEXT {}\nmix(fn)\n", counter,
                     integerText(start), integerText(end), stepText, counter);
    return s;
  }

  // Routines whose stores land in their callers' storage or in frames of their
  // own: FASTCALL routines with BASIC bodies beside twins without FASTCALL, a
  // constructor, and array parameters that the routine writes but never reads.
  Ty fastType_ = Ty::Integer;
  std::int64_t bumpTotal_ = 0;

  std::string callerStorageRoutines() {
    fastType_ = kAllTypes[static_cast<std::size_t>(rng_.range(0, 8))];
    std::string t(typeName(fastType_));
    std::string body = fmt::format("  DIM w AS {}\n  w = v + {}\n  RETURN w\nEND FUNCTION\n", t, expr(fastType_, 1));
    std::string r;
    for (const char* kind : {"FASTCALL fastf", "slowf"})
      r += fmt::format("FUNCTION {}(BYVAL v AS {}) AS {}\n", kind, t, t) + body;
    r += "SUB FASTCALL fastbump(BYREF r AS LONG)\n  DIM k AS UBYTE\n";
    std::int64_t steps = rng_.range(1, 4);
    bumpTotal_ = steps * (steps + 1) / 2;
    r += fmt::format("  FOR k = 1 TO {}: r = r + k: NEXT k\nEND SUB\n", steps);
    r += "DIM bumped AS LONG\n";
    r += "TYPE Duo\n  a AS INTEGER\n  b AS UBYTE\n  s AS STRING\nEND TYPE\n";
    r += "CONSTRUCTOR Duo(x AS INTEGER, y AS UBYTE, z AS STRING)\n  this.a = x\n  this.b = y\n";
    r += "  this.s = z + \"d\"\nEND CONSTRUCTOR\nDIM dv AS Duo\n";
    r += "SUB putnums(s() AS INTEGER, BYVAL v AS INTEGER)\n";
    r += fmt::format("  s({}) = v: s({}) = v - {}\nEND SUB\n", rng_.range(2, 4), rng_.range(5, 6), rng_.range(1, 9));
    r += "SUB putwords(s() AS STRING, BYVAL t AS STRING)\n  s(1) = t: s(3) = t + \"!\"\nEND SUB\n";
    return r;
  }

  // Each call checks what every level must agree on with STOP, since a
  // routine that goes wrong the same way at every level shows on no screen.
  std::string callerStorageStatement(const std::string& indent) {
    switch (rng_.range(0, 3)) {
      case 0: {
        std::string x = rng_.pick(varsOf(fastType_)).name;
        return fmt::format("{}IF fastf({}) <> slowf({}) THEN STOP\n{}", indent, x, x,
                           mixOf(Var{"fastf(" + x + ")", fastType_}, indent));
      }
      case 1: {
        std::string l = rng_.pick(varsOf(Ty::Long)).name;
        return fmt::format("{0}bumped = {1} + {2}: fastbump({1})\n{0}IF bumped <> {1} THEN STOP\n", indent, l,
                           bumpTotal_);
      }
      case 2:
        return fmt::format("{0}dv = Duo({1}, {2}, {3})\n{0}mix(CAST(ULONG, dv.a) + dv.b * 3 + LEN(dv.s))\n", indent,
                           expr(Ty::Integer, 1), expr(Ty::UByte, 1), expr(Ty::String, 1));
      default: {
        std::string w = rng_.pick(varsOf(Ty::String)).name;
        return fmt::format("{0}putnums(arr, {1})\n{0}putwords(words, {2})\n{0}IF words(1) <> {2} THEN STOP\n", indent,
                           expr(Ty::Integer, 1), w);
      }
    }
  }

  // Conversions and texts whose folded and run-time forms once disagreed: one
  // character of a string set through an index of any numeric type, INT and
  // integer stores of negative fractions, VAL of a text held in a variable,
  // STR of constants and of run-time values, numbers no 32-bit integer holds.
  std::string numericTextStatement(const std::string& indent) {
    const std::string s = rng_.pick(varsOf(Ty::String)).name;
    const std::string f = rng_.pick(varsOf(Ty::Float)).name;
    switch (rng_.range(0, 4)) {
      case 0: {
        const std::string k = rng_.pick(varsOf(kAllTypes[static_cast<std::size_t>(rng_.range(0, 7))])).name;
        return fmt::format("{0}{1} = \"ABCDEFGH\"\n{0}{1}(CAST(UBYTE, {2}) MOD 8) = \"{3}\"\n", indent, s, k,
                           static_cast<char>('a' + rng_.range(0, 25)));
      }
      case 1: {
        Ty t = rng_.chance(50) ? Ty::Float : Ty::Fixed;
        return fmt::format("{}{} = INT({} - {}.{}) + INT(-{}.{})\n{}{} = {}\n", indent,
                           rng_.pick(varsOf(Ty::Long)).name, rng_.pick(varsOf(t)).name, rng_.range(0, 9),
                           rng_.range(1, 99), rng_.range(0, 99), rng_.range(1, 99), indent,
                           rng_.pick(varsOf(kAllTypes[static_cast<std::size_t>(rng_.range(0, 5))])).name,
                           rng_.pick(varsOf(t)).name);
      }
      case 2: {
        // Whole numbers and exact operations: the run-time VAL and the
        // constant one give the same value.
        std::string text = fmt::format("{} * ({} - {}) + -{} / 4", rng_.range(0, 99), rng_.range(0, 99),
                                       rng_.range(0, 99), rng_.range(0, 9));
        return fmt::format("{0}{1} = \"{2}\"\n{0}{3} = VAL({1}) * 2 - VAL(\"{2}\")\n", indent, s, text, f);
      }
      case 3:
        return fmt::format("{}{} = STR({} / {}) + STR({}.{}) + STR({})\n", indent, s, f, rng_.range(1, 9),
                           rng_.range(0, 99), rng_.range(1, 99), rng_.range(-99999999, 99999999));
      default: {
        static const std::vector<std::string> big = {"4294967296", "1E10", "8589934592", "-4294967296", "1E12"};
        return fmt::format("{0}{1} = {2} * {3}\n{0}{4} = {1} / 1024\n", indent, f, rng_.pick(big),
                           rng_.pick(varsOf(Ty::UByte)).name, rng_.pick(varsOf(Ty::ULong)).name);
      }
    }
  }

  // Arrays of records with strings, copied whole and filled from a FUNCTION's
  // record results, and an array placed AT the bytes of grid. Each statement
  // checks itself and stops with a report when the program went wrong, which
  // would otherwise print the same at every level: a copy that shares the
  // strings (the source's string then freed under the copy), strings that leak
  // (the long names run the heap dry within one loop, leaving empty strings),
  // an AT that gives the array storage of its own.
  static constexpr std::string_view kPad =
      "--------------------------------------------------"
      "--------------------------------------------------";

  void declareRecordArrays() {
    decls_ += "TYPE NameRec\n  id AS UBYTE\n  nm AS STRING\nEND TYPE\n";
    decls_ += "DIM ga(1 TO 3) AS NameRec\nDIM gb(1 TO 3) AS NameRec\nDIM lr AS UBYTE\nDIM gs AS STRING\n";
    decls_ += "DIM gz(8) AS UBYTE AT @grid(1, 0)\n";
  }

  std::string recordRoutines() {
    return fmt::format(
        "FUNCTION mkname(BYVAL v AS UBYTE) AS NameRec\n  DIM r AS NameRec\n  r.id = v\n"
        "  r.nm = CHR(65 + v MOD 26) + \"{}\"\n  RETURN r\nEND FUNCTION\n",
        kPad);
  }

  std::string mixRecordArrays(const std::string& indent) {
    return fmt::format("{}mix(LEN(ga(1).nm) + LEN(gb(2).nm) * 3 + ga(3).id + gb(1).id)\n", indent);
  }

  std::string recordArrayStatement(const std::string& indent) {
    std::int64_t n = rng_.range(50, 56);
    std::int64_t last = n % 3 + 1;
    switch (rng_.range(0, 2)) {
      case 0: {
        std::string s = fmt::format("{}FOR lr = 1 TO {}\n", indent, n);
        s += fmt::format("{}  ga(lr MOD 3 + 1) = mkname(lr + {})\n", indent, rng_.range(0, 100));
        s += fmt::format("{}NEXT lr\n", indent);
        // Read without a string of its own: a dry heap must not make both sides empty.
        return s + fmt::format("{}IF LEN(ga({}).nm) <> {} OR CODE(ga({}).nm) <> 65 + ga({}).id MOD 26 THEN STOP\n",
                               indent, last, kPad.size() + 1, last, last);
      }
      case 1: {
        std::int64_t i = rng_.range(1, 3);
        std::string s = fmt::format("{}gs = ga({}).nm\n{}FOR lr = 1 TO {}\n{}  gb = ga\n", indent, i, indent, n, indent);
        s += fmt::format("{}  gb(lr MOD 3 + 1).nm = CHR(65 + lr MOD 26) + \"{}\"\n{}NEXT lr\n", indent, kPad, indent);
        s += fmt::format("{}IF ga({}).nm <> gs OR gb({}).nm <> \"{}{}\" THEN STOP\n", indent, i, last,
                         static_cast<char>('A' + n % 26), kPad);
        for (std::int64_t j = 1; j <= 3; ++j)
          if (j != last) s += fmt::format("{}IF gb({}).nm <> ga({}).nm THEN STOP\n", indent, j, j);
        return s + fmt::format("{}ga({}).id = {}\n", indent, i, expr(Ty::UByte, 1));
      }
      default: {
        std::int64_t k = rng_.range(0, 8);
        std::string s = fmt::format("{}gz({}) = {}\n", indent, k, expr(Ty::UByte, 1));
        s += fmt::format("{}grid({}, {}) = gz({}) BXOR 85\n", indent, 1 + k / 3, k % 3, k);
        return s + fmt::format("{}IF gz({}) <> grid({}, {}) THEN STOP\n", indent, k, 1 + k / 3, k % 3);
      }
    }
  }

  // A jump to a label inside code the compiler removes as dead: a branch
  // decided by a constant or a loop that never runs, after an unconditional
  // jump (the code between never runs either) or a conditional one. The
  // label's code runs only through the jump.
  int deadLabels_ = 0;

  std::string deadCodeLabelStatement(int nesting, const std::string& indent) {
    std::string label = fmt::format("dl{}", deadLabels_++);
    std::string s = rng_.chance(50) ? fmt::format("{0}GOTO {1}\n{0}mix(12345)\n", indent, label)
                                    : fmt::format("{}IF {} THEN GOTO {}\n", indent, condition(), label);
    std::string body = fmt::format("{}:\n{}  mix({})\n", label, indent, rng_.range(1, 999));
    if (rng_.chance(50)) body += statements(1, nesting + 1, indent + "  ");
    std::string other = fmt::format("{}  mix({})\n", indent, rng_.range(1, 999));
    switch (rng_.range(0, 3)) {
      case 0: return s + indent + "IF 0 THEN\n" + body + indent + "END IF\n";
      case 1:
        return s + indent + "IF 1 THEN\n" + other + fmt::format("{}ELSEIF {} THEN\n", indent, condition()) + body +
               indent + "END IF\n";
      case 2: return s + indent + "IF 1 THEN\n" + other + indent + "ELSE\n" + body + indent + "END IF\n";
      default: return s + indent + "WHILE 0\n" + body + indent + "WEND\n";
    }
  }

  // A record variable that a constructor initialises where it is declared and
  // that nothing reads afterwards; the constructor's own effect shows in chk.
  int tallies_ = 0;

  std::string unreadRecordRoutines() {
    return "TYPE Tally\n  t AS STRING\n  n AS UBYTE\nEND TYPE\n"
           "CONSTRUCTOR Tally(v AS UBYTE, s AS STRING)\n  this.t = s + \"t\"\n  this.n = v\n"
           "  mix(v + LEN(s) * 7)\nEND CONSTRUCTOR\n";
  }

  std::string unreadRecordStatement(const std::string& indent) {
    return fmt::format("{}DIM tu{} AS Tally = Tally({}, {})\n", indent, tallies_++, expr(Ty::UByte, 1),
                       expr(Ty::String, 1));
  }
};

// ---- Sinclair mode ------------------------------------------------------------

}  // namespace

bool storedAlike(const std::string& literal) {
  double a = std::fabs(std::strtod(literal.c_str(), nullptr));
  if (a == 0 || !std::isfinite(a)) return true;
  int e = 0;
  double scaled = std::ldexp(std::frexp(a, &e), 32);  // exact: a double has 53 bits
  return scaled - std::floor(scaled) < 0.5;
}

namespace {

class SinclairGenerator {
 public:
  explicit SinclairGenerator(std::uint64_t seed) : rng_(seed) {}

  GeneratedProgram run() {
    for (std::string_view n : {"a", "b", "c", "k", "q"}) {
      line(fmt::format("LET {}={}", n, number()));
      declarations_ += fmt::format("DIM {} AS FLOAT\n", n);
    }
    // t$ only ever grows from three characters, so its slices stay in range.
    line(fmt::format("LET s$=\"{}\"", rng_.pick(words_)));
    line(fmt::format("LET t$=\"{}\"", rng_.pick(longWords_)));
    declarations_ += "DIM s AS STRING\nDIM t AS STRING\n";
    line("DIM m(5)", "DIM m(5) AS FLOAT");
    int statements = static_cast<int>(rng_.range(6, 14));
    for (int i = 0; i < statements; ++i) statement();
    line("GO SUB 9000");
    line("PRINT a;\" \";b,c");
    line("PRINT s$;\"/\";t$;\"/\";LEN s$");
    line("PRINT m(1);\" \";m(5)");
    line("STOP");
    lines_ += "9000 LET q=q+1\n9010 PRINT \"sub \";q\n9020 RETURN\n";
    compiled_ += "9000 LET q=q+1\n9010 PRINT \"sub \";q\n9020 RETURN\n";
    return {declarations_ + compiled_, lines_};
  }

 private:
  Rng rng_;
  int next_ = 10;
  int prints_ = 0;
  std::string lines_;
  std::string compiled_;
  std::string declarations_;
  const std::vector<std::string> words_ = {"", "A", "HELLO", "XYZ", "12", "Q Q"};
  const std::vector<std::string> longWords_ = {"HELLO", "XYZ", "Q Q", "ABCD"};

  void line(const std::string& text, const std::string& compiledText = {}) {
    lines_ += fmt::format("{} {}\n", next_, text);
    compiled_ += fmt::format("{} {}\n", next_, compiledText.empty() ? text : compiledText);
    next_ += 10;
  }

  // A literal both store alike (see storedAlike).
  std::string number() {
    for (;;) {
      std::string n;
      switch (rng_.range(0, 3)) {
        case 0: n = fmt::format("{}", rng_.range(0, 100)); break;
        case 1: n = fmt::format("{}.{}", rng_.range(0, 50), rng_.range(1, 99)); break;
        case 2: n = fmt::format("{}", rng_.range(1, 9) * 1000); break;
        default: n = fmt::format("0.{}", rng_.range(1, 999)); break;
      }
      if (storedAlike(n)) return n;
    }
  }

  std::string var() {
    static const std::vector<std::string> vars = {"a", "b", "c", "k"};
    return rng_.pick(vars);
  }

  // An operand with a variable in it. An operation on constants alone is
  // folded by the compiler in double precision and by the interpreter in its
  // own five-byte arithmetic, so the two may differ in the last digit by design.
  std::string varExpr(int depth) {
    std::string e = expr(depth);
    return e.find_first_of("abck") == std::string::npos ? var() : e;
  }

  std::string expr(int depth) {
    if (depth <= 0 || rng_.chance(30)) return rng_.chance(60) ? var() : number();
    switch (rng_.range(0, 4)) {
      case 0: return varExpr(depth - 1) + "+" + expr(depth - 1);
      case 1: return varExpr(depth - 1) + "-" + expr(depth - 1);
      case 2: return "(" + varExpr(depth - 1) + ")*" + fmt::format("{}", rng_.range(1, 9));
      case 3: return "(" + varExpr(depth - 1) + ")/" + fmt::format("{}", rng_.range(1, 9));
      // No INT here: the dialect's INT gives an integer (integer arithmetic
      // after it), Sinclair BASIC's a float; numericTextStatement prints it.
      default: return "ABS (" + varExpr(depth - 1) + ")";
    }
  }

  void statement() {
    if (rng_.chance(10)) return edgeStatement();
    switch (rng_.range(0, 8)) {
      case 8: numericTextStatement(); break;
      case 0:
      case 1: line(fmt::format("LET {}={}", var(), expr(2))); break;
      case 2: {
        int from = static_cast<int>(rng_.range(1, 3));
        line(fmt::format("FOR k={} TO {}", from, from + rng_.range(0, 4)));
        line(fmt::format("LET a=a+k*{}", rng_.range(1, 5)));
        line("NEXT k");
        break;
      }
      case 3: line(fmt::format("IF {}>{} THEN LET b=b+1", var(), expr(1))); break;
      case 4: line(fmt::format("LET s$=s$+t$({} TO {})", rng_.range(1, 2), rng_.range(2, 3))); break;
      case 5: line(fmt::format("LET m({})={}", rng_.range(1, 5), expr(1))); break;
      case 6: line("GO SUB 9000"); break;
      default:
        if (prints_++ < 8) line(fmt::format("PRINT {};\" \";{}", expr(1), var()));
        else line(fmt::format("LET t$=t$+\"{}\"", rng_.pick(longWords_)));
        break;
    }
  }

  // DATA items that read variables, loops that never run and loops whose end
  // is the first or last value of the counter's type (implicit or DIMmed).
  int edges_ = 0;
  std::array<int, 6> edgeKinds_{-1, -1, -1, -1, -1, -1};

  void edgeStatement() {
    int k = edges_++;
    switch (rng_.range(0, 2)) {
      case 0: {
        // d<k> is read nowhere but in the DATA item.
        declarations_ += fmt::format("DIM d{} AS FLOAT\n", k);
        line(fmt::format("LET d{}={}", k, expr(1)));
        line(fmt::format("RESTORE {}", next_ + 20));
        line("READ c");
        line(fmt::format("DATA d{}*2+{}", k, rng_.range(1, 9)));
        break;
      }
      case 1: {
        std::int64_t a = rng_.range(2, 9), b = a - rng_.range(1, 2);
        bool down = rng_.chance(40);
        line(down ? fmt::format("FOR k={} TO {} STEP -1", b, a) : fmt::format("FOR k={} TO {}", a, b));
        line("LET a=a+1");
        line("NEXT k");
        line("LET b=b+k");
        break;
      }
      default: edgeLoop(k); break;
    }
  }

  void edgeLoop(int k) {
    struct Kind {
      const char* name;
      std::int64_t lo, hi;
      const char* typingLoop;  // a first loop that gives an implicit counter this type
    };
    static const Kind kinds[] = {{"UBYTE", 0, 255, "1 TO 3"},
                                 {"BYTE", -128, 127, "-1 TO 1"},
                                 {"UINTEGER", 0, 65535, "299 TO 300"},
                                 {"INTEGER", -32768, 32767, "-200 TO -199"}};
    // A FOR counter of Sinclair BASIC is one letter: each keeps the kind it
    // was given first.
    std::size_t slot = static_cast<std::size_t>(k) % edgeKinds_.size();
    std::string e(1, "efghij"[slot]);
    bool first = edgeKinds_[slot] < 0;
    if (first) edgeKinds_[slot] = static_cast<int>(rng_.range(0, 3));
    const Kind& t = kinds[edgeKinds_[slot]];
    if (first && rng_.chance(50))
      declarations_ += fmt::format("DIM {} AS {}\n", e, t.name);
    else if (first)
      line(fmt::format("FOR {}={}: NEXT {}", e, t.typingLoop, e));
    bool down = rng_.chance(50);
    std::int64_t step = rng_.pick(std::vector<std::int64_t>{1, 1, 2, 5});
    std::int64_t passes = rng_.range(1, 5);
    std::int64_t end = down ? t.lo : t.hi;
    std::int64_t start = down ? end + step * (passes - 1) + rng_.range(0, step - 1)
                              : end - step * (passes - 1) - rng_.range(0, step - 1);
    line(fmt::format("FOR {}={} TO {} STEP {}", e, start, end, down ? -step : step));
    line(fmt::format("LET b=b+1: LET a=a+{}", e));
    line(fmt::format("NEXT {}", e));
  }

  // Statements whose compiled form once showed other than the interpreter: a
  // character of t$ set through an index worked out at run time (t$ has at
  // least three), INT of negative values at run time and folded, VAL of a
  // text held in a variable, STR$ of constants and of run-time values, and
  // numbers no 32-bit integer holds. Each PRINT stays within one row.
  void numericTextStatement() {
    if (!numericTextDeclared_) declarations_ += "DIM j AS FLOAT\nDIM u AS STRING\n";
    numericTextDeclared_ = true;
    int kind = prints_ < 8 ? static_cast<int>(rng_.range(0, 4)) : 0;
    if (kind > 0) ++prints_;
    switch (kind) {
      case 0: {
        static const std::vector<std::string> indexes = {"j", "j*2-1", "1+(a>b)", "1+ABS SGN c", "LEN t$-1", "3-(k<a)"};
        line(fmt::format("LET j={}", rng_.range(1, 2)));
        line(fmt::format("LET t$({})=\"{}\"", rng_.pick(indexes), static_cast<char>('A' + rng_.range(0, 25))));
        break;
      }
      case 1:
        line(fmt::format("PRINT INT (-{}-{}/(1+ABS {}));\" \";INT -{}", number(), var(), var(), number()));
        break;
      case 2: {
        // Whole numbers and halves only: the interpreter reads those exactly.
        static const std::vector<std::string> halves = {"0.5", "2.5", "4", "10"};
        std::string a = fmt::format("{}", rng_.range(0, 99));
        std::string b = fmt::format("{}", rng_.range(1, 99));
        std::string text;
        switch (rng_.range(0, 3)) {
          case 0: text = a + "*" + b; break;
          case 1: text = "(" + a + "+" + rng_.pick(halves) + ")/" + b; break;
          case 2: text = a + "-" + b + "*-" + rng_.pick(halves); break;
          default: text = fmt::format("{}^{}+", rng_.range(1, 9), rng_.range(0, 3)) + a; break;
        }
        line(fmt::format("LET u$=\"{}\"", text));
        line(fmt::format("PRINT VAL u$;\" \";VAL (\"0-\"+u$)*{}", var()));
        break;
      }
      case 3:
        if (rng_.chance(50))
          line(fmt::format("PRINT STR$ -{};\" \";STR$ ({}/{})",
                         rng_.chance(50) ? rng_.range(1, 99999) : rng_.range(100000000, 999999999), var(),
                         rng_.range(3, 9)));
        else
          line(fmt::format("PRINT STR$ {};\" \";LEN STR$ ({}/{})", number(), var(), rng_.range(3, 9)));
        break;
      default: {
        static const std::vector<std::string> big = {"4294967296", "1E10", "8589934592", "1E12", "5E9"};
        line(fmt::format("PRINT {}{};\" \";{}+{}", rng_.chance(50) ? "-" : "", rng_.pick(big), rng_.pick(big), var()));
        break;
      }
    }
  }
  bool numericTextDeclared_ = false;
};

}  // namespace

GeneratedProgram generateProgram(std::uint64_t seed, GenMode mode) {
  if (mode == GenMode::Sinclair) return SinclairGenerator(seed).run();
  return {FullGenerator(seed).run(), ""};
}

}  // namespace mvn::test
