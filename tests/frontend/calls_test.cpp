/*
 * Parses one BASIC expression per case and compares its tree, written as text, and its diagnostics
 * with the expected ones. Each case gets its own ParserFixture, which is filled with the same
 * declarations and then lexed again, so that names are read as the arrays, strings, routines and
 * records they stand for. The tests go through the forms that may follow a name: indexes, slices,
 * call arguments and record fields.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/expressions.h"
#include "parser_fixture.h"
#include "tree_text.h"

namespace mvn {
namespace {

using Lines = std::vector<std::string>;

class CallsTest : public ::testing::Test {
 protected:
  // One expression after "= " on one line; its tree or "error".
  std::string parse(ParserFixture& f) {
    EXPECT_EQ(peekToken(f.p)->kind, TokenKind::EQ);
    (void)consumeToken(f.p);
    auto e = parseExpression(f.p, 0);
    if (!e) return "error";
    std::string text = treeText(*e);
    // Leftover tokens are added to the text, so an expression that stops too early fails the
    // comparison instead of passing on its first half.
    if (const Token* t = peekToken(f.p); t && t->kind != TokenKind::NEWLINE) text += " <then " + t->text + ">";
    return text;
  }

  // GoogleTest does not call this one, whose name differs from its SetUp hook; check() calls it
  // for each fixture.
  void setUp(ParserFixture& f) {
    RecordType* rt = *f.arena.records.make();
    rt->name = "Pair";
    // Field f holds four ubytes at offset 0, subscripts 0 to 3, so g starts at offset 4 and its
    // two bytes bring the size to 6.
    rt->fields = {RecordField{"f", nullptr, TypeCode::ubyte, 4, true, 0},
                  RecordField{"g", nullptr, TypeCode::integer, 0, false, 4}};
    rt->size = 6;
    AstNode* r = f.declare("r", TypeCode::record);
    r->symbol().type.record = rt;
    f.declare("s", TypeCode::string);
    f.declare("n", TypeCode::ubyte);
    f.declareArray("a", TypeCode::ubyte, {3});
    f.declareArray("m", TypeCode::integer, {2, 4});
    f.declareRoutine("f", SymbolKind::function, TypeCode::ubyte);
    f.declareRoutine("sb", SymbolKind::sub, std::nullopt);
  }

  // "error" means that parseExpression returned nothing; "POISON" means that it reported the
  // mistake but still returned a node.
  struct Case {
    const char* text;
    const char* tree;
    Lines messages = {};
  };

  void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      // Re-lex after the declarations so names classify against them.
      ParserFixture g("= " + std::string(c.text) + "\n");
      setUp(g);
      std::vector<std::string> before = g.messages();
      // The fixture has already buffered tokens read before the declarations. They and their file
      // names must go before the new lexer refills the lookahead, or the parser would see the old
      // classification.
      g.p.tokens.clear();
      g.p.fileNames.clear();
      g.lexer = BasicLexer(g.text, symbolTableClassifier(g.ctx.symbols), &g.sink);
      g.lexer.fileName = "test.bas";
      (void)fillLookahead(g.p, 2);
      EXPECT_EQ(parse(g), c.tree) << c.text;
      std::vector<std::string> after = g.messages();
      // Drops what was reported before the second lexing, leaving the messages of this parse.
      after.erase(after.begin(), after.begin() + static_cast<long>(before.size()));
      EXPECT_EQ(after, c.messages) << c.text;
    }
  }
};

// A single index is a slice with equal bounds, and an open end becomes 65534. Constant bounds come
// out as plain numbers, while the variable n keeps a subtraction of 0.
TEST_F(CallsTest, StringsIndexedAndSliced) {
  check({
      {"s(1)", "(slice s 1:uinteger 1:uinteger)"},
      {"s()", "s"},
      {"s$(2)", "(slice s 2:uinteger 2:uinteger)"},
      {"s(TO)", "s"},
      {"s(2 TO)", "(slice s 2:uinteger 65534:uinteger)"},
      {"s(n TO 3)", "(slice s (MINUS (uinteger n) 0:uinteger) 3:uinteger)"},
      {"s(1, 2)", "POISON", {"1: [E263] 's' is not an array nor a function"}},
      // A group never spans lines, so a TO on the next line makes no slice.
      {"s(1\nTO 2)", "error", {"1: [E342] Unexpected end of line"}},
  });
}

TEST_F(CallsTest, ArrayElements) {
  check({
      {"a(1)", "(load a [1:uinteger])"},
      {"m(1, n)", "(load m [1:uinteger (uinteger n)])"},
      {"m(1)", "POISON", {"1: [E261] Array 'm' has 2 dimensions, not 1"}},
      {"LBOUND(m, 0)", "2:uinteger"},
      {"UBOUND(m)", "2:uinteger"},
      {"UBOUND(m, 2)", "4:uinteger"},
      {"LBOUND(m, 3)", "error", {"1: [E348] Dimension out of range"}},
      {"UBOUND(m, n)", "(UBOUND:uinteger m (uinteger n))"},
      {"LEN(m)", "2:ubyte"},
      {"@a(1)", "(ADDR:uinteger (element a [1:uinteger]))"},
      {"LEN m", "2:ubyte"},
      {"LEN(m) + 1", "3:ubyte"},
  });
}

// After a function name, "5" is taken as an argument but "+ 1" is not: f + 1 adds 1 to a call
// without arguments.
TEST_F(CallsTest, FunctionCalls) {
  check({
      {"f(1)", "(call f [1:ubyte])"},
      {"f 5", "(call f [5:ubyte])"},
      {"f + 1", "(PLUS (call f []) 1:ubyte)"},
      {"f(x := 1, 2)", "(call f [x:=1:ubyte 2:ubyte])"},
      {"sb + 1", "error",
       {"1: [W100] Using default implicit type 'float' for 'sb'", "1: [E012] 'sb' is a SUB not a FUNCTION"}},
      {"n(1)", "error", {"1: [E241] 'n' is neither an array nor a function."}},
  });
}

// A constant subscript is checked against 0..3 but stays apart from the offset: r.f(2) is +0 with
// [2], not +2.
TEST_F(CallsTest, RecordFields) {
  check({
      {"r.g", "(field r +4:integer)"},
      {"r.f(2)", "(field r +0:ubyte [2:uinteger])"},
      {"r.f(n)", "(field r +0:ubyte [(uinteger n)])"},
      {"(r).g + 1", "(PLUS (field r +4:integer) 1:integer)"},
      {"r.f", "error", {"1: [E190] Array field 'f' must be indexed, e.g. 'f(n)'"}},
      {"r.f(7)", "error", {"1: [E189] Array field 'f' subscript 7 out of range (0..3)"}},
      {"r.f(-1)", "error", {"1: [E189] Array field 'f' subscript -1 out of range (0..3)"}},
      {"r.h", "error", {"1: [E235] TYPE 'Pair' has no field 'h'"}},
      {"(n).g", "POISON", {"1: [E353] '.' can only follow a record value"}},
  });
}

// A poisoned argument poisons the whole call, and the single message shows that the mistake is not
// reported again.
TEST_F(CallsTest, AddressesAndPoisonedArguments) {
  check({
      {"@n", "(const (ADDR:uinteger n))"},
      {"f(s(1, 2), 3)", "POISON", {"1: [E263] 's' is not an array nor a function"}},
  });
}

}  // namespace
}  // namespace mvn
