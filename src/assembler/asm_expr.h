#pragma once
// Assembler expressions: trees, their evaluation and their conversion to the
// reverse-Polish relocation items that the linker evaluates.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assembler/asm_arena.h"
#include "common/diagnostics.h"
#include "common/error.h"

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

// One tree node, owned by the unit's arena.
struct AsmExpr {
  AsmExprKind kind = AsmExprKind::number;
  std::int64_t value = 0;         // number
  AsmSymbol* symbol = nullptr;    // label
  AsmExpr* left = nullptr;        // unary: the operand; binary: the left side
  AsmExpr* right = nullptr;       // binary: the right side
  bool negate = false;            // unary: "-" (else "+")
  AsmOperator op = AsmOperator::add;  // binary
  std::uint32_t line = 0;
};

struct AsmValue {
  std::int64_t value = 0;
  bool known = false;
};

enum class RpnTag : std::uint8_t { value = 0, op = 1, label = 2, unit_origin = 3 };

// One relocation item in reverse Polish order.
struct RpnItem {
  RpnTag tag = RpnTag::value;
  std::int64_t value = 0;             // value
  AsmOperator op = AsmOperator::add;  // op
  std::string label;                  // label: the qualified name

  friend bool operator==(const RpnItem&, const RpnItem&) = default;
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

// Appends the relocation items of the tree to `list`.
Status exprToRpn(AsmArena& allocator, std::vector<RpnItem>& list, std::int64_t unitBase, const AsmExpr* node);

// The items that stand for one symbol; empty when it is not defined.
Result<std::vector<RpnItem>> buildRpnForOperand(AsmArena& allocator, std::int64_t unitBase, const AsmSymbol& symbol);

}  // namespace mvn
