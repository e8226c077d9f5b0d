#include <algorithm>
#include <cmath>

#include "translator/state.h"

namespace mvn {

namespace {

TypeCode typeOf(const AstNode* node) {
  auto t = nodeType(node);
  return t ? *t : TypeCode::unknown;
}

// Visits a child and names its value.
Result<std::string_view> visitValue(TranslatorState& ts, AstNode* child) {
  if (auto ok = translatorVisitor(ts, child); !ok) return fail(ok.error());
  return operandText(ts, child);
}

Status notImplemented(TranslatorState& ts, std::uint32_t line, std::string_view what) {
  if (auto ok = internalNotImplemented(ts.diagnostics, line, what); !ok) return ok;
  return fail(ErrorCode::NotImplemented);
}

Status passTyped(TranslatorState& ts, AstNode* child, bool last) {
  auto text = visitValue(ts, child);
  if (!text) return fail(text.error());
  return last ? emitFparamQuad(ts, typeOf(child), *text) : emitParamQuad(ts, typeOf(child), *text);
}

Status passFixed(TranslatorState& ts, AstNode* child, std::string_view opcode) {
  auto text = visitValue(ts, child);
  if (!text) return fail(text.error());
  return emitQuad(ts.quads(), opcode, {*text});
}

std::string_view printRoutine(TypeCode t) {
  switch (t) {
    case TypeCode::boolean:
    case TypeCode::ubyte: return ".core.__PRINTU8";
    case TypeCode::byte: return ".core.__PRINTI8";
    case TypeCode::integer: return ".core.__PRINTI16";
    case TypeCode::uinteger: return ".core.__PRINTU16";
    case TypeCode::long_: return ".core.__PRINTI32";
    case TypeCode::ulong: return ".core.__PRINTU32";
    case TypeCode::fixed: return ".core.__PRINTF16";
    case TypeCode::float_: return ".core.__PRINTF";
    case TypeCode::string: return ".core.__PRINTSTR";
    default: return {};
  }
}

bool isPrintStream(const AstNode* n) {
  if (!n->is(NodeKind::sentence)) return false;
  SentenceKind k = n->as<SentenceNode>().kind;
  return k == SentenceKind::PRINT_AT || k == SentenceKind::PRINT_TAB || k == SentenceKind::PRINT_COMMA ||
         (k >= SentenceKind::INK_TMP && k <= SentenceKind::BORDER_TMP);
}

Status translatePrint(TranslatorState& ts, SentenceNode& s) {
  ts.backend.printUsed = true;
  if (auto ok = emitRuntimeCall(ts, ".core.COPY_ATTR", 0); !ok) return ok;
  for (AstNode* item : s.children) {
    if (!item) continue;
    if (isPrintStream(item)) {
      if (auto ok = translatorVisitor(ts, item); !ok) return ok;
      continue;
    }
    TypeCode t = typeOf(item);
    auto text = visitValue(ts, item);
    if (!text) return fail(text.error());
    if (t == TypeCode::unknown || t == TypeCode::nil) return fail(ErrorCode::InvalidType);
    if (auto ok = emitFparamQuad(ts, t, *text); !ok) return ok;
    std::string_view routine = printRoutine(t);
    if (routine.empty()) return fail(ErrorCode::InvalidType);
    if (auto ok = emitRuntimeCall(ts, routine, 0); !ok) return ok;
  }
  if (s.newline) return emitRuntimeCall(ts, ".core.PRINT_EOL", 0);
  return {};
}

Status translateAttribute(TranslatorState& ts, SentenceNode& s) {
  static constexpr std::string_view kNames[] = {"INK", "PAPER", "FLASH", "BRIGHT", "INVERSE", "OVER", "BOLD", "ITALIC"};
  if (s.kind == SentenceKind::BORDER_TMP) return notImplemented(ts, s.line, "BORDER as a PRINT stream attribute");
  bool temporary = s.kind >= SentenceKind::INK_TMP;
  auto index = static_cast<int>(s.kind) - static_cast<int>(temporary ? SentenceKind::INK_TMP : SentenceKind::INK);
  AstNode* child = s.children[0];
  auto text = visitValue(ts, child);
  if (!text) return fail(text.error());
  if (temporary) {
    if (auto ok = emitFparamQuad(ts, typeOf(child), *text); !ok) return ok;
  } else if (auto ok = emitQuad(ts.quads(), "fparamu8", {*text}); !ok) {
    return ok;
  }
  auto routine = ts.texts().concat({".core.", kNames[index], temporary ? "_TMP" : ""});
  if (!routine) return fail(routine.error());
  return emitRuntimeCall(ts, *routine, 0);
}

Status translateGraphics(TranslatorState& ts, SentenceNode& s, std::size_t n, std::string_view routine) {
  if (auto ok = emitRuntimeCall(ts, ".core.COPY_ATTR", 0); !ok) return ok;
  if (s.children.size() > n && s.children[n])
    if (auto ok = translatorVisitor(ts, s.children[n]); !ok) return ok;
  for (std::size_t i = 0; i < n && i < s.children.size(); ++i)
    if (auto ok = passTyped(ts, s.children[i], i + 1 == n); !ok) return ok;
  return emitRuntimeCall(ts, routine, 0);
}

constexpr double kNoteFrequencies[12] = {261.62556529,  277.182631135, 293.6647681,   311.126983881,
                                         329.627557039, 349.228231549, 369.994422674, 391.995436072,
                                         415.304697513, 440.0,         466.163761616, 493.883301378};

Status translateBeep(TranslatorState& ts, SentenceNode& s) {
  AstNode* duration = s.children[0];
  AstNode* pitch = s.children[1];
  if (duration->is(NodeKind::number) && pitch->is(NodeKind::number)) {
    double d = duration->as<NumberNode>().value.toDouble();
    double p = pitch->as<NumberNode>().value.toDouble();
    double ipd = std::trunc(p);
    if (!(ipd >= -60 && ipd <= 127)) return fail(ErrorCode::BeepPitchOutOfRange);
    if (!(d >= 0 && d <= 10)) return fail(ErrorCode::BeepInvalidDuration);
    int ip = static_cast<int>(ipd);
    int n = ip + 60;
    double f = ((p - ip) * 0.0577622606 + 1.0) * kNoteFrequencies[n % 12];
    double freq = std::pow(2.0, n / 12 - 5) * f;
    auto cycles = decimalText(ts, static_cast<std::int64_t>(std::trunc(d * freq + 0.5 - 1.0)));
    auto period = decimalText(ts, static_cast<std::int64_t>(std::trunc(437500 / freq + 0.5 - 30.125)));
    if (!cycles || !period) return fail(ErrorCode::OutOfMemory);
    if (auto ok = emitQuad(ts.quads(), "paramu16", {*period}); !ok) return ok;
    if (auto ok = emitQuad(ts.quads(), "fparamu16", {*cycles}); !ok) return ok;
    return emitRuntimeCall(ts, ".core.__BEEPER", 0);
  }
  if (auto ok = passFixed(ts, pitch, "paramf"); !ok) return ok;
  if (auto ok = passFixed(ts, duration, "fparamf"); !ok) return ok;
  return emitRuntimeCall(ts, ".core.BEEP", 0);
}

Status translateTape(TranslatorState& ts, SentenceNode& s) {
  if (auto ok = passFixed(ts, s.children[0], "paramstr"); !ok) return ok;
  if (auto ok = passFixed(ts, s.children[1], "paramu16"); !ok) return ok;
  if (auto ok = passFixed(ts, s.children[2], "paramu16"); !ok) return ok;
  if (s.kind == SentenceKind::SAVE) return emitRuntimeCall(ts, ".core.SAVE_CODE", 0);
  if (auto ok = emitQuad(ts.quads(), "paramu8", {s.kind == SentenceKind::LOAD ? "1" : "0"}); !ok) return ok;
  return emitRuntimeCall(ts, ".core.LOAD_CODE", 0);
}

Status translateOut(TranslatorState& ts, SentenceNode& s) {
  auto port = visitValue(ts, s.children[0]);
  if (!port) return fail(port.error());
  auto value = visitValue(ts, s.children[1]);
  if (!value) return fail(value.error());
  return emitQuad(ts.quads(), "out", {*port, *value});
}

Status translateCheckBreak(TranslatorState& ts, SentenceNode& s) {
  if (auto ok = emitQuad(ts.quads(), "inline", {"push hl"}); !ok) return ok;
  auto line = operandText(ts, s.children[0]);
  if (!line) return fail(line.error());
  if (auto ok = emitQuad(ts.quads(), "fparamu16", {*line}); !ok) return ok;
  return emitRuntimeCall(ts, ".core.CHECK_BREAK", 0);
}

Status translateStopLike(TranslatorState& ts, SentenceNode& s) {
  auto code = visitValue(ts, s.children[0]);
  if (!code) return fail(code.error());
  if (s.kind == SentenceKind::END) return emitQuad(ts.quads(), "end", {*code});
  if (auto ok = emitQuad(ts.quads(), "fparamu8", {*code}); !ok) return ok;
  if (s.kind == SentenceKind::ERROR) return emitRuntimeCall(ts, ".core.__ERROR", 0);
  if (auto ok = emitRuntimeCall(ts, ".core.__STOP", 0); !ok) return ok;
  return emitQuad(ts.quads(), "end", {"0"});
}

std::uint32_t readResultSize(TypeCode t) {
  if (t == TypeCode::nil || t == TypeCode::unknown || t == TypeCode::record) return 0;
  return typeSize(t);
}

Status noDataError(TranslatorState& ts, const SentenceNode& s) {
  return ts.diagnostics.errorWithCode(s.line, s.file, "380", "No DATA defined");
}

Status translateRead(TranslatorState& ts, SentenceNode& s) {
  if (ts.frontEnd.dataLabels.empty()) return noDataError(ts, s);
  AstNode* x = s.children[0];
  TypeCode T = typeOf(x);
  auto code = dataTypeCode(typeSuffix(T));
  if (!code) return fail(ErrorCode::InvalidType);
  auto codeText = decimalText(ts, *code);
  if (!codeText) return fail(codeText.error());
  auto imm = immediateText(ts.texts(), *codeText);
  if (!imm) return fail(imm.error());
  if (auto ok = emitQuad(ts.quads(), "fparamu8", {*imm}); !ok) return ok;
  if (auto ok = emitRuntimeCall(ts, ".core.__READ", readResultSize(T)); !ok) return ok;
  auto r = newTemporary(ts);
  if (!r) return fail(r.error());
  if (x->is(NodeKind::id)) return storeToVariable(ts, x, *r);
  return storeArrayElement(ts, x, nullptr, *r);
}

Status translateRestore(TranslatorState& ts, SentenceNode& s) {
  CompileContext& fe = ts.frontEnd;
  if (!fe.readUsed) return {};
  std::string_view target;
  if (!s.children.empty() && s.children[0]) {
    const Symbol& l = s.children[0]->symbol();
    auto it = fe.labelToData.find(l.name);
    // A label with no DATA after it has nowhere to point the reader.
    if (it == fe.labelToData.end()) return noDataError(ts, s);
    target = it->second;
  } else {
    if (fe.dataLabels.empty()) return noDataError(ts, s);
    target = fe.dataLabels.front();
  }
  if (auto ok = guardStatus([&] {
        if (std::find(fe.restoreTargets.begin(), fe.restoreTargets.end(), target) == fe.restoreTargets.end())
          fe.restoreTargets.push_back(target);
      });
      !ok)
    return ok;
  auto imm = immediateText(ts.texts(), target);
  if (!imm) return fail(imm.error());
  if (auto ok = emitQuad(ts.quads(), "fparamu16", {*imm}); !ok) return ok;
  return emitRuntimeCall(ts, ".core.__RESTORE", 0);
}

}  // namespace

Status translateStatementCall(TranslatorState& ts, AstNode* node) {
  auto& s = node->as<SentenceNode>();
  using K = SentenceKind;
  switch (s.kind) {
    case K::CLS: return emitRuntimeCall(ts, ".core.CLS", 0);
    case K::END:
    case K::ERROR:
    case K::STOP: return translateStopLike(ts, s);
    case K::READ: return translateRead(ts, s);
    case K::RESTORE: return translateRestore(ts, s);
    case K::CHKBREAK: return translateCheckBreak(ts, s);
    case K::PLOT: return translateGraphics(ts, s, 2, ".core.PLOT");
    case K::DRAW: return translateGraphics(ts, s, 2, ".core.DRAW");
    case K::DRAW3: return translateGraphics(ts, s, 3, ".core.DRAW3");
    case K::CIRCLE: return translateGraphics(ts, s, 3, ".core.CIRCLE");
    case K::OUT: return translateOut(ts, s);
    case K::PRINT: return translatePrint(ts, s);
    case K::PRINT_AT:
      if (auto ok = passFixed(ts, s.children[0], "paramu8"); !ok) return ok;
      if (auto ok = passFixed(ts, s.children[1], "fparamu8"); !ok) return ok;
      return emitRuntimeCall(ts, ".core.PRINT_AT", 0);
    case K::PRINT_TAB:
      if (auto ok = passFixed(ts, s.children[0], "fparamu8"); !ok) return ok;
      return emitRuntimeCall(ts, ".core.PRINT_TAB", 0);
    case K::PRINT_COMMA: return emitRuntimeCall(ts, ".core.PRINT_COMMA", 0);
    case K::LOAD:
    case K::VERIFY:
    case K::SAVE: return translateTape(ts, s);
    case K::BORDER:
      if (auto ok = passFixed(ts, s.children[0], "fparamu8"); !ok) return ok;
      return emitRuntimeCall(ts, ".core.BORDER", 0);
    case K::BEEP: return translateBeep(ts, s);
    case K::PAUSE:
      if (auto ok = passTyped(ts, s.children[0], true); !ok) return ok;
      return emitRuntimeCall(ts, ".core.__PAUSE", 0);
    default:
      if (s.kind >= K::INK && s.kind <= K::BORDER_TMP) return translateAttribute(ts, s);
      return notImplemented(ts, s.line, sentenceKindName(s.kind));
  }
}

Status translateBuiltin(TranslatorState& ts, AstNode* node) {
  return notImplemented(ts, nodeLine(node), "builtin functions");
}

}  // namespace mvn
