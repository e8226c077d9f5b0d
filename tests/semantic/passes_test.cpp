/*
 * Builds small syntax trees by hand and runs the passes that work on a finished tree:
 * reachability, purity, marking of used symbols, removal of unread assignments and two node
 * searches. The helpers in Passes allocate nodes from the arena of the base fixture, and run()
 * hands a root to checkReachability together with the fixture's sink. The tests then look at three
 * things the passes change: the statement lists, the flags on the symbols and the messages in the
 * sink. Passes edit nodes in place, so a tree that has been through one is not a fresh input for
 * another run.
 */
#include "fixture.h"

namespace mvn {
namespace {

struct Passes : SemanticFixture {
  AstNode* nop = nullptr;
  void SetUp() override {
    SemanticFixture::SetUp();
    // The pass receives this one node through PassContext, so a test can recognise a replaced
    // statement by comparing pointers.
    nop = *newNode(arena, NopNode{});
  }
  AstNode* stmt(SentenceKind kind, std::uint32_t line, std::vector<AstNode*> children = {}) {
    return *makeSentence(ctx, SourcePos{0, 0, line, 1}, kind, children, false);
  }
  AstNode* print(std::uint32_t line) { return stmt(SentenceKind::PRINT, line, {num(line)}); }
  AstNode* block(std::vector<AstNode*> statements) { return *newNode(arena, BlockNode{std::move(statements)}); }
  AstNode* label(std::string_view name, std::uint32_t line) { return *declareLabelName(ctx, name, line); }
  // Declares the function in the current scope and fills in by hand what the passes read from its
  // symbol. The body becomes a block even when it is empty, so code that looks for statements has
  // a list to walk. Convention 2 is the default here; FunctionsMustReturnAValue sets 1 to show the
  // difference.
  AstNode* function(std::string_view name, SymbolKind kind, TypeCode type, std::vector<AstNode*> body) {
    AstNode* f = *declareFunction(ctx, name, 1, kind, type);
    f->symbol().declared = true;
    f->symbol().func().body = block(std::move(body));
    f->symbol().func().convention = 2;
    return f;
  }
  // The call node is wrapped in a CALL_EXPR sentence, because a call used as a statement is
  // treated differently from one inside an expression: it can be dropped, and it sets
  // calledAsStatement.
  AstNode* callStmt(AstNode* f, std::uint32_t line) {
    AstNode* call = *newNode(arena, CallNode{{f, args({}), {}, line}});
    return stmt(SentenceKind::CALL_EXPR, line, {call});
  }
  AstNode* let(AstNode* target, AstNode* value, std::uint32_t line) {
    return stmt(SentenceKind::LET, line, {target, value});
  }
  // The pass may hand back a block or some other single node, so both shapes are turned into a
  // list and the tests can count statements the same way. EXPECT is used because ASSERT needs a
  // function returning void; after a failed result the next line still dereferences r.
  NodeList run(AstNode* root, std::uint8_t level) {
    PassContext pc{sink, arena, nop, level, {}};
    auto r = checkReachability(pc, root);
    EXPECT_TRUE(r.has_value());
    return (*r)->is(NodeKind::block) ? (*r)->as<BlockNode>().statements : NodeList{*r};
  }
};

TEST_F(Passes, LabelsMakeCodeReachable) {
  AstNode* p1 = print(2);
  AstNode* p2 = print(4);
  AstNode* root = block({stmt(SentenceKind::GOTO, 1), label("10", 3), p1, p2});
  NodeList out = run(root, 2);
  EXPECT_EQ(out.size(), 4u);
  EXPECT_TRUE(messages().empty());
}

TEST_F(Passes, UnreachableCodeByLevel) {
  struct Case {
    std::uint8_t level;
    std::size_t left;
    bool warns;
  };
  // Level 0 cuts the two dead PRINTs silently, level 1 reports them and leaves all three
  // statements, and level 2 does both. The level is thus not a plain scale of how much is removed.
  const Case cases[] = {{0, 1, false}, {1, 3, true}, {2, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.level));
    // Each round needs its own sink and its own tree: the expected count is per level, and the
    // pass may already have shortened the earlier block.
    DiagnosticSink fresh;
    PassContext pc{fresh, arena, nop, c.level, {}};
    AstNode* root = block({stmt(SentenceKind::RETURN, 1), print(2), print(3)});
    AstNode* r = *checkReachability(pc, root);
    EXPECT_EQ(r->as<BlockNode>().statements.size(), c.left);
    ASSERT_EQ(fresh.diagnostics().size(), c.warns ? 1u : 0u);
    if (c.warns) {
      EXPECT_EQ(fresh.diagnostics()[0].text, "[W180] Unreachable code");
      EXPECT_EQ(fresh.diagnostics()[0].pos.line, 2u);
    }
  }
}

TEST_F(Passes, OneWarningPerBlock) {
  AstNode* p1 = print(2);
  AstNode* root = block({stmt(SentenceKind::RETURN, 1), p1, label("here", 3), stmt(SentenceKind::RETURN, 4), print(5)});
  NodeList out = run(root, 1);
  EXPECT_EQ(out.size(), 4u);
  EXPECT_EQ(out[1], p1);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[W180] Unreachable code"}));
}

TEST_F(Passes, DeclarationsAfterEndAreKept) {
  AstNode* sub = function("s", SymbolKind::sub, TypeCode::unknown, {});
  AstNode* decl = *newNode(arena, FuncDeclNode{sub, 2});
  AstNode* implicitEnd = stmt(SentenceKind::END, 9);
  implicitEnd->as<SentenceNode>().newline = true;
  NodeList out = run(block({stmt(SentenceKind::END, 1), decl, print(3), implicitEnd}), 2);
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1], decl);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[W180] Unreachable code"}));
  EXPECT_EQ(sink.diagnostics()[0].pos.line, 3u);
}

TEST_F(Passes, ChkbreakAfterLabelsAndReturns) {
  AstNode* l = label("a", 1);
  // Both CHKBREAKs go in a single run. After the first is removed the second stands directly
  // behind the label, so the same position has to be looked at again; stepping on at once would
  // leave three statements instead of two.
  NodeList out = run(block({l, stmt(SentenceKind::CHKBREAK, 1), stmt(SentenceKind::CHKBREAK, 1), print(2)}), 2);
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], l);
}

TEST_F(Passes, EmptyBlocksBecomeNop) {
  AstNode* inner = block({});
  AstNode* ifStmt = stmt(SentenceKind::IF, 1, {num(1), inner});
  // The result of run() is ignored because the change is made inside the IF node: its child slot,
  // which held the empty block, now holds the shared nop.
  run(block({ifStmt}), 1);
  EXPECT_EQ(ifStmt->as<SentenceNode>().children[1], nop);
}

// A RETURN is enough to satisfy the check, even without a value among its children, as 'good'
// shows. The others run off their end and are reported in declaration order.
TEST_F(Passes, FunctionsMustReturnAValue) {
  AstNode* good = function("good", SymbolKind::function, TypeCode::ubyte, {stmt(SentenceKind::RETURN, 3)});
  AstNode* bad = function("bad", SymbolKind::function, TypeCode::ubyte, {print(7)});
  AstNode* text = function("text", SymbolKind::function, TypeCode::string, {print(8)});
  AstNode* fast = function("fast", SymbolKind::function, TypeCode::string, {print(9)});
  // Convention 1 keeps the warning but turns off the extra code that a string function otherwise
  // gets at its end.
  fast->symbol().func().convention = 1;
  // The bodies hang on the symbols, not on the root, so the declaration nodes are what leads the
  // pass to them.
  AstNode* root = block({*newNode(arena, FuncDeclNode{good, 1}), *newNode(arena, FuncDeclNode{bad, 1}),
                         *newNode(arena, FuncDeclNode{text, 1}), *newNode(arena, FuncDeclNode{fast, 1})});
  run(root, 2);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[W190] Function 'bad' should return a value",
                                                  "[W190] Function 'text' should return a value",
                                                  "[W190] Function 'fast' should return a value"}));
  EXPECT_EQ(sink.diagnostics()[0].pos.line, 7u);
  const auto& body = text->symbol().func().body->as<BlockNode>().statements;
  ASSERT_EQ(body.size(), 2u);
  // A string function that falls off its end would return whatever HL happens to hold, so the pass
  // appends code that loads it with 0. The generated flag tells this node from assembly written in
  // the source.
  EXPECT_EQ(body[1]->as<AsmNode>().text, "\nld hl, 0\n");
  EXPECT_TRUE(body[1]->as<AsmNode>().generated);
  EXPECT_EQ(fast->symbol().func().body->as<BlockNode>().statements.size(), 1u);
}

TEST_F(Passes, PureSubCallsAsStatementsGoAtLevelTwo) {
  AstNode* sub = function("s", SymbolKind::sub, TypeCode::unknown, {});
  // The flag is set by hand because computeFunctionPurity does not run in this test.
  sub->symbol().func().pure = true;
  NodeList out = run(block({callStmt(sub, 1), print(2)}), 2);
  EXPECT_EQ(out.size(), 1u);
  // The symbol is marked although its call has just been removed, so the flag records what the
  // source did and not what is left.
  EXPECT_TRUE(sub->symbol().calledAsStatement);
}

TEST_F(Passes, Purity) {
  ASSERT_TRUE(pushScope(ctx.symbols, arena, "p").has_value());
  AstNode* local = *accessVariable(ctx, "l", 1, TypeCode::ubyte);
  local->symbol().storage = SymbolStorage::local;
  // The scope is fetched before leaveScope takes it off the stack; it is attached to the function
  // below, which ties the variable 'l' to the function that assigns it.
  Scope* pScope = &currentScope(ctx.symbols);
  leaveScope(ctx.symbols);
  AstNode* g = *accessVariable(ctx, "g", 1, TypeCode::ubyte);
  AstNode* pure = function("pure", SymbolKind::function, TypeCode::ubyte,
                           {let(local, num(1), 2), stmt(SentenceKind::RETURN, 3, {local})});
  pure->symbol().func().scope = pScope;
  AstNode* global = function("global", SymbolKind::sub, TypeCode::unknown, {let(g, num(1), 4)});
  AstNode* rnd = *newNode(arena, BuiltinNode{{}, 5, 0, TypeCode::float_, false});
  AstNode* random = function("random", SymbolKind::function, TypeCode::float_, {stmt(SentenceKind::RETURN, 5, {rnd})});
  AstNode* asmFn = function("asm", SymbolKind::sub, TypeCode::unknown, {*newNode(arena, AsmNode{"nop", {}, 6, false, {}})});
  AstNode* caller = function("caller", SymbolKind::sub, TypeCode::unknown, {callStmt(global, 7)});
  AstNode* ping = function("ping", SymbolKind::sub, TypeCode::unknown, {});
  AstNode* pong = function("pong", SymbolKind::sub, TypeCode::unknown, {callStmt(ping, 8)});
  // Ping and pong call each other, so ping starts with an empty body and gets the real one once
  // pong exists. Neither has an effect of its own, and the cycle alone must not make them impure.
  // The caller of 'global', in contrast, takes over its callee's impurity.
  ping->symbol().func().body = block({callStmt(pong, 9)});
  ASSERT_TRUE(computeFunctionPurity(ctx.symbols).has_value());
  EXPECT_TRUE(pure->symbol().func().pure);
  EXPECT_FALSE(global->symbol().func().pure);
  EXPECT_FALSE(random->symbol().func().pure);
  EXPECT_FALSE(asmFn->symbol().func().pure);
  EXPECT_FALSE(caller->symbol().func().pure);
  EXPECT_TRUE(ping->symbol().func().pure);
  EXPECT_TRUE(pong->symbol().func().pure);
}

TEST_F(Passes, ReachableCodeMarksCalleesAndJumpTargets) {
  AstNode* leaf = function("leaf", SymbolKind::sub, TypeCode::unknown, {});
  AstNode* mid = function("mid", SymbolKind::sub, TypeCode::unknown, {callStmt(leaf, 2)});
  AstNode* unused = function("unused", SymbolKind::sub, TypeCode::unknown, {});
  AstNode* target = label("there", 5);
  AstNode* root = block({callStmt(mid, 1), stmt(SentenceKind::GOTO, 3, {target}),
                         *newNode(arena, FuncDeclNode{unused, 4})});
  NodeSet visited;
  // Marking goes through the call into mid's body and from there to leaf, and through the GOTO to
  // its label. The declaration of 'unused' is in the same block, but being declared is not a use.
  ASSERT_TRUE(markReachableCode(visited, root).has_value());
  EXPECT_TRUE(mid->symbol().used);
  EXPECT_TRUE(leaf->symbol().used);
  EXPECT_TRUE(target->symbol().used);
  EXPECT_FALSE(unused->symbol().used);
}

TEST_F(Passes, NeverReadAssignmentsAreRemoved) {
  AstNode* a = *accessVariable(ctx, "a", 1, TypeCode::ubyte);
  AstNode* sum = *makeBinary(ctx, 3, BinaryOp::PLUS, a, num(1), nullptr, std::nullopt);
  // The second assignment reads a, but just to compute a new value for a itself, so that read does
  // not keep the variable alive. Both statements become blocks in the same slots, which leaves the
  // indexes of the list unchanged, and one warning covers the two.
  AstNode* root = block({let(a, num(1), 2), let(a, sum, 3), print(4)});
  PassContext pc{sink, arena, nop, 2, {}};
  ASSERT_TRUE(removeNeverReadAssignments(pc, root).has_value());
  const auto& out = root->as<BlockNode>().statements;
  EXPECT_EQ(out[0]->kind(), NodeKind::block);
  EXPECT_EQ(out[1]->kind(), NodeKind::block);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[W150] Variable 'a' is never used"}));
  EXPECT_FALSE(a->symbol().used);
}

TEST_F(Passes, RemovedAssignmentsKeepTheirCalls) {
  AstNode* a = *accessVariable(ctx, "a", 1, TypeCode::ubyte);
  AstNode* f = function("f", SymbolKind::function, TypeCode::ubyte, {});
  AstNode* g = function("g", SymbolKind::function, TypeCode::ubyte, {});
  AstNode* inner = *newNode(arena, FuncCallNode{{g, args({}), {}, 2}});
  AstNode* outer = *newNode(arena, FuncCallNode{{f, args({inner}), {}, 2}});
  AstNode* root = block({let(a, outer, 2)});
  PassContext pc{sink, arena, nop, 2, {}};
  ASSERT_TRUE(removeNeverReadAssignments(pc, root).has_value());
  // The block that replaces the assignment holds what still has to run. Only the outer call f is
  // lifted out, because g is still nested in its argument; lifting g as well would run it twice.
  const auto& kept = root->as<BlockNode>().statements[0]->as<BlockNode>().statements;
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]->kind(), NodeKind::call);
  EXPECT_EQ(kept[0]->as<CallNode>().callee, f);
}

// Each variable has one reason why its assignment must stay: it is read by PRINT, is a string, has
// its address taken, is marked as kept, is a by-reference parameter whose writes reach the caller,
// or belongs to a module.
TEST_F(Passes, AssignmentsThatStay) {
  AstNode* read = *accessVariable(ctx, "r", 1, TypeCode::ubyte);
  AstNode* text = *accessVariable(ctx, "s$", 1, std::nullopt);
  AstNode* addressed = *accessVariable(ctx, "t", 1, TypeCode::ubyte);
  addressed->symbol().addressTaken = true;
  AstNode* kept = *accessVariable(ctx, "k", 1, TypeCode::ubyte);
  kept->symbol().kept = true;
  AstNode* byRef = *accessVariable(ctx, "p", 1, TypeCode::ubyte);
  byRef->symbol().storage = SymbolStorage::parameter;
  byRef->symbol().var().byRef = true;
  auto m = pushScope(ctx.symbols, arena, "m");
  (*m)->isModule = true;
  AstNode* inModule = *accessVariable(ctx, "mv", 1, TypeCode::ubyte);
  leaveScope(ctx.symbols);
  AstNode* root = block({let(read, num(1), 2), stmt(SentenceKind::PRINT, 3, {read}), let(text, str("x"), 4),
                         let(addressed, num(1), 5), let(kept, num(1), 6), let(byRef, num(1), 7),
                         let(inModule, num(1), 8)});
  PassContext pc{sink, arena, nop, 2, {}};
  ASSERT_TRUE(removeNeverReadAssignments(pc, root).has_value());
  // A removed assignment would have turned into a block, so the kind sentence proves that the
  // statement was left alone.
  for (AstNode* s : root->as<BlockNode>().statements) EXPECT_EQ(s->kind(), NodeKind::sentence);
  EXPECT_TRUE(messages().empty());
}

TEST_F(Passes, OccurrenceCounts) {
  AstNode* a = var("a", TypeCode::ubyte);
  // The node a hangs in the tree twice, once directly and once below the cast, so the count is of
  // places and not of distinct nodes.
  AstNode* expr = *newNode(arena, BinaryNode{a, *newNode(arena, TypecastNode{a, 1, TypeCode::ubyte}), 1,
                                             BinaryOp::PLUS, TypeCode::ubyte});
  EXPECT_EQ(countNodeOccurrences(expr, a), 2u);
  EXPECT_EQ(countNodeOccurrences(num(1), a), 0u);
}

TEST_F(Passes, AddressExpressionsReferringBack) {
  AstNode* v = var("v", TypeCode::uinteger);
  AstNode* addr = *newNode(arena, UnaryNode{v, 1, UnaryOp::ADDRESSOF, TypeCode::uinteger});
  // The address of v is computed from the address of v, @v + 2. The search has to report this one
  // reference and then stop, not follow the loop again.
  v->symbol().address = *newNode(arena, BinaryNode{addr, num(2), 1, BinaryOp::PLUS, TypeCode::uinteger});
  IdentifierRefState state;
  std::vector<std::pair<AstNode*, AstNode*>> pairs;
  ASSERT_TRUE(collectIdentifierRefs(state, pairs, v).has_value());
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].first, v);
  EXPECT_EQ(pairs[0].second, v);
}

TEST_F(Passes, DeepNestingNeedsNoStack) {
  AstNode* inner = print(1);
  // Every round adds an IF and a block, so the tree is about 200,000 nodes deep. A pass that
  // called itself for each level would exhaust the call stack; an explicit work list does not.
  for (int i = 0; i < 100000; ++i) inner = stmt(SentenceKind::IF, 1, {num(1), block({inner})});
  NodeList out = run(block({inner}), 2);
  EXPECT_EQ(out.size(), 1u);
}

}  // namespace
}  // namespace mvn
