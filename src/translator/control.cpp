#include <cmath>

#include "translator/state.h"

namespace mvn {

namespace {

Result<std::string_view> label(TranslatorState& ts) { return newTempLabel(ts.labels(), ts.texts()); }

Status emitLabel(TranslatorState& ts, std::string_view l) { return emitQuad(ts.quads(), "label", {l}); }
Status emitJump(TranslatorState& ts, std::string_view l) { return emitQuad(ts.quads(), "jump", {l}); }

// The binary node that decides a condition, casts passed over; none otherwise.
const BinaryNode* decidingNode(AstNode* c) {
  while (c && c->is(NodeKind::typecast)) c = c->as<TypecastNode>().operand;
  return c && c->is(NodeKind::binary) ? &c->as<BinaryNode>() : nullptr;
}

Status testCondition(TranslatorState& ts, AstNode* c, std::string_view l, bool jumpWhenTrue) {
  if (auto ok = translatorVisitor(ts, c); !ok) return ok;
  auto text = operandText(ts, c);
  if (!text) return fail(text.error());
  return jumpWhenTrue ? emitJnzeroQuad(ts, typeOf(c), *text, l) : emitJzeroQuad(ts, typeOf(c), *text, l);
}

// `jumpIfFalse` when `whenTrue` is clear, `jumpIfTrue` when set. The chain of
// the operator that continues the jump runs in a loop so long chains stay flat.
Status conditionalJump(TranslatorState& ts, AstNode* c, std::string_view l, bool whenTrue);

Status conditionalJumpBody(TranslatorState& ts, AstNode* c, std::string_view l, bool whenTrue) {
  BinaryOp chain = whenTrue ? BinaryOp::ORELSE : BinaryOp::ANDALSO;
  BinaryOp split = whenTrue ? BinaryOp::ANDALSO : BinaryOp::ORELSE;
  for (;;) {
    const BinaryNode* d = decidingNode(c);
    if (d && d->op == chain) {
      if (auto ok = conditionalJump(ts, d->left, l, whenTrue); !ok) return ok;
      c = d->right;
      continue;
    }
    if (d && d->op == split) {
      auto other = label(ts);
      if (!other) return fail(other.error());
      if (auto ok = conditionalJump(ts, d->left, *other, !whenTrue); !ok) return ok;
      if (auto ok = conditionalJump(ts, d->right, l, whenTrue); !ok) return ok;
      return emitLabel(ts, *other);
    }
    return testCondition(ts, c, l, whenTrue);
  }
}

Status conditionalJump(TranslatorState& ts, AstNode* c, std::string_view l, bool whenTrue) {
  if (ts.depth >= kMaxVisitDepth) return nestingTooDeep(ts, nodeLine(c));
  ++ts.depth;
  Status result = conditionalJumpBody(ts, c, l, whenTrue);
  --ts.depth;
  return result;
}

struct LoopScope {
  TranslatorState& ts;
  bool pushed = false;
  Status push(LoopStackEntry e) {
    auto ok = guardStatus([&] { ts.loopStack.push_back(e); });
    pushed = ok.has_value();
    return ok;
  }
  void pop() {
    if (pushed) ts.loopStack.pop_back();
    pushed = false;
  }
};

Status translateIf(TranslatorState& ts, SentenceNode& s) {
  auto le = label(ts);
  if (!le) return fail(le.error());
  auto lend = label(ts);
  if (!lend) return fail(lend.error());
  AstNode* elseBlock = s.children.size() > 2 ? s.children[2] : nullptr;
  if (auto ok = jumpIfFalse(ts, s.children[0], elseBlock ? *le : *lend); !ok) return ok;
  if (auto ok = translatorVisitor(ts, s.children[1]); !ok) return ok;
  if (elseBlock) {
    if (auto ok = emitJump(ts, *lend); !ok) return ok;
    if (auto ok = emitLabel(ts, *le); !ok) return ok;
    if (auto ok = translatorVisitor(ts, elseBlock); !ok) return ok;
  }
  return emitLabel(ts, *lend);
}

Status translateWhile(TranslatorState& ts, SentenceNode& s) {
  auto top = label(ts);
  if (!top) return fail(top.error());
  auto exit = label(ts);
  if (!exit) return fail(exit.error());
  LoopScope scope{ts};
  if (auto ok = scope.push({*exit, *top, LoopKind::WHILE}); !ok) return ok;
  if (auto ok = emitLabel(ts, *top); !ok) return ok;
  if (auto ok = jumpIfFalse(ts, s.children[0], *exit); !ok) return ok;
  if (auto ok = translatorVisitor(ts, s.children.size() > 1 ? s.children[1] : nullptr); !ok) return ok;
  if (auto ok = emitJump(ts, *top); !ok) return ok;
  if (auto ok = emitLabel(ts, *exit); !ok) return ok;
  scope.pop();
  return {};
}

Status translateDoLoop(TranslatorState& ts, SentenceNode& s) {
  auto top = label(ts);
  if (!top) return fail(top.error());
  auto exit = label(ts);
  if (!exit) return fail(exit.error());
  if (auto ok = emitLabel(ts, *top); !ok) return ok;
  LoopScope scope{ts};
  if (auto ok = scope.push({*exit, *top, LoopKind::DO}); !ok) return ok;
  if (auto ok = translatorVisitor(ts, s.children.empty() ? nullptr : s.children[0]); !ok) return ok;
  if (auto ok = emitJump(ts, *top); !ok) return ok;
  if (auto ok = emitLabel(ts, *exit); !ok) return ok;
  scope.pop();
  return {};
}

Status translateDoCondLoop(TranslatorState& ts, SentenceNode& s, bool until) {
  auto body = label(ts);
  if (!body) return fail(body.error());
  auto exit = label(ts);
  if (!exit) return fail(exit.error());
  auto cond = label(ts);
  if (!cond) return fail(cond.error());
  AstNode* p = s.children.size() > 2 ? s.children[2] : nullptr;
  bool testFirst = p && p->is(NodeKind::number) && p->as<NumberNode>().value.toDouble() != 0;
  if (testFirst)
    if (auto ok = emitJump(ts, *cond); !ok) return ok;
  if (auto ok = emitLabel(ts, *body); !ok) return ok;
  LoopScope scope{ts};
  if (auto ok = scope.push({*exit, *cond, LoopKind::DO}); !ok) return ok;
  if (auto ok = translatorVisitor(ts, s.children.size() > 1 ? s.children[1] : nullptr); !ok) return ok;
  if (testFirst && ts.frontEnd.debug) {
    auto num = decimalText(ts, s.number);
    if (!num) return fail(num.error());
    auto stmt = ts.texts().concat({ts.labels().prefix, ".__STMT_", *num});
    if (!stmt) return fail(stmt.error());
    if (auto ok = emitLabel(ts, *stmt); !ok) return ok;
  }
  if (auto ok = emitLabel(ts, *cond); !ok) return ok;
  if (auto ok = until ? jumpIfFalse(ts, s.children[0], *body) : jumpIfTrue(ts, s.children[0], *body); !ok) return ok;
  if (auto ok = emitLabel(ts, *exit); !ok) return ok;
  scope.pop();
  return {};
}

// The value a constant step stands for, followed through constants.
double constantStepValue(const AstNode* st) {
  while (st && st->is(NodeKind::id) && st->symbol().cls() == SymbolClass::const_) st = st->symbol().constant().value;
  return st && st->is(NodeKind::number) ? st->as<NumberNode>().value.toDouble() : 0.0;
}

Status forTest(TranslatorState& ts, AstNode* forNode, bool downward, std::string_view lbody) {
  auto& s = forNode->as<SentenceNode>();
  AstNode* v = s.children[0];
  AstNode* e = s.children[2];
  if (auto ok = translatorVisitor(ts, v); !ok) return ok;
  if (auto ok = translatorVisitor(ts, e); !ok) return ok;
  auto w = operandText(ts, forNode);
  auto vt = operandText(ts, v);
  auto et = operandText(ts, e);
  if (!w || !vt || !et) return fail(ErrorCode::OutOfMemory);
  if (auto ok = emitBinaryOpQuad(ts, downward ? BinaryOp::LT : BinaryOp::GT, typeOf(v), *w, *vt, *et); !ok) return ok;
  return emitJzeroQuad(ts, TypeCode::ubyte, *w, lbody);
}

Status translateFor(TranslatorState& ts, AstNode* node) {
  auto& s = node->as<SentenceNode>();
  AstNode* v = s.children[0];
  AstNode* start = s.children[1];
  AstNode* st = s.children[3];
  AstNode* body = s.children.size() > 4 ? s.children[4] : nullptr;
  std::string_view labels[5];
  for (auto& l : labels) {
    auto drawn = label(ts);
    if (!drawn) return fail(drawn.error());
    l = *drawn;
  }
  auto [ltest, lup, lexit, lbody, lnext] = labels;
  LoopScope scope{ts};
  if (auto ok = scope.push({lexit, lnext, LoopKind::FOR}); !ok) return ok;
  if (auto ok = translatorVisitor(ts, start); !ok) return ok;
  auto startText = operandText(ts, start);
  if (!startText) return fail(startText.error());
  if (auto ok = storeToVariable(ts, v, *startText); !ok) return ok;
  if (auto ok = emitJump(ts, ltest); !ok) return ok;
  if (auto ok = emitLabel(ts, lbody); !ok) return ok;
  if (auto ok = translatorVisitor(ts, body); !ok) return ok;
  if (auto ok = emitLabel(ts, lnext); !ok) return ok;
  if (auto ok = translatorVisitor(ts, v); !ok) return ok;
  if (auto ok = translatorVisitor(ts, st); !ok) return ok;
  auto t = newTemporary(ts);
  auto vt = operandText(ts, v);
  auto stt = operandText(ts, st);
  if (!t || !vt || !stt) return fail(ErrorCode::OutOfMemory);
  TypeCode T = typeOf(v);
  if (auto ok = emitAddQuad(ts, T, *t, *vt, *stt); !ok) return ok;
  if (auto ok = storeToVariable(ts, v, *t); !ok) return ok;
  if (auto ok = emitLabel(ts, ltest); !ok) return ok;
  TypeCode stepType = typeOf(st);
  if (isNumericConstant(st)) {
    double step = constantStepValue(st);
    if (step < 0) {
      if (auto ok = forTest(ts, node, true, lbody); !ok) return ok;
    } else if (!std::isnan(step)) {
      if (auto ok = forTest(ts, node, false, lbody); !ok) return ok;
    }
  } else if (stepType == TypeCode::ubyte || stepType == TypeCode::uinteger || stepType == TypeCode::ulong ||
             stepType == TypeCode::boolean) {
    if (auto ok = forTest(ts, node, false, lbody); !ok) return ok;
  } else {
    if (auto ok = translatorVisitor(ts, st); !ok) return ok;
    if (auto ok = emitTypedQuad(ts, "jgezero", T, true, {*stt, lup}); !ok) return ok;
    if (auto ok = forTest(ts, node, true, lbody); !ok) return ok;
    if (auto ok = emitJump(ts, lexit); !ok) return ok;
    if (auto ok = emitLabel(ts, lup); !ok) return ok;
    if (auto ok = forTest(ts, node, false, lbody); !ok) return ok;
  }
  if (auto ok = emitLabel(ts, lexit); !ok) return ok;
  scope.pop();
  return {};
}

}  // namespace

Status jumpIfFalse(TranslatorState& ts, AstNode* cond, std::string_view l) { return conditionalJump(ts, cond, l, false); }
Status jumpIfTrue(TranslatorState& ts, AstNode* cond, std::string_view l) { return conditionalJump(ts, cond, l, true); }

Status translateControlFlow(TranslatorState& ts, AstNode* node) {
  auto& s = node->as<SentenceNode>();
  switch (s.kind) {
    case SentenceKind::IF: return translateIf(ts, s);
    case SentenceKind::WHILE: return translateWhile(ts, s);
    case SentenceKind::DO_LOOP: return translateDoLoop(ts, s);
    case SentenceKind::DO_WHILE: return translateDoCondLoop(ts, s, false);
    case SentenceKind::DO_UNTIL: return translateDoCondLoop(ts, s, true);
    default: return translateFor(ts, node);
  }
}

Result<std::string_view> recordCallSiteLabel(TranslatorState& ts, AstNode* callee, std::string_view kind) {
  CompileContext& fe = ts.frontEnd;
  std::uint32_t n = fe.callCounter++;
  CallSiteRecord record;
  record.callerIndex = ts.currentCallable ? static_cast<std::uint32_t>(*ts.currentCallable) : kMainProgramCaller;
  record.callee = callee;
  record.kind = kind;
  record.calleeLabel = callee && callee->is(NodeKind::id) ? callee->symbol().label : std::string_view{};
  record.callIndex = n;
  record.sentence = ts.currentSentence.value_or(0);
  if (auto ok = guardStatus([&] { fe.callSites.push_back(record); }); !ok) return fail(ok.error());
  if (!fe.debug) return std::string_view{};
  auto num = decimalText(ts, n);
  if (!num) return fail(num.error());
  return ts.texts().concat({ts.labels().prefix, ".__DBGCALL_", *num});
}

Status recordCallSite(TranslatorState& ts, AstNode* callee, std::string_view kind) {
  auto l = recordCallSiteLabel(ts, callee, kind);
  if (!l) return fail(l.error());
  if (l->empty()) return {};
  return emitLabel(ts, *l);
}

namespace {

Status translateOnJump(TranslatorState& ts, SentenceNode& s, std::string_view routine) {
  auto table = label(ts);
  if (!table) return fail(table.error());
  auto imm = immediateText(ts.texts(), *table);
  if (!imm) return fail(imm.error());
  if (auto ok = emitQuad(ts.quads(), "paramu16", {*imm}); !ok) return ok;
  AstNode* selector = s.children[0];
  if (auto ok = translatorVisitor(ts, selector); !ok) return ok;
  auto text = operandText(ts, selector);
  if (!text) return fail(text.error());
  if (auto ok = emitFparamQuad(ts, typeOf(selector), *text); !ok) return ok;
  if (auto ok = emitRuntimeCall(ts, routine, 0); !ok) return ok;
  if (s.kind == SentenceKind::ON_GOSUB)
    if (auto ok = recordCallSite(ts, nullptr, "on-gosub"); !ok) return ok;
  return guardStatus([&] {
    ts.jumpTables.push_back({*table, std::vector<AstNode*>(s.children.begin() + 1, s.children.end()),
                             s.children.size() - 1});
  });
}

Status translateReturn(TranslatorState& ts, SentenceNode& s) {
  if (s.children.size() != 1 && s.children.size() != 2) return emitQuad(ts.quads(), "leave", {"__fastcall__"});
  auto leave = ts.texts().concat({s.children[0]->symbol().label, "__leave"});
  if (!leave) return fail(leave.error());
  if (s.children.size() == 1) return emitQuad(ts.quads(), "ret", {*leave});
  AstNode* value = s.children[1];
  if (auto ok = translatorVisitor(ts, value); !ok) return ok;
  auto text = operandText(ts, value);
  if (!text) return fail(text.error());
  return emitTypedQuad(ts, "ret", typeOf(value), false, {*text, *leave});
}

}  // namespace

Status translateJump(TranslatorState& ts, AstNode* node) {
  auto& s = node->as<SentenceNode>();
  switch (s.kind) {
    case SentenceKind::GOTO: return emitJump(ts, s.children[0]->symbol().label);
    case SentenceKind::GOSUB:
      if (auto ok = emitQuad(ts.quads(), "call", {s.children[0]->symbol().label, "0"}); !ok) return ok;
      return recordCallSite(ts, nullptr, "gosub");
    case SentenceKind::ON_GOTO: return translateOnJump(ts, s, ".core.__ON_GOTO");
    case SentenceKind::ON_GOSUB: return translateOnJump(ts, s, ".core.__ON_GOSUB");
    default: return translateReturn(ts, s);
  }
}

}  // namespace mvn
