/*
 * Supplies the translator tests with a ready compile context, short node makers and a way to read
 * the emitted quads as text. A test builds a tree in the arena, hands it to translate() and
 * compares the listing, then may look at messages() or the contexts directly. SetUp() prepares the
 * context before the first reset(), which creates the translator state over it.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "translator/translator.h"

namespace mvn {

// A compile unit's contexts over a fresh arena, with node makers for the
// trees the translator is handed, and the quads it appends as listing text.
struct TranslatorFixture : ::testing::Test {
  Arena arena;
  DiagnosticSink sink;
  CompileContext ctx{arena, sink};
  BackendContext backend;
  LabelContext labels;
  LabelMemo memo{labels};
  // Declared after the contexts it is built over, so it is destroyed before them.
  std::unique_ptr<TranslatorState> ts;

  void SetUp() override {
    ASSERT_TRUE(initCompileContext(ctx).has_value());
    reset(2);
  }
  // A fresh state and quad list at an optimization level.
  void reset(std::uint8_t level) {
    // Only the quads and the translator state start afresh. Nodes, diagnostics, other backend
    // fields, the label memo and the temporary counter carry over, so a test can translate one
    // tree at several levels.
    backend.quads.clear();
    ctx.optLevel = level;
    ts = std::make_unique<TranslatorState>(backend, ctx.temporaries, memo, sink, ctx, level);
  }

  AstNode* num(std::int64_t v, TypeCode t = TypeCode::integer) {
    return *newNode(arena, NumberNode{NumberValue::ofInt(v), 1, t});
  }
  AstNode* flt(double v, TypeCode t = TypeCode::float_) {
    return *newNode(arena, NumberNode{NumberValue::ofFloat(v), 1, t});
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
    // Used by default, so that level 2 does not drop the variable or stores to it; tests of unused
    // symbols clear this.
    s.used = true;
    // An unknown type is left unset, as for labels and subs.
    if (type != TypeCode::unknown) {
      s.type.code = type;
      s.type.present = true;
    }
    // Locals get a global-style label too; their storage class decides whether code goes through
    // the frame.
    s.label = *globalLabelName(arena, name);
    return n;
  }
  AstNode* var(std::string_view name, TypeCode type, SymbolStorage storage = SymbolStorage::global,
               std::uint64_t offset = 0) {
    AstNode* n = sym(name, SymbolClass::var_, type, storage);
    n->symbol().var().offset = offset;
    // Keeps a global's default 0 from passing for a real frame offset.
    n->symbol().var().offsetSet = storage != SymbolStorage::global;
    return n;
  }
  AstNode* array(std::string_view name, TypeCode type, std::vector<std::pair<std::int64_t, std::int64_t>> bounds,
                 SymbolStorage storage = SymbolStorage::global, std::uint64_t offset = 0) {
    AstNode* n = sym(name, SymbolClass::array, type, storage);
    BoundListNode list;
    for (auto [lo, hi] : bounds) list.bounds.push_back(*newNode(arena, BoundNode{num(lo), num(hi)}));
    n->symbol().array().bounds = *newNode(arena, std::move(list));
    n->symbol().array().offset = offset;
    return n;
  }
  AstNode* bin(BinaryOp op, AstNode* l, AstNode* r, TypeCode t) {
    return *newNode(arena, BinaryNode{l, r, 1, op, t});
  }
  AstNode* unary(UnaryOp op, AstNode* x, std::optional<TypeCode> t = std::nullopt) {
    return *newNode(arena, UnaryNode{x, 1, op, t});
  }
  AstNode* args(std::vector<AstNode*> values) {
    ArgListNode list;
    for (AstNode* v : values) list.args.push_back(*newNode(arena, ArgumentNode{v, {}, {}, 1, false}));
    return *newNode(arena, std::move(list));
  }
  AstNode* access(AstNode* arr, std::vector<AstNode*> indexes) {
    return *newNode(arena, ArrayAccessNode{{arr, args(std::move(indexes)), {}, 1}});
  }
  AstNode* stmt(SentenceKind kind, std::vector<AstNode*> children = {}, std::uint32_t line = 1) {
    return *makeSentence(ctx, SourcePos{0, 0, line, 1}, kind, children, false);
  }
  AstNode* block(std::vector<AstNode*> statements) { return *newNode(arena, BlockNode{std::move(statements)}); }
  AstNode* function(std::string_view name, SymbolKind kind, TypeCode type, std::uint8_t convention) {
    AstNode* f = sym(name, SymbolClass::func, type);
    f->symbol().func().kind = kind;
    f->symbol().func().convention = convention;
    f->symbol().func().scope = *arena.scopes.make();
    f->symbol().func().body = block({});
    return f;
  }
  // Returns void because ASSERT_TRUE leaves the function with a plain return.
  void addLocal(AstNode* f, AstNode* local) {
    ASSERT_TRUE(scopeDeclare(*f->symbol().func().scope, arena, local->symbol().name, local).has_value());
  }

  // Translates and returns the listing of the quads appended.
  std::string translate(AstNode* node, ErrorCode expected = ErrorCode{}) {
    auto ok = translatorVisitor(*ts, node);
    if (expected == ErrorCode{}) {
      // The streamed part runs only when the check fails, so error() is not read from a successful
      // result.
      EXPECT_TRUE(ok.has_value()) << errorName(ok.error());
    } else {
      EXPECT_FALSE(ok.has_value());
      if (!ok) {
        EXPECT_EQ(ok.error(), expected);
      }
    }
    std::string out;
    EXPECT_TRUE(writeIrListing(out, backend.quads.quads()).has_value());
    return out;
  }

  // Collects the diagnostics of the whole test, since reset() leaves the sink alone.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& d : sink.diagnostics()) out.push_back(d.text);
    return out;
  }
};

}  // namespace mvn
