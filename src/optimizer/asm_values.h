#pragma once
// Operand texts read as numbers, the integer expression evaluator behind them,
// index-register operands, and the value texts of unknown register contents.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace mvn {

// The value is `integer` or, when `isFloat` is set, `real`.
struct IntExprValue {
  std::int64_t integer = 0;
  double real = 0;
  bool isFloat = false;
};

// The evaluator's cursor: it is left after the last character used.
struct ExprCursor {
  std::string_view text;
  std::size_t position = 0;
};

// Fails with Invalid for every syntax error, wrong operand kind, overflow and
// division by zero.
Result<IntExprValue> evalIntExpr(ExprCursor& cursor);
bool isNumberText(std::string_view text);
std::optional<std::int64_t> numericValue(std::string_view text);

struct IndexOffset {
  std::string base;    // "ix" or "iy"
  std::string offset;  // as written after the sign, may be empty
  char sign = '+';
  bool operator==(const IndexOffset&) const = default;
};
std::optional<IndexOffset> splitIndexOperand(std::string_view text);

// "*UNKNOWN_<n>" with the counter incremented first.
std::string newUnknownValue(std::uint32_t& unknownCounter);
// The same text written into `out`, whose storage is kept.
void assignNewUnknownValue(std::string& out, std::uint32_t& unknownCounter);
// Appends "*UNKNOWN_<number>".
void appendUnknownValue(std::string& out, std::uint32_t number);
std::string joinPairValue(std::string_view high, std::string_view low);
// An absent value (nullopt) counts as unknown for both tests.
bool hasUnknownPart(std::optional<std::string_view> value);
bool isUnknownComposite(std::optional<std::string_view> value);
// The low byte of a value text; absent or unreadable values give a fresh unknown.
std::string takeLowByte(std::optional<std::string_view> value, std::uint32_t& unknownCounter);

}  // namespace mvn
