#pragma once
// Constant folding: the fold functions of the binary operators, tests and
// accessors for constants, and the number normalisation every folded value
// goes through.
#include <optional>
#include <span>
#include <string_view>

#include "semantic/ast.h"

namespace mvn {

struct CompileContext;

using FoldFunction = double (*)(double, double);

// The operator's fold function; none for ANDALSO and ORELSE.
FoldFunction foldFunctionFor(BinaryOp op);

// Integral floats within the 64-bit range become integers; without `type`
// the smallest fitting type is chosen.
NumberNode normalizeNumber(NumberValue value, std::uint32_t line, std::optional<TypeCode> type);
// The smallest type that holds the value (the rule of normalizeNumber).
TypeCode smallestTypeFor(NumberValue value);

bool isNumericConstant(const AstNode* node);
std::optional<NumberValue> constNumberValue(const AstNode* node);
std::optional<std::string_view> constStringValue(const AstNode* node);
bool isConstantForRange(const AstNode* start, const AstNode* end, const AstNode* step);
bool isStaticConstantExpr(std::span<AstNode* const> nodes);
bool isStaticConstantExpr(const AstNode* node);

// Whether a folded value is one the target can hold: finite and within the
// 5-byte float's range. The integer folds give NaN for operands beyond 64 bits
// and shift counts outside 0 to 63, so those fail here too.
bool foldResultFits(double result);

// The replacement of an ADDRESSOF node over a global variable or an array
// element with constant indexes.
Result<AstNode*> foldAddressOf(CompileContext& ctx, AstNode* unary);

}  // namespace mvn
