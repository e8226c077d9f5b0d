/*
 * Parses expressions into trees in the arena, evaluates them and turns them into postfix lists.
 * The parser climbs by operator strength and replaces a bad operand by 0, so that the statement
 * can go on after the report. The evaluator and the postfix builder both walk the tree and follow
 * symbols whose value is itself an expression, each with a stack of the symbols being expanded to
 * stop cycles. Finished postfix lists are packed into RpnLists, a single heap block that holds a
 * header, the end index of each list and then the items.
 */
#include "assembler/asm_expr.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "assembler/asm_context.h"
#include "assembler/asm_labels.h"
#include "common/text.h"
#include "preprocessor/preprocessor.h"

namespace mvn {

namespace {

// Nesting of the parser's recursion and height of one tree; beyond them the
// expression is refused so that evaluation and conversion cannot overflow the stack.
constexpr int kMaxParseDepth = 256;
// A chain such as 1+1+1 is read by a loop, without deeper recursion, yet each operator adds a
// level to the tree, so the height needs a limit of its own.
constexpr int kMaxTreeHeight = 1024;
// Label-to-value hops of one evaluation (chains of EQUs).
constexpr std::size_t kMaxEvalDepth = 4096;

// Above every binary operator, so a sign takes just the operand next to it: minus 2 POW 2 is (-2)
// to the power 2, which gives 4.
constexpr int kUnaryStrength = 6;

struct BinaryOperator {
  AsmOperator op;
  int strength;
};

// A larger strength binds tighter. Shifts and bitwise operators share the lowest one, below PLUS,
// so 1 LSHIFT 2 PLUS 1 is 1 shifted by 3, which gives 8.
std::optional<BinaryOperator> binaryOperatorOf(AsmTokenKind kind) {
  switch (kind) {
    case AsmTokenKind::PLUS: return BinaryOperator{AsmOperator::add, 3};
    case AsmTokenKind::MINUS: return BinaryOperator{AsmOperator::sub, 3};
    case AsmTokenKind::MUL: return BinaryOperator{AsmOperator::mul, 4};
    case AsmTokenKind::DIV: return BinaryOperator{AsmOperator::div, 4};
    case AsmTokenKind::MOD: return BinaryOperator{AsmOperator::mod, 4};
    case AsmTokenKind::POW: return BinaryOperator{AsmOperator::pow, 5};
    case AsmTokenKind::BAND: return BinaryOperator{AsmOperator::band, 2};
    case AsmTokenKind::BOR: return BinaryOperator{AsmOperator::bor, 2};
    case AsmTokenKind::BXOR: return BinaryOperator{AsmOperator::bxor, 2};
    case AsmTokenKind::LSHIFT: return BinaryOperator{AsmOperator::shl, 2};
    case AsmTokenKind::RSHIFT: return BinaryOperator{AsmOperator::shr, 2};
    default: return std::nullopt;
  }
}

struct Parsed {
  AsmExpr* node = nullptr;
  int height = 1;
  bool stop = false;  // a syntax error replaced the operand: no operators behind it
};

class ExprParser {
 public:
  ExprParser(AsmArena& arena, AsmContext& ctx) : arena_(arena), ctx_(ctx) {}

  // Reads an operand, then takes operators as long as they are stronger than `minStrength`. An
  // operator of equal strength ends the inner call, so operators group to the left: 10-4-3 is
  // (10-4)-3, and POW does the same, with 2 POW 3 POW 2 giving 64.
  Result<Parsed> expression(int minStrength, int depth) {
    auto left = primary(depth);
    if (!left) return left;
    if (left->stop) return left;
    for (;;) {
      auto t = peekAsmToken(ctx_, 0);
      if (!t) break;
      auto op = binaryOperatorOf(t->kind);
      if (!op || op->strength <= minStrength) break;
      if (auto s = nextAsmToken(ctx_); !s) return fail(s.error());
      auto right = expression(op->strength, depth + 1);
      if (!right) return right;
      AsmExpr* node = arena_.make<AsmExpr>();
      node->kind = AsmExprKind::binary;
      node->op = op->op;
      node->left = left->node;
      node->right = right->node;
      node->line = t->line;
      int height = std::max(left->height, right->height) + 1;
      if (height > kMaxTreeHeight) return tooDeep(t->line);
      // The stop mark of the right operand is passed up, so the enclosing calls don't look for
      // operators behind the error either.
      left = Parsed{node, height, right->stop};
      if (right->stop) break;
    }
    return left;
  }

 private:
  Result<Parsed> primary(int depth) {
    if (depth > kMaxParseDepth) {
      auto t = peekAsmToken(ctx_, 0);
      // At the end of the text there is no token to take a line from, so the lexer's current line
      // is used.
      return tooDeep(t ? t->line : ctx_.lexer.line);
    }
    auto token = nextAsmToken(ctx_);
    if (!token) return fail(token.error());
    const AsmToken& t = *token;
    switch (t.kind) {
      case AsmTokenKind::ID: {
        if (isReservedWord(t.text, ctx_.lexer.z80n)) return syntaxError(t);
        AsmExpr* node = arena_.make<AsmExpr>();
        node->kind = AsmExprKind::label;
        node->symbol = referenceLabel(ctx_.labels, t.text, t.line);
        node->line = t.line;
        return Parsed{node};
      }
      case AsmTokenKind::INTEGER: {
        auto value = parseInteger<std::int64_t>(t.text);
        return Parsed{makeNumberExpr(arena_, t.line, value ? *value : 0)};
      }
      case AsmTokenKind::PLUS:
      case AsmTokenKind::MINUS: {
        auto operand = expression(kUnaryStrength, depth + 1);
        if (!operand) return operand;
        AsmExpr* node = arena_.make<AsmExpr>();
        node->kind = AsmExprKind::unary;
        node->negate = t.kind == AsmTokenKind::MINUS;
        node->left = operand->node;
        node->line = t.line;
        if (operand->height + 1 > kMaxTreeHeight) return tooDeep(t.line);
        return Parsed{node, operand->height + 1, operand->stop};
      }
      case AsmTokenKind::ADDR: {
        // The node holds the location counter as it stands at this point of the parse. It is also
        // listed with its section, so code that has the label state can reach it later.
        AsmExpr* node = makeNumberExpr(arena_, t.line, ctx_.labels.location_counter);
        ctx_.labels.location_nodes.emplace_back(node, ctx_.labels.current_section);
        return Parsed{node};
      }
      case AsmTokenKind::LP: {
        // Strength 0 lets every operator in. The brackets get no node of their own, so they count
        // towards the parse depth but not the tree height.
        auto inner = expression(0, depth + 1);
        if (!inner) return inner;
        if (auto close = expectAsmToken(ctx_, AsmTokenKind::RP); !close) return fail(close.error());
        // With the closing bracket found, the parser knows its place again, so operators may
        // follow even if the inside had an error.
        inner->stop = false;
        return inner;
      }
      default:
        return syntaxError(t);
    }
  }

  Result<Parsed> syntaxError(const AsmToken& t) {
    std::string message = asmUnexpectedTokenMessage(t, ctx_.lexer.z80n);
    // A line end stays for the statement's caller, so the next line is still
    // read as a line of its own.
    if (t.kind == AsmTokenKind::NEWLINE) ctx_.tokens.push_front(t);
    if (auto s = reportAsmError(*ctx_.sink, t.line, message); !s) return fail(s.error());
    // The error is already reported, so a 0 stands in for the operand and parsing succeeds; only a
    // failed report makes this fail.
    return Parsed{makeNumberExpr(arena_, t.line, 0), 1, true};
  }

  // Refuses the rest of the line; the caller's statement ends there.
  Result<Parsed> tooDeep(std::uint32_t line) {
    if (auto s = reportAsmSyntaxError(arena_, *ctx_.sink, line, "Expression too deeply nested"); !s)
      return fail(s.error());
    for (;;) {
      // The peek makes sure there is a token to pop. The NEWLINE itself is left for the caller.
      auto t = peekAsmToken(ctx_, 0);
      if (!t || t->kind == AsmTokenKind::NEWLINE) break;
      ctx_.tokens.pop_front();
    }
    return fail(ErrorCode::UnexpectedToken);
  }

  AsmArena& arena_;
  AsmContext& ctx_;
};

// Arithmetic goes through unsigned values, which wrap modulo 2^64, because signed overflow is
// undefined in C++.
std::uint64_t u64(std::int64_t v) { return static_cast<std::uint64_t>(v); }
std::int64_t s64(std::uint64_t v) { return static_cast<std::int64_t>(v); }

// Squares the base once per exponent bit and multiplies in the bits that are set: 3 to the power 5
// (binary 101) takes 3, skips 9 and takes 81, giving 243. Exponents below 1, negative ones
// included, give 1.
std::int64_t power(std::int64_t base, std::int64_t exponent) {
  if (exponent < 1) return 1;
  std::uint64_t result = 1, b = u64(base), e = u64(exponent);
  while (e) {
    if (e & 1) result *= b;
    b *= b;
    e >>= 1;
  }
  return s64(result);
}

bool onStack(const std::vector<const AsmSymbol*>& stack, const AsmSymbol* s) {
  return std::find(stack.begin(), stack.end(), s) != stack.end();
}

// A failed Result means that a report failed; a value that can't be worked out is a success with
// `known` false. Deferring silences undefined and circular labels, but a division by 0 is still
// reported.
class Evaluator {
 public:
  Evaluator(DiagnosticSink& sink, bool defer) : sink_(sink), defer_(defer) {}

  Result<AsmValue> eval(const AsmExpr* node) {
    switch (node->kind) {
      case AsmExprKind::number: return AsmValue{node->value, true};
      case AsmExprKind::label: return label(node);
      case AsmExprKind::unary: {
        auto v = eval(node->left);
        if (!v || !v->known) return v;
        return AsmValue{node->negate ? s64(0 - u64(v->value)) : v->value, true};
      }
      case AsmExprKind::binary: {
        auto l = eval(node->left);
        if (!l) return l;
        // The right side is evaluated even when the left is unknown, so that problems on both
        // sides get reported.
        auto r = eval(node->right);
        if (!r) return r;
        if (!l->known || !r->known) return AsmValue{};
        auto v = applyAsmOperator(node->op, l->value, r->value);
        if (!v) {
          if (auto s = reportAsmError(sink_, node->line, "Division by 0"); !s) return fail(s.error());
          return AsmValue{};
        }
        return AsmValue{*v, true};
      }
    }
    return AsmValue{};
  }

 private:
  Result<AsmValue> label(const AsmExpr* node) {
    const AsmSymbol* s = node->symbol;
    if (!s->defined) {
      if (!defer_) {
        if (auto r = reportAsmError(sink_, node->line, "Undefined label '" + s->name + "'"); !r)
          return fail(r.error());
      }
      return AsmValue{};
    }
    if (!s->value_is_expression) return AsmValue{s->value, true};
    // With A defined as B and B as A, evaluating A puts both on the stack and then meets A again.
    // The size limit also bounds the recursion through long chains without a cycle.
    if (onStack(active_, s) || active_.size() >= kMaxEvalDepth) {
      if (!defer_) {
        if (auto r = reportAsmError(sink_, node->line, "Circular definition of label '" + s->name + "'"); !r)
          return fail(r.error());
      }
      return AsmValue{};
    }
    active_.push_back(s);
    auto v = eval(s->expr);
    // Popped straight after use, so a symbol that appears twice side by side, as in A+A, isn't
    // taken for a cycle.
    active_.pop_back();
    return v;
  }

  DiagnosticSink& sink_;
  bool defer_;
  std::vector<const AsmSymbol*> active_;
};

// Writes operands before their operator, so 1+2*3 becomes 1, 2, 3, mul, add. Each node must leave
// exactly one value for the operator behind it, which is why unusable symbols inside an expression
// are written as 0.
class RpnBuilder {
 public:
  RpnBuilder(std::vector<RpnItem>& list, std::int64_t base, SharedTextPool* names)
      : list_(list), base_(base), names_(names) {}

  void expr(const AsmExpr* node) {
    switch (node->kind) {
      case AsmExprKind::number: value(node->value); return;
      case AsmExprKind::binary:
        expr(node->left);
        expr(node->right);
        op(node->op);
        return;
      case AsmExprKind::unary:
        if (!node->negate) {
          expr(node->left);
          return;
        }
        // There is no unary operator in the list, so -x is written as 0, x, sub, and a plus sign
        // disappears.
        value(0);
        expr(node->left);
        op(AsmOperator::sub);
        return;
      case AsmExprKind::label: label(*node->symbol); return;
    }
  }

  void symbol(const AsmSymbol& s) {
    if (s.address_label) {
      list_.push_back(RpnItem{RpnTag::unit_origin, 0, AsmOperator::add, {}});
      // An address is written relative to the unit's origin: with base 32768, a label at 32780
      // becomes origin, 12, add.
      value(s.value - base_);
      op(AsmOperator::add);
    } else if (!s.defined) {
      // Adds nothing, so the list of an undefined operand stays empty. label() tests for this case
      // before calling, since a gap inside an expression would break the list.
      return;
    } else if (s.value_is_expression) {
      nested(s);
    } else {
      value(s.value);
    }
  }

 private:
  void label(const AsmSymbol& s) {
    // A name that starts with a digit is a temporary label. It is written as a value straight away
    // and not by name.
    bool temporary = !s.name.empty() && s.name[0] >= '0' && s.name[0] <= '9';
    if (temporary) {
      if (!s.defined) value(0);
      else if (s.value_is_expression) nested(s);
      else value(s.value);
    } else if (s.local) {
      // An undefined LOCAL (already reported at ENDP) stands as 0, so the list
      // stays well formed.
      if (!s.defined) value(0);
      else symbol(s);
    } else {
      // Other labels stay in the list by name, even when this unit defines them. With a pool the
      // name is interned there; without one it gets a text of its own.
      list_.push_back(RpnItem{RpnTag::label, 0, AsmOperator::add, names_ ? names_->intern(s.name) : SharedText(s.name)});
    }
  }

  // A value expression reached through a symbol; a cycle among such values stands as 0.
  void nested(const AsmSymbol& s) {
    if (onStack(active_, &s) || active_.size() >= kMaxEvalDepth) {
      value(0);
      return;
    }
    active_.push_back(&s);
    expr(s.expr);
    active_.pop_back();
  }

  void value(std::int64_t v) { list_.push_back(RpnItem{RpnTag::value, v, AsmOperator::add, {}}); }
  void op(AsmOperator o) { list_.push_back(RpnItem{RpnTag::op, 0, o, {}}); }

  std::vector<RpnItem>& list_;
  std::int64_t base_;
  SharedTextPool* names_;
  std::vector<const AsmSymbol*> active_;
};

}  // namespace

std::optional<std::int64_t> applyAsmOperator(AsmOperator op, std::int64_t a, std::int64_t b) {
  switch (op) {
    case AsmOperator::add: return s64(u64(a) + u64(b));
    case AsmOperator::sub: return s64(u64(a) - u64(b));
    case AsmOperator::mul: return s64(u64(a) * u64(b));
    case AsmOperator::div: {
      if (b == 0) return std::nullopt;
      // This quotient doesn't fit in 64 bits and the division would be undefined, so it is
      // answered before the hardware sees it.
      if (b == -1 && a == std::numeric_limits<std::int64_t>::min()) return 0;
      std::int64_t q = a / b;
      // C++ rounds towards zero, while this operator rounds down: -7 by 2 gives -3 with a
      // remainder, corrected to -4.
      if (a % b != 0 && ((a < 0) != (b < 0))) --q;
      return q;
    }
    case AsmOperator::mod: {
      if (b == 0) return std::nullopt;
      // The remainder by -1 is 0 for every value, and returning early avoids the undefined case of
      // the lowest number.
      if (b == -1) return 0;
      std::int64_t r = a % b;
      // The result takes the sign of the divisor, to match the rounding of div: -7 mod 2 is 1,
      // since -4*2+1 is -7, and 7 mod -2 is -1.
      if (r != 0 && ((r < 0) != (b < 0))) r += b;
      return r;
    }
    case AsmOperator::pow: return power(a, b);
    case AsmOperator::band: return a & b;
    case AsmOperator::bor: return a | b;
    case AsmOperator::bxor: return a ^ b;
    // Shifting by 64 or more, or by a negative count, is undefined, so the count is held to 0..63:
    // a shift by 70 acts as 63 and one by -1 as 0.
    case AsmOperator::shl: return s64(u64(a) << std::clamp<std::int64_t>(b, 0, 63));
    case AsmOperator::shr: return a >> std::clamp<std::int64_t>(b, 0, 63);
  }
  return std::nullopt;
}

Result<AsmExpr*> parseAsmExpr(AsmArena& allocator, AsmContext& context, int minStrength) {
  auto parsed = ExprParser(allocator, context).expression(minStrength, 0);
  if (!parsed) return fail(parsed.error());
  return parsed->node;
}

AsmExpr* makeNumberExpr(AsmArena& allocator, std::uint32_t line, std::int64_t value) {
  AsmExpr* node = allocator.make<AsmExpr>();
  node->kind = AsmExprKind::number;
  node->value = value;
  node->line = line;
  return node;
}

Result<AsmValue> evalAsmExpr(AsmArena&, DiagnosticSink& sink, const AsmExpr* node, bool defer) {
  return Evaluator(sink, defer).eval(node);
}

Status exprToRpn(AsmArena&, std::vector<RpnItem>& list, std::int64_t unitBase, const AsmExpr* node,
                 SharedTextPool* names) {
  RpnBuilder(list, unitBase, names).expr(node);
  return {};
}

Result<std::vector<RpnItem>> buildRpnForOperand(AsmArena&, std::int64_t unitBase, const AsmSymbol& symbol,
                                                SharedTextPool* names) {
  std::vector<RpnItem> list;
  RpnBuilder(list, unitBase, names).symbol(symbol);
  return list;
}

// Flattens the lists and notes where each one ends: lists of 3, 0 and 2 items give the ends 3, 3,
// 5.
RpnLists::RpnLists(const std::vector<std::vector<RpnItem>>& lists) {
  std::vector<RpnItem> items;
  std::vector<std::uint32_t> ends;
  for (const auto& list : lists) {
    items.insert(items.end(), list.begin(), list.end());
    ends.push_back(static_cast<std::uint32_t>(items.size()));
  }
  *this = RpnLists(items, ends);
}

namespace {

// Rounds the header and the ends up to the alignment of an item. With 3 lists and an alignment of
// 8, 8+12 bytes round up to 24.
constexpr std::size_t rpnItemsOffset(std::size_t lists) {
  constexpr std::size_t align = alignof(RpnItem);
  const std::size_t endsEnd = 2 * sizeof(std::uint32_t) + lists * sizeof(std::uint32_t);
  return (endsEnd + align - 1) / align * align;
}

}  // namespace

RpnLists::RpnLists(std::span<const RpnItem> items, std::span<const std::uint32_t> ends) {
  // Without lists no block is allocated, which release() accepts.
  if (ends.empty()) return;
  static_assert(alignof(RpnItem) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  const std::size_t offset = rpnItemsOffset(ends.size());
  block_ = static_cast<std::byte*>(::operator new(offset + items.size() * sizeof(RpnItem)));
  ::new (block_) Header{static_cast<std::uint32_t>(ends.size()), static_cast<std::uint32_t>(items.size())};
  std::memcpy(block_ + sizeof(Header), ends.data(), ends.size() * sizeof(std::uint32_t));
  auto* out = reinterpret_cast<RpnItem*>(block_ + offset);
  // Items are constructed one by one in raw memory, so release() has to destroy them by hand
  // before freeing the block.
  for (std::size_t i = 0; i < items.size(); ++i) ::new (out + i) RpnItem(items[i]);
}

RpnLists::RpnLists(const RpnLists& other) : RpnLists(other.allItems(), other.allEnds()) {}

RpnLists& RpnLists::operator=(const RpnLists& other) {
  // The copy is finished before the old block is released, so an allocation that throws leaves
  // this object as it was.
  if (this != &other) *this = RpnLists(other);
  return *this;
}

RpnLists& RpnLists::operator=(RpnLists&& other) noexcept {
  if (this != &other) {
    release();
    block_ = std::exchange(other.block_, nullptr);
  }
  return *this;
}

RpnLists::~RpnLists() { release(); }

const RpnItem* RpnLists::items() const {
  return reinterpret_cast<const RpnItem*>(block_ + rpnItemsOffset(header()->lists));
}

std::span<const RpnItem> RpnLists::operator[](std::size_t i) const {
  // List i runs from the end of the one before it; with ends 3, 3, 5, list 1 is empty and list 2
  // holds items 3 and 4. The index isn't checked, so it must be below the number of lists.
  const std::uint32_t from = i == 0 ? 0 : ends()[i - 1];
  return std::span(items() + from, ends()[i] - from);
}

// Rebuilds the whole block, so spans taken earlier no longer point at live items. `list` may
// itself lie in the old block, as it is copied before that goes.
void RpnLists::push_back(std::span<const RpnItem> list) {
  std::vector<RpnItem> items(allItems().begin(), allItems().end());
  std::vector<std::uint32_t> ends(allEnds().begin(), allEnds().end());
  items.insert(items.end(), list.begin(), list.end());
  ends.push_back(static_cast<std::uint32_t>(items.size()));
  *this = RpnLists(items, ends);
}

bool operator==(const RpnLists& a, const RpnLists& b) {
  auto ai = a.allItems(), bi = b.allItems();
  auto ae = a.allEnds(), be = b.allEnds();
  // The ends are compared too, because the same items split into different lists are not equal.
  return std::equal(ai.begin(), ai.end(), bi.begin(), bi.end()) && std::equal(ae.begin(), ae.end(), be.begin(), be.end());
}

void RpnLists::release() noexcept {
  if (!block_) return;
  // The place and number of the items come from the header, so it must be read before the block is
  // freed.
  auto* out = reinterpret_cast<RpnItem*>(block_ + rpnItemsOffset(header()->lists));
  for (std::uint32_t i = 0; i < header()->items; ++i) out[i].~RpnItem();
  ::operator delete(block_);
  block_ = nullptr;
}

}  // namespace mvn
