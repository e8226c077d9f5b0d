/*
 * Checks what the translator emits and reports for declarations: global and local storage, initial
 * values, function frames, queued functions and inline assembly. Trees come from the fixture's
 * node makers and mostly go through translate(), whose listing is compared exactly; initializer
 * texts and their errors are checked by direct calls. Symbols, backend flags and diagnostics
 * outlive reset(), so later steps of a test build on what earlier ones changed.
 */
#include "fixture.h"

namespace mvn {
namespace {

using Declarations = TranslatorFixture;

AstNode* decl(TranslatorFixture& f, AstNode* v) { return *newNode(f.arena, VarDeclNode{v}); }

TEST_F(Declarations, GlobalVariables) {
  struct Case {
    TypeCode type;
    std::string listing;
  };
  const Case cases[] = {
      {TypeCode::ubyte, "('var', '_v', '1')\n"},  {TypeCode::string, "('var', '_v', '2')\n"},
      {TypeCode::float_, "('var', '_v', '5')\n"}, {TypeCode::record, "('var', '_v', '2')\n"},
      {TypeCode::fixed, "('var', '_v', '4')\n"},
  };
  for (const auto& c : cases) {
    // translate() lists the whole quad list, so without this a case would also show the quads of
    // the cases before it.
    reset(2);
    EXPECT_EQ(translate(decl(*this, var("v", c.type))), c.listing);
  }
}

TEST_F(Declarations, NeverUsedVariableWarnsAndLosesItsStorageAtO2) {
  AstNode* v = var("v", TypeCode::ubyte);
  v->symbol().used = false;
  EXPECT_EQ(translate(decl(*this, v)), "");
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "[W150] Variable 'v' is never used");
  // At level 1 the same unused symbol keeps its byte of storage; at level 2 it needs kept or
  // accessed for that.
  reset(1);
  EXPECT_EQ(translate(decl(*this, v)), "('var', '_v', '1')\n");
  reset(2);
  v->symbol().kept = true;
  EXPECT_EQ(translate(decl(*this, v)), "('var', '_v', '1')\n");
  // Code that still writes a never-read variable (a record copy) names its label.
  reset(2);
  AstNode* r = var("r", TypeCode::record);
  r->symbol().used = false;
  r->symbol().accessed = true;
  EXPECT_EQ(translate(decl(*this, r)), "('var', '_r', '2')\n");
}

TEST_F(Declarations, AddressesAndInitialValues) {
  AstNode* at = var("a", TypeCode::uinteger);
  at->symbol().address = num(16384, TypeCode::uinteger);
  EXPECT_EQ(translate(decl(*this, at)), "('deflabel', '_a', '16384')\n");
  reset(2);
  AstNode* init = var("b", TypeCode::uinteger);
  // 300 is 0x012C and the low byte comes first, hence 2C, 01.
  init->symbol().var().initialValue = num(300, TypeCode::uinteger);
  EXPECT_EQ(translate(decl(*this, init)), "('vard', '_b', \"['2C', '01']\")\n");
  reset(2);
  // The label's address is not a number yet, so the initializer stays an expression text. The quad
  // is therefore varx with an element type, not vard with hex bytes.
  AstNode* l = sym("lbl", SymbolClass::label);
  AstNode* expr = *newNode(arena, ConstExprNode{bin(BinaryOp::PLUS, unary(UnaryOp::ADDRESSOF, l, TypeCode::uinteger),
                                                    num(2), TypeCode::uinteger), 1});
  AstNode* x = var("c", TypeCode::uinteger);
  x->symbol().var().initialValue = expr;
  EXPECT_EQ(translate(decl(*this, x)), "('varx', '_c', 'u16', \"['(_lbl) + (2)']\")\n");
}

TEST_F(Declarations, InitializerDataItems) {
  struct Case {
    TypeCode target;
    AstNode* value;
    std::vector<std::string_view> items;
  };
  // Items made from a label are expressions: # marks a byte, ## a word. A long takes two words,
  // low one first; a fixed takes a zero fraction word, then the address as its integer word.
  AstNode* l = sym("lbl", SymbolClass::label);
  // Floats are an exponent byte biased by 128, then a 32-bit mantissa whose top bit is replaced by
  // the sign. 10.0 is 0.625 * 2^4: exponent 84, mantissa A0 00 00 00, stored as 20 00 00 00 for
  // plus. 0.1 is 0.8 * 2^-3, so 7D, and its mantissa is cut off at CC, not rounded to CD. Fixed is
  // 16.16, low byte first: 1.5 is 0x00018000.
  const Case cases[] = {
      {TypeCode::ubyte, num(300), {"2C"}},
      {TypeCode::float_, num(1), {"81", "00", "00", "00", "00"}},
      {TypeCode::float_, flt(0.1), {"7D", "4C", "CC", "CC", "CC"}},
      {TypeCode::float_, flt(-1.0), {"81", "80", "00", "00", "00"}},
      {TypeCode::float_, flt(10.0), {"84", "20", "00", "00", "00"}},
      {TypeCode::fixed, flt(1.5), {"00", "80", "01", "00"}},
      {TypeCode::long_, num(-2), {"FE", "FF", "FF", "FF"}},
      {TypeCode::long_, l, {"##(_lbl) & 0xFFFF", "##((_lbl) >> 16) & 0xFFFF"}},
      {TypeCode::ubyte, l, {"#(_lbl) & 0xFF"}},
      {TypeCode::uinteger, l, {"##(_lbl) & 0xFFFF"}},
      {TypeCode::fixed, l, {"0000", "##(_lbl) & 0xFFFF"}},
  };
  for (const auto& c : cases) {
    auto items = initializerDataItems(*ts, c.target, c.value);
    ASSERT_TRUE(items.has_value());
    EXPECT_EQ(std::vector<std::string_view>(items->begin(), items->end()), c.items);
  }
  auto bad = initializerDataItems(*ts, TypeCode::float_, l);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), ErrorCode::CantConvertNonNumericAtCompileTime);
  EXPECT_EQ(messages().back(), "[E020] Can't convert non-numeric value to float at compile time");
}

TEST_F(Declarations, ConstantExpressionErrors) {
  // A local's address depends on the frame of the running call, so it has no constant text.
  AstNode* local = var("l", TypeCode::integer, SymbolStorage::local, 2);
  auto r = constExprText(*ts, unary(UnaryOp::ADDRESSOF, local, TypeCode::uinteger));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), ErrorCode::NotConstant);
  EXPECT_EQ(messages().back(), "[E008] Initializer expression is not constant.");
  AstNode* g = var("g", TypeCode::integer);
  // The inner address is constant by itself; the cast to float is what fails, and the message
  // quotes its operand.
  AstNode* cast = *newNode(arena, TypecastNode{unary(UnaryOp::ADDRESSOF, g, TypeCode::uinteger), 1, TypeCode::float_});
  r = constExprText(*ts, cast);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), ErrorCode::CantConvertToType);
  EXPECT_EQ(messages().back(), "[E019] Cant convert 'ADDRESS(g)' to type float");
  EXPECT_EQ(constExprText(*ts, bin(BinaryOp::EQ, g, g, TypeCode::boolean)).error(), ErrorCode::InvalidOperator);
  // Row-major offset from the lower bounds: ((2 - 1) * 4 + (3 - 1)) * 2 bytes = 12.
  AstNode* a = array("a", TypeCode::uinteger, {{1, 3}, {1, 4}});
  EXPECT_EQ(*constExprText(*ts, access(a, {num(2), num(3)})), "(_a.__DATA__ + 12)");
  AstNode* f = function("f", SymbolKind::function, TypeCode::integer, 2);
  AstNode* call = *newNode(arena, FuncCallNode{{f, args({}), {}, 1}});
  EXPECT_EQ(*constExprText(*ts, unary(UnaryOp::ADDRESSOF, call, TypeCode::uinteger)), "_f");
  EXPECT_EQ(*constExprText(*ts, unary(UnaryOp::MINUS, num(3))), " -3");
  // An integer becomes 16.16 fixed by masking it to 16 bits and moving it into the upper word.
  AstNode* castInt = *newNode(arena, TypecastNode{g, 1, TypeCode::fixed});
  EXPECT_EQ(*constExprText(*ts, castInt), "((_g) & 0xFFFF) << 16");
}

TEST_F(Declarations, PagedUnitAccess) {
  backend.pagedUnitCheck = true;
  backend.unitPrefix = "_mod";
  backend.otherUnitPrefixes = {"_main"};
  AstNode* foreign = var("mainvar", TypeCode::integer);
  foreign->symbol().label = "_mainvar";
  AstNode* own = var("x", TypeCode::integer);
  own->symbol().label = "_mod.x";
  // The foreign read is reported, yet translation goes on and the store is still emitted.
  EXPECT_EQ(translate(stmt(SentenceKind::LET, {own, foreign})), "('storei16', '_mod.x', '_mainvar')\n");
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0],
            "[E022] 'mainvar' belongs to another MODULE compiled as a separate paged unit under --split-modules -- "
            "direct read/write access to it is not supported; call a function declared in its own MODULE instead");
  backend.deferPagedAccesses = true;
  reset(2);
  translate(stmt(SentenceKind::LET, {own, foreign}));
  ASSERT_EQ(backend.pagedAccesses.size(), 1u);
  EXPECT_EQ(backend.pagedAccesses[0].name, "mainvar");
}

TEST_F(Declarations, SubWithoutLocals) {
  AstNode* s = function("s", SymbolKind::sub, TypeCode::unknown, 2);
  s->symbol().func().localFrameSize = 0;
  s->symbol().func().paramBytes = 4;
  EXPECT_EQ(translate(s),
            "('label', '_s')\n"
            "('enter', '0')\n"
            "('label', '_s__leave')\n"
            "('leave', '4')\n");
  // The current callable must be cleared on the way out, or code translated next would count as
  // part of this sub.
  EXPECT_FALSE(ts->currentCallable.has_value());
  EXPECT_EQ(ts->callableCounter, 1u);
  reset(2);
  s->symbol().func().convention = 1;
  EXPECT_EQ(translate(s),
            "('label', '_s')\n"
            "('enter', '__fastcall__')\n"
            "('label', '_s__leave')\n"
            "('leave', '__fastcall__')\n");
}

TEST_F(Declarations, FunctionReleasesItsLocalString) {
  AstNode* f = function("f", SymbolKind::function, TypeCode::integer, 2);
  f->symbol().func().localFrameSize = 2;
  AstNode* l = var("l", TypeCode::string, SymbolStorage::local, 2);
  addLocal(f, l);
  ctx.debug = true;
  // The string is released after the leave label, so a jump to that label still reaches the
  // release. Frame offset 2 is written as -2.
  EXPECT_EQ(translate(f),
            "('label', '_f')\n"
            "('enter', '2')\n"
            "('label', '_f__DBGBODY')\n"
            "('label', '_f__leave')\n"
            "('exchg',)\n"
            "('fploadstr', '$t0', '-2')\n"
            "('call', '.core.__MEM_FREE', '0')\n"
            "('exchg',)\n"
            "('label', '_f__DBGEXIT')\n"
            "('leave', '0')\n"
            "('label', '_f__DBGEND')\n");
}

TEST_F(Declarations, LocalInitialValuesAndArrays) {
  AstNode* f = function("f", SymbolKind::sub, TypeCode::unknown, 1);
  AstNode* zero = var("z", TypeCode::ubyte, SymbolStorage::local, 1);
  // A zero initial value leaves no quad in the listing, unlike the 5 below.
  zero->symbol().var().initialValue = num(0, TypeCode::ubyte);
  AstNode* five = var("v", TypeCode::ubyte, SymbolStorage::local, 3);
  five->symbol().var().initialValue = num(5, TypeCode::ubyte);
  // The descriptor bytes in the listing are the dimension count minus one as a word (01 00), the
  // second dimension's length as a word (300 = 0x012C, so 2C 01) and the element size, 01. The
  // first length shows in the total: 3 * 300 * 1 = 900.
  AstNode* a = array("a", TypeCode::ubyte, {{1, 3}, {1, 300}}, SymbolStorage::local, 10);
  for (AstNode* n : {zero, five, a}) addLocal(f, n);
  EXPECT_EQ(translate(f),
            "('label', '_f')\n"
            "('enter', '__fastcall__')\n"
            "('lvard', '3', \"['05']\")\n"
            "('larrd', '10', \"['01', '00', '2C', '01', '01']\", '900', '[]', \"['0', '0']\")\n"
            "('label', '_f__leave')\n"
            "('leave', '__fastcall__')\n");
  reset(2);
  // With bounds checks on, the two zeros turn into labels of bound tables, emitted with one hex
  // word per dimension: upper bounds 3 and 300 give 0003 and 012C.
  ctx.options.array_check = true;
  std::string checked = translate(f);
  EXPECT_NE(checked.find("\"['_a.__LBOUND__', '_a.__UBOUND__']\")\n"), std::string::npos) << checked;
  EXPECT_NE(checked.find("('vard', '_a.__LBOUND__', \"['0001', '0001']\")\n('vard', '_a.__UBOUND__', \"['0003', '012C']\")\n"),
            std::string::npos)
      << checked;
  EXPECT_TRUE(backend.localArrayBoundsUsed);
}

TEST_F(Declarations, QueuedFunctionsAndInlineAssembly) {
  AstNode* f = function("f", SymbolKind::sub, TypeCode::unknown, 2);
  AstNode* asmNode = *newNode(arena, AsmNode{"ld a, 1\nld b, 2\n", "a.bas", 10, false, std::nullopt});
  EXPECT_EQ(translate(block({*newNode(arena, FuncDeclNode{f, 1}), asmNode})),
            "('inline', '#line 10 \"a.bas\"')\n"
            "('inline', 'ld a, 1\\nld b, 2\\n')\n"
            "('inline', '#line 13 \"a.bas\"')\n");
  // The declaration itself emitted nothing: the function waits in the queue and is recorded as a
  // callable.
  ASSERT_EQ(ts->functionQueue.size(), 1u);
  EXPECT_EQ(ts->functionQueue.front(), f);
  ASSERT_EQ(ctx.callables.size(), 1u);
}

}  // namespace
}  // namespace mvn
