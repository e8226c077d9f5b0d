/*
 * Builds syntax nodes by hand for semantic tests, so that a test needs no source text. The
 * variable, array and constant makers all go through sym, and array passes its bounds to
 * boundList. Nodes come from the shared arena and reports collect in the sink, both reached by the
 * compiler through ctx. SetUp has to run before ctx is used, so a fixture that overrides it calls
 * this one first.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "semantic/semantic.h"

namespace mvn {

// A compile context over a fresh arena and sink, with small node makers.
struct SemanticFixture : ::testing::Test {
  Arena arena;
  DiagnosticSink sink;
  // Members are initialised in declaration order, so arena and sink must stay above ctx, which is
  // built from them.
  CompileContext ctx{arena, sink};

  void SetUp() override { ASSERT_TRUE(initCompileContext(ctx).has_value()); }

  // An explicit type is stored as given, without a check that it holds v; otherwise the smallest
  // fitting type is taken, so 300 becomes uinteger.
  AstNode* num(std::int64_t v, std::optional<TypeCode> t = std::nullopt, std::uint32_t line = 1) {
    NumberValue value = NumberValue::ofInt(v);
    return *newNode(arena, NumberNode{value, line, t ? *t : smallestTypeFor(value)});
  }
  // Goes through normalizeNumber, so a whole value does not stay a float: flt(3.0) yields an
  // integer node of type ubyte.
  AstNode* flt(double v, std::optional<TypeCode> t = std::nullopt, std::uint32_t line = 1) {
    return *newNode(arena, normalizeNumber(NumberValue::ofFloat(v), line, t));
  }
  AstNode* str(std::string_view text) {
    auto t = *arena.texts.copy(text);
    return *newNode(arena, StringNode{t, t, 1});
  }
  AstNode* sym(std::string_view name, SymbolClass cls, TypeCode type = TypeCode::unknown,
               SymbolStorage storage = SymbolStorage::global) {
    AstNode* n = *newSymbolNode(arena, name, 1, {});
    Symbol& s = n->symbol();
    s.setClass(cls);
    s.storage = storage;
    // An unknown type leaves type.present untouched, as labels and subs need.
    if (type != TypeCode::unknown) {
      s.type.code = type;
      s.type.present = true;
    }
    s.label = *globalLabelName(arena, name);
    return n;
  }
  AstNode* var(std::string_view name, TypeCode type, SymbolStorage storage = SymbolStorage::global) {
    return sym(name, SymbolClass::var_, type, storage);
  }
  // The symbol takes its type from value, which must therefore have one.
  AstNode* constant(std::string_view name, AstNode* value) {
    AstNode* n = sym(name, SymbolClass::const_, *nodeType(value));
    n->symbol().constant().value = value;
    return n;
  }
  AstNode* boundList(std::vector<std::pair<std::int64_t, std::int64_t>> bounds) {
    BoundListNode list;
    for (auto [lo, hi] : bounds) list.bounds.push_back(*newNode(arena, BoundNode{num(lo), num(hi)}));
    return *newNode(arena, std::move(list));
  }
  AstNode* array(std::string_view name, TypeCode type, std::vector<std::pair<std::int64_t, std::int64_t>> bounds,
                 SymbolStorage storage = SymbolStorage::global) {
    AstNode* n = sym(name, SymbolClass::array, type, storage);
    n->symbol().array().bounds = boundList(std::move(bounds));
    return n;
  }
  AstNode* args(std::vector<AstNode*> values) {
    ArgListNode list;
    for (AstNode* v : values) list.args.push_back(*newNode(arena, ArgumentNode{v, {}, {}, 1, false}));
    return *newNode(arena, std::move(list));
  }

  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& d : sink.diagnostics()) out.push_back(d.text);
    return out;
  }
};

}  // namespace mvn
