/*
 * Turns the checked syntax tree into quads by walking it recursively. translatorVisitor is the
 * entry for each node: it tolerates null, bounds the depth and hands over to visitNode, which
 * picks a translator by node kind. Operands are plain text: operandText names a node's value, and
 * the names it draws are kept in the shared TranslatorState, so the quad that fills a temporary
 * and the quads that read it agree. Failures travel back as a Status or Result, and each caller
 * stops at the first one.
 */
#include <charconv>
#include <cmath>

#include "common/text.h"
#include "translator/state.h"

namespace mvn {

// Records that the generated code needs a runtime routine. The label is noted as used even when no
// runtime file is found for it; when one is found, its count rises by one per request, so two
// requests leave it at 2.
Status requireRuntimeLabel(BackendContext& backend, std::string_view label) {
  return guardStatus([&] {
    if (backend.runtimeFileOf && label.size() >= 8 && label.size() <= 49)
      if (auto file = backend.runtimeFileOf(label)) ++backend.requiredFiles[*file];
    backend.usedRuntimeLabels.insert(label);
  });
}

// Reports the gap as a diagnostic and returns what the sink answers. Building the message can
// itself run out of memory, which comes back as an error and not as an exception.
Status internalNotImplemented(DiagnosticSink& sink, std::uint32_t line, std::string_view what) {
  auto text = guardAlloc([&] { return std::string("Internal compiler error: not implemented: ") + std::string(what); });
  if (!text) return fail(text.error());
  return sink.errorWithCode(line, {}, "001", *text);
}

// Fails even when the diagnostic was recorded without trouble, so a translator can return this
// result directly and the walk stops. If recording fails, that error is passed on instead.
Status notImplemented(TranslatorState& ts, std::uint32_t line, std::string_view what) {
  if (auto ok = internalNotImplemented(ts.diagnostics, line, what); !ok) return ok;
  return fail(ErrorCode::NotImplemented);
}

Status nestingTooDeep(TranslatorState& ts, std::uint32_t line) {
  return notImplemented(ts, line, "expression or block nested too deeply");
}

Result<std::string_view> newTemporary(TranslatorState& ts) { return nextUniqueName(ts.temporaries, ts.texts()); }

// Gives the number as text held by ts.texts(), since operands are views and must outlive the local
// buffer.
Result<std::string_view> decimalText(TranslatorState& ts, std::int64_t value) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the conversion cannot
  // run out of room and its error code can be ignored.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  return ts.texts().copy({buf, static_cast<std::size_t>(end - buf)});
}

Result<std::string_view> textOf(TranslatorState& ts, std::string_view s) { return ts.texts().copy(s); }

// Common path of the typed quads: the opcode name is derived from the base word and the type, and
// nothing is emitted if that name cannot be made.
Status emitTypedQuad(TranslatorState& ts, std::string_view base, TypeCode type, bool truthSpelling,
                     std::initializer_list<std::string_view> operands) {
  auto name = typedOpcodeName(ts.texts(), base, type, truthSpelling);
  if (!name) return fail(name.error());
  return emitQuad(ts.quads(), *name, operands);
}

// The destination comes before the source, as the result does in emitAddQuad.
Status emitLoadQuad(TranslatorState& ts, TypeCode type, std::string_view dest, std::string_view source) {
  return emitTypedQuad(ts, "load", type, false, {dest, source});
}
Status emitAddQuad(TranslatorState& ts, TypeCode type, std::string_view r, std::string_view l, std::string_view rr) {
  return emitTypedQuad(ts, "add", type, false, {r, l, rr});
}
// A record travels as its block's address: there is no "paramrecord".
Status emitParamQuad(TranslatorState& ts, TypeCode type, std::string_view value) {
  return emitTypedQuad(ts, "param", type == TypeCode::record ? TypeCode::uinteger : type, false, {value});
}
Status emitFparamQuad(TranslatorState& ts, TypeCode type, std::string_view value) {
  return emitTypedQuad(ts, "fparam", type == TypeCode::record ? TypeCode::uinteger : type, true, {value});
}
Status emitJzeroQuad(TranslatorState& ts, TypeCode type, std::string_view value, std::string_view label) {
  return emitTypedQuad(ts, "jzero", type, true, {value, label});
}
Status emitJnzeroQuad(TranslatorState& ts, TypeCode type, std::string_view value, std::string_view label) {
  return emitTypedQuad(ts, "jnzero", type, true, {value, label});
}

// The result size travels as a decimal operand, so 2 is written as "2". The label is also
// registered with the backend, which a bare "call" quad would not do.
Status emitRuntimeCall(TranslatorState& ts, std::string_view label, std::uint32_t resultSize) {
  auto size = decimalText(ts, resultSize);
  if (!size) return fail(size.error());
  if (auto ok = emitQuad(ts.quads(), "call", {label, *size}); !ok) return ok;
  return requireRuntimeLabel(ts.backend, label);
}

namespace {

// Draws one temporary per node, on the first request, and returns the same name from then on. The
// key is the node's address, so two equal expressions at different places get different
// temporaries.
Result<std::string_view> nodeTemporary(TranslatorState& ts, const AstNode* node) {
  if (auto it = ts.nodeOperands.find(node); it != ts.nodeOperands.end()) return it->second;
  auto t = newTemporary(ts);
  if (!t) return t;
  auto ok = guardStatus([&] { ts.nodeOperands.emplace(node, *t); });
  if (!ok) return fail(ok.error());
  return t;
}

// Writes a float so that whole values still read as floats: 3.0 becomes "3.0" through the first
// branch, while 0.5 goes through the fixed notation below and becomes "0.5".
Result<std::string_view> numberText(TranslatorState& ts, const NumberValue& v) {
  if (!v.isFloat()) return decimalText(ts, v.intValue());
  double d = v.floatValue();
  // Fixed notation has no exponent, and the largest double has 309 digits before the point, hence
  // a buffer far larger than the one for integers.
  char buf[400];
  // The tests guard the cast below: infinities and NaN are kept out, and values under 1e16 fit a
  // signed 64-bit integer.
  if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e16) {
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(d));
    (void)ec;
    return ts.texts().concat({std::string_view(buf, static_cast<std::size_t>(end - buf)), ".0"});
  }
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  if (ec != std::errc{}) return fail(ErrorCode::OutOfMemory);
  return ts.texts().copy({buf, static_cast<std::size_t>(end - buf)});
}

bool isRefType(TypeCode t) { return t == TypeCode::string || t == TypeCode::record; }

// Names the value of an identifier. Globals and code symbols are reached by label, other variables
// through a temporary, and a constant by the operand of its value node.
Result<std::string_view> symbolOperand(TranslatorState& ts, AstNode* node) {
  Symbol& s = node->symbol();
  switch (s.cls()) {
    case SymbolClass::var_:
    case SymbolClass::array:
      if (s.storage == SymbolStorage::global) {
        if (s.cls() == SymbolClass::array) return arrayDataLabel(ts, s);
        // The access check has to pass before the label is handed out, so a refused access never
        // becomes an operand.
        if (auto ok = checkPagedUnitAccess(ts, s); !ok) return fail(ok.error());
        return s.label;
      } else {
        std::string_view t;
        // Keyed by symbol, not by node: every mention of the same local or parameter shares one
        // temporary, unlike the results kept by nodeTemporary.
        if (auto it = ts.symbolTemporaries.find(&s); it != ts.symbolTemporaries.end()) {
          t = it->second;
        } else {
          auto drawn = newTemporary(ts);
          if (!drawn) return drawn;
          t = *drawn;
          auto ok = guardStatus([&] { ts.symbolTemporaries.emplace(&s, t); });
          if (!ok) return fail(ok.error());
        }
        // The map keeps the bare name and the "$" is put on at each return. If t5 is drawn for a
        // string, the operand is "$t5"; for a number it stays "t5".
        if (s.type.present && isRefType(s.type.code)) return ts.texts().concat({"$", t});
        return t;
      }
    case SymbolClass::const_:
      if (!s.constant().value) brokenInvariant("constant without value");
      return operandText(ts, s.constant().value);
    case SymbolClass::func:
    case SymbolClass::label: return s.label;
    default: brokenInvariant("operand of a symbol without value");
  }
}

}  // namespace

// Gives the text that stands for a node's value in a quad. It can be asked before or after the
// node is visited, because temporaries are remembered; the name alone loads nothing, and for a
// local variable it is loadLocalVariable that fills it.
Result<std::string_view> operandText(TranslatorState& ts, AstNode* node) {
  if (!node) brokenInvariant("operand of no node");
  switch (node->kind()) {
    case NodeKind::binary:
    case NodeKind::unary:
    case NodeKind::strslice:
    case NodeKind::typecast:
    case NodeKind::call:
    case NodeKind::funccall:
    case NodeKind::builtin:
    case NodeKind::arrayaccess:
    case NodeKind::arrayload:
    case NodeKind::field_access:
    case NodeKind::sentence: return nodeTemporary(ts, node);
    case NodeKind::number: return numberText(ts, node->as<NumberNode>().value);
    case NodeKind::string: {
      // An operand already stored for this node wins over one built from the literal's label.
      if (auto it = ts.nodeOperands.find(node); it != ts.nodeOperands.end()) return it->second;
      // Naming a literal emits nothing, so a use before its visit takes the
      // same memoised label the visit would store.
      auto label = labelForName(ts.stringLabels, ts.texts(), node->as<StringNode>().text);
      if (!label) return label;
      return immediateText(ts.texts(), *label);
    }
    case NodeKind::constexpr_: {
      auto e = constExprText(ts, node->as<ConstExprNode>().expr);
      if (!e) return e;
      return immediateText(ts.texts(), *e);
    }
    case NodeKind::argument: {
      auto& a = node->as<ArgumentNode>();
      auto v = operandText(ts, a.value);
      if (!v) return v;
      // A variable passed by value drops the mark that symbolOperand added, so "$t5" becomes "t5";
      // passed by reference it keeps it. The shortened view points into the same text, so no copy
      // is needed.
      if (!a.byRef && v->starts_with("$") && a.value->is(NodeKind::id)) return v->substr(1);
      return v;
    }
    case NodeKind::id: return symbolOperand(ts, node);
    default: brokenInvariant("operand of a node without value");
  }
}

// Emits the load that fills the temporary of a local or parameter. A global needs none, since its
// label already serves as the operand.
Status loadLocalVariable(TranslatorState& ts, AstNode* id) {
  Symbol& s = id->symbol();
  if (s.storage == SymbolStorage::global) return {};
  auto op = operandText(ts, id);
  if (!op) return fail(op.error());
  auto off = static_cast<std::int64_t>(s.var().offset);
  // Locals take a negative offset and other non-global variables a positive one: offset 4 gives
  // "-4" for a local and "4" for a parameter. The value is made signed before it is negated.
  auto offset = decimalText(ts, s.storage == SymbolStorage::local ? -off : off);
  if (!offset) return fail(offset.error());
  std::string_view offsetText = *offset;
  // The slot of a by-reference variable is marked with a star, so offset 6 becomes "*6".
  if (s.var().byRef) {
    auto ind = ts.texts().concat({"*", offsetText});
    if (!ind) return fail(ind.error());
    offsetText = *ind;
  }
  TypeCode t = s.type.present ? s.type.code : TypeCode::unknown;
  return emitTypedQuad(ts, "pload", t, false, {*op, offsetText});
}

// Translates statements in order and stops at the first failure. Null entries are skipped, and
// statements that are not sentences are visited without touching the current sentence number.
Status translateBlock(TranslatorState& ts, AstNode* block) {
  for (AstNode* stmt : block->as<BlockNode>().statements) {
    if (!stmt) continue;
    if (stmt->is(NodeKind::sentence)) {
      auto& s = stmt->as<SentenceNode>();
      ts.currentSentence = s.number;
      bool conditionAfterBody = false;
      if (s.kind == SentenceKind::DO_WHILE || s.kind == SentenceKind::DO_UNTIL) {
        // The optional third child carries the flag: a non-zero number means the condition comes
        // after the body. A missing child or another node kind counts as false, and such
        // post-tested loops get no statement label here.
        AstNode* p = s.children.size() > 2 ? s.children[2] : nullptr;
        conditionAfterBody = p && p->is(NodeKind::number) && p->as<NumberNode>().value.toDouble() != 0;
      }
      const NodeList& all = ts.frontEnd.sentences;
      // The size test must come before the indexing. Comparing the table entry with this very node
      // ensures that a sentence which merely carries the same number does not define the label a
      // second time.
      if (ts.frontEnd.debug && !conditionAfterBody && s.number < all.size() && all[s.number] == stmt) {
        auto num = decimalText(ts, s.number);
        if (!num) return fail(num.error());
        // With prefix "P" and sentence 12 the label is "P.__STMT_12".
        auto label = ts.texts().concat({ts.labels().prefix, ".__STMT_", *num});
        if (!label) return fail(label.error());
        if (auto ok = emitQuad(ts.quads(), "label", {*label}); !ok) return ok;
      }
    }
    if (auto ok = translatorVisitor(ts, stmt); !ok) return ok;
  }
  return {};
}

namespace {

// Wraps the assembler text in two line directives, one for its own position and one for what
// follows. All the texts are prepared before the first quad is emitted, so failing to build one
// leaves no partial sequence behind.
Status translateAsm(TranslatorState& ts, const AsmNode& a) {
  auto before = guardAlloc([&] { return lineDirectiveText(a.line, a.file); });
  if (!before) return fail(before.error());
  auto first = textOf(ts, *before);
  if (!first) return fail(first.error());
  std::uint32_t newlines = 0;
  for (char c : a.text) newlines += c == '\n';
  auto after = guardAlloc([&] { return lineDirectiveText(a.line + newlines + 1, a.file); });
  if (!after) return fail(after.error());
  auto last = textOf(ts, *after);
  if (!last) return fail(last.error());
  if (auto ok = emitQuad(ts.quads(), "inline", {*first}); !ok) return ok;
  if (auto ok = emitQuad(ts.quads(), "inline", {a.text}); !ok) return ok;
  return emitQuad(ts.quads(), "inline", {*last});
}

// What a mention of a name emits depends on its class: a constant is visited through its value, a
// variable is loaded if it is not global, and a label is defined at this point in the quads.
Status translateId(TranslatorState& ts, AstNode* node) {
  Symbol& s = node->symbol();
  switch (s.cls()) {
    case SymbolClass::const_: return translatorVisitor(ts, s.constant().value);
    case SymbolClass::array: return {};
    case SymbolClass::var_: return loadLocalVariable(ts, node);
    case SymbolClass::func: return translateFunctionBody(ts, node);
    case SymbolClass::label: return emitQuad(ts.quads(), "label", {s.label});
    case SymbolClass::unknown: return notImplemented(ts, s.line, "reference to an unresolved identifier");
    case SymbolClass::module: return notImplemented(ts, s.line, "reference to a MODULE as a value");
  }
  return {};
}

// Only queues the function; its body is not translated at the declaration, so its quads do not
// land in the middle of the surrounding code.
Status translateFuncDecl(TranslatorState& ts, AstNode* node) {
  AstNode* f = node->as<FuncDeclNode>().symbol;
  return guardStatus([&] {
    ts.functionQueue.push_back(f);
    ts.frontEnd.callables.push_back(f);
  });
}

// Dispatches on the node kind without counting depth. Children should be reached through
// translatorVisitor, or the nesting limit would not see them.
Status visitNode(TranslatorState& ts, AstNode* node) {
  switch (node->kind()) {
    case NodeKind::func_decl: return translateFuncDecl(ts, node);
    case NodeKind::var_decl: return translateVarDecl(ts, node);
    case NodeKind::array_decl: {
      // A DIM in the code allocates dynamic storage; static storage is laid
      // out once, by the declaration that the front end adds for the array.
      auto& d = node->as<ArrayDeclNode>();
      if (!d.statement) return translateStaticArrayDecl(ts, node);
      // A DIM statement for an array that is not dynamic succeeds without emitting anything.
      return d.symbol->symbol().array().dynamic ? translateDynamicDim(ts, node) : Status{};
    }
    case NodeKind::redim_stmt: return translateRedim(ts, node);
    case NodeKind::arg_list:
      // Arguments are visited from last to first, so for f(a, b, c) the quads of c come out before
      // those of b and a.
      for (auto it = node->as<ArgListNode>().args.rbegin(); it != node->as<ArgListNode>().args.rend(); ++it)
        if (auto ok = translatorVisitor(ts, *it); !ok) return ok;
      return {};
    case NodeKind::argument: return translateArgument(ts, node);
    case NodeKind::binary: return translateBinary(ts, node);
    case NodeKind::unary: return translateUnary(ts, node);
    // These emit no quads; a number or constant expression is written straight into the operand by
    // operandText.
    case NodeKind::number:
    case NodeKind::constexpr_:
    case NodeKind::nop: return {};
    case NodeKind::string:
    case NodeKind::strslice:
    case NodeKind::typecast:
    case NodeKind::call:
    case NodeKind::funccall:
    case NodeKind::builtin:
    case NodeKind::arrayload:
    case NodeKind::field_access: return translateExpression(ts, node);
    // Only the index expressions are visited for this kind; the access itself emits nothing here.
    case NodeKind::arrayaccess: return translatorVisitor(ts, node->arrayRef()->indexes);
    case NodeKind::sentence: return translateSentence(ts, node);
    case NodeKind::block: return translateBlock(ts, node);
    case NodeKind::asm_stmt: return translateAsm(ts, node->as<AsmNode>());
    case NodeKind::id: return translateId(ts, node);
    case NodeKind::param_list:
    case NodeKind::bound_list:
    case NodeKind::bound:
    case NodeKind::poison: brokenInvariant("node kind that is never translated");
  }
  return {};
}

}  // namespace

// A null node is a success, so callers may pass absent children. The depth is checked before it is
// raised, so at most kMaxVisitDepth visits are open at once, and it is lowered again when
// visitNode returns a failure. Too deep a tree ends in a diagnostic instead of exhausting the
// stack.
Status translatorVisitor(TranslatorState& ts, AstNode* node) {
  if (!node) return {};
  if (ts.depth >= kMaxVisitDepth) return nestingTooDeep(ts, nodeLine(node));
  ++ts.depth;
  Status result = visitNode(ts, node);
  --ts.depth;
  return result;
}

namespace {

// Searches the open loops from the innermost outwards for the kind named, so EXIT FOR inside a
// WHILE that sits in a FOR passes over the WHILE and jumps to the exit label of the FOR.
Status translateLoopExit(TranslatorState& ts, SentenceKind kind) {
  LoopKind wanted = LoopKind::DO;
  bool isExit = kind == SentenceKind::EXIT_DO || kind == SentenceKind::EXIT_WHILE || kind == SentenceKind::EXIT_FOR;
  if (kind == SentenceKind::EXIT_FOR || kind == SentenceKind::CONTINUE_FOR) wanted = LoopKind::FOR;
  if (kind == SentenceKind::EXIT_WHILE || kind == SentenceKind::CONTINUE_WHILE) wanted = LoopKind::WHILE;
  for (auto it = ts.loopStack.rbegin(); it != ts.loopStack.rend(); ++it)
    if (it->kind == wanted) return emitQuad(ts.quads(), "jump", {isExit ? it->exitLabel : it->continueLabel});
  // No open loop of that kind: the sentence fails and no jump is emitted.
  return fail(ErrorCode::InvalidLoopError);
}

}  // namespace

// Sends each sentence to the translator of its family. A kind without a case falls to
// translateStatementCall, so a new kind that needs other handling must be listed here.
Status translateSentence(TranslatorState& ts, AstNode* node) {
  auto& s = node->as<SentenceNode>();
  switch (s.kind) {
    case SentenceKind::LET:
    case SentenceKind::POKE:
    case SentenceKind::RANDOMIZE:
    case SentenceKind::LETARRAY:
    case SentenceKind::ARRAYCOPY: return translateAssignment(ts, node);
    case SentenceKind::LETFIELD: return translateLetField(ts, node);
    case SentenceKind::RECORDCOPY: return translateRecordCopy(ts, node);
    case SentenceKind::DO_WHILE:
    case SentenceKind::DO_UNTIL:
    case SentenceKind::DO_LOOP:
    case SentenceKind::WHILE:
    case SentenceKind::IF:
    case SentenceKind::FOR: return translateControlFlow(ts, node);
    case SentenceKind::RETURN:
    case SentenceKind::GOTO:
    case SentenceKind::GOSUB:
    case SentenceKind::ON_GOTO:
    case SentenceKind::ON_GOSUB: return translateJump(ts, node);
    case SentenceKind::EXIT_DO:
    case SentenceKind::EXIT_WHILE:
    case SentenceKind::EXIT_FOR:
    case SentenceKind::CONTINUE_DO:
    case SentenceKind::CONTINUE_WHILE:
    case SentenceKind::CONTINUE_FOR: return translateLoopExit(ts, s.kind);
    // The call is visited as an ordinary expression; a sentence without children is accepted and
    // emits nothing.
    case SentenceKind::CALL_EXPR: return s.children.empty() ? Status{} : translatorVisitor(ts, s.children[0]);
    default: return translateStatementCall(ts, node);
  }
}

}  // namespace mvn
