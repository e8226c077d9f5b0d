/*
 * Rewrites the tree in place, for the most part from the leaves up. optimizeNode picks a handler
 * by node kind and returns the node that belongs in the slot; optimizeSlot stores it, and
 * optimizeChildren does this for the slots below a node. The context's visited set lets a node
 * shared by several places be handled once. Removals at level 2 trust the used, kept and pure
 * flags of the symbols, so the passes that set those flags have to run first.
 */
#include "semantic/optimizer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "semantic/builders.h"
#include "semantic/expr.h"
#include "semantic/fold.h"
#include "semantic/frame.h"
#include "semantic/passes.h"
#include "semantic/types.h"

namespace mvn {

namespace {

// Past this depth the optimizer leaves a subtree as it is rather than risk the stack.
constexpr unsigned kMaxDepth = 2000;

AstNode* stripCasts(AstNode* n) {
  while (n && n->is(NodeKind::typecast)) n = n->as<TypecastNode>().operand;
  return n;
}

// The number literal a constant stands for, through const_ ids.
const NumberNode* literalOf(const AstNode* n) {
  // The bound ends the walk if constants refer to each other in a ring; such a constant then
  // counts as having no literal.
  for (int guard = 0; n && guard < 1000; ++guard) {
    if (n->is(NodeKind::number)) return &n->as<NumberNode>();
    if (!n->is(NodeKind::id) || n->symbol().cls() != SymbolClass::const_) return nullptr;
    n = n->symbol().constant().value;
  }
  return nullptr;
}

// A constant condition that holds: a non-zero (or NaN) number literal.
bool literalIsTrue(const AstNode* n) {
  const NumberNode* lit = literalOf(n);
  if (!lit) return false;
  return lit->value.isFloat() ? !(lit->value.floatValue() == 0.0) : lit->value.intValue() != 0;
}

bool isLogicalOp(BinaryOp op) {
  return op == BinaryOp::AND || op == BinaryOp::OR || op == BinaryOp::ANDALSO || op == BinaryOp::ORELSE;
}

// Two reads of one variable, through the same conversions.
bool sameVariableRead(const AstNode* a, const AstNode* b) {
  while (a && b && a->is(NodeKind::typecast) && b->is(NodeKind::typecast)) {
    if (a->as<TypecastNode>().type != b->as<TypecastNode>().type) return false;
    a = a->as<TypecastNode>().operand;
    b = b->as<TypecastNode>().operand;
  }
  return a && b && a->is(NodeKind::id) && b->is(NodeKind::id) && &a->symbol() == &b->symbol() &&
         a->symbol().cls() == SymbolClass::var_;
}

// The constant `a op b` in the wrap-around arithmetic of `type`: what the two
// operations it replaces would have left in that width, typed so that the
// rewritten expression keeps the width. Null when either is not a whole number.
Result<AstNode*> wrappedConstant(OptimizerContext& oc, std::uint32_t line, BinaryOp op, const AstNode* a,
                                 const AstNode* b, TypeCode type) {
  auto x = constNumberValue(a);
  auto y = constNumberValue(b);
  if (!x || !y || x->isFloat() || y->isFloat()) return nullptr;
  // Unsigned arithmetic wraps by definition, while signed overflow would be undefined; the low
  // bits come out the same either way.
  const auto u = static_cast<std::uint64_t>(x->intValue());
  const auto v = static_cast<std::uint64_t>(y->intValue());
  std::uint64_t r = op == BinaryOp::MUL ? u * v : op == BinaryOp::MINUS ? u - v : u + v;
  const unsigned bits = 8u * typeSize(type);
  // A type of size zero has no width to wrap to, and the mask below is built only for widths up to
  // 32 bits. Null tells the caller to leave the expression as it is.
  if (bits == 0 || bits > 32) return nullptr;
  r &= (1ull << bits) - 1;
  auto value = static_cast<std::int64_t>(r);
  // Turns the masked bits back into a signed number. In a signed 8-bit type 100 + 100 leaves 200,
  // whose top bit is set, so the value becomes 200 - 256 = -56.
  if (!isUnsignedType(type) && (r >> (bits - 1)) != 0) value -= static_cast<std::int64_t>(1ull << bits);
  return newNode(oc.ctx.arena, NumberNode{NumberValue::ofInt(value), line, type});
}

Status optimizeSlot(OptimizerContext& oc, AstNode*& slot) {
  auto r = optimizeNode(oc, slot);
  if (!r) return fail(r.error());
  slot = *r;
  return {};
}

Result<AstNode*> optimizeBinary(OptimizerContext& oc, AstNode* node) {
  if (auto st = optimizeChildren(oc, node); !st) return fail(st.error());
  CompileContext& ctx = oc.ctx;
  BinaryNode& b = node->as<BinaryNode>();
  // Reassociating is exact only in wrap-around integer arithmetic of one width:
  // with FIXED or FLOAT operands (or a narrower inner result) the rounding or
  // the wrap of the inner operation would change the value.
  auto sameIntegerType = [&](const AstNode* n) {
    return n && n->is(NodeKind::binary) && n->as<BinaryNode>().type == b.type;
  };
  // Depends on the order of the TypeCode enumerators: the whole-number types must lie between byte
  // and ulong with nothing else among them.
  const bool integerNode = b.type >= TypeCode::byte && b.type <= TypeCode::ulong;
  if (oc.optLevel >= 2 && integerNode && (b.op == BinaryOp::PLUS || b.op == BinaryOp::MUL)) {
    FoldFunction f = foldFunctionFor(b.op);
    // Both operators commute, so a lone constant moves to the right and the patterns below need to
    // look for the outer constant only there.
    if (isNumericConstant(b.left) && !isNumericConstant(b.right)) std::swap(b.left, b.right);
    if (sameIntegerType(b.left) && b.left->as<BinaryNode>().op == b.op && isNumericConstant(b.right)) {
      BinaryNode& l = b.left->as<BinaryNode>();
      AstNode* constant = isNumericConstant(l.right) ? l.right : isNumericConstant(l.left) ? l.left : nullptr;
      if (constant) {
        // (a + 3) + 4 becomes a + 7: the two constants merge and the variable part moves up one
        // level. The inner constant may stand on either side.
        auto c = wrappedConstant(oc, b.line, b.op, constant, b.right, b.type);
        if (!c) return fail(c.error());
        if (!*c) return node;
        AstNode* rest = constant == l.right ? l.left : l.right;
        b.right = *c;
        b.left = rest;
      }
    }
    auto constRight = [&](AstNode* n) {
      return sameIntegerType(n) && n->as<BinaryNode>().op == b.op && isNumericConstant(n->as<BinaryNode>().right);
    };
    if (constRight(b.left) && constRight(b.right)) {
      BinaryNode& l = b.left->as<BinaryNode>();
      BinaryNode& r = b.right->as<BinaryNode>();
      // (a + 3) + (b + 4) becomes (a + b) + 7. The new nodes borrow the old operands without
      // changing the old nodes, so returning node when a step yields nothing still gives a
      // complete expression.
      auto y = wrappedConstant(oc, r.line, b.op, l.right, r.right, b.type);
      if (!y) return fail(y.error());
      if (!*y) return node;
      auto x = makeBinary(ctx, l.line, b.op, l.left, r.left, f, b.type);
      if (!x) return fail(x.error());
      if (!*x) return node;
      auto z = makeBinary(ctx, b.line, b.op, *x, *y, f, b.type);
      if (!z) return fail(z.error());
      if (!*z) return node;
      node = *z;
    }
  }
  if (oc.optLevel >= 2 && integerNode && b.op == BinaryOp::MINUS && sameIntegerType(b.left) &&
      b.left->as<BinaryNode>().op == BinaryOp::PLUS) {
    BinaryNode& l = b.left->as<BinaryNode>();
    // (e + x) - x is e: x is a variable that nothing in e can change, so both
    // reads see one value, and the sum wraps back exactly.
    if (sameVariableRead(l.right, b.right) && nodeType(l.left) == b.type && !hasCallOrArrayAccess(l.left))
      return l.left;
    // (e + c1) - c2 is e + (c1 - c2), modulo the width.
    if (isNumericConstant(l.right) && isNumericConstant(b.right)) {
      // (e + 10) - 3 becomes e + 7. A negative difference wraps: (e + 3) - 10 in an unsigned 8-bit
      // type adds 249, which equals taking away 7 modulo 256.
      auto c = wrappedConstant(oc, b.line, BinaryOp::MINUS, l.right, b.right, b.type);
      if (!c) return fail(c.error());
      if (*c && isNumericConstant(*c)) {
        b.op = BinaryOp::PLUS;
        b.left = l.left;
        b.right = *c;
      }
    }
  }
  if (!node->is(NodeKind::binary)) return node;
  // Read afresh from node, since b still refers to the node from before the merge.
  const BinaryNode& now = node->as<BinaryNode>();
  // Built again even if no pattern matched, because the operands may have become constants that
  // can now be folded.
  auto rebuilt = makeBinary(ctx, now.line, now.op, now.left, now.right, foldFunctionFor(now.op), now.type);
  if (!rebuilt) return fail(rebuilt.error());
  return *rebuilt ? *rebuilt : node;
}

Result<AstNode*> foldChr(OptimizerContext& oc, AstNode* node) {
  if (auto st = optimizeChildren(oc, node); !st) return fail(st.error());
  const auto& b = node->as<BuiltinNode>();
  std::string text;
  for (const AstNode* a : b.args) {
    if (!a || !a->is(NodeKind::argument)) return node;
    auto v = constNumberValue(a->as<ArgumentNode>().value);
    if (!v) return node;
    std::optional<std::int64_t> i = v->isFloat() ? floatToInt(v->floatValue()) : v->intValue();
    if (!i) return node;  // beyond 64 bits: left for run time
    // Only the low byte counts: 321 gives 65, and -1 gives 255.
    text += static_cast<char>(static_cast<std::uint8_t>(*i & 0xFF));
  }
  auto stored = oc.ctx.arena.texts.copy(text);
  if (!stored) return fail(stored.error());
  return newNode(oc.ctx.arena, StringNode{*stored, *stored, b.line});
}

Result<AstNode*> withStatementsBefore(OptimizerContext& oc, NodeList statements, AstNode* node) {
  if (statements.empty()) return node;
  if (auto ok = guardStatus([&] { statements.push_back(node); }); !ok) return fail(ok.error());
  return newNode(oc.ctx.arena, BlockNode{std::move(statements)});
}

Result<AstNode*> simplifyAssignedLogic(OptimizerContext& oc, AstNode* sentence) {
  if (oc.optLevel < 2) return sentence;
  auto& children = sentence->as<SentenceNode>().children;
  if (children.size() < 2) return sentence;
  AstNode* v = stripCasts(children[1]);
  if (!v || !v->is(NodeKind::binary)) return sentence;
  auto r = simplifyLogicalChain(oc, v);
  if (!r) return fail(r.error());
  if (!r->changed) return sentence;
  // x = f(1) AND 0 turns into the call of f followed by x = 0, so the call still happens although
  // its result no longer matters.
  children[1] = r->constant;
  return withStatementsBefore(oc, std::move(r->statements), sentence);
}

Result<AstNode*> optimizeAssignment(OptimizerContext& oc, AstNode* sentence) {
  auto& s = sentence->as<SentenceNode>();
  AstNode* target = s.kind == SentenceKind::LETSUBSTR ? (s.children.empty() ? nullptr : stripCasts(s.children[0]))
                                                       : assignmentTarget(sentence);
  if (target && !target->is(NodeKind::id)) target = nullptr;
  if (oc.optLevel >= 2 && target && !target->symbol().used && !assignmentMustStay(target->symbol())) {
    const Symbol& t = target->symbol();
    if (auto st = unusedSymbolWarning(oc.ctx.sink, t.line, t.file, "Variable", t.name); !st) return fail(st.error());
    if (s.kind == SentenceKind::LETSUBSTR) return oc.nop;
    PassContext pc{oc.ctx.sink, oc.ctx.arena, oc.nop, oc.optLevel, {}};
    // The assignment goes but the calls in its value stay. They are taken over as they are,
    // because this return comes before optimizeChildren.
    return keepSideEffectCalls(pc, s.children.size() > 1 ? s.children[1] : nullptr, t.file);
  }
  if (auto st = optimizeChildren(oc, sentence); !st) return fail(st.error());
  if (s.kind == SentenceKind::LETSUBSTR) return sentence;
  return simplifyAssignedLogic(oc, sentence);
}

Result<AstNode*> optimizeWhile(OptimizerContext& oc, AstNode* sentence) {
  if (auto st = optimizeChildren(oc, sentence); !st) return fail(st.error());
  auto& children = sentence->as<SentenceNode>().children;
  if (children.size() < 2) return sentence;
  if (oc.optLevel >= 2) {
    AstNode* cond = stripCasts(children[0]);
    if (cond && cond->is(NodeKind::binary)) {
      auto r = simplifyLogicalChain(oc, cond);
      if (!r) return fail(r.error());
      // Statements taken out of the condition would have to run before every test, but a block in
      // front of the loop runs once. A chain that needs them therefore stays as it is.
      if (r->changed && r->statements.empty()) children[0] = r->constant;
    }
  }
  // A body that a jump can enter has to stay even when the test never holds.
  if (isNumericConstant(children[0]) && !literalIsTrue(children[0]) && !hasReferencedLabel(children[1])) return oc.nop;
  return sentence;
}

Result<AstNode*> optimizeIf(OptimizerContext& oc, AstNode* sentence) {
  auto& s = sentence->as<SentenceNode>();
  auto& children = s.children;
  if (children.size() < 2) return sentence;
  for (std::size_t i = 0; i < children.size() && i < 3; ++i)
    if (auto st = optimizeSlot(oc, children[i]); !st) return fail(st.error());
  AstNode* elseBranch = children.size() > 2 ? children[2] : oc.nop;
  NodeList before;
  if (oc.optLevel >= 2) {
    AstNode* cond = stripCasts(children[0]);
    if (cond && cond->is(NodeKind::binary)) {
      auto r = simplifyLogicalChain(oc, cond);
      if (!r) return fail(r.error());
      if (r->changed) {
        children[0] = r->constant;
        // Calls found in a decided condition are held back here and placed in front of whatever
        // the IF becomes. With no labels involved, IF f(1) AND 0 THEN a ELSE b ends as the call of
        // f, then b.
        before = std::move(r->statements);
      }
    }
  }
  AstNode* cond = children[0];
  AstNode* thenBranch = children[1];
  AstNode* result = sentence;
  AstNode* thenOnly[] = {thenBranch};
  AstNode* elseOnly[] = {elseBranch};
  bool thenEmpty = isEmptyBlock(thenOnly);
  bool elseEmpty = isEmptyBlock(elseOnly);
  if (thenEmpty && elseEmpty && !hasCallOrArrayAccess(cond)) {
    if (auto st = oc.ctx.sink.warnWithCode(s.file, "140", SourcePos{0, 0, s.line, 0}, "Useless empty IF ignored"); !st)
      return fail(st.error());
    result = oc.nop;
  } else if (!hasReferencedLabel(thenBranch) && !hasReferencedLabel(elseBranch) && isNumericConstant(cond)) {
    // Only one branch survives, so this is allowed only while no jump leads into either of them.
    result = literalIsTrue(cond) ? thenBranch : elseBranch;
  } else if (children.size() > 2 && elseEmpty) {
    children.resize(2);
  }
  return withStatementsBefore(oc, std::move(before), result);
}

// A loop that never runs still leaves its counter at the start value.
Result<AstNode*> startAssignment(OptimizerContext& oc, AstNode* forSentence) {
  const auto& f = forSentence->as<SentenceNode>();
  SentenceNode let;
  let.file = f.file;
  let.line = f.line;
  let.number = f.number;
  let.startColumn = f.startColumn;
  let.end = f.end;
  let.kind = SentenceKind::LET;
  // Counter and start value are shared with the FOR, whose children are already optimized, so the
  // new LET needs no visit of its own.
  if (auto ok = guardStatus([&] { let.children = {f.children[0], f.children[1]}; }); !ok) return fail(ok.error());
  return newNode(oc.ctx.arena, std::move(let));
}

Result<AstNode*> optimizeFor(OptimizerContext& oc, AstNode* sentence) {
  if (auto st = optimizeChildren(oc, sentence); !st) return fail(st.error());
  const auto& c = sentence->as<SentenceNode>().children;
  // The children are counter, start, end, step and body. A loop whose body can be entered by a
  // jump stays, even with an empty range.
  if (c.size() < 5 || !isConstantForRange(c[1], c[2], c[3]) || hasReferencedLabel(c[4])) return sentence;
  auto valueOf = [](const AstNode* n) {
    const NumberNode* lit = literalOf(n);
    return lit ? lit->value.toDouble() : 0.0;
  };
  const NumberNode* step = literalOf(c[3]);
  if (!step) return sentence;
  double start = valueOf(c[1]), end = valueOf(c[2]), g = step->value.toDouble();
  // FOR i = 5 TO 1 STEP 1 becomes LET i = 5. Equal bounds run once and a zero step matches neither
  // test, so both keep the loop.
  if ((start > end && g > 0) || (start < end && g < 0)) return startAssignment(oc, sentence);
  return sentence;
}

Result<AstNode*> optimizeSentence(OptimizerContext& oc, AstNode* sentence) {
  auto& s = sentence->as<SentenceNode>();
  switch (s.kind) {
    case SentenceKind::LET:
    case SentenceKind::LETARRAY:
    case SentenceKind::LETSUBSTR: return optimizeAssignment(oc, sentence);
    case SentenceKind::WHILE: return optimizeWhile(oc, sentence);
    case SentenceKind::IF: return optimizeIf(oc, sentence);
    case SentenceKind::FOR: return optimizeFor(oc, sentence);
    case SentenceKind::RETURN:
      if (s.children.size() == 2)
        if (auto st = optimizeSlot(oc, s.children[1]); !st) return fail(st.error());
      return sentence;
    default:
      if (auto st = optimizeChildren(oc, sentence); !st) return fail(st.error());
      return sentence;
  }
}

Result<AstNode*> optimizeFuncDecl(OptimizerContext& oc, AstNode* node) {
  auto& decl = node->as<FuncDeclNode>();
  if (!decl.symbol) return node;
  Symbol& f = decl.symbol->symbol();
  if (oc.optLevel >= 2 && !f.used) {
    bool inModule = f.scope && f.scope->isModule;
    bool inLibrary = std::ranges::find(oc.ctx.libraryFiles, f.file) != oc.ctx.libraryFiles.end();
    // calledAsStatement is set when pruneBlock deletes a call of a pure SUB: the source does call
    // the routine, so the warning would be wrong. Routines from library files stay silent too, as
    // do public ones at module level.
    if (!f.calledAsStatement && !inLibrary && (f.isPrivate || !inModule))
      if (auto st = neverCalledWarning(oc.ctx.sink, f.line, f.file, f.name); !st) return fail(st.error());
    if (!f.kept) return oc.nop;
  }
  // With neither locals nor parameters there is nothing to reach through a frame. Both sizes must
  // be final by now.
  if (oc.optLevel >= 2 && f.cls() == SymbolClass::func && f.func().localFrameSize == 0 && f.func().paramBytes == 0)
    f.func().convention = 1;
  if (auto st = optimizeSlot(oc, decl.symbol); !st) return fail(st.error());
  return node;
}

}  // namespace

Status neverCalledWarning(DiagnosticSink& sink, std::uint32_t line, std::string_view file, std::string_view name) {
  return sink.warnWithCode(file, "170", SourcePos{0, 0, line, 0},
                           "Function '" + std::string(name) + "' is never called and has been ignored");
}

bool hasReferencedLabel(const AstNode* node) { return holdsLabel(node, true); }

Result<LogicalChainResult> simplifyLogicalChain(OptimizerContext& oc, AstNode* binary) {
  LogicalChainResult result;
  if (!binary || !binary->is(NodeKind::binary)) return result;
  const BinaryNode& top = binary->as<BinaryNode>();
  BinaryOp op = top.op;
  if (!isLogicalOp(op)) return result;
  bool isAnd = op == BinaryOp::AND || op == BinaryOp::ANDALSO;
  // Left-nested chains are walked down their spine, so long chains need no stack.
  NodeList operands;
  auto flattened = guardStatus([&] {
    NodeList rights;
    AstNode* n = binary;
    AstNode* m = stripCasts(n);
    // For (a AND b) AND c the walk collects c, then b, and stops at a; putting a first and the
    // rest in reverse restores the order a, b, c. A different operator ends the chain and counts
    // as one operand.
    while (m && m->is(NodeKind::binary) && m->as<BinaryNode>().op == op) {
      rights.push_back(m->as<BinaryNode>().right);
      n = m->as<BinaryNode>().left;
      m = stripCasts(n);
    }
    operands.push_back(n);
    operands.insert(operands.end(), rights.rbegin(), rights.rend());
  });
  if (!flattened) return fail(flattened.error());
  std::size_t k = operands.size();
  for (std::size_t i = 0; i < operands.size() && k == operands.size(); ++i) {
    AstNode* o = stripCasts(operands[i]);
    if (!isNumericConstant(o)) continue;
    const NumberNode* lit = literalOf(o);
    // Among literals, zero decides an AND chain and non-zero an OR chain; the others are neutral.
    // In a AND 5 AND 0 the 5 is passed over and k becomes 2.
    bool decisive = lit ? ((lit->value.toDouble() != 0.0) != isAnd) : isAnd;
    if (decisive) k = i;
  }
  if (k == operands.size()) return result;
  auto constant = newNode(oc.ctx.arena, NumberNode{NumberValue::ofInt(isAnd ? 0 : 1), top.line, top.type});
  if (!constant) return fail(constant.error());
  result.changed = true;
  result.constant = *constant;
  std::string_view file = nodeFile(binary);
  if (op == BinaryOp::AND || op == BinaryOp::OR) {
    NodeSet visited;
    NodeList effects;
    auto ok = guardStatus([&] {
      // AND and OR evaluate every operand, so effects on both sides of the deciding constant have
      // to be kept.
      for (AstNode* o : operands) collectEffectNodes(visited, o, effects);
    });
    if (!ok) return fail(ok.error());
    auto statements = effectStatementsFrom(oc.ctx.arena, oc.nop, effects, file);
    if (!statements) return fail(statements.error());
    result.statements = std::move(*statements);
    return result;
  }
  // ANDALSO and ORELSE stop at the deciding constant, so operands after k never run. Of those
  // before it, the chain is kept up to the last one with a call or array access: in f(1) ANDALSO x
  // ANDALSO 0 ANDALSO g(2), with f impure, k is 2, j is 0 and only f(1) remains.
  std::size_t j = k;
  for (std::size_t i = 0; i < k; ++i)
    if (hasCallOrArrayAccess(operands[i])) j = i;
  if (j == k) return result;
  AstNode* chain = operands[0];
  // Earlier operands without calls stay in the chain too, because they decide whether the later
  // ones run.
  for (std::size_t i = 1; i <= j; ++i) {
    auto link = newNode(oc.ctx.arena, BinaryNode{chain, operands[i], top.line, op, top.type});
    if (!link) return fail(link.error());
    chain = *link;
  }
  SentenceNode s;
  s.file = nodeFile(chain);
  s.line = nodeLine(chain);
  s.kind = SentenceKind::IF;
  // An IF with an empty branch evaluates the chain and drops its value.
  if (auto ok = guardStatus([&] { s.children = {chain, oc.nop}; }); !ok) return fail(ok.error());
  auto sentence = newNode(oc.ctx.arena, std::move(s));
  if (!sentence) return fail(sentence.error());
  if (auto ok = guardStatus([&] { result.statements.push_back(*sentence); }); !ok) return fail(ok.error());
  return result;
}

Status optimizeChildren(OptimizerContext& oc, AstNode* node) {
  Status status;
  forEachChildSlot(node, [&](AstNode*& slot) {
    // The iteration is not cut short, so after the first failure the remaining slots are just
    // passed over and that error is returned.
    if (status) status = optimizeSlot(oc, slot);
  });
  return status;
}

Result<AstNode*> optimizeNode(OptimizerContext& oc, AstNode* node) {
  if (oc.optLevel == 0 || !node) return node;
  auto fresh = guardAlloc([&] { return oc.visited.insert(node).second; });
  if (!fresh) return fail(fresh.error());
  // A node met a second time comes back unchanged. One refused for its depth is already in visited
  // and is not tried again from a shallower place.
  if (!*fresh || oc.depth >= kMaxDepth) return node;
  ++oc.depth;
  struct Leave {
    unsigned& d;
    ~Leave() { --d; }
  } leave{oc.depth};
  switch (node->kind()) {
    case NodeKind::func_decl: return optimizeFuncDecl(oc, node);
    case NodeKind::binary: return optimizeBinary(oc, node);
    case NodeKind::unary:
      if (node->as<UnaryNode>().op == UnaryOp::ADDRESSOF) return foldAddressOf(oc.ctx, node);
      break;
    case NodeKind::constexpr_: {
      AstNode* e = node->as<ConstExprNode>().expr;
      bool isConst = e && e->is(NodeKind::id) && e->symbol().cls() == SymbolClass::const_;
      // The wrapper falls away once its content is a named constant or a numeric literal; anything
      // else keeps it and is not visited from here.
      if (isConst) return e;
      auto t = nodeType(e);
      if (e && e->is(NodeKind::number) && t && isNumericType(*t)) return e;
      return node;
    }
    case NodeKind::call:
    case NodeKind::funccall: {
      // Only the arguments: a callee's body is optimized from its own declaration.
      if (auto st = optimizeSlot(oc, node->callPayload()->args); !st) return fail(st.error());
      return node;
    }
    case NodeKind::builtin:
      if (node->as<BuiltinNode>().function == 2) return foldChr(oc, node);
      break;
    case NodeKind::sentence: return optimizeSentence(oc, node);
    default: break;
  }
  if (auto st = optimizeChildren(oc, node); !st) return fail(st.error());
  return node;
}

}  // namespace mvn
