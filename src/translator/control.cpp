/*
 * Lowers conditions, loops, jumps and RETURN to a flat run of quads. translateControlFlow and
 * translateJump choose a routine by the kind of sentence, and conditions go through jumpIfFalse
 * and jumpIfTrue, which turn short-circuit operators into branches. Each loop puts its exit and
 * continue labels on ts.loopStack before its body is visited and removes them after the exit label
 * is out. A FOR whose counter might wrap past its type's range takes its step through wrapSafeNext
 * instead of a plain add. The order of the emit calls is the order of the generated code.
 */
#include <cmath>
#include <optional>
#include <utility>

#include "translator/state.h"

namespace mvn {

namespace {

Result<std::string_view> label(TranslatorState& ts) { return newTempLabel(ts.labels(), ts.texts()); }

Status emitLabel(TranslatorState& ts, std::string_view l) { return emitQuad(ts.quads(), "label", {l}); }
Status emitJump(TranslatorState& ts, std::string_view l) { return emitQuad(ts.quads(), "jump", {l}); }

// The binary node that decides a condition, casts passed over; none otherwise.
const BinaryNode* decidingNode(AstNode* c) {
  while (c && c->is(NodeKind::typecast)) c = c->as<TypecastNode>().operand;
  // The result is null for a missing condition as well as for one that is not a binary operation,
  // so callers need a single check.
  return c && c->is(NodeKind::binary) ? &c->as<BinaryNode>() : nullptr;
}

// Evaluates the condition as a plain value and compares it with zero. The visit must come first,
// since it emits the quads that compute the operand named here.
Status testCondition(TranslatorState& ts, AstNode* c, std::string_view l, bool jumpWhenTrue) {
  if (auto ok = translatorVisitor(ts, c); !ok) return ok;
  auto text = operandText(ts, c);
  if (!text) return fail(text.error());
  return jumpWhenTrue ? emitJnzeroQuad(ts, typeOf(c), *text, l) : emitJzeroQuad(ts, typeOf(c), *text, l);
}

// `jumpIfFalse` when `whenTrue` is clear, `jumpIfTrue` when set. The chain of
// the operator that continues the jump runs in a loop so long chains stay flat.
Status conditionalJump(TranslatorState& ts, AstNode* c, std::string_view l, bool whenTrue);

// The chain operator is the one where either side alone can decide the jump. For jumpIfFalse on a
// ANDALSO b, both a and b jump to l when false. For a ORELSE b, a true a must skip the test of b,
// which needs an extra label behind it.
Status conditionalJumpBody(TranslatorState& ts, AstNode* c, std::string_view l, bool whenTrue) {
  BinaryOp chain = whenTrue ? BinaryOp::ORELSE : BinaryOp::ANDALSO;
  BinaryOp split = whenTrue ? BinaryOp::ANDALSO : BinaryOp::ORELSE;
  for (;;) {
    const BinaryNode* d = decidingNode(c);
    if (d && d->op == chain) {
      if (auto ok = conditionalJump(ts, d->left, l, whenTrue); !ok) return ok;
      // The right side takes the place of the whole condition, so only left operands add recursion
      // depth.
      c = d->right;
      continue;
    }
    if (d && d->op == split) {
      auto other = label(ts);
      if (!other) return fail(other.error());
      // The left side is tested in the opposite sense and jumps past the right side: with a ORELSE
      // b under jumpIfFalse, a true a lands on the label below without evaluating b.
      if (auto ok = conditionalJump(ts, d->left, *other, !whenTrue); !ok) return ok;
      if (auto ok = conditionalJump(ts, d->right, l, whenTrue); !ok) return ok;
      return emitLabel(ts, *other);
    }
    // The condition is passed with its casts still on, so the test uses the type of the outermost
    // cast.
    return testCondition(ts, c, l, whenTrue);
  }
}

// Counts the nesting of conditions in the same depth counter as the other visits and reports an
// error before the stack can run out. The body has a single exit here, so the counter is lowered
// on failure too.
Status conditionalJump(TranslatorState& ts, AstNode* c, std::string_view l, bool whenTrue) {
  if (ts.depth >= kMaxVisitDepth) return nestingTooDeep(ts, nodeLine(c));
  ++ts.depth;
  Status result = conditionalJumpBody(ts, c, l, whenTrue);
  --ts.depth;
  return result;
}

// Pairs one push on ts.loopStack with one pop. There is no destructor, so a loop calls pop itself
// once its exit label is emitted.
struct LoopScope {
  TranslatorState& ts;
  bool pushed = false;
  Status push(LoopStackEntry e) {
    auto ok = guardStatus([&] { ts.loopStack.push_back(e); });
    // Remembers whether the entry really went in, so that pop never removes the entry of an
    // enclosing loop.
    pushed = ok.has_value();
    return ok;
  }
  void pop() {
    if (pushed) ts.loopStack.pop_back();
    pushed = false;
  }
};

// Children are the condition, the THEN block and an optional ELSE block. Both labels are drawn in
// either case, though the first is used only with an ELSE.
Status translateIf(TranslatorState& ts, SentenceNode& s) {
  auto le = label(ts);
  if (!le) return fail(le.error());
  auto lend = label(ts);
  if (!lend) return fail(lend.error());
  AstNode* elseBlock = s.children.size() > 2 ? s.children[2] : nullptr;
  if (auto ok = jumpIfFalse(ts, s.children[0], elseBlock ? *le : *lend); !ok) return ok;
  if (auto ok = translatorVisitor(ts, s.children[1]); !ok) return ok;
  if (elseBlock) {
    // Without this jump the THEN block would run on into the ELSE block.
    if (auto ok = emitJump(ts, *lend); !ok) return ok;
    if (auto ok = emitLabel(ts, *le); !ok) return ok;
    if (auto ok = translatorVisitor(ts, elseBlock); !ok) return ok;
  }
  return emitLabel(ts, *lend);
}

// The test stands at the top and each pass jumps back to it, so a continue also goes to the top
// and tests the condition again.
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

// There is no test, so the code behind the final jump is reached only by a jump to the exit label
// from inside the body.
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

// The condition is placed behind the body for both forms of the loop, so a pass needs only one
// conditional jump. A third child that is a nonzero number asks for the test before the first
// pass, which is done by jumping to the condition first.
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
  // A continue goes to the condition rather than to the start of the body, so the test is not
  // skipped.
  if (auto ok = scope.push({*exit, *cond, LoopKind::DO}); !ok) return ok;
  if (auto ok = translatorVisitor(ts, s.children.size() > 1 ? s.children[1] : nullptr); !ok) return ok;
  if (testFirst && ts.frontEnd.debug) {
    auto num = decimalText(ts, s.number);
    if (!num) return fail(num.error());
    // In debug mode the loop statement also gets a label at its test, which lies behind the labels
    // of the body's statements.
    auto stmt = ts.texts().concat({ts.labels().prefix, ".__STMT_", *num});
    if (!stmt) return fail(stmt.error());
    if (auto ok = emitLabel(ts, *stmt); !ok) return ok;
  }
  if (auto ok = emitLabel(ts, *cond); !ok) return ok;
  // The jump goes back to the body, so UNTIL repeats on a false condition and WHILE on a true one.
  if (auto ok = until ? jumpIfFalse(ts, s.children[0], *body) : jumpIfTrue(ts, s.children[0], *body); !ok) return ok;
  if (auto ok = emitLabel(ts, *exit); !ok) return ok;
  scope.pop();
  return {};
}

// The value a constant step stands for, followed through constants.
double constantStepValue(const AstNode* st) {
  while (st && st->is(NodeKind::id) && st->symbol().cls() == SymbolClass::const_) st = st->symbol().constant().value;
  // Gives 0 for a step that is no constant, so callers check isNumericConstant before they trust
  // the sign.
  return st && st->is(NodeKind::number) ? st->as<NumberNode>().value.toDouble() : 0.0;
}

// Jumps back to the body unless the counter has passed the end. Since the comparison is strict, a
// counter equal to the end still gets its pass.
Status forTest(TranslatorState& ts, AstNode* forNode, bool downward, std::string_view lbody) {
  auto& s = forNode->as<SentenceNode>();
  AstNode* v = s.children[0];
  AstNode* e = s.children[2];
  if (auto ok = translatorVisitor(ts, v); !ok) return ok;
  if (auto ok = translatorVisitor(ts, e); !ok) return ok;
  // The FOR node itself supplies the name of the temporary that takes the result of the
  // comparison.
  auto w = operandText(ts, forNode);
  auto vt = operandText(ts, v);
  auto et = operandText(ts, e);
  if (!w || !vt || !et) return fail(ErrorCode::OutOfMemory);
  if (auto ok = emitBinaryOpQuad(ts, downward ? BinaryOp::LT : BinaryOp::GT, typeOf(v), *w, *vt, *et); !ok) return ok;
  return emitJzeroQuad(ts, TypeCode::ubyte, *w, lbody);
}

// The integer types whose counter can wrap past its limit, with their range.
std::optional<std::pair<std::int64_t, std::int64_t>> wrappingRange(TypeCode t) {
  // Other types, such as fixed and float, have no entry and therefore use the plain loop.
  switch (t) {
    case TypeCode::byte: return std::pair<std::int64_t, std::int64_t>{-128, 127};
    case TypeCode::ubyte: return std::pair<std::int64_t, std::int64_t>{0, 255};
    case TypeCode::integer: return std::pair<std::int64_t, std::int64_t>{-32768, 32767};
    case TypeCode::uinteger: return std::pair<std::int64_t, std::int64_t>{0, 65535};
    case TypeCode::long_: return std::pair<std::int64_t, std::int64_t>{-2147483648LL, 2147483647LL};
    case TypeCode::ulong: return std::pair<std::int64_t, std::int64_t>{0, 4294967295LL};
    default: return std::nullopt;
  }
}

// A difference of two signed values may not fit the signed type but does fit the unsigned one of
// the same width. From -100 to 100 a byte distance has the bits of -56, which read as 200 when
// unsigned.
TypeCode unsignedOf(TypeCode t) {
  switch (t) {
    case TypeCode::byte: return TypeCode::ubyte;
    case TypeCode::integer: return TypeCode::uinteger;
    case TypeCode::long_: return TypeCode::ulong;
    default: return t;
  }
}

// The value a constant integer operand stands for, through casts and constants.
std::optional<std::int64_t> constantOperand(const AstNode* n) {
  while (n && n->is(NodeKind::typecast)) n = n->as<TypecastNode>().operand;
  if (!n || !isNumericConstant(n)) return std::nullopt;
  return constIntValue(n);
}

// An integer counter whose last value could lie within a step of its type's
// extreme: stepping past the end would wrap it back into the range, so the
// loop ends on the distance left instead. Known for a constant end and step,
// which keeps the common loops in the plain form.
bool needsWrapSafeEnd(AstNode* forNode) {
  const auto& c = forNode->as<SentenceNode>().children;
  auto range = wrappingRange(typeOf(c[0]));
  if (!range) return false;
  auto e = constantOperand(c[2]), g = constantOperand(c[3]);
  // When the end or the step is not known at compile time, wrapping cannot be ruled out, so the
  // longer form is used.
  if (!e || !g || std::isnan(constantStepValue(c[3]))) return true;
  // For a ubyte counter with step 1, an end of 255 gives 256 and needs the safe form, while an end
  // of 254 gives 255 and does not. The lower limit works alike: a byte counting down to -128 would
  // reach -129.
  return *e + *g < range->first || *e + *g > range->second;
}

// The step of a wrap-safe loop: the body runs again when the counter has not
// passed the end and the end lies at least a step away, the distance taken
// without sign so that it never overflows; the counter takes its step either way.
Status wrapSafeStep(TranslatorState& ts, AstNode* forNode, bool downward, std::string_view lbody) {
  auto& s = forNode->as<SentenceNode>();
  AstNode* v = s.children[0];
  AstNode* e = s.children[2];
  AstNode* st = s.children[3];
  TypeCode T = typeOf(v);
  // A temporary is read once: each quad gets its operands visited afresh, in order.
  auto operands = [&](AstNode* l, AstNode* r) -> Result<std::pair<std::string_view, std::string_view>> {
    if (auto ok = translatorVisitor(ts, l); !ok) return fail(ok.error());
    if (auto ok = translatorVisitor(ts, r); !ok) return fail(ok.error());
    auto lt = operandText(ts, l);
    auto rt = operandText(ts, r);
    if (!lt || !rt) return fail(ErrorCode::OutOfMemory);
    return std::pair{*lt, *rt};
  };
  auto binary = [&](BinaryOp op, TypeCode type, std::string_view result, AstNode* l, AstNode* r) -> Status {
    auto o = operands(l, r);
    if (!o) return fail(o.error());
    return emitBinaryOpQuad(ts, op, type, result, o->first, o->second);
  };
  // Adds the step to the counter. It is emitted twice, once on each way out of the decision, so it
  // draws a new temporary each time.
  auto step = [&]() -> Status {
    auto t = newTemporary(ts);
    if (!t) return fail(t.error());
    auto o = operands(v, st);
    if (!o) return fail(o.error());
    if (auto ok = emitAddQuad(ts, T, *t, o->first, o->second); !ok) return ok;
    return storeToVariable(ts, v, *t);
  };
  std::string_view names[5];
  for (auto& n : names) {
    auto t = newTemporary(ts);
    if (!t) return fail(t.error());
    n = *t;
  }
  auto [passed, distance, magnitude, near, decided] = names;
  auto g = constantOperand(st);
  // With a step of one the distance is not needed, because the counter meets every value up to the
  // end and a single comparison decides.
  bool oneStep = g && (*g == 1 || *g == -1);
  if (oneStep) {
    // A step of one: another pass while the counter is short of the end.
    if (auto ok = binary(downward ? BinaryOp::GT : BinaryOp::LT, T, decided, v, e); !ok) return ok;
  } else {
    // Without this flag a counter already beyond the end would seem far from it: for ubyte values
    // 10 and 5 the distance 5 - 10 reads as 251.
    if (auto ok = binary(downward ? BinaryOp::LT : BinaryOp::GT, T, passed, v, e); !ok) return ok;
    // The operands are swapped for a downward loop, so the distance is end minus counter going up
    // and counter minus end going down.
    if (auto ok = binary(BinaryOp::MINUS, T, distance, downward ? v : e, downward ? e : v); !ok) return ok;
    std::string_view m;
    if (g) {
      auto text = decimalText(ts, *g < 0 ? -*g : *g);
      if (!text) return fail(text.error());
      m = *text;
    } else {
      if (auto ok = translatorVisitor(ts, st); !ok) return ok;
      auto stt = operandText(ts, st);
      if (!stt) return fail(stt.error());
      m = *stt;
      if (downward) {
        // A step known only at run time is negated by subtracting it from 0. In a byte, -128 keeps
        // its bits and is read below as 128 by the unsigned comparison.
        if (auto ok = emitBinaryOpQuad(ts, BinaryOp::MINUS, T, magnitude, "0", *stt); !ok) return ok;
        m = magnitude;
      }
    }
    // Strictly less, so an end exactly one step away still gets its pass. With a ubyte counter at
    // 250, an end of 255 and a step of 5, 5 < 5 is false and the body runs at 255; with a step of
    // 10 the loop ends.
    if (auto ok = emitBinaryOpQuad(ts, BinaryOp::LT, unsignedOf(T), near, distance, m); !ok) return ok;
    // Done when the counter has passed the end or the end lies within a step.
    if (auto ok = emitBinaryOpQuad(ts, BinaryOp::BOR, TypeCode::ubyte, decided, passed, near); !ok) return ok;
  }
  // Decided before the step, so no flag lives across it; the last step is
  // taken on the way out too, as the plain loop leaves its counter.
  auto last = label(ts);
  if (!last) return fail(last.error());
  // The flag has opposite meanings in the two forms: with a step of one it says that another pass
  // follows, otherwise that the loop is done. The jump is chosen to match, and both lead to the
  // last step.
  if (auto ok = oneStep ? emitJzeroQuad(ts, TypeCode::ubyte, decided, *last)
                        : emitJnzeroQuad(ts, TypeCode::ubyte, decided, *last);
      !ok)
    return ok;
  if (auto ok = step(); !ok) return ok;
  if (auto ok = emitJump(ts, lbody); !ok) return ok;
  if (auto ok = emitLabel(ts, *last); !ok) return ok;
  // Falls out of the generated code after the last step, so the caller must emit the jump to the
  // loop's exit.
  return step();
}

// The NEXT of a wrap-safe loop, in the direction the step gives.
Status wrapSafeNext(TranslatorState& ts, AstNode* forNode, std::string_view lbody, std::string_view lexit) {
  AstNode* st = forNode->as<SentenceNode>().children[3];
  TypeCode stepType = typeOf(st);
  bool unsignedStep = stepType == TypeCode::ubyte || stepType == TypeCode::uinteger || stepType == TypeCode::ulong ||
                      stepType == TypeCode::boolean;
  // A constant step shows its direction by its sign and an unsigned one can only go up, so one
  // copy of the step code is enough.
  if (isNumericConstant(st) || unsignedStep) {
    bool downward = isNumericConstant(st) && constantStepValue(st) < 0;
    if (auto ok = wrapSafeStep(ts, forNode, downward, lbody); !ok) return ok;
    // Passes over the loop's ordinary test, which follows directly. A ubyte counter that has just
    // gone from 255 to 0 would pass that test and start the loop again.
    return emitJump(ts, lexit);
  }
  auto lup = label(ts);
  if (!lup) return fail(lup.error());
  if (auto ok = translatorVisitor(ts, st); !ok) return ok;
  auto stt = operandText(ts, st);
  if (!stt) return fail(stt.error());
  // The sign is known only at run time, so the code for both directions is emitted: a step of zero
  // or more jumps to the upward copy, and a negative one falls into the downward copy.
  if (auto ok = emitTypedQuad(ts, "jgezero", stepType, true, {*stt, *lup}); !ok) return ok;
  if (auto ok = wrapSafeStep(ts, forNode, true, lbody); !ok) return ok;
  if (auto ok = emitJump(ts, lexit); !ok) return ok;
  if (auto ok = emitLabel(ts, *lup); !ok) return ok;
  if (auto ok = wrapSafeStep(ts, forNode, false, lbody); !ok) return ok;
  return emitJump(ts, lexit);
}

// Lays the loop out as start value, jump to the test, body, step, test and exit. The body is a
// fifth child that may be absent.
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
  // A continue goes to the step and not to the test, otherwise the counter would stand still.
  if (auto ok = scope.push({lexit, lnext, LoopKind::FOR}); !ok) return ok;
  if (auto ok = translatorVisitor(ts, start); !ok) return ok;
  auto startText = operandText(ts, start);
  if (!startText) return fail(startText.error());
  if (auto ok = storeToVariable(ts, v, *startText); !ok) return ok;
  // Testing before the first pass lets a loop from 5 to 1 with step 1 skip its body altogether.
  if (auto ok = emitJump(ts, ltest); !ok) return ok;
  if (auto ok = emitLabel(ts, lbody); !ok) return ok;
  if (auto ok = translatorVisitor(ts, body); !ok) return ok;
  if (auto ok = emitLabel(ts, lnext); !ok) return ok;
  // Only the step differs between the two forms. The test below is emitted for both, since a
  // wrap-safe loop still enters through it.
  if (needsWrapSafeEnd(node)) {
    if (auto ok = wrapSafeNext(ts, node, lbody, lexit); !ok) return ok;
  } else {
    if (auto ok = translatorVisitor(ts, v); !ok) return ok;
    if (auto ok = translatorVisitor(ts, st); !ok) return ok;
    auto t = newTemporary(ts);
    auto vt = operandText(ts, v);
    auto stt = operandText(ts, st);
    if (!t || !vt || !stt) return fail(ErrorCode::OutOfMemory);
    if (auto ok = emitAddQuad(ts, typeOf(v), *t, *vt, *stt); !ok) return ok;
    if (auto ok = storeToVariable(ts, v, *t); !ok) return ok;
  }
  if (auto ok = emitLabel(ts, ltest); !ok) return ok;
  // From here on the direction of the test is chosen: by the sign of a constant step, upward for
  // unsigned types, and at run time for the rest.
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
    auto stt = operandText(ts, st);
    if (!stt) return fail(stt.error());
    // Tests the step's sign on every pass, as the variable behind it may change inside the loop.
    if (auto ok = emitTypedQuad(ts, "jgezero", stepType, true, {*stt, lup}); !ok) return ok;
    if (auto ok = forTest(ts, node, true, lbody); !ok) return ok;
    // When the downward test does not jump back, the loop is over; without this jump the upward
    // test would run as well.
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

// Kinds that are not listed are taken to be FOR, so the caller must send only control-flow
// sentences here.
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

// Adds a record of the call in every build, but returns a label text only in debug mode; otherwise
// the text is empty. The number in the label is the record's callIndex, which ties the two
// together.
Result<std::string_view> recordCallSiteLabel(TranslatorState& ts, AstNode* callee, std::string_view kind) {
  CompileContext& fe = ts.frontEnd;
  std::uint32_t n = fe.callCounter++;
  CallSiteRecord record;
  // Calls outside any function or sub are filed under the main program's marker.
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

// Must be called straight after the call quad, so that the label marks the place where execution
// resumes. An empty text means that no label is wanted.
Status recordCallSite(TranslatorState& ts, AstNode* callee, std::string_view kind) {
  auto l = recordCallSiteLabel(ts, callee, kind);
  if (!l) return fail(l.error());
  if (l->empty()) return {};
  return emitLabel(ts, *l);
}

namespace {

// Passes the address of a jump table and the selector to a runtime routine. The table is not
// emitted here but queued in ts.jumpTables under its label, together with its targets.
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
  // The first child is the selector, so ON x GOTO with three targets has four children and queues
  // a count of 3.
  return guardStatus([&] {
    ts.jumpTables.push_back({*table, std::vector<AstNode*>(s.children.begin() + 1, s.children.end()),
                             s.children.size() - 1});
  });
}

// Neither one nor two children means a RETURN without a function to leave. Otherwise the first
// child is the function's symbol, whose label plus __leave names the common exit, and a second
// child is the value to return.
Status translateReturn(TranslatorState& ts, SentenceNode& s) {
  if (s.children.size() != 1 && s.children.size() != 2) return emitQuad(ts.quads(), "leave", {"__fastcall__"});
  auto leave = ts.texts().concat({s.children[0]->symbol().label, "__leave"});
  if (!leave) return fail(leave.error());
  if (s.children.size() == 1) return emitQuad(ts.quads(), "ret", {*leave});
  AstNode* value = s.children[1];
  if (auto ok = translatorVisitor(ts, value); !ok) return ok;
  auto text = operandText(ts, value);
  if (!text) return fail(text.error());
  // The type goes into the quad so that the value is handed back in the form of its own type.
  return emitTypedQuad(ts, "ret", typeOf(value), false, {*text, *leave});
}

}  // namespace

Status translateJump(TranslatorState& ts, AstNode* node) {
  auto& s = node->as<SentenceNode>();
  switch (s.kind) {
    case SentenceKind::GOTO: return emitJump(ts, s.children[0]->symbol().label);
    case SentenceKind::GOSUB:
      if (auto ok = emitQuad(ts.quads(), "call", {s.children[0]->symbol().label, "0"}); !ok) return ok;
      // No callee node is recorded, because the target of a GOSUB is a label and not a function.
      return recordCallSite(ts, nullptr, "gosub");
    case SentenceKind::ON_GOTO: return translateOnJump(ts, s, ".core.__ON_GOTO");
    case SentenceKind::ON_GOSUB: return translateOnJump(ts, s, ".core.__ON_GOSUB");
    default: return translateReturn(ts, s);
  }
}

}  // namespace mvn
