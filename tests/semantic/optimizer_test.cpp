/*
 * Checks the tree optimizer by building small statement trees and comparing what optimizeNode
 * returns with the nodes that went in. Many checks compare pointers: the same node back means
 * nothing was replaced, and the shared nop stands for removed code. Some rewrites change a node in
 * place, so tests also inspect the children of the original. The level passed to optimize decides
 * which rewrites run, and warnings about dropped code are read from the fixture's sink.
 */
#include "fixture.h"

namespace mvn {
namespace {

struct Optimizer : SemanticFixture {
  AstNode* nop = nullptr;
  void SetUp() override {
    SemanticFixture::SetUp();
    // The optimizer is handed this one node to put in place of removed statements, so tests can
    // recognise a removal by its pointer.
    nop = *newNode(arena, NopNode{});
  }
  AstNode* stmt(SentenceKind kind, std::uint32_t line, std::vector<AstNode*> children = {}) {
    return *makeSentence(ctx, SourcePos{0, 0, line, 1}, kind, children, false);
  }
  AstNode* print(std::uint32_t line) { return stmt(SentenceKind::PRINT, line, {num(line)}); }
  AstNode* block(std::vector<AstNode*> s) { return *newNode(arena, BlockNode{std::move(s)}); }
  // Passes no fold function, so the tree reaches the optimizer unfolded.
  AstNode* bin(BinaryOp op, AstNode* l, AstNode* r) { return *makeBinary(ctx, 1, op, l, r, nullptr, std::nullopt); }
  // Each call gets a new optimizer context, but symbols and messages in ctx carry over within a
  // test.
  AstNode* optimize(AstNode* n, std::uint8_t level) {
    OptimizerContext oc{ctx, nop, level, false, {}, 0};
    auto r = optimizeNode(oc, n);
    EXPECT_TRUE(r.has_value());
    return *r;
  }
  AstNode* function(std::string_view name, bool used) {
    AstNode* f = *declareFunction(ctx, name, 1, SymbolKind::sub, std::nullopt);
    f->symbol().declared = true;
    f->symbol().used = used;
    return *newNode(arena, FuncDeclNode{f, 1});
  }
  AstNode* funccall(AstNode* f) { return *newNode(arena, FuncCallNode{{f, args({}), {}, 1}}); }
  // Only declares the function and gives it no body; the tests expect a call to it to be preserved
  // for its possible effects.
  AstNode* impureFunction(std::string_view name) {
    AstNode* f = *declareFunction(ctx, name, 1, SymbolKind::function, TypeCode::ubyte);
    f->symbol().declared = true;
    return f;
  }
};

TEST_F(Optimizer, LevelZeroChangesNothing) {
  // The IF with condition 0 and the uncalled sub are both candidates for removal at higher levels,
  // which makes the unchanged tree meaningful.
  AstNode* ifStmt = stmt(SentenceKind::IF, 1, {num(0), block({print(2)})});
  AstNode* decl = function("s", false);
  AstNode* root = block({ifStmt, decl});
  EXPECT_EQ(optimize(root, 0), root);
  EXPECT_EQ(root->as<BlockNode>().statements, (NodeList{ifStmt, decl}));
  EXPECT_TRUE(messages().empty());
}

TEST_F(Optimizer, LevelOneDecidesConstantIfsButKeepsFunctions) {
  AstNode* ifStmt = stmt(SentenceKind::IF, 1, {num(0), block({print(2)})});
  AstNode* decl = function("s", false);
  AstNode* root = block({ifStmt, decl});
  optimize(root, 1);
  // Level 1 removes the dead IF, but dropping uncalled functions, and warning about them, waits
  // for level 2.
  EXPECT_EQ(root->as<BlockNode>().statements, (NodeList{nop, decl}));
  EXPECT_TRUE(messages().empty());
}

// Constants are gathered on the right: (a + 1) + 2 becomes a + 3, (2 * a) * 3 becomes a * 6, and
// (a + 1) + (b + 2) becomes (a + b) + 3.
TEST_F(Optimizer, Reassociation) {
  AstNode* a = var("a", TypeCode::integer);
  AstNode* b = var("b", TypeCode::integer);
  AstNode* sum = optimize(bin(BinaryOp::PLUS, bin(BinaryOp::PLUS, a, num(1)), num(2)), 2);
  EXPECT_EQ(sum->as<BinaryNode>().left, a);
  EXPECT_EQ(constIntValue(sum->as<BinaryNode>().right), 3);
  AstNode* product = optimize(bin(BinaryOp::MUL, bin(BinaryOp::MUL, num(2), a), num(3)), 2);
  EXPECT_EQ(product->as<BinaryNode>().left, a);
  EXPECT_EQ(constIntValue(product->as<BinaryNode>().right), 6);
  AstNode* both = optimize(bin(BinaryOp::PLUS, bin(BinaryOp::PLUS, a, num(1)), bin(BinaryOp::PLUS, b, num(2))), 2);
  const auto& x = both->as<BinaryNode>().left->as<BinaryNode>();
  EXPECT_EQ(x.left, a);
  EXPECT_EQ(x.right, b);
  EXPECT_EQ(constIntValue(both->as<BinaryNode>().right), 3);
}

TEST_F(Optimizer, FoldsWhatBecameConstant) {
  AstNode* k = constant("k", num(4));
  // As a pass leaves it once an operand became a constant.
  AstNode* product = *newNode(arena, BinaryNode{k, num(2), 1, BinaryOp::MUL, TypeCode::ubyte});
  AstNode* folded = optimize(product, 1);
  ASSERT_EQ(folded->kind(), NodeKind::number);
  EXPECT_EQ(folded->as<NumberNode>().value.intValue(), 8);
}

TEST_F(Optimizer, NeverCalledFunctions) {
  auto m = pushScope(ctx.symbols, arena, "m");
  (*m)->isModule = true;
  // The flag is set only while p is declared, and the module scope is left before o is, so the
  // three unused subs are private, public in a module, and outside any module.
  ctx.currentPrivate = true;
  AstNode* priv = function("p", false);
  ctx.currentPrivate = false;
  AstNode* pub = function("q", false);
  leaveScope(ctx.symbols);
  AstNode* outside = function("o", false);
  AstNode* used = function("u", true);
  AstNode* root = block({priv, pub, outside, used});
  optimize(root, 2);
  EXPECT_EQ(root->as<BlockNode>().statements, (NodeList{nop, nop, nop, used}));
  // All three unused subs are replaced, but q goes without a warning: a public sub of a module may
  // simply not be needed by this program.
  EXPECT_EQ(messages(), (std::vector<std::string>{"[W170] Function 'p' is never called and has been ignored",
                                                  "[W170] Function 'o' is never called and has been ignored"}));
  EXPECT_EQ(used->as<FuncDeclNode>().symbol->symbol().func().convention, 1);
}

TEST_F(Optimizer, ConstantIfs) {
  AstNode* thenBlock = block({print(2)});
  AstNode* taken = optimize(stmt(SentenceKind::IF, 1, {num(1), thenBlock, block({print(3)})}), 2);
  EXPECT_EQ(taken, thenBlock);
  AstNode* lab = *declareLabelName(ctx, "there", 4);
  lab->symbol().used = true;
  // The condition is false, but the block holds a label in use. A jump could enter there, so the
  // IF has to stay.
  AstNode* withLabel = stmt(SentenceKind::IF, 5, {num(0), block({lab, print(6)})});
  EXPECT_EQ(optimize(withLabel, 2), withLabel);
}

TEST_F(Optimizer, EmptyIfs) {
  AstNode* f = impureFunction("f");
  // The body is empty, but evaluating the condition calls f, so the statement is kept and no
  // warning is given for it.
  AstNode* calling = stmt(SentenceKind::IF, 1, {funccall(f), block({})});
  EXPECT_EQ(optimize(calling, 2), calling);
  AstNode* a = var("a", TypeCode::ubyte);
  AstNode* plain = stmt(SentenceKind::IF, 2, {a, block({}), block({})});
  EXPECT_EQ(optimize(plain, 2), nop);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[W140] Useless empty IF ignored"}));
}

TEST_F(Optimizer, EmptyElseIsDropped) {
  AstNode* a = var("a", TypeCode::ubyte);
  AstNode* s = stmt(SentenceKind::IF, 2, {a, block({print(3)}), block({})});
  EXPECT_EQ(optimize(s, 2), s);
  // The IF is edited in place: the condition and the THEN block remain, and the empty third child
  // is gone.
  EXPECT_EQ(s->as<SentenceNode>().children.size(), 2u);
}

TEST_F(Optimizer, LogicalChainsDecidedByAConstant) {
  AstNode* x = *accessVariable(ctx, "x", 1, TypeCode::ubyte);
  // Without this mark the assignment to x would itself be removed as never read, hiding what
  // happens to its value.
  x->symbol().used = true;
  AstNode* f = impureFunction("f");
  struct Case {
    BinaryOp op;
    bool constantFirst;
    NodeKind effect;  // kind of the statement kept before x = 0; nop: none
  };
  // The value is 0 in each case, but the call may have effects. AND evaluates both sides, so the
  // call is kept as a statement of its own. With ANDALSO a call on the left still runs and becomes
  // the condition of an IF with an empty body, while one on the right of 0 would never run and is
  // dropped.
  const Case cases[] = {
      {BinaryOp::AND, false, NodeKind::call},
      {BinaryOp::ANDALSO, false, NodeKind::sentence},
      {BinaryOp::ANDALSO, true, NodeKind::nop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(binaryOpName(c.op));
    AstNode* call = funccall(f);
    AstNode* value = c.constantFirst ? bin(c.op, num(0), call) : bin(c.op, call, num(0));
    AstNode* let = stmt(SentenceKind::LET, 2, {x, value});
    AstNode* r = optimize(let, 2);
    EXPECT_EQ(constIntValue(let->as<SentenceNode>().children[1]), 0);
    if (c.effect == NodeKind::nop) {
      EXPECT_EQ(r, let);
      continue;
    }
    ASSERT_EQ(r->kind(), NodeKind::block);
    const auto& s = r->as<BlockNode>().statements;
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0]->kind(), c.effect);
    EXPECT_EQ(s[1], let);
    if (c.effect == NodeKind::sentence) {
      EXPECT_EQ(s[0]->as<SentenceNode>().kind, SentenceKind::IF);
      EXPECT_EQ(s[0]->as<SentenceNode>().children[0], call);
      EXPECT_EQ(s[0]->as<SentenceNode>().children[1], nop);
    }
  }
}

TEST_F(Optimizer, NeverReadVariablesLoseTheirAssignments) {
  AstNode* x = *accessVariable(ctx, "x", 1, TypeCode::ubyte);
  AstNode* r = optimize(stmt(SentenceKind::LET, 2, {x, num(1)}), 2);
  // The removed assignment leaves an empty block here, not the shared nop.
  ASSERT_EQ(r->kind(), NodeKind::block);
  EXPECT_TRUE(r->as<BlockNode>().statements.empty());
  EXPECT_EQ(messages(), (std::vector<std::string>{"[W150] Variable 'x' is never used"}));
}

TEST_F(Optimizer, EmptyForLoops) {
  AstNode* i = var("i", TypeCode::integer);
  auto loop = [&](std::int64_t from, std::int64_t to, std::int64_t step) {
    return stmt(SentenceKind::FOR, 1, {i, num(from), num(to), num(step), block({print(2)})});
  };
  // A loop that never runs leaves only the store of its start value.
  for (auto [from, to, step] : {std::tuple{10, 1, 1}, std::tuple{1, 10, -1}}) {
    AstNode* never = optimize(loop(from, to, step), 2);
    ASSERT_TRUE(never->is(NodeKind::sentence));
    const auto& let = never->as<SentenceNode>();
    EXPECT_EQ(let.kind, SentenceKind::LET);
    ASSERT_EQ(let.children.size(), 2u);
    EXPECT_EQ(let.children[0], i);
    // The loop variable must still receive its start value, 10 or 1 here, because code after the
    // loop can read it.
    EXPECT_EQ(constIntValue(let.children[1]), from);
  }
  AstNode* down = loop(10, 1, -1);
  EXPECT_EQ(optimize(down, 2), down);
  // Equal bounds run the body once, so this loop must not be taken for an empty one.
  AstNode* once = loop(1, 1, 1);
  EXPECT_EQ(optimize(once, 2), once);
}

TEST_F(Optimizer, ConstantChr) {
  auto chr = [&](std::vector<AstNode*> values) {
    BuiltinNode b;
    b.line = 3;
    b.function = 2;
    b.type = TypeCode::string;
    for (AstNode* v : values) b.args.push_back(*newNode(arena, ArgumentNode{v, {}, {}, 3, false}));
    return *newNode(arena, std::move(b));
  };
  AstNode* hi = optimize(chr({num(72), num(105)}), 1);
  EXPECT_EQ(hi->as<StringNode>().text, "Hi");
  // Only the low byte counts: 328 is 256 + 72, and 72 is H.
  EXPECT_EQ(optimize(chr({num(328)}), 1)->as<StringNode>().text, "H");
  AstNode* v = chr({var("c", TypeCode::ubyte)});
  EXPECT_EQ(optimize(v, 1), v);
  // 1e30 fits no integer type, so there is no character code to take and the call is left as it
  // is.
  AstNode* huge = chr({flt(1e30)});
  EXPECT_EQ(optimize(huge, 1), huge);
}

TEST_F(Optimizer, WhileLoops) {
  EXPECT_EQ(optimize(stmt(SentenceKind::WHILE, 1, {num(0), block({print(2)})}), 1), nop);
  // A condition that is always true gives no reason to remove the loop, so it comes back
  // unchanged.
  AstNode* forever = stmt(SentenceKind::WHILE, 3, {num(1), block({print(4)})});
  EXPECT_EQ(optimize(forever, 1), forever);
}

TEST_F(Optimizer, ConstantWrappersAreUnwrapped) {
  AstNode* n = num(5);
  EXPECT_EQ(optimize(*newNode(arena, ConstExprNode{n, 1}), 1), n);
  AstNode* g = var("g", TypeCode::ubyte);
  AstNode* addr = *newNode(arena, UnaryNode{g, 1, UnaryOp::ADDRESSOF, TypeCode::uinteger});
  AstNode* wrapped = *newNode(arena, ConstExprNode{addr, 1});
  // The address is not a number the compiler knows, so its wrapper has to stay for the assembler
  // to resolve.
  EXPECT_EQ(optimize(wrapped, 1), wrapped);
}

TEST_F(Optimizer, DeepTreesAreLeftAloneBeyondTheBound) {
  AstNode* inner = print(1);
  // Each round adds an IF and a block, giving a tree about 100000 nodes deep. The optimizer must
  // return it untouched and without an error, where unbounded recursion could exhaust the stack.
  for (int i = 0; i < 50000; ++i) inner = stmt(SentenceKind::IF, 1, {var("c", TypeCode::ubyte), block({inner})});
  EXPECT_EQ(optimize(inner, 2), inner);
}

}  // namespace
}  // namespace mvn
