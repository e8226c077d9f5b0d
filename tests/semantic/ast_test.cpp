/*
 * Checks the basic layer of the semantic tree: payloads are turned into arena nodes, then queried
 * through free functions for line, file and token name. Nodes point at each other by raw pointer,
 * so a test builds its leaves first and keeps them in the fixture's arena while it inspects the
 * parents. Much of what is pinned down is where a node without its own line or file gets one,
 * which is usually a child or the symbol it refers to. The rest covers the name tables,
 * class-dependent symbol data, the text pool and the unique name generator.
 */
#include <gtest/gtest.h>

#include "semantic/semantic.h"

namespace mvn {
namespace {

struct Tree : ::testing::Test {
  Arena arena;

  // The payload's type alone decides the kind of the node: passing a NumberNode gives
  // NodeKind::number, and no separate tag has to be kept in step.
  template <class P>
  AstNode* node(P payload) {
    auto n = newNode(arena, std::move(payload));
    EXPECT_TRUE(n.has_value());
    return *n;
  }
  // The class is set after creation because newSymbolNode takes none. It decides which of var(),
  // func() or array() a test may then use on the symbol.
  AstNode* symbol(std::string_view name, SymbolClass cls, std::uint32_t line = 1, std::string_view file = {}) {
    auto n = newSymbolNode(arena, name, line, file);
    EXPECT_TRUE(n.has_value());
    (*n)->symbol().setClass(cls);
    return *n;
  }
  // Fills the payload directly instead of going through a builder, so only kind, line and file are
  // set here and the other members keep their defaults.
  AstNode* sentence(SentenceKind kind, std::uint32_t line, std::string_view file = {}) {
    SentenceNode s;
    s.kind = kind;
    s.line = line;
    s.file = file;
    return node(std::move(s));
  }
};

// Guards tables that must grow together with their enums. A new payload alternative without a
// matching kind breaks the size check, and a sentence kind inserted before CHKBREAK or BORDER_TMP
// shifts the values 26 and 64. The trailing underscore that avoids a C++ keyword is dropped for
// node and symbol kinds ("constexpr", "const") but kept for the symbol class "var_".
TEST_F(Tree, TablesHaveEveryKindInOrder) {
  EXPECT_EQ(std::variant_size_v<AstNode::Payload>, static_cast<std::size_t>(kNodeKindCount));
  EXPECT_EQ(nodeKindName(NodeKind::func_decl), "func_decl");
  EXPECT_EQ(nodeKindName(NodeKind::constexpr_), "constexpr");
  EXPECT_EQ(nodeKindName(NodeKind::field_access), "field_access");
  EXPECT_EQ(nodeKindName(NodeKind::id), "id");
  EXPECT_EQ(sentenceKindName(SentenceKind::CLS), "CLS");
  EXPECT_EQ(sentenceKindName(SentenceKind::CHKBREAK), "CHKBREAK");
  EXPECT_EQ(static_cast<int>(SentenceKind::CHKBREAK), 26);
  EXPECT_EQ(static_cast<int>(SentenceKind::BORDER_TMP), 64);
  EXPECT_EQ(sentenceKindName(SentenceKind::BORDER_TMP), "BORDER_TMP");
  EXPECT_EQ(symbolClassName(SymbolClass::var_), "var_");
  EXPECT_EQ(symbolClassName(SymbolClass::module), "module");
  EXPECT_EQ(symbolKindName(SymbolKind::const_), "const");
  EXPECT_EQ(symbolKindName(SymbolKind::module), "module");
}

// Every kind: built, tagged, and reporting its line, file and token name.
TEST_F(Tree, EveryKindReportsLineFileAndTokenName) {
  // The leaves have distinct lines, and the symbols distinct files, so that a row shows whether a
  // value is the node's own or borrowed from a child.
  AstNode* var = symbol("v", SymbolClass::var_, 7, "lib.bas");
  AstNode* arr = symbol("a", SymbolClass::array, 8, "arr.bas");
  AstNode* fn = symbol("f", SymbolClass::func, 9, "fn.bas");
  AstNode* num = node(NumberNode{NumberValue::ofInt(3), 4, TypeCode::ubyte});
  AstNode* str = node(StringNode{"x", "x", 5});
  struct Case {
    AstNode* n;
    NodeKind kind;
    std::uint32_t line;
    std::string_view file;
    std::string_view token;
  };
  const Case cases[] = {
      {node(FuncDeclNode{fn, 11}), NodeKind::func_decl, 11, "fn.bas", "FUNCDECL"},
      {node(VarDeclNode{var}), NodeKind::var_decl, 7, "lib.bas", "VARDECL"},
      {node(ArrayDeclNode{arr, nullptr, nullptr, true}), NodeKind::array_decl, 8, "arr.bas", "ARRAYDECL"},
      {node(RedimNode{arr, "r.bas", nullptr, 12, false, false}), NodeKind::redim_stmt, 12, "r.bas", "REDIMSTMT"},
      {node(ArgListNode{}), NodeKind::arg_list, 0, "", "ARGLIST"},
      {node(ArgumentNode{num, "g.bas", "", 13, false}), NodeKind::argument, 13, "g.bas", "ARGUMENT"},
      {node(ParamListNode{}), NodeKind::param_list, 0, "", "PARAMLIST"},
      {node(BoundListNode{}), NodeKind::bound_list, 0, "", "BOUNDLIST"},
      {node(BoundNode{num, num}), NodeKind::bound, 0, "", "BOUND"},
      {node(BinaryNode{num, var, 14, BinaryOp::PLUS, TypeCode::ubyte}), NodeKind::binary, 14, "", "BINARY"},
      {node(UnaryNode{var, 15, UnaryOp::MINUS, std::nullopt}), NodeKind::unary, 15, "", "UNARY"},
      {num, NodeKind::number, 4, "", "NUMBER"},
      {str, NodeKind::string, 5, "", "STRING"},
      {node(StrSliceNode{var, num, num, 16}), NodeKind::strslice, 16, "lib.bas", "STRSLICE"},
      {node(ConstExprNode{var, 17}), NodeKind::constexpr_, 17, "lib.bas", "CONSTEXPR"},
      {node(TypecastNode{var, 18, TypeCode::long_}), NodeKind::typecast, 18, "lib.bas", "TYPECAST"},
      {node(CallNode{{fn, nullptr, "c.bas", 19}}), NodeKind::call, 19, "c.bas", "CALL"},
      {node(FuncCallNode{{fn, nullptr, "d.bas", 20}}), NodeKind::funccall, 20, "d.bas", "FUNCCALL"},
      {node(BuiltinNode{{}, 21, 3, std::nullopt, false}), NodeKind::builtin, 21, "", "BUILTIN"},
      {node(ArrayAccessNode{{arr, nullptr, "e.bas", 22}}), NodeKind::arrayaccess, 22, "e.bas", "ARRAYACCESS"},
      {node(ArrayLoadNode{{arr, nullptr, "h.bas", 23}}), NodeKind::arrayload, 23, "h.bas", "ARRAYLOAD"},
      {node(FieldAccessNode{var, nullptr, nullptr, "i.bas", 0, 0, false, 24, TypeCode::byte}),
       NodeKind::field_access, 24, "i.bas", "FIELDACCESS"},
      {node(PoisonNode{25}), NodeKind::poison, 25, "", "POISON"},
      {sentence(SentenceKind::PRINT, 26, "s.bas"), NodeKind::sentence, 26, "s.bas", "PRINT"},
      {node(BlockNode{}), NodeKind::block, 0, "", "BLOCK"},
      {node(AsmNode{"nop", "asm.bas", 27, false, std::nullopt}), NodeKind::asm_stmt, 27, "asm.bas", "ASM"},
      {node(NopNode{}), NodeKind::nop, 0, "", "NOP"},
      {var, NodeKind::id, 7, "lib.bas", "VAR"},
  };
  // With one row per kind, this count makes a newly added kind fail here until it gets a row.
  ASSERT_EQ(std::size(cases), static_cast<std::size_t>(kNodeKindCount));
  for (const auto& c : cases) {
    // All rows share the same EXPECT lines, so the trace is what names the failing kind.
    SCOPED_TRACE(nodeKindName(c.kind));
    EXPECT_EQ(c.n->kind(), c.kind);
    EXPECT_EQ(nodeLine(c.n), c.line);
    EXPECT_EQ(nodeFile(c.n), c.file);
    EXPECT_EQ(nodeTokenName(c.n), c.token);
  }
}

TEST_F(Tree, BlockLineAndFileFollowTheFirstStatement) {
  AstNode* empty = node(BlockNode{});
  EXPECT_EQ(nodeLine(empty), 0u);
  EXPECT_EQ(nodeFile(empty), "");
  AstNode* inner = node(BlockNode{{sentence(SentenceKind::IF, 12, "inc.bas")}});
  AstNode* outer = node(BlockNode{{inner, sentence(SentenceKind::PRINT, 30)}});
  EXPECT_EQ(nodeLine(outer), 12u);
  EXPECT_EQ(nodeFile(outer), "inc.bas");
}

TEST_F(Tree, TypecastOfSliceOfVariableHasTheVariablesFile) {
  AstNode* var = symbol("s", SymbolClass::var_, 3, "strings.bas");
  AstNode* slice = node(StrSliceNode{var, nullptr, nullptr, 40});
  // The file is found through a chain: cast to slice to variable. A binary node breaks such a
  // chain, so the sum has no file even though both operands come from strings.bas.
  AstNode* cast = node(TypecastNode{slice, 41, TypeCode::string});
  EXPECT_EQ(nodeFile(cast), "strings.bas");
  AstNode* sum = node(BinaryNode{var, var, 42, BinaryOp::PLUS, TypeCode::string});
  EXPECT_EQ(nodeFile(sum), "");
}

TEST_F(Tree, IdTokenNameFollowsTheClass) {
  const std::pair<SymbolClass, std::string_view> cases[] = {
      {SymbolClass::unknown, "ID"},   {SymbolClass::var_, "VAR"},        {SymbolClass::const_, "CONST"},
      {SymbolClass::func, "FUNCTION"}, {SymbolClass::label, "LABEL"},      {SymbolClass::array, "VARARRAY"},
      {SymbolClass::module, "MODULE"},
  };
  for (auto [cls, token] : cases) EXPECT_EQ(nodeTokenName(symbol("x", cls)), token);
}

// CALL_EXPR is the special case, as its token name is not the enumerator's own name; LET and END
// are read unchanged.
TEST_F(Tree, ExpressionStatementReadsCall) {
  EXPECT_EQ(nodeTokenName(sentence(SentenceKind::CALL_EXPR, 1)), "CALL");
  EXPECT_EQ(nodeTokenName(sentence(SentenceKind::LET, 1)), "LET");
  EXPECT_EQ(nodeTokenName(sentence(SentenceKind::END, 1)), "END");
}

TEST_F(Tree, NumberCellHoldsIntegerOrDouble) {
  NumberValue i = NumberValue::ofInt(-5);
  EXPECT_FALSE(i.isFloat());
  EXPECT_EQ(i.intValue(), -5);
  EXPECT_EQ(i.toDouble(), -5.0);
  NumberValue f = NumberValue::ofFloat(2.5);
  EXPECT_TRUE(f.isFloat());
  EXPECT_EQ(f.floatValue(), 2.5);
}

// Setting the class a symbol already has must keep its data, so the function kind survives the
// repeated call. A real change to var_ starts from a fresh variable payload with byRef false.
TEST_F(Tree, SymbolClassChangeResetsPayloadOnlyWhenItChanges) {
  AstNode* n = symbol("f", SymbolClass::func);
  Symbol& s = n->symbol();
  EXPECT_EQ(s.node, n);
  s.func().kind = SymbolKind::function;
  s.setClass(SymbolClass::func);
  EXPECT_EQ(s.func().kind, SymbolKind::function);
  s.setClass(SymbolClass::var_);
  EXPECT_FALSE(s.var().byRef);
  EXPECT_EQ(s.cls(), SymbolClass::var_);
}

// callPayload gives one view of both call kinds, so callers need not tell them apart. arrayRef
// does the same for array nodes and is null for a node of another family.
TEST_F(Tree, SharedViewsOfCallsAndArrayReferences) {
  AstNode* fn = symbol("f", SymbolClass::func);
  AstNode* call = node(CallNode{{fn, nullptr, "", 1}});
  AstNode* fcall = node(FuncCallNode{{fn, nullptr, "", 2}});
  ASSERT_NE(call->callPayload(), nullptr);
  EXPECT_EQ(fcall->callPayload()->line, 2u);
  EXPECT_EQ(call->arrayRef(), nullptr);
  AstNode* arr = symbol("a", SymbolClass::array);
  EXPECT_EQ(node(ArrayLoadNode{{arr, nullptr, "", 3}})->arrayRef()->array, arr);
}

TEST(TextPool, CopiesStayValidAcrossChunks) {
  TextPool pool;
  std::vector<std::string_view> views;
  std::string big(70000, 'x');
  // The views are taken while the pool is still growing and compared only after the 70000-byte
  // copy, so text already handed out must not move when more storage is added.
  for (int i = 0; i < 5000; ++i) views.push_back(*pool.copy("name" + std::to_string(i)));
  auto large = pool.copy(big);
  ASSERT_TRUE(large.has_value());
  for (int i = 0; i < 5000; ++i) EXPECT_EQ(views[i], "name" + std::to_string(i));
  EXPECT_EQ(*large, big);
  EXPECT_EQ(*pool.concat({"a", "", "bc"}), "abc");
  EXPECT_EQ(*pool.copy(""), "");
}

TEST(UniqueNames, PrefixAndCounter) {
  TextPool pool;
  UniqueNameGenerator gen{"t", 0};
  EXPECT_EQ(*nextUniqueName(gen, pool), "t0");
  EXPECT_EQ(*nextUniqueName(gen, pool), "t1");
  // The largest 32-bit unsigned value must be printed as unsigned; a signed conversion would give
  // "t-1".
  gen.counter = 4294967295u;
  EXPECT_EQ(*nextUniqueName(gen, pool), "t4294967295");
}

}  // namespace
}  // namespace mvn
