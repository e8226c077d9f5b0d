#pragma once
// Types and sizes on the Z80 target, static types of expressions, common
// types of operands and integer values of constant expressions.
#include <cstdint>
#include <optional>
#include <string_view>

#include "semantic/ast.h"

namespace mvn {

std::string_view typeName(TypeCode type);
// Bytes of a value of the type; not defined for record (use valueSize).
std::uint8_t typeSize(TypeCode type);
// typeSize, or the record type's size for record.
std::uint32_t valueSize(const RecordType* record, TypeCode type);
bool isUnsignedType(TypeCode type);
TypeCode signedTypeOf(TypeCode type);
// byte to float, or boolean: the types numeric folding works on.
bool isNumericType(TypeCode type);

std::uint64_t frameSlotSize(const Symbol& symbol, bool withBounds);
// A local array gets a lower-bound table (and the 8-byte descriptor slot that
// holds its address) when some index is computed at run time and a lower
// bound is not 0; bound checks give every local array both tables.
bool localArrayNeedsLowerBounds(const Symbol& array);
std::int64_t arrayElementCount(const Symbol& array);
std::int64_t arrayByteSize(const Symbol& array);
bool isStaticDataSymbol(const Symbol& symbol);

std::optional<TypeCode> nodeType(const AstNode* node);
const RecordType* recordTypeOf(const AstNode* node);
TypeCode commonType(TypeCode left, TypeCode right);

std::optional<std::int64_t> constIntValue(const AstNode* node);
// x truncated toward zero, or none outside [-2^63, 2^63) and for NaN.
std::optional<std::int64_t> floatToInt(double x);
std::optional<std::int64_t> constArrayElementOffset(const AstNode* node);

}  // namespace mvn
