/*
 * Answers questions about type codes from one constant table, and walks syntax trees to find
 * static types, record types and constant integers. The array functions build on constIntValue,
 * which reads the bounds, and on 64-bit arithmetic checked for overflow. Sizing functions report
 * input they cannot size through brokenInvariant, while the functions that evaluate an expression
 * return an empty optional when it has no constant value. There is no mutable state here, so the
 * functions can be called in any order.
 */
#include "semantic/types.h"

#include <array>
#include <cmath>

namespace mvn {

namespace {

// signedCounterpart is the type itself for signed numbers and the signed type of equal size for
// unsigned ones. It is unknown where signedness has no meaning, as for string or record.
struct TypeRow {
  std::string_view name;
  std::uint8_t size;
  bool isUnsigned;
  TypeCode signedCounterpart;
};

// The numeric value of a TypeCode is the index, so the rows must stay in enumerator order. A
// missing last row would still compile and read as an empty name with size 0. The record row holds
// 0 because the real size is kept in the RecordType.
constexpr std::array<TypeRow, kTypeCodeCount> kTypes = {{
    {"unknown", 0, false, TypeCode::unknown},
    {"byte", 1, false, TypeCode::byte},
    {"ubyte", 1, true, TypeCode::byte},
    {"integer", 2, false, TypeCode::integer},
    {"uinteger", 2, true, TypeCode::integer},
    {"long", 4, false, TypeCode::long_},
    {"ulong", 4, true, TypeCode::long_},
    {"fixed", 4, false, TypeCode::fixed},
    {"float", 5, false, TypeCode::float_},
    {"string", 2, false, TypeCode::unknown},
    {"boolean", 1, true, TypeCode::byte},
    {"nil", 0, false, TypeCode::unknown},
    {"record", 0, false, TypeCode::unknown},
}};

const TypeRow& row(TypeCode t) { return kTypes[static_cast<std::size_t>(t)]; }

// The number of links constIntValue follows before it gives up and returns none.
constexpr int kMaxConstantHops = 10000;

// The builtin returns true when the product does not fit, so the signed overflow, which is
// undefined in C++, is never executed.
std::int64_t checkedMul(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) brokenInvariant("array size beyond the 64-bit range");
  return r;
}

// Both bounds are inclusive, hence the added 1: 0 to 9 spans 10 elements, and 1 to 10 also spans
// 10. The subtraction and the addition can each overflow and are checked separately.
std::int64_t checkedSpan(std::int64_t lower, std::int64_t upper) {
  std::int64_t d;
  if (__builtin_sub_overflow(upper, lower, &d) || __builtin_add_overflow(d, 1, &d))
    brokenInvariant("array bound beyond the 64-bit range");
  return d;
}

}  // namespace

std::string_view typeName(TypeCode type) { return row(type).name; }

// A record is refused because its table row says 0, which a caller could mistake for a real size.
std::uint8_t typeSize(TypeCode type) {
  if (type == TypeCode::record) brokenInvariant("typeSize of a record");
  return row(type).size;
}

std::uint32_t valueSize(const RecordType* record, TypeCode type) {
  if (type != TypeCode::record) return typeSize(type);
  if (!record) brokenInvariant("record value without a record type");
  return record->size;
}

bool isUnsignedType(TypeCode type) { return row(type).isUnsigned; }
TypeCode signedTypeOf(TypeCode type) { return row(type).signedCounterpart; }

bool isNumericType(TypeCode type) {
  return (type >= TypeCode::byte && type <= TypeCode::float_) || type == TypeCode::boolean;
}

// Returns 0 for a symbol that takes no room in the frame: a global, a constant, or one that
// already has an address. An array takes a descriptor of 6 or 8 bytes whatever its element count,
// and other symbols take the size of their value.
std::uint64_t frameSlotSize(const Symbol& s, bool withBounds) {
  if (s.storage == SymbolStorage::global) return 0;
  // A dynamic array keeps its descriptor slot even when it has an address, so it must be told
  // apart before the address test.
  bool dynamicArray = s.cls() == SymbolClass::array && s.array().dynamic;
  if (s.address && !dynamicArray) return 0;
  switch (s.cls()) {
    case SymbolClass::const_: return 0;
    case SymbolClass::func:
      if (s.func().kind == SymbolKind::const_) return 0;
      if (s.func().kind == SymbolKind::array) brokenInvariant("function symbol of kind array");
      break;
    // LBOUND and UBOUND with a computed dimension read the bound tables, whose
    // words the descriptor must then have room for.
    case SymbolClass::array:
      // The || operators bind tighter than ?:, so one true condition out of the four is enough for
      // 8 bytes.
      return withBounds || localArrayNeedsLowerBounds(s) || s.lboundTable || s.uboundTable ? 8 : 6;
    default: break;
  }
  if (!s.type.present) brokenInvariant("sizing a symbol without a type");
  return valueSize(s.type.record, s.type.code);
}

bool localArrayNeedsLowerBounds(const Symbol& s) {
  if (s.cls() != SymbolClass::array || s.array().dynamic || !s.array().computedIndexes || !s.array().bounds)
    return false;
  // A lower bound that is not constant counts as 1, so the table is requested when the bound
  // cannot be proved to be 0. With bounds 0 to 5 and 1 to 3 the second dimension alone makes the
  // result true.
  for (const AstNode* b : s.array().bounds->as<BoundListNode>().bounds)
    if (constIntValue(b->as<BoundNode>().lower).value_or(1) != 0) return true;
  return false;
}

// Multiplies the spans of the dimensions: 0 to 9 by 1 to 3 gives 10 * 3 = 30. A symbol that is not
// an array, or has no bounds, counts as one element.
std::int64_t arrayElementCount(const Symbol& array) {
  const AstNode* bounds = array.cls() == SymbolClass::array ? array.array().bounds : nullptr;
  std::int64_t count = 1;
  if (!bounds) return count;
  for (const AstNode* b : bounds->as<BoundListNode>().bounds) {
    const auto& bound = b->as<BoundNode>();
    auto lower = constIntValue(bound.lower);
    auto upper = constIntValue(bound.upper);
    if (!lower || !upper) brokenInvariant("array bound that is not constant");
    count = checkedMul(count, checkedSpan(*lower, *upper));
  }
  return count;
}

// An array parameter counts as 2 bytes whatever its bounds. Otherwise 30 elements of type long
// give 30 * 4 = 120 bytes.
std::int64_t arrayByteSize(const Symbol& array) {
  if (array.storage == SymbolStorage::parameter) return 2;
  std::int64_t element = array.type.code == TypeCode::record
                             ? static_cast<std::int64_t>(valueSize(array.type.record, array.type.code))
                             : typeSize(array.type.code);
  return checkedMul(arrayElementCount(array), element);
}

bool isStaticDataSymbol(const Symbol&) { return false; }

// Each continue inside the switch restarts the while loop with the new node. The result is none
// when the chain ends in a null link, an untyped symbol or a kind not listed here.
std::optional<TypeCode> nodeType(const AstNode* node) {
  // Wrappers are followed in a loop so that deep chains need no stack.
  while (node) {
    switch (node->kind()) {
      case NodeKind::func_decl: node = node->as<FuncDeclNode>().symbol; continue;
      case NodeKind::var_decl: node = node->as<VarDeclNode>().symbol; continue;
      case NodeKind::array_decl: node = node->as<ArrayDeclNode>().symbol; continue;
      case NodeKind::redim_stmt: node = node->as<RedimNode>().symbol; continue;
      case NodeKind::argument: node = node->as<ArgumentNode>().value; continue;
      case NodeKind::binary: return node->as<BinaryNode>().type;
      case NodeKind::unary: {
        const auto& u = node->as<UnaryNode>();
        // The node's own type wins; without one, the operand decides.
        if (u.type) return u.type;
        node = u.operand;
        continue;
      }
      case NodeKind::number: return node->as<NumberNode>().type;
      case NodeKind::string:
      case NodeKind::strslice: return TypeCode::string;
      case NodeKind::constexpr_: node = node->as<ConstExprNode>().expr; continue;
      case NodeKind::typecast: return node->as<TypecastNode>().type;
      case NodeKind::call:
      case NodeKind::funccall: node = node->callPayload()->callee; continue;
      case NodeKind::arrayaccess:
      case NodeKind::arrayload: node = node->arrayRef()->array; continue;
      case NodeKind::builtin: {
        const auto& b = node->as<BuiltinNode>();
        if (b.type) return b.type;
        // A builtin without its own type takes that of its first argument, so an empty argument
        // list leaves nothing to follow.
        if (b.args.empty()) return std::nullopt;
        node = b.args.front();
        continue;
      }
      case NodeKind::field_access: return node->as<FieldAccessNode>().type;
      case NodeKind::id: {
        const Symbol& s = node->symbol();
        if (s.type.present) return s.type.code;
        return std::nullopt;
      }
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

// Peels off calls and array accesses until a field access or a symbol remains, so an element of an
// array of records yields the record type held by the array's symbol. Unlike nodeType it does not
// look through argument or constant wrappers.
const RecordType* recordTypeOf(const AstNode* node) {
  while (node) {
    if (const auto* c = node->callPayload()) {
      node = c->callee;
    } else if (const auto* a = node->arrayRef()) {
      node = a->array;
    } else {
      break;
    }
  }
  if (!node) return nullptr;
  if (node->is(NodeKind::field_access)) return node->as<FieldAccessNode>().fieldRecord;
  if (node->is(NodeKind::id)) {
    const Symbol& s = node->symbol();
    return s.type.present ? s.type.record : nullptr;
  }
  return nullptr;
}

// The order of the tests matters. Unknown gives way before strings are tested, so unknown with
// string is string, while string with a number is unknown. For integers, ubyte with uinteger stays
// uinteger, but byte with uinteger becomes integer because one side is signed.
TypeCode commonType(TypeCode left, TypeCode right) {
  if (left == right) return left;
  if (left == TypeCode::unknown) return right;
  if (right == TypeCode::unknown) return left;
  if (left == TypeCode::string || right == TypeCode::string) return TypeCode::unknown;
  if (left == TypeCode::float_ || right == TypeCode::float_) return TypeCode::float_;
  if (left == TypeCode::fixed || right == TypeCode::fixed) return TypeCode::fixed;
  if (left == TypeCode::record || right == TypeCode::record) brokenInvariant("common type of a record");
  // On equal sizes the right operand is picked; for byte with ubyte this does not matter, since
  // signedTypeOf turns either into byte.
  TypeCode wider = typeSize(left) > typeSize(right) ? left : right;
  if (isUnsignedType(left) && isUnsignedType(right)) return wider;
  return signedTypeOf(wider);
}

// The range is tested before the cast because converting a double that does not fit is undefined
// in C++. The negated form also rejects NaN, for which both comparisons are false.
std::optional<std::int64_t> floatToInt(double x) {
  // -2^63 is exact in a double; 2^63 is the first value out of range.
  if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return std::nullopt;
  return static_cast<std::int64_t>(x);
}

// Follows named constants and wrappers down to a number; operators are not evaluated, so an
// unfolded 2 + 3 gives none. A constant A defined as B, with B defined as 5, gives 5.
std::optional<std::int64_t> constIntValue(const AstNode* node) {
  // Bounded: a constant defined through itself must not hang the compile.
  for (int hops = 0; node && hops < kMaxConstantHops; ++hops) {
    switch (node->kind()) {
      case NodeKind::id: {
        const Symbol& s = node->symbol();
        if (s.cls() != SymbolClass::const_) return std::nullopt;
        node = s.constant().value;
        continue;
      }
      case NodeKind::constexpr_: node = node->as<ConstExprNode>().expr; continue;
      case NodeKind::number: {
        const NumberValue& v = node->as<NumberNode>().value;
        if (!v.isFloat()) return v.intValue();
        return floatToInt(v.floatValue());
      }
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

// Byte offset of an element whose indexes are all constant, with the last index varying fastest.
// For bounds 0 to 3 and 1 to 5 and indexes (2, 3), the loop gives 2, then 2 * 5 + (3 - 1) = 12;
// with integer elements the result is 24. Parameters and dynamic arrays give none.
std::optional<std::int64_t> constArrayElementOffset(const AstNode* node) {
  const auto* ref = node->arrayRef();
  if (!ref || !ref->array) return std::nullopt;
  const Symbol& a = ref->array->symbol();
  if (a.cls() != SymbolClass::array) return std::nullopt;
  if (a.storage == SymbolStorage::parameter || a.array().dynamic) return std::nullopt;
  const AstNode* bounds = a.array().bounds;
  const NodeList* indexes = ref->indexes ? &ref->indexes->as<ArgListNode>().args : nullptr;
  std::size_t nb = bounds ? bounds->as<BoundListNode>().bounds.size() : 0;
  std::size_t ni = indexes ? indexes->size() : 0;
  std::size_t m = std::min(nb, ni);
  std::int64_t o = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const AstNode* arg = (*indexes)[i];
    // An index may be wrapped in an argument node or stand bare.
    const AstNode* value = arg && arg->is(NodeKind::argument) ? arg->as<ArgumentNode>().value : arg;
    const auto& b = bounds->as<BoundListNode>().bounds[i]->as<BoundNode>();
    auto index = constIntValue(value);
    auto lower = constIntValue(b.lower);
    auto upper = constIntValue(b.upper);
    if (!index || !lower || !upper) return std::nullopt;
    std::int64_t span, step, t;
    // The checks run left to right and each one stores a value that the next ones read, so their
    // order must be kept.
    if (__builtin_sub_overflow(*upper, *lower, &span) || __builtin_add_overflow(span, 1, &span) ||
        __builtin_mul_overflow(o, span, &t) || __builtin_sub_overflow(*index, *lower, &step) ||
        __builtin_add_overflow(t, step, &o))
      return std::nullopt;
  }
  std::int64_t size = 0;
  // Record, unknown and nil are handled apart because typeSize refuses a record; a record without
  // its type counts as size 0.
  switch (a.type.code) {
    case TypeCode::record: size = a.type.record ? a.type.record->size : 0; break;
    case TypeCode::unknown:
    case TypeCode::nil: size = 0; break;
    default: size = typeSize(a.type.code);
  }
  std::int64_t r;
  if (__builtin_mul_overflow(o, size, &r)) return std::nullopt;
  return r;
}

}  // namespace mvn
