/*
 * Turns statement nodes and builtin-function nodes into quads that hand operands to runtime
 * routines. translateStatementCall picks a helper by sentence kind, while translateBuiltin first
 * visits the arguments and then lets translateBuiltinCall choose the routine. The usual path is to
 * visit a child, name its value, append a param or fparam quad, and append the call. That order
 * matters, since quads land in the shared list of TranslatorState as they are emitted. A failure
 * returns at once and leaves the quads already appended in place.
 */
#include <algorithm>
#include <cmath>

#include "translator/state.h"

namespace mvn {

namespace {

// Visits a child and names its value.
Result<std::string_view> visitValue(TranslatorState& ts, AstNode* child) {
  // The visit comes first so that the quads computing the value stand before whichever quad uses
  // the returned name.
  if (auto ok = translatorVisitor(ts, child); !ok) return fail(ok.error());
  return operandText(ts, child);
}

// Types the parameter quad by the child's static type. Callers set `last` for the final argument,
// which goes through the fparam form right before the call; earlier ones use param.
Status passTyped(TranslatorState& ts, AstNode* child, bool last) {
  auto text = visitValue(ts, child);
  if (!text) return fail(text.error());
  return last ? emitFparamQuad(ts, typeOf(child), *text) : emitParamQuad(ts, typeOf(child), *text);
}

// The child's own type is not consulted, so its value must already have the width and format that
// the opcode names.
Status passFixed(TranslatorState& ts, AstNode* child, std::string_view opcode) {
  auto text = visitValue(ts, child);
  if (!text) return fail(text.error());
  return emitQuad(ts.quads(), opcode, {*text});
}

// An empty result means the type has no print routine, and translatePrint turns that into
// InvalidType. Booleans print as unsigned bytes.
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

// Whether PRINT of `item` can only put out glyphs (32-164), ends of line (13)
// and commas (6): numbers and string literals made of those bytes.
bool printsPlainText(const AstNode* item, TypeCode t) {
  // A string that is not a literal has contents unknown at compile time, so it counts as possibly
  // raw.
  if (t != TypeCode::string) return true;
  if (!item->is(NodeKind::string)) return false;
  // The unsigned type matters: where plain char is signed, bytes 128 to 164 would be negative and
  // fail the c < 32 test.
  for (unsigned char c : item->as<StringNode>().text)
    if (c != 6 && c != 13 && (c < 32 || c > 164)) return false;
  return true;
}

// The range test relies on the temporary attribute kinds lying together in the enum, from INK_TMP
// to BORDER_TMP.
bool isPrintStream(const AstNode* n) {
  if (!n->is(NodeKind::sentence)) return false;
  SentenceKind k = n->as<SentenceNode>().kind;
  return k == SentenceKind::PRINT_AT || k == SentenceKind::PRINT_TAB || k == SentenceKind::PRINT_COMMA ||
         (k >= SentenceKind::INK_TMP && k <= SentenceKind::BORDER_TMP);
}

// Emits one attribute copy for the whole statement, then a parameter and a call per printed value,
// in source order.
Status translatePrint(TranslatorState& ts, SentenceNode& s) {
  ts.backend.printUsed = true;
  if (auto ok = emitRuntimeCall(ts, ".core.COPY_ATTR", 0); !ok) return ok;
  for (AstNode* item : s.children) {
    if (!item) continue;
    // Stream items such as AT, TAB or a temporary INK emit their own calls and have no value to
    // pass to a print routine.
    if (isPrintStream(item)) {
      if (auto ok = translatorVisitor(ts, item); !ok) return ok;
      continue;
    }
    TypeCode t = typeOf(item);
    auto text = visitValue(ts, item);
    if (!text) return fail(text.error());
    if (t == TypeCode::unknown || t == TypeCode::nil) return fail(ErrorCode::InvalidType);
    // One item that may hold other bytes is enough to set the flag; this function does not clear
    // it again for later plain items.
    if (!printsPlainText(item, t)) ts.backend.printRawBytes = true;
    if (auto ok = emitFparamQuad(ts, t, *text); !ok) return ok;
    std::string_view routine = printRoutine(t);
    if (routine.empty()) return fail(ErrorCode::InvalidType);
    if (auto ok = emitRuntimeCall(ts, routine, 0); !ok) return ok;
  }
  // Without the newline flag nothing is emitted after the last item.
  if (s.newline) return emitRuntimeCall(ts, ".core.PRINT_EOL", 0);
  return {};
}

// Builds the routine name from the position of the kind in its enum group, so both the permanent
// and the temporary group must keep the order of kNames. Index 1 with the temporary form gives
// ".core.PAPER_TMP".
Status translateAttribute(TranslatorState& ts, SentenceNode& s) {
  static constexpr std::string_view kNames[] = {"INK", "PAPER", "FLASH", "BRIGHT", "INVERSE", "OVER", "BOLD", "ITALIC"};
  // Refused before the index is computed, because kNames has no entry for BORDER.
  if (s.kind == SentenceKind::BORDER_TMP) return notImplemented(ts, s.line, "BORDER as a PRINT stream attribute");
  bool temporary = s.kind >= SentenceKind::INK_TMP;
  auto index = static_cast<int>(s.kind) - static_cast<int>(temporary ? SentenceKind::INK_TMP : SentenceKind::INK);
  AstNode* child = s.children[0];
  auto text = visitValue(ts, child);
  if (!text) return fail(text.error());
  // The temporary form passes the value by its static type, while the permanent form uses an
  // unsigned byte whatever the type.
  if (temporary) {
    if (auto ok = emitFparamQuad(ts, typeOf(child), *text); !ok) return ok;
  } else if (auto ok = emitQuad(ts.quads(), "fparamu8", {*text}); !ok) {
    return ok;
  }
  auto routine = ts.texts().concat({".core.", kNames[index], temporary ? "_TMP" : ""});
  if (!routine) return fail(routine.error());
  return emitRuntimeCall(ts, *routine, 0);
}

// The first `n` children are the numeric arguments, and an optional child at index `n` holds the
// attributes of the statement.
Status translateGraphics(TranslatorState& ts, SentenceNode& s, std::size_t n, std::string_view routine) {
  if (auto ok = emitRuntimeCall(ts, ".core.COPY_ATTR", 0); !ok) return ok;
  // Attributes are translated after COPY_ATTR, and before any argument is passed, so that their
  // own parameters and calls do not fall among those of the drawing routine.
  if (s.children.size() > n && s.children[n])
    if (auto ok = translatorVisitor(ts, s.children[n]); !ok) return ok;
  // With n = 2, child 0 goes out as param and child 1 as fparam.
  for (std::size_t i = 0; i < n && i < s.children.size(); ++i)
    if (auto ok = passTyped(ts, s.children[i], i + 1 == n); !ok) return ok;
  return emitRuntimeCall(ts, routine, 0);
}

// Reported; CantConvertToType tells the front end that it may go on.
Status userError(TranslatorState& ts, std::uint32_t line, std::string_view file, std::string_view code,
                 std::string_view text) {
  // If the report itself fails, that failure is returned instead, so CantConvertToType implies the
  // message was accepted.
  if (auto ok = ts.diagnostics.errorWithCode(line, file, code, text); !ok) return ok;
  return fail(ErrorCode::CantConvertToType);
}

// Frequencies in hertz of one octave in semitone steps, starting at middle C; index 9 is the A at
// 440.
constexpr double kNoteFrequencies[12] = {261.62556529,  277.182631135, 293.6647681,   311.126983881,
                                         329.627557039, 349.228231549, 369.994422674, 391.995436072,
                                         415.304697513, 440.0,         466.163761616, 493.883301378};

// With two literal numbers the tone is worked out here and passed to __BEEPER as integers;
// otherwise both values go to BEEP as floats.
Status translateBeep(TranslatorState& ts, SentenceNode& s) {
  AstNode* duration = s.children[0];
  AstNode* pitch = s.children[1];
  if (duration->is(NodeKind::number) && pitch->is(NodeKind::number)) {
    double d = duration->as<NumberNode>().value.toDouble();
    double p = pitch->as<NumberNode>().value.toDouble();
    // Truncation goes toward zero, so the limits apply to the whole part: 127.9 passes as 127 and
    // -60.5 as -60. The negated tests below also reject NaN, which fails every comparison.
    double ipd = std::trunc(p);
    // A mistake in the program: reported at its line, and the compile goes on.
    if (!(ipd >= -60 && ipd <= 127)) return userError(ts, s.line, s.file, "390", "BEEP pitch out of range (-60 to 127)");
    if (!(d >= 0 && d <= 10)) return userError(ts, s.line, s.file, "391", "BEEP duration out of range (0 to 10)");
    int ip = static_cast<int>(ipd);
    // Adding 60 makes the note number non-negative (0 to 187), so the remainder is a valid table
    // index and the division rounds down. Pitch 9 gives n = 69: index 9, octave 69 / 12 - 5 = 0,
    // hence 440 Hz.
    int n = ip + 60;
    // The fraction of a semitone is applied linearly: a fraction of 0.5 multiplies the note by
    // about 1.0289. A negative pitch has a negative fraction, since `ip` was truncated toward
    // zero.
    double f = ((p - ip) * 0.0577622606 + 1.0) * kNoteFrequencies[n % 12];
    double freq = std::pow(2.0, n / 12 - 5) * f;
    // At 440 Hz for 1 second, 440 + 0.5 - 1 = 439.5 truncates to 439 cycles. The period below is
    // 437500 / 440 + 0.5 - 30.125, about 964.69, which truncates to 964.
    auto cycles = decimalText(ts, static_cast<std::int64_t>(std::trunc(d * freq + 0.5 - 1.0)));
    auto period = decimalText(ts, static_cast<std::int64_t>(std::trunc(437500 / freq + 0.5 - 30.125)));
    if (!cycles || !period) return fail(ErrorCode::OutOfMemory);
    if (auto ok = emitQuad(ts.quads(), "paramu16", {*period}); !ok) return ok;
    if (auto ok = emitQuad(ts.quads(), "fparamu16", {*cycles}); !ok) return ok;
    return emitRuntimeCall(ts, ".core.__BEEPER", 0);
  }
  // The pitch is evaluated and passed first although it is the second child, because the duration
  // has to be the fparam.
  if (auto ok = passFixed(ts, pitch, "paramf"); !ok) return ok;
  if (auto ok = passFixed(ts, duration, "fparamf"); !ok) return ok;
  return emitRuntimeCall(ts, ".core.BEEP", 0);
}

// The name and two words are passed for all three statements. LOAD and VERIFY share one routine
// and add a byte to tell them apart, 1 for LOAD and 0 for VERIFY.
Status translateTape(TranslatorState& ts, SentenceNode& s) {
  if (auto ok = passFixed(ts, s.children[0], "paramstr"); !ok) return ok;
  if (auto ok = passFixed(ts, s.children[1], "paramu16"); !ok) return ok;
  if (auto ok = passFixed(ts, s.children[2], "paramu16"); !ok) return ok;
  if (s.kind == SentenceKind::SAVE) return emitRuntimeCall(ts, ".core.SAVE_CODE", 0);
  if (auto ok = emitQuad(ts.quads(), "paramu8", {s.kind == SentenceKind::LOAD ? "1" : "0"}); !ok) return ok;
  return emitRuntimeCall(ts, ".core.LOAD_CODE", 0);
}

// Both operands are computed, port first, before the single out quad that uses them; no runtime
// call is involved.
Status translateOut(TranslatorState& ts, SentenceNode& s) {
  auto port = visitValue(ts, s.children[0]);
  if (!port) return fail(port.error());
  auto value = visitValue(ts, s.children[1]);
  if (!value) return fail(value.error());
  return emitQuad(ts.quads(), "out", {*port, *value});
}

Status translateCheckBreak(TranslatorState& ts, SentenceNode& s) {
  if (auto ok = emitQuad(ts.quads(), "inline", {"push hl"}); !ok) return ok;
  // The line number is named without a visit, so no quads are emitted here to compute it.
  auto line = operandText(ts, s.children[0]);
  if (!line) return fail(line.error());
  if (auto ok = emitQuad(ts.quads(), "fparamu16", {*line}); !ok) return ok;
  return emitRuntimeCall(ts, ".core.CHECK_BREAK", 0);
}

// END hands its code straight to the end quad. ERROR and STOP pass it to a runtime routine, and
// STOP then ends with 0, its own code having gone to __STOP.
Status translateStopLike(TranslatorState& ts, SentenceNode& s) {
  auto code = visitValue(ts, s.children[0]);
  if (!code) return fail(code.error());
  if (s.kind == SentenceKind::END) return emitQuad(ts.quads(), "end", {*code});
  if (auto ok = emitQuad(ts.quads(), "fparamu8", {*code}); !ok) return ok;
  if (s.kind == SentenceKind::ERROR) return emitRuntimeCall(ts, ".core.__ERROR", 0);
  if (auto ok = emitRuntimeCall(ts, ".core.__STOP", 0); !ok) return ok;
  return emitQuad(ts.quads(), "end", {"0"});
}

// Size of the result declared for the __READ call; types that are not plain values give 0.
std::uint32_t readResultSize(TypeCode t) {
  if (t == TypeCode::nil || t == TypeCode::unknown || t == TypeCode::record) return 0;
  return typeSize(t);
}

Status noDataError(TranslatorState& ts, const SentenceNode& s) {
  return ts.diagnostics.errorWithCode(s.line, s.file, "380", "No DATA defined");
}

// The first DATA block's label: the parser keeps the blocks themselves, and
// the plain label list when it is filled.
std::optional<std::string_view> firstDataLabel(const CompileContext& fe) {
  // The label list takes precedence; blocks without a label are skipped, and an empty result makes
  // READ and RESTORE report error 380.
  if (!fe.dataLabels.empty()) return fe.dataLabels.front();
  for (const DataBlock& block : fe.dataBlocks)
    if (block.label) return block.label->symbol().name;
  return std::nullopt;
}

// Passes a code for the target's type to __READ, then stores the returned value in a variable or
// an array element.
Status translateRead(TranslatorState& ts, SentenceNode& s) {
  // Checked before any quad is emitted, so a program without DATA gets the error and no partial
  // call.
  if (!firstDataLabel(ts.frontEnd)) return noDataError(ts, s);
  AstNode* x = s.children[0];
  TypeCode T = typeOf(x);
  // The code is looked up by the type's suffix; a target type with no code cannot be read into and
  // gives InvalidType.
  auto code = dataTypeCode(typeSuffix(T));
  if (!code) return fail(ErrorCode::InvalidType);
  auto codeText = decimalText(ts, *code);
  if (!codeText) return fail(codeText.error());
  auto imm = immediateText(ts.texts(), *codeText);
  if (!imm) return fail(imm.error());
  if (auto ok = emitQuad(ts.quads(), "fparamu8", {*imm}); !ok) return ok;
  if (auto ok = emitRuntimeCall(ts, ".core.__READ", readResultSize(T)); !ok) return ok;
  // Drawn after the call to name its result, which the store below consumes.
  auto r = newTemporary(ts);
  if (!r) return fail(r.error());
  if (x->is(NodeKind::id)) return storeToVariable(ts, x, *r);
  // A READ has no expression node for the value, so null is passed and the temporary's text stands
  // in for it.
  return storeArrayElement(ts, x, nullptr, *r);
}

Status translateRestore(TranslatorState& ts, SentenceNode& s) {
  CompileContext& fe = ts.frontEnd;
  // When nothing reads DATA, RESTORE emits nothing, and its label is not checked either.
  if (!fe.readUsed) return {};
  std::string_view target;
  if (!s.children.empty() && s.children[0]) {
    const Symbol& l = s.children[0]->symbol();
    auto it = fe.labelToData.find(l.name);
    // A label with no DATA after it has nowhere to point the reader.
    if (it == fe.labelToData.end()) return noDataError(ts, s);
    target = it->second;
  } else {
    auto first = firstDataLabel(fe);
    if (!first) return noDataError(ts, s);
    target = *first;
  }
  // Each target is recorded once, however many RESTORE statements name it. The push_back may throw
  // on allocation, so it runs under guardStatus and a failure comes back as a Status.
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

// The value, its free flag and the two indexes of a substring assignment.
Status passSubstringValue(TranslatorState& ts, SentenceNode& s) {
  // Child 3 is the new value and children 1 and 2 are the indexes; child 0, the target, is left to
  // the callers because its address goes last.
  AstNode* x = s.children[3];
  auto text = visitValue(ts, x);
  if (!text) return fail(text.error());
  std::string_view token = nodeTokenName(x);
  // Here `owned` means the text belongs to a literal or a variable: it is passed as a plain word
  // with free flag 0. Any other expression yields a temporary string, passed as paramstr with flag
  // 1.
  bool owned = token == "STRING" || token == "VAR";
  if (auto ok = emitQuad(ts.quads(), owned ? "paramu16" : "paramstr", {*text}); !ok) return ok;
  if (auto ok = emitQuad(ts.quads(), "paramu8", {owned ? "0" : "1"}); !ok) return ok;
  if (auto ok = passFixed(ts, s.children[1], "paramu16"); !ok) return ok;
  return passFixed(ts, s.children[2], "paramu16");
}

// Passes the value and indexes, then the target. With copy-on-write strings the routine receives
// the address of the variable's slot, otherwise the string pointer held there.
Status translateLetSubstr(TranslatorState& ts, SentenceNode& s) {
  AstNode* target = s.children[0];
  const Symbol& v = target->symbol();
  if (auto ok = passSubstringValue(ts, s); !ok) return ok;
  auto o = operandText(ts, target);
  if (!o) return fail(o.error());
  std::string_view operand = *o;
  auto f = static_cast<std::int64_t>(v.var().offset);
  bool cow = ts.frontEnd.options.cow_strings;
  if (v.storage == SymbolStorage::global) {
    if (cow) {
      auto imm = immediateText(ts.texts(), v.label);
      if (!imm) return fail(imm.error());
      operand = *imm;
    }
  } else {
    bool local = v.storage == SymbolStorage::local;
    // Locals lie at negative frame offsets and parameters at positive ones: offset 4 becomes "-4"
    // for a local and "4" for a parameter.
    auto off = decimalText(ts, local ? -f : f);
    if (!off) return fail(off.error());
    // A by-reference parameter's slot already holds the variable's address, so under copy-on-write
    // loading it is enough. Without copy-on-write the load gives the string pointer, except by
    // reference, where one more indirection is needed.
    if (!cow || (!local && v.var().byRef)) {
      if (auto ok = emitQuad(ts.quads(), "ploadu16", {*o, *off}); !ok) return ok;
      if (!cow && !local && v.var().byRef) {
        auto ind = indirectText(ts, *o);
        if (!ind) return fail(ind.error());
        operand = *ind;
      }
    } else if (auto ok = emitQuad(ts.quads(), "paddr", {*off, *o}); !ok) {
      return ok;
    }
  }
  if (auto ok = emitQuad(ts.quads(), "fparamu16", {operand}); !ok) return ok;
  return emitRuntimeCall(ts, ".core.__LETSUBSTR", 0);
}

Status translateLetArraySubstr(TranslatorState& ts, SentenceNode& s) {
  AstNode* t = s.children[0];
  const Symbol& A = t->arrayRef()->array->symbol();
  // From level 2 an assignment to an unused array is dropped whole, including the evaluation of
  // its value and indexes.
  if (ts.optimizationLevel >= 2 && !A.used) return {};
  if (auto ok = passSubstringValue(ts, s); !ok) return ok;
  auto e = operandText(ts, t);
  if (!e) return fail(e.error());
  bool cow = ts.frontEnd.options.cow_strings;
  // A constant offset into a static global array needs no index quads: the element is addressed
  // directly as data label plus offset. Every other case goes through the array access quads.
  auto k = constArrayElementOffset(t);
  if (k && A.storage == SymbolStorage::global && !A.array().dynamic) {
    auto data = arrayDataLabel(ts, A);
    if (!data) return fail(data.error());
    auto at = labelPlusOffset(ts, *data, *k);
    if (!at) return fail(at.error());
    std::string_view source = *at;
    // Copy-on-write wants the element's address, so the label text is made immediate; otherwise
    // the quad loads the word stored there.
    if (cow) {
      auto imm = immediateText(ts.texts(), *at);
      if (!imm) return fail(imm.error());
      source = *imm;
    }
    if (auto ok = emitQuad(ts.quads(), "loadu16", {*e, source}); !ok) return ok;
  } else {
    // The visit emits the index computations, which must precede the access quad that uses them.
    if (auto ok = translatorVisitor(ts, t); !ok) return ok;
    auto f = static_cast<std::int64_t>(A.array().offset);
    // Only a starting value; each of the three storage branches below assigns the real operand.
    Result<std::string_view> op = fail(ErrorCode::OutOfMemory);
    bool global = A.storage == SymbolStorage::global;
    if (global) {
      op = globalArrayOperand(ts, A);
    } else if (A.storage == SymbolStorage::local) {
      auto off = decimalText(ts, -f);
      if (!off) return fail(off.error());
      op = localArrayOperand(ts, A, *off);
    } else {
      op = indirectOffsetText(ts, f);
    }
    if (!op) return fail(op.error());
    // The addr forms yield the element's address and the load forms its string pointer; the names
    // starting with p serve arrays reached through the frame.
    std::string_view name = cow ? (global ? "aaddr" : "paaddr") : (global ? "aloadu16" : "paloadu16");
    if (auto ok = emitQuad(ts.quads(), name, {*e, *op}); !ok) return ok;
  }
  if (auto ok = emitQuad(ts.quads(), "fparamu16", {*e}); !ok) return ok;
  return emitRuntimeCall(ts, ".core.__LETSUBSTR", 0);
}

}  // namespace

// Dispatches by sentence kind. Print stream items arrive here on their own too, when
// translatePrint visits them.
Status translateStatementCall(TranslatorState& ts, AstNode* node) {
  auto& s = node->as<SentenceNode>();
  using K = SentenceKind;
  switch (s.kind) {
    case K::CLS: return emitRuntimeCall(ts, ".core.CLS", 0);
    case K::LETSUBSTR: return translateLetSubstr(ts, s);
    case K::LETARRAYSUBSTR: return translateLetArraySubstr(ts, s);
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
      // Passed by its static type, unlike BORDER above, which fixes an unsigned byte.
      if (auto ok = passTyped(ts, s.children[0], true); !ok) return ok;
      return emitRuntimeCall(ts, ".core.__PAUSE", 0);
    default:
      // BORDER has its own case above, so the permanent kinds that get here are the ones named in
      // translateAttribute's table. Other kinds are reported as not implemented.
      if (s.kind >= K::INK && s.kind <= K::BORDER_TMP) return translateAttribute(ts, s);
      return notImplemented(ts, s.line, sentenceKindName(s.kind));
  }
}

namespace {

// A builtin's argument as its expression, whether or not the parser wrapped it.
AstNode* argumentValue(AstNode* arg) {
  return arg && arg->is(NodeKind::argument) ? arg->as<ArgumentNode>().value : arg;
}

// Bytes the runtime call returns. A missing type counts as unknown and gives 0, while any type not
// listed falls to 1.
std::uint32_t builtinResultSize(std::optional<TypeCode> t) {
  switch (t.value_or(TypeCode::unknown)) {
    case TypeCode::unknown:
    case TypeCode::nil: return 0;
    case TypeCode::integer:
    case TypeCode::uinteger:
    case TypeCode::string: return 2;
    case TypeCode::long_:
    case TypeCode::ulong:
    case TypeCode::fixed: return 4;
    case TypeCode::float_: return 5;
    default: return 1;
  }
}

// An empty result, for strings or booleans for example, becomes user error 392 in the caller.
std::string_view sgnRoutine(TypeCode t) {
  switch (t) {
    case TypeCode::byte: return ".core.__SGNI8";
    case TypeCode::ubyte: return ".core.__SGNU8";
    case TypeCode::integer: return ".core.__SGNI16";
    case TypeCode::uinteger: return ".core.__SGNU16";
    case TypeCode::long_: return ".core.__SGNI32";
    case TypeCode::ulong: return ".core.__SGNU32";
    case TypeCode::fixed: return ".core.__SGNF16";
    case TypeCode::float_: return ".core.__SGNF";
    default: return {};
  }
}

// The flag follows the same rule as in passSubstringValue: 0 for a literal or variable, 1 for a
// computed string.
Status passStringArgument(TranslatorState& ts, AstNode* arg, std::string_view text) {
  if (auto ok = emitQuad(ts.quads(), "fparamu16", {text}); !ok) return ok;
  std::string_view token = nodeTokenName(arg);
  return emitQuad(ts.quads(), "fparamu8", {token == "STRING" || token == "VAR" ? "0" : "1"});
}

// Passes the dimension first and the array last, as the fparam of the bound routine; both routines
// return a two-byte result.
Status translateBound(TranslatorState& ts, BuiltinNode& b, std::string_view routine) {
  AstNode* arrayNode = argumentValue(b.args[0]);
  AstNode* dim = b.args.size() > 1 ? argumentValue(b.args[1]) : nullptr;
  if (!dim) return fail(ErrorCode::InvalidType);
  auto dimText = visitValue(ts, dim);
  if (!dimText) return fail(dimText.error());
  if (auto ok = emitQuad(ts.quads(), "paramu16", {*dimText}); !ok) return ok;
  const Symbol& a = arrayNode->symbol();
  bool dynamic = a.cls() == SymbolClass::array && a.array().dynamic;
  auto offset = static_cast<std::int64_t>(a.cls() == SymbolClass::array ? a.array().offset : 0);
  if (a.storage == SymbolStorage::global) {
    if (auto ok = checkPagedUnitAccess(ts, a); !ok) return ok;
    std::string_view operand = a.label;
    // For a static array the label itself is the address, so it is passed as an immediate; for a
    // dynamic one the operand is left as the plain label.
    if (!dynamic) {
      auto imm = immediateText(ts.texts(), a.label);
      if (!imm) return fail(imm.error());
      operand = *imm;
    }
    if (auto ok = emitQuad(ts.quads(), "fparamu16", {operand}); !ok) return ok;
    return emitRuntimeCall(ts, routine, 2);
  }
  auto own = operandText(ts, arrayNode);
  if (!own) return fail(own.error());
  // A local array's address is formed from its negative frame offset, with an indirection when it
  // is dynamic. A parameter's slot is loaded as a word instead.
  if (a.storage == SymbolStorage::local) {
    auto off = decimalText(ts, -offset);
    if (!off) return fail(off.error());
    std::string_view where = *off;
    if (dynamic) {
      auto ind = indirectText(ts, *off);
      if (!ind) return fail(ind.error());
      where = *ind;
    }
    if (auto ok = emitQuad(ts.quads(), "paddr", {where, *own}); !ok) return ok;
  } else {
    auto off = decimalText(ts, offset);
    if (!off) return fail(off.error());
    if (auto ok = emitQuad(ts.quads(), "ploadu16", {*own, *off}); !ok) return ok;
  }
  auto t = newTemporary(ts);
  if (!t) return fail(t.error());
  if (auto ok = emitQuad(ts.quads(), "fparamu16", {*t}); !ok) return ok;
  return emitRuntimeCall(ts, routine, 2);
}

// Ordered by builtin function number, beginning at 15; a new entry must keep number minus 15 equal
// to its index.
constexpr std::string_view kMathRoutines[] = {".core.SIN", ".core.COS", ".core.TAN", ".core.ASIN", ".core.ACOS",
                                              ".core.ATAN", ".core.LN", ".core.EXP", ".core.SQRT"};

// Expects the arguments to have been visited by translateBuiltin, so that here they need only be
// named.
Status translateBuiltinCall(TranslatorState& ts, AstNode* node) {
  auto& b = node->as<BuiltinNode>();
  std::uint32_t size = builtinResultSize(b.type);
  AstNode* arg = b.args.empty() ? nullptr : argumentValue(b.args[0]);
  std::string_view argText;
  // Functions 8 and 9 take an array, which translateBound addresses itself according to its
  // storage.
  if (arg && b.function != 8 && b.function != 9) {
    auto text = operandText(ts, arg);
    if (!text) return fail(text.error());
    argText = *text;
  }
  auto needArg = [&]() -> Status { return arg ? Status{} : fail(ErrorCode::InvalidType); };
  switch (b.function) {
    case 0: return emitRuntimeCall(ts, ".core.RND", 5);
    case 1: return emitRuntimeCall(ts, ".core.INKEY", 2);
    case 2: {
      // The characters were already passed by translateBuiltin, so only their count remains, as
      // the last parameter.
      auto count = decimalText(ts, static_cast<std::int64_t>(b.args.size()));
      if (!count) return fail(count.error());
      if (auto ok = emitQuad(ts.quads(), "fparamu16", {*count}); !ok) return ok;
      return emitRuntimeCall(ts, ".core.CHR", size);
    }
    case 3:
      if (auto ok = needArg(); !ok) return ok;
      if (auto ok = emitQuad(ts.quads(), "fparamf", {argText}); !ok) return ok;
      return emitRuntimeCall(ts, ".core.__STR_FAST", size);
    case 4: {
      if (auto ok = needArg(); !ok) return ok;
      auto self = operandText(ts, node);
      // A literal address is written with "*#" and a computed one with "*"; the load then reads
      // memory at that address using the builtin's result type.
      auto address = ts.texts().concat({arg->is(NodeKind::number) ? "*#" : "*", argText});
      if (!self || !address) return fail(ErrorCode::OutOfMemory);
      return emitLoadQuad(ts, b.type.value_or(TypeCode::ubyte), *self, *address);
    }
    case 5:
      if (auto ok = needArg(); !ok) return ok;
      return emitQuad(ts.quads(), "in", {argText});
    case 6:
    case 7:
      if (auto ok = needArg(); !ok) return ok;
      if (auto ok = emitQuad(ts.quads(), b.function == 6 ? "fparamstr" : "fparamu16", {argText}); !ok) return ok;
      return emitRuntimeCall(ts, b.function == 6 ? ".core.USR_STR" : ".core.USR", size);
    case 8:
    case 9:
      if (auto ok = needArg(); !ok) return ok;
      return translateBound(ts, b, b.function == 8 ? ".core.__LBOUND" : ".core.__UBOUND");
    case 10: {
      if (auto ok = needArg(); !ok) return ok;
      auto self = operandText(ts, node);
      if (!self) return fail(self.error());
      return emitQuad(ts.quads(), "lenstr", {*self, argText});
    }
    case 11:
    case 12:
      if (auto ok = needArg(); !ok) return ok;
      if (auto ok = passStringArgument(ts, arg, argText); !ok) return ok;
      return b.function == 11 ? emitRuntimeCall(ts, ".core.VAL", size) : emitRuntimeCall(ts, ".core.__ASC", 1);
    case 13: {
      if (auto ok = needArg(); !ok) return ok;
      TypeCode t = typeOf(arg);
      if (auto ok = emitFparamQuad(ts, t, argText); !ok) return ok;
      std::string_view routine = sgnRoutine(t);
      // The parameter quad is already emitted at this point, but the error returned below stops
      // the call from following it.
      if (routine.empty()) {
        auto text = ts.texts().concat({"SGN needs a number, not a value of type ", typeName(t)});
        if (!text) return fail(text.error());
        return userError(ts, b.line, {}, "392", *text);
      }
      return emitRuntimeCall(ts, routine, size);
    }
    case 14: {
      if (auto ok = needArg(); !ok) return ok;
      auto self = operandText(ts, node);
      if (!self) return fail(self.error());
      return emitTypedQuad(ts, "abs", typeOf(arg), false, {*self, argText});
    }
    default:
      // Function 15 maps to index 0, SIN, and 23 to index 8, SQRT.
      if (b.function >= 15 && b.function <= 23) {
        if (auto ok = needArg(); !ok) return ok;
        if (auto ok = emitFparamQuad(ts, typeOf(arg), argText); !ok) return ok;
        return emitRuntimeCall(ts, kMathRoutines[b.function - 15], size);
      }
      return notImplemented(ts, b.line, "builtin function");
  }
}

}  // namespace

Status translateBuiltin(TranslatorState& ts, AstNode* node) {
  auto& b = node->as<BuiltinNode>();
  if (b.function == 2) {
    // Arguments are passed from last to first, so for codes 65 and 66 the 66 goes out first, then
    // 65, and translateBuiltinCall adds the count 2.
    for (auto it = b.args.rbegin(); it != b.args.rend(); ++it) {
      if ((*it)->is(NodeKind::argument)) {
        if (auto ok = translatorVisitor(ts, *it); !ok) return ok;
      } else if (auto ok = passTyped(ts, *it, false); !ok) {
        return ok;
      }
    }
  } else if (!b.args.empty()) {
    // Only the first argument is visited here; the dimension of a bound query is visited in
    // translateBound.
    if (auto ok = translatorVisitor(ts, argumentValue(b.args[0])); !ok) return ok;
  }
  if (auto ok = translateBuiltinCall(ts, node); !ok) return ok;
  // A discarded result still has to be consumed, so it is named and passed to an fparam quad of
  // its type, with no call after it.
  if (!b.discarded) return {};
  auto t = newTemporary(ts);
  if (!t) return fail(t.error());
  return emitFparamQuad(ts, b.type.value_or(TypeCode::ubyte), *t);
}

}  // namespace mvn
