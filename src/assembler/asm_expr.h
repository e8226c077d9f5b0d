#pragma once
// Assembler expressions: trees, their evaluation and their conversion to the
// reverse-Polish relocation items that the linker evaluates.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assembler/asm_arena.h"
#include "common/diagnostics.h"
#include "common/error.h"
#include "common/shared_text.h"

namespace mvn {

struct AsmContext;
struct AsmSymbol;

// Shared by expression trees and RpnItem; codes are part of the object format.
enum class AsmOperator : std::uint8_t {
  add = 0,  // "+", wrapping
  sub = 1,  // "-", wrapping
  mul = 2,  // "*", wrapping
  div = 3,  // "/", rounded toward minus infinity
  mod = 4,  // "%", sign of the divisor
  pow = 5,  // "^"
  band = 6,  // "&"
  bor = 7,  // "|"
  bxor = 8,  // "~"
  shl = 9,  // "<<"
  shr = 10,  // ">>", arithmetic
};

// The operation of `op` on two 64-bit values; nothing for a division or modulo
// by 0. The linker evaluates relocation items with the same rules.
std::optional<std::int64_t> applyAsmOperator(AsmOperator op, std::int64_t left, std::int64_t right);

enum class AsmExprKind : std::uint8_t { number = 0, label = 1, unary = 2, binary = 3 };

// One tree node, owned by the unit's arena. A unit keeps one or more per
// instruction until it is let go, so the node takes four words: a number's
// value and a label's symbol share one.
struct AsmExpr {
  AsmExprKind kind = AsmExprKind::number;
  bool negate = false;                // unary: "-" (else "+")
  AsmOperator op = AsmOperator::add;  // binary
  std::uint32_t line = 0;
  union {
    std::int64_t value = 0;   // number
    AsmSymbol* symbol;        // label
  };
  AsmExpr* left = nullptr;   // unary: the operand; binary: the left side
  AsmExpr* right = nullptr;  // binary: the right side
};
static_assert(sizeof(AsmExpr) == 32);

struct AsmValue {
  std::int64_t value = 0;
  bool known = false;
};

enum class RpnTag : std::uint8_t { value = 0, op = 1, label = 2, unit_origin = 3 };

// One relocation item in reverse Polish order. Made as {tag, value, op, label};
// the small fields sit together so that an item takes three words.
struct RpnItem {
  RpnItem() = default;
  RpnItem(RpnTag t, std::int64_t v, AsmOperator o, SharedText l = {}) : tag(t), op(o), value(v), label(std::move(l)) {}

  RpnTag tag = RpnTag::value;
  AsmOperator op = AsmOperator::add;  // op
  std::int64_t value = 0;             // value
  SharedText label;                   // label: the qualified name

  friend bool operator==(const RpnItem&, const RpnItem&) = default;
};

// The relocation lists of one fix-up, one per operand, in a single heap block
// (the lists' end positions, then all their items); none for no operand.
class RpnLists {
 public:
  RpnLists() = default;
  RpnLists(const std::vector<std::vector<RpnItem>>& lists);  // NOLINT: converts like the nested list it replaces
  // The lists of `items` cut at `ends` (each list's end position, ascending).
  RpnLists(std::span<const RpnItem> items, std::span<const std::uint32_t> ends);
  RpnLists(const RpnLists& other);
  RpnLists(RpnLists&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  RpnLists& operator=(const RpnLists& other);
  RpnLists& operator=(RpnLists&& other) noexcept;
  ~RpnLists();

  std::size_t size() const { return block_ ? header()->lists : 0; }
  bool empty() const { return size() == 0; }
  std::span<const RpnItem> operator[](std::size_t i) const;
  void push_back(std::span<const RpnItem> items);

  class const_iterator {
   public:
    using value_type = std::span<const RpnItem>;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    const_iterator(const RpnLists* lists, std::size_t i) : lists_(lists), i_(i) {}
    value_type operator*() const { return (*lists_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      auto old = *this;
      ++i_;
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }

   private:
    const RpnLists* lists_ = nullptr;
    std::size_t i_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  friend bool operator==(const RpnLists& a, const RpnLists& b);

 private:
  struct Header {
    std::uint32_t lists;
    std::uint32_t items;
  };
  const Header* header() const { return reinterpret_cast<const Header*>(block_); }
  const std::uint32_t* ends() const { return reinterpret_cast<const std::uint32_t*>(block_ + sizeof(Header)); }
  const RpnItem* items() const;
  std::span<const RpnItem> allItems() const { return block_ ? std::span(items(), header()->items) : std::span<const RpnItem>(); }
  std::span<const std::uint32_t> allEnds() const { return block_ ? std::span(ends(), header()->lists) : std::span<const std::uint32_t>(); }
  void release() noexcept;

  std::byte* block_ = nullptr;
};

// Parses one expression from the context's tokens (callers pass minimum
// strength 0). Syntax errors are reported and give a 0 node; fails with
// UnexpectedEof when the tokens run out before an operand and UnexpectedToken
// when a parenthesis is not closed or the nesting is too deep (reported).
Result<AsmExpr*> parseAsmExpr(AsmArena& allocator, AsmContext& context, int minStrength);

AsmExpr* makeNumberExpr(AsmArena& allocator, std::uint32_t line, std::int64_t value);

// The value of the tree. With `defer`, an undefined label makes it unknown
// silently; without, it is reported as "Undefined label '<name>'".
Result<AsmValue> evalAsmExpr(AsmArena& allocator, DiagnosticSink& sink, const AsmExpr* node, bool defer);

// Appends the relocation items of the tree to `list`. Label names come from
// `names` when given, so that the items of one unit share them.
Status exprToRpn(AsmArena& allocator, std::vector<RpnItem>& list, std::int64_t unitBase, const AsmExpr* node,
                 SharedTextPool* names = nullptr);

// The items that stand for one symbol; empty when it is not defined.
Result<std::vector<RpnItem>> buildRpnForOperand(AsmArena& allocator, std::int64_t unitBase, const AsmSymbol& symbol,
                                                SharedTextPool* names = nullptr);

}  // namespace mvn
