#pragma once
// The translator's state for one pass over a compile unit, and the visitor
// that turns syntax-tree nodes into quads.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "translator/backend.h"

namespace mvn {

enum class LoopKind : std::uint8_t { DO, FOR, WHILE };

struct LoopStackEntry {
  std::string_view exitLabel;
  std::string_view continueLabel;
  LoopKind kind = LoopKind::DO;
};

// One ON GOTO / ON GOSUB table: the front end emits it after translation.
struct JumpTable {
  std::string_view label;
  std::vector<AstNode*> targets;
  std::size_t count = 0;
};

struct TranslatorState {
  TranslatorState(BackendContext& backend, UniqueNameGenerator& temporaries, LabelMemo& stringLabels,
                  DiagnosticSink& diagnostics, CompileContext& frontEnd, std::uint8_t optimizationLevel)
      : backend(backend), temporaries(temporaries), stringLabels(stringLabels), diagnostics(diagnostics),
        frontEnd(frontEnd), optimizationLevel(optimizationLevel) {}
  TranslatorState(const TranslatorState&) = delete;
  TranslatorState& operator=(const TranslatorState&) = delete;

  BackendContext& backend;
  UniqueNameGenerator& temporaries;
  LabelMemo& stringLabels;
  DiagnosticSink& diagnostics;
  std::vector<LoopStackEntry> loopStack;
  std::vector<JumpTable> jumpTables;
  std::deque<AstNode*> functionQueue;
  CompileContext& frontEnd;
  std::string_view sharedScratchLabel;
  std::optional<std::uint64_t> currentCallable;
  std::uint64_t callableCounter = 0;
  std::optional<std::uint32_t> currentSentence;
  std::uint8_t optimizationLevel = 2;

  // The operand a node or a local symbol was given the first time it was
  // named, so that every later use names the same temporary.
  std::unordered_map<const AstNode*, std::string_view> nodeOperands;
  std::unordered_map<const Symbol*, std::string_view> symbolTemporaries;
  // Nesting of the visit, bounded so that no input exhausts the stack.
  unsigned depth = 0;

  TextPool& texts() { return frontEnd.arena.texts; }
  LabelContext& labels() { return *stringLabels.labels; }
  QuadList& quads() { return backend.quads; }
};

// The one entry: appends the quads that `node` stands for.
Status translatorVisitor(TranslatorState& ts, AstNode* node);
// The text that names `node`'s value in a quad; may draw its temporary.
Result<std::string_view> operandText(TranslatorState& ts, AstNode* node);
Status translateBlock(TranslatorState& ts, AstNode* block);
Status loadLocalVariable(TranslatorState& ts, AstNode* id);
Status translateFunctionBody(TranslatorState& ts, AstNode* function);

// Trees nested deeper than this are refused with error 001 instead of
// exhausting the host stack.
inline constexpr unsigned kMaxVisitDepth = 2000;
// Reports a tree nested too deeply at `line` and returns NotImplemented.
Status nestingTooDeep(TranslatorState& ts, std::uint32_t line);

// Error 001 "Internal compiler error: not implemented: " + what.
Status internalNotImplemented(DiagnosticSink& sink, std::uint32_t line, std::string_view what);
// Reports error 001 and returns NotImplemented, which the front end treats as reported.
Status notImplemented(TranslatorState& ts, std::uint32_t line, std::string_view what);

// Whether a global gets storage: at -O2 and above only symbols that the code
// still reads, writes or that a pragma keeps.
bool needsStorage(const TranslatorState& ts, const Symbol& symbol);

// The static type of an expression; unknown when it has none.
inline TypeCode typeOf(const AstNode* node) {
  auto t = nodeType(node);
  return t ? *t : TypeCode::unknown;
}

// Assembly text of a constant expression (initialisers, AT addresses, DATA).
Result<std::string_view> constExprText(TranslatorState& ts, AstNode* node);
Status checkPagedUnitAccess(TranslatorState& ts, const Symbol& symbol);
Result<std::string_view> arrayDataLabel(TranslatorState& ts, const Symbol& array);
Result<std::string_view> exprDisplayText(TextPool& texts, const AstNode* node);
Result<std::string_view> immediateText(TextPool& texts, std::string_view text);
Result<std::string_view> wordItemText(TextPool& texts, std::string_view text);
Result<std::string_view> formatHexByte(TextPool& texts, std::uint8_t value);
Result<std::string_view> formatFixedExpr(TextPool& texts, std::string_view expr);

// Initialiser data items for a target type.
Result<std::vector<std::string_view>> initializerDataItems(TranslatorState& ts, TypeCode target, AstNode* value);
// The items of an initialiser: one expression, or a braced list of initialisers.
Result<std::vector<std::string_view>> flattenInitializer(TranslatorState& ts, TypeCode target, AstNode* init);
// The five bytes of the runtime's float: exponent, then mantissa bytes.
std::array<std::uint8_t, 5> toFiveByteFloat(double value);
Result<std::string_view> formatDataWord(TextPool& texts, std::uint16_t value);

// Typed formatters: base + suffix of the type, then one quad.
Status emitTypedQuad(TranslatorState& ts, std::string_view base, TypeCode type, bool truthSpelling,
                     std::initializer_list<std::string_view> operands);
Status emitLoadQuad(TranslatorState& ts, TypeCode type, std::string_view dest, std::string_view source);
Status emitAddQuad(TranslatorState& ts, TypeCode type, std::string_view r, std::string_view l, std::string_view rr);
Status emitParamQuad(TranslatorState& ts, TypeCode type, std::string_view value);
Status emitFparamQuad(TranslatorState& ts, TypeCode type, std::string_view value);
Status emitJzeroQuad(TranslatorState& ts, TypeCode type, std::string_view value, std::string_view label);
Status emitJnzeroQuad(TranslatorState& ts, TypeCode type, std::string_view value, std::string_view label);
Status emitRuntimeCall(TranslatorState& ts, std::string_view label, std::uint32_t resultSize);
Status emitBinaryOpQuad(TranslatorState& ts, BinaryOp op, TypeCode type, std::string_view result,
                        std::string_view left, std::string_view right);

Result<std::string_view> newTemporary(TranslatorState& ts);
Result<std::string_view> decimalText(TranslatorState& ts, std::int64_t value);
Result<std::string_view> textOf(TranslatorState& ts, std::string_view s);

// Expressions.
Status translateBinary(TranslatorState& ts, AstNode* node);
Status translateShortCircuit(TranslatorState& ts, AstNode* node, bool isAndAlso);
Status translateUnary(TranslatorState& ts, AstNode* node);
Status translateArgument(TranslatorState& ts, AstNode* node);
Status translateExpression(TranslatorState& ts, AstNode* node);
Status translateBuiltin(TranslatorState& ts, AstNode* node);

// The offsets of every string inside a record of the type, plus `base`.
Status collectStringFieldOffsets(const RecordType* type, std::uint32_t base, std::vector<std::uint32_t>& out);
Status freeStringCall(TranslatorState& ts);
// The address temporary into HL, then the call of a routine that takes the
// address there and leaves nothing (a free or a retain).
Status callWithAddress(TranslatorState& ts, std::string_view routine, std::string_view address);
Status freeStringCall(TranslatorState& ts, std::string_view address);

// Records held in copy-on-write blocks.
Result<std::string_view> recordAddressTemp(TranslatorState& ts, AstNode* record);
// A block's reference count less one, as a byte temporary: zero when unshared.
Result<std::string_view> referenceCountLessOne(TranslatorState& ts, std::string_view block);
Result<std::string_view> fieldAddressTemp(TranslatorState& ts, AstNode* record, std::uint32_t offset);
Result<std::string_view> arrayFieldElementAddress(TranslatorState& ts, AstNode* record, AstNode* field);
Status translateFieldLoad(TranslatorState& ts, AstNode* node);
Status translateRecordCopy(TranslatorState& ts, AstNode* node);
Status translateLetField(TranslatorState& ts, AstNode* node);

// Arrays: dynamic storage made at run time, static storage laid out as data.
Status translateRedim(TranslatorState& ts, AstNode* node);
Status translateDynamicDim(TranslatorState& ts, AstNode* node);
Status eraseDynamicArray(TranslatorState& ts, const Symbol& array);
Status translateStaticArrayDecl(TranslatorState& ts, AstNode* node);

// Array operands.
Result<std::string_view> globalArrayOperand(TranslatorState& ts, const Symbol& array);
Result<std::string_view> localArrayOperand(TranslatorState& ts, const Symbol& array, std::string_view offset);
Result<std::string_view> labelPlusOffset(TranslatorState& ts, std::string_view label, std::int64_t k);
Result<std::string_view> indirectText(TranslatorState& ts, std::string_view x);
Result<std::string_view> indirectTempText(TranslatorState& ts, std::string_view x);
Result<std::string_view> indirectOffsetText(TranslatorState& ts, std::int64_t n);
Result<std::string_view> arrayDataAddress(TranslatorState& ts, const Symbol& array);

// Statements.
Status translateVarDecl(TranslatorState& ts, AstNode* node);
Status storeToVariable(TranslatorState& ts, AstNode* target, std::string_view value);
Status storeSentenceValue(TranslatorState& ts, AstNode* sentence, std::optional<std::string_view> value);
Status storeArrayElement(TranslatorState& ts, AstNode* access, AstNode* value, std::string_view valueText);
Status translateSentence(TranslatorState& ts, AstNode* node);
Status translateAssignment(TranslatorState& ts, AstNode* node);
Status translateControlFlow(TranslatorState& ts, AstNode* node);
Status translateJump(TranslatorState& ts, AstNode* node);
Status translateStatementCall(TranslatorState& ts, AstNode* node);
Status jumpIfFalse(TranslatorState& ts, AstNode* cond, std::string_view label);
Status jumpIfTrue(TranslatorState& ts, AstNode* cond, std::string_view label);
// The caller index of a call site in the main program.
inline constexpr std::uint32_t kMainProgramCaller = 0xFFFFFFFFu;
Status recordCallSite(TranslatorState& ts, AstNode* callee, std::string_view kind);
// The same without the label: it is handed back (empty without debug output)
// for a call quad to place right after its CALL, before the result is pushed.
Result<std::string_view> recordCallSiteLabel(TranslatorState& ts, AstNode* callee, std::string_view kind);

// A symbol's declared type, or unknown.
inline TypeCode symbolType(const Symbol& s) { return s.type.present ? s.type.code : TypeCode::unknown; }

// Bytes of one element (or of the value) of a symbol; 0 when its type is not known.
inline std::uint32_t elementSize(const Symbol& s) {
  TypeCode t = symbolType(s);
  if (t == TypeCode::unknown || t == TypeCode::nil) return 0;
  return valueSize(s.type.record, t);
}

}  // namespace mvn
