/*
 * Turns call, string, array, argument, unary and binary nodes of the syntax tree into quads, the
 * translator's intermediate instructions. A translate method visits its child nodes first, so
 * their quads come before the quad that uses their results, and then names operands through
 * operandText. Calls pass their arguments, emit the call and, when a statement drops a string or
 * record result, emit the quads that free it. Frame offsets are stored as positive numbers: locals
 * are reached at the negated offset and parameters at the offset itself. A failed Status or Result
 * goes straight back to the caller, and quads emitted up to then stay in the list.
 */
#include <optional>

#include "translator/state.h"

namespace mvn {

namespace {

// The enumerator's value is the index into the table, so the entries must stay in the order of
// BinaryOp, and a new operator needs its entry at the matching place. translateBinary sends
// ANDALSO and ORELSE to translateShortCircuit before this lookup, because they become jumps and
// not one opcode.
std::string_view binaryBase(BinaryOp op) {
  static constexpr std::string_view kBases[] = {"add", "sub", "mul", "div", "mod", "pow", "shl", "shr",
                                                "band", "bor", "bxor", "and", "or", "xor", "", "",
                                                "eq", "ne", "lt", "le", "gt", "ge"};
  return kBases[static_cast<int>(op)];
}

bool truthSpelled(BinaryOp op) { return op == BinaryOp::AND || op == BinaryOp::OR || op == BinaryOp::XOR; }

}  // namespace

// Passes no address: the caller must have left the string's pointer where the routine expects it.
// translateCall relies on this straight after a call whose string result is dropped, so no quad
// may come between the two.
Status freeStringCall(TranslatorState& ts) {
  return emitRuntimeCall(ts, ts.frontEnd.options.cow_strings ? ".core.__COW_FREE" : ".core.__MEM_FREE", 0);
}

// Hands the address over with fparamu16 directly before the call. The 0 says that no result bytes
// are expected back.
Status callWithAddress(TranslatorState& ts, std::string_view routine, std::string_view address) {
  if (auto ok = emitQuad(ts.quads(), "fparamu16", {address}); !ok) return ok;
  return emitRuntimeCall(ts, routine, 0);
}

Status freeStringCall(TranslatorState& ts, std::string_view address) {
  return callWithAddress(ts, ts.frontEnd.options.cow_strings ? ".core.__COW_FREE" : ".core.__MEM_FREE", address);
}

// Appends the byte offset of each string inside a record, walking nested records and fixed arrays
// recursively. For a field at offset 4 that is an array of two 5-byte records with a string at
// offset 1, the elements start at 4 and 9, so 5 and 10 are appended. A null type adds nothing and
// succeeds. The list is not cleared first, which the recursion depends on.
Status collectStringFieldOffsets(const RecordType* type, std::uint32_t base, std::vector<std::uint32_t>& out) {
  if (!type) return {};
  for (const RecordField& f : type->fields) {
    if (f.type != TypeCode::string && !(f.type == TypeCode::record && f.record)) continue;
    std::uint32_t n = f.isArray ? f.count : 1;
    // A string field takes 2 bytes because the record holds its address, not its characters.
    std::uint32_t size = f.type == TypeCode::string ? 2 : f.record->size;
    for (std::uint32_t i = 0; i < n; ++i) {
      std::uint32_t at = base + f.offset + i * size;
      if (f.type == TypeCode::string) {
        // Growing the vector can throw, so the push goes through guardStatus and the failure comes
        // back as a Status.
        if (auto ok = guardStatus([&] { out.push_back(at); }); !ok) return ok;
      } else if (auto ok = collectStringFieldOffsets(f.record, at, out); !ok) {
        return ok;
      }
    }
  }
  return {};
}

namespace {

// Frees a record result that no expression takes over. The call leaves the record's address in hl;
// it is saved to a fixed scratch word before anything else, since the quads that follow need
// registers. Strings inside the record are freed first and the record's block last, because their
// addresses are read out of that block.
Status freeDiscardedRecord(TranslatorState& ts, const RecordType* type) {
  ts.backend.recordScratchUsed = true;
  if (auto ok = emitQuad(ts.quads(), "inline", {"ld (.core.__RECORD_SCRATCH), hl"}); !ok) return ok;
  std::vector<std::uint32_t> offsets;
  if (auto ok = collectStringFieldOffsets(type, 0, offsets); !ok) return ok;
  // A result that a variable still holds (a function that returns a global
  // record) keeps its strings.
  std::optional<std::string_view> shared;
  // The reference count matters just for the strings, so a record without string fields goes
  // directly to the final call with no test or label.
  if (!offsets.empty()) {
    auto block = newTemporary(ts);
    if (!block) return fail(block.error());
    if (auto ok = emitQuad(ts.quads(), "loadu16", {*block, "*#.core.__RECORD_SCRATCH"}); !ok) return ok;
    auto count = referenceCountLessOne(ts, *block);
    auto l = newTempLabel(ts.labels(), ts.texts());
    if (!count || !l) return fail(ErrorCode::OutOfMemory);
    // The tested value is the count less one. With one holder it is 0 and the strings are freed;
    // with two it is 1 and the jump passes over them.
    if (auto ok = emitJnzeroQuad(ts, TypeCode::ubyte, *count, *l); !ok) return ok;
    shared = *l;
  }
  for (std::uint32_t p : offsets) {
    auto t1 = newTemporary(ts);
    if (!t1) return fail(t1.error());
    // The record's address is read from the scratch word again for every string, so no temporary
    // has to survive the free call of the string before.
    if (auto ok = emitQuad(ts.quads(), "loadu16", {*t1, "*#.core.__RECORD_SCRATCH"}); !ok) return ok;
    std::string_view t2 = *t1;
    // A string at offset 0 lies at the record's own address, so the addition is left out.
    if (p != 0) {
      auto d = newTemporary(ts);
      auto pt = decimalText(ts, p);
      if (!d || !pt) return fail(ErrorCode::OutOfMemory);
      if (auto ok = emitQuad(ts.quads(), "addu16", {*d, *t1, *pt}); !ok) return ok;
      t2 = *d;
    }
    auto t3 = newTemporary(ts);
    auto ind = indirectText(ts, t2);
    if (!t3 || !ind) return fail(ErrorCode::OutOfMemory);
    if (auto ok = emitQuad(ts.quads(), "loadu16", {*t3, *ind}); !ok) return ok;
    if (auto ok = freeStringCall(ts, *t3); !ok) return ok;
  }
  // The label stands before the last call, so the record's block is handed to __COW_FREE on both
  // paths and a shared record skips just the string frees.
  if (shared)
    if (auto ok = emitQuad(ts.quads(), "label", {*shared}); !ok) return ok;
  auto t = newTemporary(ts);
  if (!t) return fail(t.error());
  if (auto ok = emitQuad(ts.quads(), "loadu16", {*t, "*#.core.__RECORD_SCRATCH"}); !ok) return ok;
  return callWithAddress(ts, ".core.__COW_FREE", *t);
}

// Arguments come in three shapes: null for none, an arg_list, or a single bare node that counts as
// one. firstArgument has to treat the same shapes alike.
std::size_t argumentCount(const AstNode* args) {
  if (!args) return 0;
  if (args->is(NodeKind::arg_list)) return args->as<ArgListNode>().args.size();
  return 1;
}

// Gives null both for missing arguments and for an empty list; passCallArguments checks
// argumentCount first and so asks for a real argument.
AstNode* firstArgument(AstNode* args) {
  if (!args) return nullptr;
  if (args->is(NodeKind::arg_list)) return args->as<ArgListNode>().args.empty() ? nullptr : args->as<ArgListNode>().args[0];
  return args;
}

// What a fastcall argument travels as: an address for BYREF and for arrays,
// its value otherwise.
TypeCode registerArgumentType(const AstNode* arg) {
  // A bare node that is not wrapped in an argument has no BYREF mark, so its own type decides.
  if (!arg || !arg->is(NodeKind::argument)) return typeOf(arg);
  const auto& a = arg->as<ArgumentNode>();
  bool array = a.value && a.value->is(NodeKind::id) && a.value->symbol().cls() == SymbolClass::array;
  return a.byRef || array ? TypeCode::uinteger : typeOf(arg);
}

// Visits the arguments and, for a fastcall callee, moves the first into registers.
Status passCallArguments(TranslatorState& ts, CallPayload& c) {
  if (auto ok = translatorVisitor(ts, c.args); !ok) return ok;
  const Symbol& f = c.callee->symbol();
  // Convention 1 is the fastcall convention, the same value that translateBody tests. A fastcall
  // without arguments has nothing to put in registers and gets no fparam quad.
  if (f.cls() == SymbolClass::func && f.func().convention == 1 && argumentCount(c.args) > 0) {
    auto t = newTemporary(ts);
    if (!t) return fail(t.error());
    return emitFparamQuad(ts, registerArgumentType(firstArgument(c.args)), *t);
  }
  return {};
}

// Number of bytes a call used in an expression hands back. A record counts 2, whatever its size,
// because its address is what travels; a callee without a usable type counts 0.
std::uint32_t resultSize(const Symbol& f) {
  if (!f.type.present) return 0;
  if (f.type.code == TypeCode::record) return 2;
  if (f.type.code == TypeCode::unknown || f.type.code == TypeCode::nil) return 0;
  return typeSize(f.type.code);
}

bool isFunction(const Symbol& f) {
  return f.cls() == SymbolClass::func && f.func().kind == SymbolKind::function;
}

// Serves both call statements and calls inside expressions. A statement passes result size 0, so
// nothing is kept for a later reader, and then has to free a string or record result itself. In an
// expression the result belongs to whoever reads it, so nothing is freed here.
Status translateCall(TranslatorState& ts, AstNode* node, bool inExpression) {
  CallPayload& c = *node->callPayload();
  if (auto ok = passCallArguments(ts, c); !ok) return ok;
  const Symbol& f = c.callee->symbol();
  auto size = decimalText(ts, inExpression ? resultSize(f) : 0);
  if (!size) return fail(size.error());
  bool fn = isFunction(f);
  // The return address is where the CALL comes back to, before the result is pushed.
  auto returnLabel = recordCallSiteLabel(ts, c.callee, inExpression || fn ? "function" : "sub");
  if (!returnLabel) return fail(returnLabel.error());
  // An empty label means that this call site is not recorded, and the quad then has two operands
  // instead of three.
  if (returnLabel->empty()) {
    if (auto ok = emitQuad(ts.quads(), "call", {f.label, *size}); !ok) return ok;
  } else if (auto ok = emitQuad(ts.quads(), "call", {f.label, *size, *returnLabel}); !ok) {
    return ok;
  }
  // Subs, functions without a type and calls within expressions end here; what follows deals with
  // dropped results.
  if (inExpression || !fn || !f.type.present) return {};
  if (f.type.code == TypeCode::string) return freeStringCall(ts);
  if (f.type.code == TypeCode::record) return freeDiscardedRecord(ts, f.type.record);
  return {};
}

// Emits no quad. The literal is given a label, and the label's immediate text is stored as the
// node's operand, so users of the node must visit it before they ask for its text.
Status translateString(TranslatorState& ts, AstNode* node) {
  auto label = labelForName(ts.stringLabels, ts.texts(), node->as<StringNode>().text);
  if (!label) return fail(label.error());
  auto op = immediateText(ts.texts(), *label);
  if (!op) return fail(op.error());
  return guardStatus([&] { ts.nodeOperands[node] = *op; });
}

bool isGlobalVar(const AstNode* n) {
  return n->is(NodeKind::id) && n->symbol().cls() == SymbolClass::var_ &&
         n->symbol().storage == SymbolStorage::global;
}

// The order of the parameters is fixed: string, lower bound, upper bound, then the flag in a
// register. The result is 2 bytes, the address of the new string.
Status translateStrSlice(TranslatorState& ts, AstNode* node) {
  auto& s = node->as<StrSliceNode>();
  if (auto ok = translatorVisitor(ts, s.string); !ok) return ok;
  bool literal = s.string->is(NodeKind::string);
  // Visiting a literal or a plain global variable yields a text but pushes nothing, so the push is
  // made here. It has to come before the bounds, whose parameters follow it.
  if (literal || isGlobalVar(s.string)) {
    auto text = operandText(ts, s.string);
    if (!text) return fail(text.error());
    if (auto ok = emitQuad(ts.quads(), "paramu16", {*text}); !ok) return ok;
  }
  for (AstNode* bound : {s.lower, s.upper}) {
    if (auto ok = translatorVisitor(ts, bound); !ok) return ok;
    auto text = operandText(ts, bound);
    if (!text) return fail(text.error());
    if (auto ok = emitParamQuad(ts, typeOf(bound), *text); !ok) return ok;
  }
  // The flag is 0 for a string that must outlive the slice, which is a literal or a variable whose
  // label starts with an underscore, and 1 for other strings.
  bool keep = literal || (s.string->is(NodeKind::id) && s.string->symbol().cls() == SymbolClass::var_ &&
                          s.string->symbol().label.starts_with("_"));
  if (auto ok = emitQuad(ts.quads(), "fparamu8", {keep ? "0" : "1"}); !ok) return ok;
  return emitRuntimeCall(ts, ".core.__STRSLICE", 2);
}

Status translateTypecast(TranslatorState& ts, AstNode* node) {
  auto& c = node->as<TypecastNode>();
  if (auto ok = translatorVisitor(ts, c.operand); !ok) return ok;
  auto self = operandText(ts, node);
  auto x = operandText(ts, c.operand);
  if (!self || !x) return fail(!self ? self.error() : x.error());
  // The operands are result, source type, target type and value; swapping the two types would
  // convert in the wrong direction.
  return emitQuad(ts.quads(), "cast", {*self, typeSuffix(typeOf(c.operand)), typeSuffix(c.type), *x});
}

// Picks the cheapest way to an element. With a constant offset, a global array is read at label
// plus offset and a local one through its data pointer, both without evaluating the indexes.
// Parameter arrays and variable indexes go on to the general aload and paload forms.
Status translateArrayLoad(TranslatorState& ts, AstNode* node) {
  ArrayRefPayload& a = *node->arrayRef();
  const Symbol& A = a.array->symbol();
  TypeCode t = typeOf(node);
  auto self = operandText(ts, node);
  if (!self) return fail(self.error());
  std::int64_t f = static_cast<std::int64_t>(A.array().offset);
  if (auto k = constArrayElementOffset(node)) {
    if (A.storage == SymbolStorage::global) {
      auto data = arrayDataLabel(ts, A);
      if (!data) return fail(data.error());
      auto src = labelPlusOffset(ts, *data, *k);
      if (!src) return fail(src.error());
      return emitLoadQuad(ts, t, *self, *src);
    }
    if (A.storage == SymbolStorage::local) {
      auto t1 = newTemporary(ts);
      auto t2 = newTemporary(ts);
      // The word 2 bytes above a local array's base holds the address of its elements. For a
      // stored offset of 8 the base is at -8 and the pointer at -6, which is 2 - 8. releaseLocal
      // reads the same slot.
      auto slot = decimalText(ts, 2 - f);
      auto kt = decimalText(ts, *k);
      if (!t1 || !t2 || !slot || !kt) return fail(ErrorCode::OutOfMemory);
      if (auto ok = emitQuad(ts.quads(), "ploadu16", {*t1, *slot}); !ok) return ok;
      if (auto ok = emitQuad(ts.quads(), "addu16", {*t2, *t1, *kt}); !ok) return ok;
      auto src = indirectTempText(ts, *t2);
      if (!src) return fail(src.error());
      // The element goes where the expression's users read it: the node's own temporary.
      return emitLoadQuad(ts, t, *self, *src);
    }
  }
  // The indexes are evaluated before the load quad, which consumes them.
  if (auto ok = translatorVisitor(ts, a.indexes); !ok) return ok;
  Result<std::string_view> op = fail(ErrorCode::OutOfMemory);
  std::string_view base = "paload";
  if (A.storage == SymbolStorage::global) {
    op = globalArrayOperand(ts, A);
    base = "aload";
  } else if (A.storage == SymbolStorage::local) {
    // Locals lie below the frame pointer, hence the minus sign; the parameter branch uses the
    // offset as it is.
    auto off = decimalText(ts, -f);
    if (!off) return fail(off.error());
    op = localArrayOperand(ts, A, *off);
  } else {
    op = indirectOffsetText(ts, f);
  }
  if (!op) return fail(op.error());
  return emitTypedQuad(ts, base, t, false, {*self, *op});
}

}  // namespace

// The two call kinds differ in one flag: call is a statement whose result is dropped, funccall is
// part of an expression. Node kinds not listed are taken for record field loads, so a new kind
// needs its own case.
Status translateExpression(TranslatorState& ts, AstNode* node) {
  switch (node->kind()) {
    case NodeKind::string: return translateString(ts, node);
    case NodeKind::strslice: return translateStrSlice(ts, node);
    case NodeKind::typecast: return translateTypecast(ts, node);
    case NodeKind::call: return translateCall(ts, node, false);
    case NodeKind::funccall: return translateCall(ts, node, true);
    case NodeKind::arrayload: return translateArrayLoad(ts, node);
    case NodeKind::builtin: return translateBuiltin(ts, node);
    default: return translateFieldLoad(ts, node);
  }
}

namespace {

// Pushes the address of a variable or whole array instead of its value. Where that address comes
// from depends on the storage: a label, a place in the frame, or a parameter that already holds
// one.
Status translateByRefVariable(TranslatorState& ts, AstNode* node) {
  auto& a = node->as<ArgumentNode>();
  auto x = operandText(ts, node);
  if (!x) return fail(x.error());
  std::string_view X = *x;
  // X is the destination of the quads below. A text with a leading underscore is a label, and
  // writing the address there would overwrite the variable itself, so a fresh temporary takes its
  // place.
  if (X.starts_with("_")) {
    auto t = newTemporary(ts);
    if (!t) return fail(t.error());
    X = *t;
  }
  const Symbol& s = a.value->symbol();
  TypeCode t = typeOf(a.value);
  if (t == TypeCode::record && s.cls() == SymbolClass::var_) {
    auto address = recordAddressTemp(ts, a.value);
    if (!address) return fail(address.error());
    return emitQuad(ts.quads(), "paramu16", {*address});
  }
  // Arrays and variables keep their offsets in different parts of the symbol, so the class must be
  // tested before either is read.
  std::uint64_t offset = s.cls() == SymbolClass::array ? s.array().offset : s.var().offset;
  auto f = static_cast<std::int64_t>(offset);
  if (s.storage == SymbolStorage::global) {
    if (auto ok = checkPagedUnitAccess(ts, s); !ok) return ok;
    auto imm = immediateText(ts.texts(), s.label);
    if (!imm) return fail(imm.error());
    if (auto ok = emitQuad(ts.quads(), "loadu16", {X, *imm}); !ok) return ok;
  } else if (s.storage == SymbolStorage::local) {
    auto off = decimalText(ts, -f);
    if (!off) return fail(off.error());
    if (auto ok = emitQuad(ts.quads(), "paddr", {*off, X}); !ok) return ok;
  } else {
    bool byRef = s.cls() == SymbolClass::array ? s.array().byRef : s.var().byRef;
    // A byte, boolean or float argument lies one byte above its parameter slot.
    int fix = !byRef && (t == TypeCode::byte || t == TypeCode::ubyte || t == TypeCode::boolean ||
                         t == TypeCode::float_);
    auto off = decimalText(ts, f + fix);
    if (!off) return fail(off.error());
    // A BYREF parameter already holds the caller's address, which is loaded and passed on. Taking
    // the slot's own address would make the callee change the slot and not the caller's variable.
    if (byRef) {
      if (auto ok = emitQuad(ts.quads(), "ploadu16", {X, *off}); !ok) return ok;
    } else if (auto ok = emitQuad(ts.quads(), "paddr", {*off, X}); !ok) {
      return ok;
    }
  }
  return emitQuad(ts.quads(), "paramu16", {X});
}

// Replaces the argument's value in the tree with an expression for the element's address and
// visits that. At level 2 or above, a global array with constant offset 6 becomes the array's
// address plus 6; in other cases it becomes the address of an array access, which evaluates the
// indexes at run time.
Status translateByRefArrayElement(TranslatorState& ts, AstNode* node) {
  auto& a = node->as<ArgumentNode>();
  AstNode* v = a.value;
  ArrayRefPayload& ref = *v->arrayRef();
  Arena& arena = ts.frontEnd.arena;
  auto k = constArrayElementOffset(v);
  Result<AstNode*> built = fail(ErrorCode::OutOfMemory);
  if (ts.optimizationLevel >= 2 && ref.array->symbol().storage == SymbolStorage::global && k) {
    auto addr = newNode(arena, UnaryNode{ref.array, ref.line, UnaryOp::ADDRESSOF, TypeCode::uinteger});
    auto offset = newNode(arena, NumberNode{NumberValue::ofInt(*k), ref.line, TypeCode::uinteger});
    if (!addr || !offset) return fail(ErrorCode::OutOfMemory);
    built = newNode(arena, BinaryNode{*addr, *offset, ref.line, BinaryOp::PLUS, TypeCode::uinteger});
  } else {
    auto element = newNode(arena, ArrayAccessNode{{ref.array, ref.indexes, ref.file, ref.line}});
    if (!element) return fail(element.error());
    built = newNode(arena, UnaryNode{*element, ref.line, UnaryOp::ADDRESSOF, TypeCode::uinteger});
  }
  if (!built) return fail(built.error());
  a.value = *built;
  return translatorVisitor(ts, a.value);
}

}  // namespace

// A by-value argument is evaluated and pushed with its own type. For BYREF, array elements are
// split from variables because an element's address has to be computed first.
Status translateArgument(TranslatorState& ts, AstNode* node) {
  auto& a = node->as<ArgumentNode>();
  if (a.byRef) {
    if (a.value->is(NodeKind::arrayaccess) || a.value->is(NodeKind::arrayload))
      return translateByRefArrayElement(ts, node);
    return translateByRefVariable(ts, node);
  }
  TypeCode t = typeOf(a.value);
  auto text = operandText(ts, node);
  if (!text) return fail(text.error());
  auto v = operandText(ts, a.value);
  if (!v) return fail(v.error());
  // A string or record variable whose text starts with a dollar sign is loaded from its frame slot
  // here instead of being visited. With a stored offset of 6, a local is read at -6 and a
  // parameter at 6.
  if (a.value->is(NodeKind::id) && a.value->symbol().cls() == SymbolClass::var_ && v->starts_with("$") &&
      (t == TypeCode::string || t == TypeCode::record)) {
    const Symbol& s = a.value->symbol();
    auto off = static_cast<std::int64_t>(s.var().offset);
    auto offset = decimalText(ts, s.storage == SymbolStorage::local ? -off : off);
    if (!offset) return fail(offset.error());
    if (auto ok = emitTypedQuad(ts, "pload", t, false, {*text, *offset}); !ok) return ok;
  } else if (auto ok = translatorVisitor(ts, a.value); !ok) {
    return ok;
  }
  return emitParamQuad(ts, t, *text);
}

// The type is that of the operands, not of the result: comparing two uintegers needs the uinteger
// opcode although the answer is a truth value.
Status emitBinaryOpQuad(TranslatorState& ts, BinaryOp op, TypeCode type, std::string_view result,
                        std::string_view left, std::string_view right) {
  return emitTypedQuad(ts, binaryBase(op), type, truthSpelled(op), {result, left, right});
}

Status translateBinary(TranslatorState& ts, AstNode* node) {
  auto& b = node->as<BinaryNode>();
  if (b.op == BinaryOp::ANDALSO || b.op == BinaryOp::ORELSE)
    return translateShortCircuit(ts, node, b.op == BinaryOp::ANDALSO);
  if (auto ok = translatorVisitor(ts, b.left); !ok) return ok;
  if (auto ok = translatorVisitor(ts, b.right); !ok) return ok;
  // The texts are read after both visits, because a visit can set its node's operand, as
  // translateString does.
  auto self = operandText(ts, node);
  auto l = operandText(ts, b.left);
  auto r = operandText(ts, b.right);
  if (!self || !l || !r) return fail(!self ? self.error() : !l ? l.error() : r.error());
  return emitBinaryOpQuad(ts, b.op, typeOf(b.left), *self, *l, *r);
}

// For ANDALSO, either side being zero jumps to ls, where the result is 0; falling through both
// tests gives 1 and jumps over that load to le. ORELSE jumps on nonzero and swaps the two values.
// The right side's quads follow the left side's jump, so they do not run once the left side has
// decided. The result is 1 or 0, whatever values the operands had.
Status translateShortCircuit(TranslatorState& ts, AstNode* node, bool isAndAlso) {
  auto& b = node->as<BinaryNode>();
  auto v = operandText(ts, node);
  if (!v) return fail(v.error());
  auto ls = newTempLabel(ts.labels(), ts.texts());
  if (!ls) return fail(ls.error());
  auto le = newTempLabel(ts.labels(), ts.texts());
  if (!le) return fail(le.error());
  for (AstNode* side : {b.left, b.right}) {
    if (auto ok = translatorVisitor(ts, side); !ok) return ok;
    auto text = operandText(ts, side);
    if (!text) return fail(text.error());
    auto name = typedOpcodeName(ts.texts(), isAndAlso ? "jzero" : "jnzero", typeOf(side), true);
    if (!name) return fail(name.error());
    auto shortName = ts.texts().concat({*name, "s"});
    if (!shortName) return fail(shortName.error());
    if (auto ok = emitQuad(ts.quads(), *shortName, {*text, *ls}); !ok) return ok;
  }
  if (auto ok = emitQuad(ts.quads(), "loadu8", {*v, isAndAlso ? "1" : "0"}); !ok) return ok;
  if (auto ok = emitQuad(ts.quads(), "jump", {*le}); !ok) return ok;
  if (auto ok = emitQuad(ts.quads(), "label", {*ls}); !ok) return ok;
  if (auto ok = emitQuad(ts.quads(), "loadu8", {*v, isAndAlso ? "0" : "1"}); !ok) return ok;
  return emitQuad(ts.quads(), "label", {*le});
}

namespace {

// A dynamic array's elements live where its descriptor on the heap points:
// the word after the first one of the block that the array's word holds.
Status dynamicArrayDataAddress(TranslatorState& ts, const Symbol& array, std::string_view into) {
  if (auto ok = checkPagedUnitAccess(ts, array); !ok) return ok;
  constexpr std::string_view data = ".core.__DYN_SCRATCH_DATA";
  ts.backend.dynScratchUsed = true;
  // The 2 skips the first word of the block, so the scratch word receives the pointer to the
  // elements. The quad after it then loads that pointer into the caller's temporary.
  if (auto ok = emitQuad(ts.quads(), "dynload", {data, array.label, "2"}); !ok) return ok;
  return emitQuad(ts.quads(), "loadu16", {into, "*#.core.__DYN_SCRATCH_DATA"});
}

// Computes where the operand lives without reading its value. Globals resolve to their label,
// frame variables to an offset from the frame, and array elements to a computed address. Operands
// with no supported form are reported through notImplemented.
Status translateAddressOf(TranslatorState& ts, AstNode* node) {
  auto& u = node->as<UnaryNode>();
  AstNode* x = u.operand;
  auto v = operandText(ts, node);
  if (!v) return fail(v.error());
  if (x->is(NodeKind::id)) {
    const Symbol& s = x->symbol();
    // The label of a dynamic array names the word that points to its descriptor, not its elements,
    // so this case must come before the plain label load further down.
    if (s.storage == SymbolStorage::global && s.cls() == SymbolClass::array && s.array().dynamic)
      return dynamicArrayDataAddress(ts, s, *v);
    // Later branches call s.var() on frame symbols, which is valid just because other classes are
    // turned back here.
    if (s.storage != SymbolStorage::global && s.cls() != SymbolClass::var_) {
      return notImplemented(ts, u.line, "address of a local or parameter array");
    }
    if (s.storage == SymbolStorage::local) {
      auto off = decimalText(ts, -static_cast<std::int64_t>(s.var().offset));
      if (!off) return fail(off.error());
      return emitQuad(ts.quads(), "paddr", {*off, *v});
    }
    if (s.storage == SymbolStorage::parameter) {
      TypeCode t = s.type.present ? s.type.code : TypeCode::unknown;
      if (t == TypeCode::record) {
        return notImplemented(ts, u.line, "address of a record parameter");
      }
      // The same one-byte correction as in translateByRefVariable: the bool becomes 0 or 1, so a
      // byte parameter at offset 4 gives 5.
      int fix = t == TypeCode::byte || t == TypeCode::ubyte || t == TypeCode::float_ || t == TypeCode::boolean;
      auto off = decimalText(ts, static_cast<std::int64_t>(s.var().offset) + fix);
      if (!off) return fail(off.error());
      return emitQuad(ts.quads(), "paddr", {*off, *v});
    }
    auto text = operandText(ts, x);
    if (!text) return fail(text.error());
    auto imm = immediateText(ts.texts(), *text);
    if (!imm) return fail(imm.error());
    return emitLoadQuad(ts, u.type ? *u.type : TypeCode::uinteger, *v, *imm);
  }
  if (x->is(NodeKind::arrayaccess) || x->is(NodeKind::arrayload)) {
    // The address quads consume the evaluated indexes, so these are visited first, as in
    // translateArrayLoad.
    if (auto ok = translatorVisitor(ts, x->arrayRef()->indexes); !ok) return ok;
    const Symbol& A = x->arrayRef()->array->symbol();
    std::int64_t f = static_cast<std::int64_t>(A.array().offset);
    Result<std::string_view> op = fail(ErrorCode::OutOfMemory);
    if (A.storage == SymbolStorage::global) {
      op = globalArrayOperand(ts, A);
      if (!op) return fail(op.error());
      return emitQuad(ts.quads(), "aaddr", {*v, *op});
    }
    if (A.storage == SymbolStorage::local) {
      auto off = decimalText(ts, -f);
      if (!off) return fail(off.error());
      op = localArrayOperand(ts, A, *off);
    } else {
      op = indirectOffsetText(ts, f);
    }
    if (!op) return fail(op.error());
    return emitQuad(ts.quads(), "paaddr", {*v, *op});
  }
  return notImplemented(ts, u.line, "address of this expression");
}

}  // namespace

Status translateUnary(TranslatorState& ts, AstNode* node) {
  auto& u = node->as<UnaryNode>();
  // This test comes before the visit because ADDRESSOF needs the operand's place; visiting the
  // operand first would emit quads that load its value.
  if (u.op == UnaryOp::ADDRESSOF) return translateAddressOf(ts, node);
  if (auto ok = translatorVisitor(ts, u.operand); !ok) return ok;
  auto self = operandText(ts, node);
  auto x = operandText(ts, u.operand);
  if (!self || !x) return fail(!self ? self.error() : x.error());
  switch (u.op) {
    // The node's own type wins over the operand's when it is set. NOT and the bitwise case go by
    // the operand's type.
    case UnaryOp::MINUS: return emitTypedQuad(ts, "neg", u.type ? *u.type : typeOf(u.operand), false, {*self, *x});
    case UnaryOp::NOT: return emitTypedQuad(ts, "not", typeOf(u.operand), true, {*self, *x});
    // The default is bitwise negation, so a new unary operator needs its own case above it.
    default: return emitTypedQuad(ts, "bnot", typeOf(u.operand), false, {*self, *x});
  }
}

}  // namespace mvn
