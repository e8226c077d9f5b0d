#pragma once
// A parse of one text with a fresh compile context, for driving the parser
// directly in tests.
#include <memory>
#include <string>
#include <vector>

#include "frontend/parser.h"
#include "semantic/context.h"
#include "semantic/builders.h"
#include "semantic/declare.h"
#include "semantic/symbols.h"

namespace mvn {

struct ParserFixture {
  explicit ParserFixture(std::string source, std::string file = "test.bas")
      : text(std::move(source)), ctx(arena, sink), lexer(text, {}, &sink), p(arena, lexer, sink, ctx, file) {
    (void)initCompileContext(ctx);
    lexer.classifyName = symbolTableClassifier(ctx.symbols);
    lexer.fileName = file;
    (void)fillLookahead(p, 2);
  }

  // A variable of the given type in the current scope.
  AstNode* declare(std::string_view name, TypeCode type, SymbolClass cls = SymbolClass::var_) {
    AstNode* n = *newSymbolNode(arena, name, 1, "test.bas");
    Symbol& s = n->symbol();
    s.setClass(cls);
    s.type.code = type;
    s.type.present = true;
    s.declared = true;
    (void)scopeDeclare(currentScope(ctx.symbols), arena, name, n);
    return n;
  }

  // An array with constant bounds 0..upper for each given upper bound.
  AstNode* declareArray(std::string_view name, TypeCode type, std::vector<std::int64_t> uppers) {
    auto list = newNode(arena, BoundListNode{});
    for (std::int64_t upper : uppers) {
      AstNode* lo = *makeNumber(ctx, NumberValue::ofInt(0), 1, std::nullopt);
      AstNode* hi = *makeNumber(ctx, NumberValue::ofInt(upper), 1, std::nullopt);
      (*list)->as<BoundListNode>().bounds.push_back(*newNode(arena, BoundNode{lo, hi}));
    }
    DeclaredType t;
    t.code = type;
    t.present = true;
    t.line = 1;
    auto r = ::mvn::declareArray(ctx, name, 1, t, *list, nullptr, false, false, false);
    (void)r;
    AstNode* n = lookupSymbol(ctx.symbols, name);
    if (!n) lexer.line = 0;  // makes the failure visible in the test's messages
    return n;
  }

  AstNode* declareRoutine(std::string_view name, SymbolKind kind, std::optional<TypeCode> type) {
    auto r = declareFunction(ctx, name, 1, kind, type);
    return r ? *r : nullptr;
  }

  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const Diagnostic& d : sink.diagnostics()) {
      bool plainWarning = d.kind == DiagnosticKind::warning && !d.text.starts_with("[W");
      out.push_back(std::to_string(d.pos.line) + ": " + (plainWarning ? "[W] " : "") + d.text);
    }
    return out;
  }

  std::string text;
  Arena arena;
  DiagnosticSink sink;
  CompileContext ctx;
  BasicLexer lexer;
  ParserState p;
};

}  // namespace mvn
