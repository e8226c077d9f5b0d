/*
 * Turns compile-time constants into assembler text, either as one expression or as the data items
 * of an initialised variable. initializerDataItems lays plain numbers out byte by byte and passes
 * other values to constExprText, which walks the tree recursively and joins the texts of the
 * operands. Data items share one notation: bare hex digits are literal bytes or words, a leading #
 * marks a byte expression and ## a word expression. Labels of array data go through
 * checkPagedUnitAccess before they are used. Newly built texts are held in a TextPool, and
 * failures travel up as error codes.
 */
#include <cmath>

#include "common/text.h"
#include "translator/state.h"

namespace mvn {

Result<std::string_view> immediateText(TextPool& texts, std::string_view text) { return texts.concat({"#", text}); }
Result<std::string_view> wordItemText(TextPool& texts, std::string_view text) { return texts.concat({"##", text}); }

// Gives exactly two digits, high nibble first and without a prefix, so 10 becomes 0A. The buffer
// is local, hence the copy into the pool.
Result<std::string_view> formatHexByte(TextPool& texts, std::uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char buf[2] = {kDigits[value >> 4], kDigits[value & 15]};
  return texts.copy({buf, 2});
}

// Drops the first two characters of formatHexWord's text and keeps the rest as a view into the
// same pooled text.
Result<std::string_view> formatDataWord(TextPool& texts, std::uint16_t value) {
  auto word = formatHexWord(texts, value);
  if (!word) return word;
  return word->substr(2);
}

// A 16.16 number holds its integer part in the upper word, so an expression 5 becomes ((5) &
// 0xFFFF) << 16. The mask keeps a negative or oversized value within that word, and the fraction
// is zero.
Result<std::string_view> formatFixedExpr(TextPool& texts, std::string_view expr) {
  return texts.concat({"((", expr, ") & 0xFFFF) << 16"});
}

Result<std::string_view> exprDisplayText(TextPool& texts, const AstNode* node) {
  // Indexed by the numeric value of UnaryOp, so the order here must follow that enumeration.
  static constexpr std::string_view kNames[] = {"MINUS", "NOT", "BNOT", "ADDRESS"};
  // Unary chains are unwound in a loop, innermost operand first.
  std::vector<UnaryOp> ops;
  while (node->is(NodeKind::unary)) {
    if (auto ok = guardStatus([&] { ops.push_back(node->as<UnaryNode>().op); }); !ok) return fail(ok.error());
    node = node->as<UnaryNode>().operand;
  }
  std::string_view inner = node->is(NodeKind::id) ? node->symbol().name : nodeTokenName(node);
  auto text = guardAlloc([&] {
    std::string s(inner);
    // The operators were collected from the outside in, so they are applied in reverse: for MINUS
    // over NOT over x, NOT wraps x first and MINUS wraps the result.
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) s = formatCallText(kNames[static_cast<int>(*it)], s);
    return s;
  });
  if (!text) return fail(text.error());
  return texts.copy(*text);
}

// Succeeds at once for anything but a global, and when the check is off. Otherwise the owner of a
// symbol is told by the prefix of its label alone.
Status checkPagedUnitAccess(TranslatorState& ts, const Symbol& s) {
  BackendContext& b = ts.backend;
  if (s.storage != SymbolStorage::global || !b.pagedUnitCheck) return {};
  // The unit's own prefix is tried before the others, so a label that matches both counts as its
  // own.
  if ((!b.unitPrefix.empty() && s.label.starts_with(b.unitPrefix)) || b.otherUnitPrefixes.empty()) return {};
  for (std::string_view prefix : b.otherUnitPrefixes) {
    if (!s.label.starts_with(prefix)) continue;
    // A deferred access is only noted and reported as success, so the caller goes on to build its
    // text as usual.
    if (b.deferPagedAccesses)
      return guardStatus([&] { b.pagedAccesses.push_back({s.label, s.name, s.file, s.line}); });
    auto text = guardAlloc([&] {
      return "'" + std::string(s.name) +
             "' belongs to another MODULE compiled as a separate paged unit under --split-modules -- direct "
             "read/write access to it is not supported; call a function declared in its own MODULE instead";
    });
    if (!text) return fail(text.error());
    return ts.diagnostics.errorWithCode(s.line, s.file, "022", *text);
  }
  return {};
}

Result<std::string_view> arrayDataLabel(TranslatorState& ts, const Symbol& array) {
  if (auto ok = checkPagedUnitAccess(ts, array); !ok) return fail(ok.error());
  return ts.texts().concat({array.label, ".__DATA__"});
}

namespace {

// Finds the node that names the thing whose address is taken: the name itself, the callee of a
// call or the array of an element access. The caller still has to check that it is an id node.
const AstNode* symbolMeant(const AstNode* x) {
  if (x->is(NodeKind::id)) return x;
  if (x->callPayload()) return x->callPayload()->callee;
  if (x->arrayRef()) return x->arrayRef()->array;
  return nullptr;
}

// For a call the address is that of the callee, so only the callee is rendered. An array element
// is passed on whole, because constExprText must add the element's offset to the data label.
Result<std::string_view> addressOfText(TranslatorState& ts, AstNode* x) {
  const AstNode* meant = symbolMeant(x);
  if (meant && meant->is(NodeKind::id)) {
    const Symbol& s = meant->symbol();
    // Only these have an address the assembler can work out; other variables are rejected below as
    // not constant.
    if (s.storage == SymbolStorage::global || s.cls() == SymbolClass::func || s.cls() == SymbolClass::label)
      return constExprText(ts, x->callPayload() ? x->callPayload()->callee : x);
  }
  if (auto ok = ts.diagnostics.errorWithCode(nodeLine(x), {}, "008", "Initializer expression is not constant."); !ok)
    return fail(ok.error());
  return fail(ErrorCode::NotConstant);
}

// Casts become masks, since the assembler computes the value. A signed type shares the mask of its
// unsigned partner because the bits are the same: -1 cast to either byte type gives 255.
Result<std::string_view> castText(TranslatorState& ts, const TypecastNode& c) {
  auto e = constExprText(ts, c.operand);
  if (!e) return e;
  switch (c.type) {
    case TypeCode::byte:
    case TypeCode::ubyte: return ts.texts().concat({"(", *e, ") & 0xFF"});
    case TypeCode::integer:
    case TypeCode::uinteger: return ts.texts().concat({"(", *e, ") & 0xFFFF"});
    case TypeCode::long_:
    case TypeCode::ulong: return ts.texts().concat({"(", *e, ") & 0xFFFFFFFF"});
    case TypeCode::fixed: return formatFixedExpr(ts.texts(), *e);
    default: break;
  }
  auto shown = exprDisplayText(ts.texts(), c.operand);
  if (!shown) return shown;
  auto text = ts.texts().concat({"Cant convert '", *shown, "' to type ", typeName(c.type)});
  if (!text) return text;
  if (auto ok = ts.diagnostics.errorWithCode(nodeLine(c.operand), {}, "019", *text); !ok) return fail(ok.error());
  return fail(ErrorCode::CantConvertToType);
}

// An empty result means that the operator has no assembler form, which constExprText reports as
// InvalidOperator.
std::string_view constOperator(BinaryOp op) {
  switch (op) {
    case BinaryOp::PLUS: return "+";
    case BinaryOp::MINUS: return "-";
    case BinaryOp::MUL: return "*";
    case BinaryOp::DIV: return "/";
    case BinaryOp::MOD: return "%";
    case BinaryOp::POW: return "^";
    case BinaryOp::SHL: return "<<";
    case BinaryOp::SHR: return ">>";
    default: return {};
  }
}

}  // namespace

// Recursion is bounded by the depth counter in the translator state, which is shared with other
// visits, so very deep trees fail with InvalidCONSTexpr instead of exhausting the stack.
Result<std::string_view> constExprText(TranslatorState& ts, AstNode* node) {
  if (ts.depth >= kMaxVisitDepth) return fail(ErrorCode::InvalidCONSTexpr);
  ++ts.depth;
  // Restores the depth on every way out, including the many early returns below.
  struct Leave {
    unsigned& d;
    ~Leave() { --d; }
  } leave{ts.depth};
  switch (node->kind()) {
    case NodeKind::number: return operandText(ts, node);
    case NodeKind::constexpr_: return constExprText(ts, node->as<ConstExprNode>().expr);
    case NodeKind::binary: {
      auto& b = node->as<BinaryNode>();
      std::string_view op = constOperator(b.op);
      if (op.empty()) return fail(ErrorCode::InvalidOperator);
      auto l = constExprText(ts, b.left);
      if (!l) return l;
      auto r = constExprText(ts, b.right);
      if (!r) return r;
      // Each operand gets its own brackets, so the assembler's precedence rules cannot regroup the
      // tree: a sum of a and b times c becomes ((a) + (b)) * (c).
      return ts.texts().concat({"(", *l, ") ", op, " (", *r, ")"});
    }
    case NodeKind::unary: {
      auto& u = node->as<UnaryNode>();
      if (u.op == UnaryOp::MINUS) {
        auto e = constExprText(ts, u.operand);
        if (!e) return e;
        return ts.texts().concat({" -", *e});
      }
      if (u.op == UnaryOp::ADDRESSOF) return addressOfText(ts, u.operand);
      return fail(ErrorCode::InvalidOperator);
    }
    case NodeKind::typecast: return castText(ts, node->as<TypecastNode>());
    case NodeKind::arrayaccess:
    case NodeKind::arrayload: {
      // Without a constant offset the element has no fixed address and the expression fails. With
      // offset 6 and array label _a the text is (_a.__DATA__ + 6).
      auto k = constArrayElementOffset(node);
      if (!k) return fail(ErrorCode::InvalidCONSTexpr);
      auto data = arrayDataLabel(ts, node->arrayRef()->array->symbol());
      if (!data) return data;
      auto kt = decimalText(ts, *k);
      if (!kt) return kt;
      return ts.texts().concat({"(", *data, " + ", *kt, ")"});
    }
    case NodeKind::id: {
      const Symbol& s = node->symbol();
      switch (s.cls()) {
        case SymbolClass::var_:
        case SymbolClass::const_:
        case SymbolClass::func:
        case SymbolClass::label: return operandText(ts, node);
        default:
          // Symbols of the remaining classes stand for their label, but only when they are global,
          // have an address and their class has been settled.
          if (s.storage == SymbolStorage::global && s.hasAddress && s.classSet) {
            if (auto ok = checkPagedUnitAccess(ts, s); !ok) return fail(ok.error());
            return s.label;
          }
          return fail(ErrorCode::InvalidCONSTexpr);
      }
    }
    default: return fail(ErrorCode::InvalidCONSTexpr);
  }
}

// Packs a number as an exponent byte biased by 128 and a 32-bit mantissa, high byte first, whose
// top bit holds the sign. For -10 the loops reach 0.625 with exponent 4, so the bytes are 84 A0 00
// 00 00.
std::array<std::uint8_t, 5> toFiveByteFloat(double x) {
  std::array<std::uint8_t, 5> out{};
  // Halving never brings infinity below 1, so values that are not finite must be replaced before
  // the loop.
  double a = std::isfinite(x) ? std::fabs(x) : 0.0;
  int e = 0;
  while (a >= 1) {
    a /= 2;
    ++e;
  }
  // Scales small values up into the range from 0.5 to below 1. Zero has to be left out, as
  // doubling it would never end.
  while (a > 0 && a < 0.5) {
    a *= 2;
    --e;
  }
  out[0] = x == 0 ? 0 : static_cast<std::uint8_t>(e + 128);
  // The digits after the leading 1: a * 2^32 holds them exactly in 32 bits.
  auto bits = static_cast<std::uint32_t>(std::ldexp(a, 32) >= 4294967296.0 ? 0xFFFFFFFFu
                                                                           : static_cast<std::uint64_t>(std::ldexp(a, 32)));
  // After scaling, the top bit of a nonzero mantissa is always 1, so it need not be stored and its
  // place is free for the sign.
  bits &= 0x7FFFFFFFu;
  out[1] = static_cast<std::uint8_t>(bits >> 24);
  out[2] = static_cast<std::uint8_t>(bits >> 16);
  out[3] = static_cast<std::uint8_t>(bits >> 8);
  out[4] = static_cast<std::uint8_t>(bits);
  if (x < 0) out[1] |= 0x80;
  return out;
}

namespace {

bool isSmallType(TypeCode t) { return t == TypeCode::byte || t == TypeCode::ubyte || t == TypeCode::boolean; }
bool isWordType(TypeCode t) { return t == TypeCode::integer || t == TypeCode::uinteger; }

}  // namespace

// Returns the items in memory order, low part first. A numeric literal is written as finished
// bytes; another value becomes an expression whose width is fixed by the variable's type f, not by
// its own type.
Result<std::vector<std::string_view>> initializerDataItems(TranslatorState& ts, TypeCode f, AstNode* value) {
  std::vector<std::string_view> items;
  auto push = [&](Result<std::string_view> item) -> Status {
    if (!item) return fail(item.error());
    return guardStatus([&] { items.push_back(*item); });
  };
  TextPool& texts = ts.texts();
  // A CONST stands for its value: a number is laid out in the initialised
  // variable's own form (a FIXED as 16.16, a FLOAT as five bytes), not as the
  // constant's text.
  while (value->is(NodeKind::id) && value->symbol().cls() == SymbolClass::const_ && value->symbol().constant().value)
    value = value->symbol().constant().value;
  std::optional<TypeCode> m = nodeType(value);
  bool numeric = m && *m != TypeCode::unknown && *m != TypeCode::string && *m != TypeCode::nil &&
                 *m != TypeCode::record;
  if (value->is(NodeKind::number) && numeric) {
    NumberValue v = value->as<NumberNode>().value;
    if (f == TypeCode::float_) {
      for (std::uint8_t byte : toFiveByteFloat(v.toDouble()))
        if (auto ok = push(formatHexByte(texts, byte)); !ok) return fail(ok.error());
      return items;
    }
    std::uint64_t t = 0;
    int count = 0;
    if (f == TypeCode::fixed) {
      // Scaling by 65536 moves the fraction into the low word: 1.5 becomes 98304, or 18000 in hex,
      // and yields 00, 80, 01, 00.
      auto scaled = floatToInt(v.toDouble() * 65536.0);
      t = static_cast<std::uint32_t>(scaled ? *scaled : 0);
      count = 4;
    } else {
      std::optional<std::int64_t> whole = v.isFloat() ? floatToInt(v.floatValue()) : v.intValue();
      t = static_cast<std::uint64_t>(whole ? *whole : 0);
      // The number of bytes follows the target type. Types not named here get 0 and thus an empty
      // list.
      count = isSmallType(f) ? 1 : isWordType(f) || f == TypeCode::string ? 2 : f == TypeCode::long_ || f == TypeCode::ulong ? 4 : 0;
    }
    // Takes the low byte first, so an integer 258 gives 02 and then 01, and -2 gives FE and then
    // FF.
    for (int i = 0; i < count; ++i)
      if (auto ok = push(formatHexByte(texts, static_cast<std::uint8_t>(t >> (8 * i)))); !ok) return fail(ok.error());
    return items;
  }
  // Both types need the value itself at this point, so an expression left to the assembler will
  // not do.
  if (f == TypeCode::float_ || f == TypeCode::string) {
    auto text = texts.concat({"Can't convert non-numeric value to ", f == TypeCode::float_ ? "float" : "string",
                              " at compile time"});
    if (!text) return fail(text.error());
    if (auto ok = ts.diagnostics.errorWithCode(nodeLine(value), {}, "020", *text); !ok) return fail(ok.error());
    return fail(ErrorCode::CantConvertNonNumericAtCompileTime);
  }
  auto e = constExprText(ts, value);
  if (!e) return fail(e.error());
  TypeCode mt = m ? *m : TypeCode::unknown;
  Status ok;
  if (isSmallType(f)) {
    // The mask is left out when the value already has the width of the target.
    ok = push(isSmallType(mt) ? texts.concat({"#", *e}) : texts.concat({"#(", *e, ") & 0xFF"}));
  } else if (isWordType(f)) {
    ok = push(isWordType(mt) || mt == TypeCode::string ? texts.concat({"##", *e}) : texts.concat({"##(", *e, ") & 0xFFFF"}));
  } else if (f == TypeCode::fixed) {
    // The fraction comes first in memory and is zero, as the expression only supplies the integer
    // part.
    ok = push(texts.copy("0000"));
    if (ok) ok = push(texts.concat({"##(", *e, ") & 0xFFFF"}));
  } else {
    // The remaining types take two words, low before high: an expression worth 12345 in hex is
    // stored as 2345 and then 0001.
    ok = push(texts.concat({"##(", *e, ") & 0xFFFF"}));
    if (ok) ok = push(texts.concat({"##((", *e, ") >> 16) & 0xFFFF"}));
  }
  if (!ok) return fail(ok.error());
  return items;
}

}  // namespace mvn
