/*
 * Pins down the type rules of the language in tables: sizes and names, the common type of two
 * operands, storage sizes, constant values and the types of tree nodes. The first tests need no
 * tree and check plain functions against full tables; the others build symbols and nodes with the
 * fixture's helpers. An empty optional stands for a value or type that cannot be known at compile
 * time, and the tests separate that from a real result such as zero or unknown.
 */
#include <cmath>

#include "fixture.h"

namespace mvn {
namespace {

using Types = SemanticFixture;

// The order matters: it gives the rows and columns of the table in CommonTypeOfEveryPair. Records
// are left out, as they have no fixed size and no letter.
constexpr TypeCode kAll[] = {TypeCode::unknown, TypeCode::byte,    TypeCode::ubyte,  TypeCode::integer,
                             TypeCode::uinteger, TypeCode::long_,  TypeCode::ulong,  TypeCode::fixed,
                             TypeCode::float_,   TypeCode::string, TypeCode::boolean, TypeCode::nil};

// For byte, integer and long the small letter is the signed type and the capital the unsigned one.
// Fixed is x because f is taken by float.
TypeCode fromLetter(char c) {
  switch (c) {
    case 'u': return TypeCode::unknown;
    case 'b': return TypeCode::byte;
    case 'B': return TypeCode::ubyte;
    case 'i': return TypeCode::integer;
    case 'I': return TypeCode::uinteger;
    case 'l': return TypeCode::long_;
    case 'L': return TypeCode::ulong;
    case 'x': return TypeCode::fixed;
    case 'f': return TypeCode::float_;
    case 's': return TypeCode::string;
    case 'o': return TypeCode::boolean;
    case 'n': return TypeCode::nil;
  }
  // A wrong letter in the table fails the test here; the return merely satisfies the signature.
  ADD_FAILURE() << c;
  return TypeCode::unknown;
}

TEST(TypeTable, NamesSizesAndSignedCounterparts) {
  struct Row {
    TypeCode t;
    std::string_view name;
    int size;
    bool isUnsigned;
    TypeCode signedType;
  };
  // Some rows are easy to get wrong: boolean counts as unsigned and has byte as its signed
  // counterpart, a string takes 2 bytes whatever its length, and string and nil have no signed
  // counterpart.
  const Row rows[] = {
      {TypeCode::unknown, "unknown", 0, false, TypeCode::unknown},
      {TypeCode::byte, "byte", 1, false, TypeCode::byte},
      {TypeCode::ubyte, "ubyte", 1, true, TypeCode::byte},
      {TypeCode::integer, "integer", 2, false, TypeCode::integer},
      {TypeCode::uinteger, "uinteger", 2, true, TypeCode::integer},
      {TypeCode::long_, "long", 4, false, TypeCode::long_},
      {TypeCode::ulong, "ulong", 4, true, TypeCode::long_},
      {TypeCode::fixed, "fixed", 4, false, TypeCode::fixed},
      {TypeCode::float_, "float", 5, false, TypeCode::float_},
      {TypeCode::string, "string", 2, false, TypeCode::unknown},
      {TypeCode::boolean, "boolean", 1, true, TypeCode::byte},
      {TypeCode::nil, "nil", 0, false, TypeCode::unknown},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(typeName(r.t), r.name);
    EXPECT_EQ(typeSize(r.t), r.size) << r.name;
    EXPECT_EQ(isUnsignedType(r.t), r.isUnsigned) << r.name;
    EXPECT_EQ(signedTypeOf(r.t), r.signedType) << r.name;
  }
  EXPECT_EQ(typeName(TypeCode::record), "record");
  RecordType rec;
  rec.size = 17;
  // The size of a record comes from its description, 17 here. For other types the record pointer
  // may be null and the code decides.
  EXPECT_EQ(valueSize(&rec, TypeCode::record), 17u);
  EXPECT_EQ(valueSize(nullptr, TypeCode::float_), 5u);
}

// Rows are the left operand, columns the right, in the order of kAll:
// u unknown, b byte, B ubyte, i integer, I uinteger, l long, L ulong,
// x fixed, f float, s string, o boolean, n nil.
TEST(TypeTable, CommonTypeOfEveryPair) {
  // One signed operand makes the result signed: byte with uinteger gives integer. A string goes
  // with a string or an unknown type, and with anything else the result is unknown. The table is
  // not quite symmetric: ubyte with boolean gives boolean, but boolean with ubyte gives ubyte, so
  // the order of the operands must be kept.
  const char* rows[] = {
      "ubBiIlLxfson",  // unknown
      "bbbiillxfubb",  // byte
      "BbBiIlLxfuob",  // ubyte
      "iiiiillxfuii",  // integer
      "IiIiIlLxfuIi",  // uinteger
      "lllllllxfull",  // long
      "LlLlLlLxfuLl",  // ulong
      "xxxxxxxxfuxx",  // fixed
      "fffffffffuff",  // float
      "suuuuuuuusuu",  // string
      "obBiIlLxfuob",  // boolean
      "nbbiillxfubn",  // nil
  };
  for (std::size_t i = 0; i < std::size(kAll); ++i)
    for (std::size_t j = 0; j < std::size(kAll); ++j)
      EXPECT_EQ(commonType(kAll[i], kAll[j]), fromLetter(rows[i][j]))
          << typeName(kAll[i]) << " with " << typeName(kAll[j]);
}

TEST_F(Types, FrameSlotSizes) {
  struct Case {
    AstNode* symbol;
    bool withBounds;
    std::uint64_t size;
  };
  AstNode* localFloat = var("f", TypeCode::float_, SymbolStorage::local);
  AstNode* localString = var("s", TypeCode::string, SymbolStorage::local);
  AstNode* global = var("g", TypeCode::float_);
  AstNode* atVar = var("a", TypeCode::integer, SymbolStorage::local);
  // A variable with an address of its own lies there and needs no room in the frame, so its size
  // is 0. The dynamic array below also has an address and still takes 6 bytes.
  atVar->symbol().address = num(16384);
  AstNode* dynAt = array("d", TypeCode::ubyte, {{0, 3}}, SymbolStorage::local);
  dynAt->symbol().array().dynamic = true;
  dynAt->symbol().address = num(16384);
  AstNode* localArray = array("arr", TypeCode::ubyte, {{0, 3}}, SymbolStorage::local);
  AstNode* localConst = sym("c", SymbolClass::const_, TypeCode::ubyte, SymbolStorage::local);
  const Case cases[] = {
      {localFloat, false, 5}, {localString, false, 2}, {global, false, 0}, {atVar, false, 0},
      {dynAt, false, 6},      {localArray, false, 6},  {localArray, true, 8}, {localConst, false, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(frameSlotSize(c.symbol->symbol(), c.withBounds), c.size) << c.symbol->symbol().name;
}

TEST_F(Types, ArraySizes) {
  AstNode* a = array("a", TypeCode::integer, {{1, 3}, {0, 4}});
  // The bounds are inclusive, so 1 to 3 is three and 0 to 4 is five: 15 elements of 2 bytes each,
  // 30 in total.
  EXPECT_EQ(arrayElementCount(a->symbol()), 15);
  EXPECT_EQ(arrayByteSize(a->symbol()), 30);
  a->symbol().storage = SymbolStorage::parameter;
  // An array parameter does not hold the elements but refers to the caller's, so its size is 2
  // however large the array is.
  EXPECT_EQ(arrayByteSize(a->symbol()), 2);
  AstNode* noBounds = sym("n", SymbolClass::array, TypeCode::ubyte);
  // Without bounds the product has no factors and stays at 1, not 0.
  EXPECT_EQ(arrayElementCount(noBounds->symbol()), 1);
  EXPECT_FALSE(isStaticDataSymbol(a->symbol()));
}

TEST_F(Types, ConstantIntegerValues) {
  EXPECT_EQ(constIntValue(flt(3.9)), 3);
  // The fraction is cut off towards zero; rounding down would give -4.
  EXPECT_EQ(constIntValue(flt(-3.9)), -3);
  EXPECT_EQ(constIntValue(flt(1e19)), std::nullopt);
  EXPECT_EQ(constIntValue(constant("seven", num(7))), 7);
  EXPECT_EQ(constIntValue(str("7")), std::nullopt);
  EXPECT_EQ(constIntValue(*newNode(arena, ConstExprNode{num(9), 1})), 9);
  // The limits of the 64-bit range are not symmetric: -2^63 fits, 2^63 is one too large. The test
  // has to come before the conversion, because converting a double out of range or NaN is
  // undefined in C++.
  EXPECT_EQ(floatToInt(-9223372036854775808.0), INT64_MIN);
  EXPECT_EQ(floatToInt(9223372036854775808.0), std::nullopt);
  EXPECT_EQ(floatToInt(std::nan("")), std::nullopt);
}

TEST_F(Types, ConstantElementOffset) {
  AstNode* a = array("a", TypeCode::uinteger, {{1, 3}, {1, 4}});
  AstNode* access = *newNode(arena, ArrayAccessNode{{a, args({num(2), num(3)}), {}, 1}});
  // The last index runs fastest and the lower bounds are subtracted first: (2 - 1) * 4 + (3 - 1) =
  // 6 elements of 2 bytes give 12.
  EXPECT_EQ(constArrayElementOffset(access), 12);
  a->symbol().array().dynamic = true;
  EXPECT_EQ(constArrayElementOffset(access), std::nullopt);
  // The array is made static again, so that in the next case the variable index alone is what
  // prevents a constant offset.
  a->symbol().array().dynamic = false;
  AstNode* computed = *newNode(arena, ArrayAccessNode{{a, args({num(2), var("i", TypeCode::ubyte)}), {}, 1}});
  EXPECT_EQ(constArrayElementOffset(computed), std::nullopt);
}

TEST_F(Types, StaticTypesOfNodes) {
  AstNode* v = var("v", TypeCode::long_);
  AstNode* untyped = sym("w", SymbolClass::unknown);
  AstNode* fn = sym("f", SymbolClass::func, TypeCode::fixed);
  struct Case {
    AstNode* node;
    std::optional<TypeCode> type;
  };
  // A number takes the narrowest type that holds it, so 300 is a uinteger and -1 a byte. Unary and
  // builtin nodes without a type of their own take that of their operand, and a slice is a string
  // whatever it is cut from. A block has no type at all.
  const Case cases[] = {
      {v, TypeCode::long_},
      {untyped, std::nullopt},
      {num(300), TypeCode::uinteger},
      {str("x"), TypeCode::string},
      {*newNode(arena, StrSliceNode{v, nullptr, nullptr, 1}), TypeCode::string},
      {*newNode(arena, UnaryNode{v, 1, UnaryOp::MINUS, std::nullopt}), TypeCode::long_},
      {*newNode(arena, UnaryNode{v, 1, UnaryOp::NOT, TypeCode::boolean}), TypeCode::boolean},
      {*newNode(arena, TypecastNode{v, 1, TypeCode::ubyte}), TypeCode::ubyte},
      {*newNode(arena, ConstExprNode{num(-1), 1}), TypeCode::byte},
      {*newNode(arena, FuncCallNode{{fn, nullptr, {}, 1}}), TypeCode::fixed},
      {*newNode(arena, BuiltinNode{{v}, 1, 14, std::nullopt, false}), TypeCode::long_},
      {*newNode(arena, BuiltinNode{{}, 1, 0, std::nullopt, false}), std::nullopt},
      {*newNode(arena, VarDeclNode{v}), TypeCode::long_},
      {*newNode(arena, BlockNode{}), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(nodeType(c.node), c.type) << nodeKindName(c.node->kind());
}

TEST_F(Types, RecordTypeThroughCallsAndIds) {
  RecordType* rec = *arena.records.make();
  AstNode* r = var("r", TypeCode::record);
  r->symbol().type.record = rec;
  AstNode* fn = sym("f", SymbolClass::func, TypeCode::record);
  fn->symbol().type.record = rec;
  EXPECT_EQ(recordTypeOf(r), rec);
  // The call node has no record of its own; the type is taken from the function that it calls.
  EXPECT_EQ(recordTypeOf(*newNode(arena, FuncCallNode{{fn, nullptr, {}, 1}})), rec);
  EXPECT_EQ(recordTypeOf(num(1)), nullptr);
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

TEST_F(Types, SelfReferringConstantsHaveNoValue) {
  AstNode* k = sym("k", SymbolClass::const_, TypeCode::ubyte);
  // The constant's value is the constant itself, so following values blindly would never end. Both
  // functions have to notice the loop and return no value.
  k->symbol().constant().value = k;
  EXPECT_EQ(constIntValue(k), std::nullopt);
  EXPECT_EQ(constNumberValue(k), std::nullopt);
}

}  // namespace
}  // namespace mvn
