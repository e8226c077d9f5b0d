/*
 * Turns assignment statements, element stores, POKE, RANDOMIZE, whole-array copies and variable
 * declarations into quads. translateAssignment picks a routine by sentence kind, and the store
 * helpers below it are shared by several of those routines. A value that is stored is visited
 * before its operand text is used, so the quads computing it come ahead of the store that names
 * it. Operand texts follow the storage: a global goes by its label, a local by its negated frame
 * offset, a parameter by its positive offset, and a leading "*" adds one indirection. From
 * optimization level 2 on, stores to unused targets and storage for unneeded variables are left
 * out, and static arrays may get a shape operand.
 */
#include <optional>
#include "translator/state.h"

namespace mvn {

namespace {

// The "$1:"/"$2:" shape of a static array of one or two dimensions, or none
// when a number of it does not fit in 16 bits; the plain operand is used then.
Result<std::optional<std::string_view>> arrayShape(TranslatorState& ts, const Symbol& A, std::string_view location) {
  // An empty optional inside a successful Result means "no shape, use the plain operand"; a failed
  // Result is a real error. Below level 2, or with array checking on, there is never a shape.
  if (ts.optimizationLevel < 2 || ts.frontEnd.options.array_check) return std::optional<std::string_view>{};
  const AstNode* bounds = A.array().bounds;
  if (!bounds || !bounds->is(NodeKind::bound_list)) return std::optional<std::string_view>{};
  const NodeList& list = bounds->as<BoundListNode>().bounds;
  if (list.size() != 1 && list.size() != 2) return std::optional<std::string_view>{};
  // A bound without a constant value is turned down just like one outside 0 to 65535, so a lower
  // bound of -1 gives no shape.
  auto fits = [](std::optional<std::int64_t> v) { return v && *v >= 0 && *v <= 65535; };
  std::uint32_t size = elementSize(A);
  if (size > 65535 || !A.type.present) return std::optional<std::string_view>{};
  auto lo1 = constIntValue(list[0]->as<BoundNode>().lower);
  if (!fits(lo1)) return std::optional<std::string_view>{};
  auto sizeText = decimalText(ts, size);
  auto lo1Text = decimalText(ts, *lo1);
  if (!sizeText || !lo1Text) return fail(ErrorCode::OutOfMemory);
  if (list.size() == 1) {
    // Two-byte elements from lower bound 1 at label L give "$1:2:1:L": element size, lower bound,
    // location.
    auto t = ts.texts().concat({"$1:", *sizeText, ":", *lo1Text, ":", location});
    if (!t) return fail(t.error());
    return std::optional<std::string_view>{*t};
  }
  // Of the first dimension only the lower bound goes into the text; the second also gives its
  // length, which is what stepping from one row to the next takes.
  auto lo2 = constIntValue(list[1]->as<BoundNode>().lower);
  auto hi2 = constIntValue(list[1]->as<BoundNode>().upper);
  // The difference is tested for order before its size, so an upper bound below the lower one
  // gives no shape. Bounds 1 TO 10 count 10 - 1 + 1 = 10 elements.
  if (!fits(lo2) || !hi2 || *hi2 < *lo2 || !fits(*hi2 - *lo2 + 1)) return std::optional<std::string_view>{};
  auto countText = decimalText(ts, *hi2 - *lo2 + 1);
  auto lo2Text = decimalText(ts, *lo2);
  if (!countText || !lo2Text) return fail(ErrorCode::OutOfMemory);
  // With two-byte elements, first lower bound 0, second dimension 1 TO 10 and label L, the text is
  // "$2:2:0:10:1:L".
  auto t = ts.texts().concat({"$2:", *sizeText, ":", *lo1Text, ":", *countText, ":", *lo2Text, ":", location});
  if (!t) return fail(t.error());
  return std::optional<std::string_view>{*t};
}

// The class is tested first, so the array payload is read only from an array symbol.
bool isDynamic(const Symbol& A) { return A.cls() == SymbolClass::array && A.array().dynamic; }

}  // namespace

// Builds an operand such as "L + 6"; an offset of 0 is still written out, as "L + 0".
Result<std::string_view> labelPlusOffset(TranslatorState& ts, std::string_view label, std::int64_t k) {
  auto kt = decimalText(ts, k);
  if (!kt) return kt;
  return ts.texts().concat({label, " + ", *kt});
}
Result<std::string_view> indirectText(TranslatorState& ts, std::string_view x) { return ts.texts().concat({"*", x}); }
Result<std::string_view> indirectTempText(TranslatorState& ts, std::string_view x) {
  return ts.texts().concat({"*$", x});
}
Result<std::string_view> indirectOffsetText(TranslatorState& ts, std::int64_t n) {
  auto nt = decimalText(ts, n);
  if (!nt) return nt;
  return indirectText(ts, *nt);
}

// The paged-unit check runs before any text is built, so a refused access yields no operand. A
// dynamic array is reached through its label with "*" and never gets a shape.
Result<std::string_view> globalArrayOperand(TranslatorState& ts, const Symbol& A) {
  if (auto ok = checkPagedUnitAccess(ts, A); !ok) return fail(ok.error());
  if (isDynamic(A)) return indirectText(ts, A.label);
  auto shape = arrayShape(ts, A, A.label);
  if (!shape) return fail(shape.error());
  // The first star unwraps the Result, the second the optional.
  return *shape ? **shape : A.label;
}

// The offset arrives as finished text, already negated by the caller for a local; it takes the
// place the label has in globalArrayOperand.
Result<std::string_view> localArrayOperand(TranslatorState& ts, const Symbol& A, std::string_view offset) {
  if (isDynamic(A)) return indirectText(ts, offset);
  auto shape = arrayShape(ts, A, offset);
  if (!shape) return fail(shape.error());
  return *shape ? **shape : offset;
}

// Yields the address of the first element. For a global it emits no quad and returns an immediate
// text, while for a local or a parameter it emits loads and returns a temporary; callers that need
// a temporary in every case must load the global one themselves.
Result<std::string_view> arrayDataAddress(TranslatorState& ts, const Symbol& A) {
  auto f = static_cast<std::int64_t>(A.array().offset);
  if (A.storage == SymbolStorage::global) {
    auto data = arrayDataLabel(ts, A);
    if (!data) return data;
    return immediateText(ts.texts(), *data);
  }
  auto t = newTemporary(ts);
  if (A.storage == SymbolStorage::local) {
    // The descriptor of a local starts at -f and its data pointer is the second word, two bytes
    // on. With f = 10 the descriptor is at -10 and the pointer is read from -8.
    auto slot = decimalText(ts, 2 - f);
    if (!t || !slot) return fail(ErrorCode::OutOfMemory);
    if (auto ok = emitQuad(ts.quads(), "ploadu16", {*t, *slot}); !ok) return fail(ok.error());
    return t;
  }
  // An array parameter holds the address of the caller's descriptor, whose
  // second word is the data pointer.
  auto field = newTemporary(ts);
  auto data = newTemporary(ts);
  auto slot = decimalText(ts, f);
  if (!t || !field || !data || !slot) return fail(ErrorCode::OutOfMemory);
  if (auto ok = emitQuad(ts.quads(), "ploadu16", {*t, *slot}); !ok) return fail(ok.error());
  // Steps over the descriptor's first word; the load below then goes through the resulting address
  // to fetch the pointer itself.
  if (auto ok = emitQuad(ts.quads(), "addu16", {*field, *t, "2"}); !ok) return fail(ok.error());
  auto through = indirectText(ts, *field);
  if (!through) return fail(through.error());
  if (auto ok = emitQuad(ts.quads(), "loadu16", {*data, *through}); !ok) return fail(ok.error());
  return data;
}

Status storeToVariable(TranslatorState& ts, AstNode* target, std::string_view value) {
  const Symbol& s = target->symbol();
  // translateLet tests the same condition to skip the value's code, so the two tests must stay in
  // step: a store kept here for a value never visited would name an operand that nothing computed.
  if (ts.optimizationLevel >= 2 && !s.used) return {};
  TypeCode T = symbolType(s);
  if (s.storage == SymbolStorage::global) {
    if (auto ok = checkPagedUnitAccess(ts, s); !ok) return ok;
    return emitTypedQuad(ts, "store", T, false, {s.label, value});
  }
  auto f = static_cast<std::int64_t>(s.var().offset);
  // Locals lie at negative offsets and parameters at positive ones: an offset of 4 becomes "-4"
  // for a local and "4" for a parameter.
  auto off = decimalText(ts, s.storage == SymbolStorage::local ? -f : f);
  if (!off) return fail(off.error());
  std::string_view where = *off;
  // The slot of a by-reference variable holds an address, so "*" makes the store go to the
  // caller's variable instead of overwriting that address.
  if (s.var().byRef) {
    auto ind = indirectText(ts, where);
    if (!ind) return fail(ind.error());
    where = *ind;
  }
  return emitTypedQuad(ts, "pstore", T, false, {where, value});
}

Status storeSentenceValue(TranslatorState& ts, AstNode* sentence, std::optional<std::string_view> value) {
  auto& s = sentence->as<SentenceNode>();
  // Without a given value the text is taken from the sentence's second child, which the caller
  // must have visited already if the store is to be kept.
  if (!value) {
    auto text = operandText(ts, s.children[1]);
    if (!text) return fail(text.error());
    value = *text;
  }
  return storeToVariable(ts, s.children[0], *value);
}

// The element store of LETARRAY and READ: `value` (when given) is visited in
// the order the element address needs.
Status storeArrayElement(TranslatorState& ts, AstNode* access, AstNode* value, std::string_view valueText) {
  ArrayRefPayload& a = *access->arrayRef();
  const Symbol& A = a.array->symbol();
  TypeCode T = typeOf(access);
  auto f = static_cast<std::int64_t>(A.array().offset);
  auto textOfValue = [&]() -> Result<std::string_view> {
    if (!value) return valueText;
    return operandText(ts, value);
  };
  // Parameters and dynamic arrays are kept out even with constant indexes, because where their
  // data lies is settled only at run time.
  if (auto k = constArrayElementOffset(access); k && A.storage != SymbolStorage::parameter && !isDynamic(A)) {
    if (A.storage == SymbolStorage::global) {
      if (auto ok = translatorVisitor(ts, value); !ok) return ok;
      auto data = arrayDataLabel(ts, A);
      if (!data) return fail(data.error());
      auto dest = labelPlusOffset(ts, *data, *k);
      auto v = textOfValue();
      if (!dest || !v) return fail(ErrorCode::OutOfMemory);
      return emitTypedQuad(ts, "store", T, false, {*dest, *v});
    }
    auto t1 = newTemporary(ts);
    auto t2 = newTemporary(ts);
    auto slot = decimalText(ts, 2 - f);
    auto kt = decimalText(ts, *k);
    if (!t1 || !t2 || !slot || !kt) return fail(ErrorCode::OutOfMemory);
    // With f = 10 and k = 6 the data pointer is loaded from -8 and 6 is added to it. The address
    // is computed before the value is visited, the reverse of the indexed route below.
    if (auto ok = emitQuad(ts.quads(), "ploadu16", {*t1, *slot}); !ok) return ok;
    if (auto ok = emitQuad(ts.quads(), "addu16", {*t2, *t1, *kt}); !ok) return ok;
    if (auto ok = translatorVisitor(ts, value); !ok) return ok;
    auto v = textOfValue();
    if (!v) return fail(v.error());
    // A string goes through "storestr" with an indirect destination, "*" before the temporary; the
    // other types name the temporary itself in a typed store.
    if (T == TypeCode::string) {
      auto dest = indirectText(ts, *t2);
      if (!dest) return fail(dest.error());
      return emitQuad(ts.quads(), "storestr", {*dest, *v});
    }
    return emitTypedQuad(ts, "store", T, false, {*t2, *v});
  }
  // The value's quads come before those of the access, so the index is computed last, directly
  // ahead of the indexed store.
  if (auto ok = translatorVisitor(ts, value); !ok) return ok;
  auto v = textOfValue();
  if (!v) return fail(v.error());
  if (auto ok = translatorVisitor(ts, access); !ok) return ok;
  if (A.storage == SymbolStorage::global) {
    auto op = globalArrayOperand(ts, A);
    if (!op) return fail(op.error());
    return emitTypedQuad(ts, "astore", T, false, {*op, *v});
  }
  // Starts as a failure only because a Result needs a value; both branches below either overwrite
  // it or return.
  Result<std::string_view> op = fail(ErrorCode::OutOfMemory);
  if (A.storage == SymbolStorage::local) {
    auto off = decimalText(ts, -f);
    if (!off) return fail(off.error());
    op = localArrayOperand(ts, A, *off);
  } else {
    // A parameter's slot holds the address of the descriptor, not the descriptor, so f = 6 gives
    // "*6" where a local would give "-6".
    op = indirectOffsetText(ts, f);
  }
  if (!op) return fail(op.error());
  return emitTypedQuad(ts, "pastore", T, false, {*op, *v});
}

namespace {

Status translateLet(TranslatorState& ts, AstNode* node) {
  auto& s = node->as<SentenceNode>();
  AstNode* value = s.children[1];
  // The value of a dropped assignment is not visited, so none of its code is emitted. A constant
  // expression is visited regardless; storeToVariable still drops the store.
  bool dropped = ts.optimizationLevel >= 2 && !s.children[0]->symbol().used && !value->is(NodeKind::constexpr_);
  if (!dropped)
    if (auto ok = translatorVisitor(ts, value); !ok) return ok;
  return storeSentenceValue(ts, node, std::nullopt);
}

Status translateLetArray(TranslatorState& ts, AstNode* node) {
  auto& s = node->as<SentenceNode>();
  AstNode* target = s.children[0];
  const Symbol& array = target->arrayRef()->array->symbol();
  if (ts.optimizationLevel >= 2 && !array.used && !array.address) return {};  // AT memory is written
  return storeArrayElement(ts, target, s.children[1], {});
}

Status translatePoke(TranslatorState& ts, AstNode* node) {
  auto& s = node->as<SentenceNode>();
  AstNode* a = s.children[0];
  AstNode* v = s.children[1];
  // The address is visited before the value, and both before either text is read.
  if (auto ok = translatorVisitor(ts, a); !ok) return ok;
  if (auto ok = translatorVisitor(ts, v); !ok) return ok;
  auto at = operandText(ts, a);
  auto vt = operandText(ts, v);
  if (!at || !vt) return fail(!at ? at.error() : vt.error());
  std::string_view dest = *at;
  // The label of a global variable used as a store destination means the variable itself, as in
  // storeToVariable. The "*" makes the store go to the address the variable contains.
  if (a->is(NodeKind::id) && a->symbol().cls() == SymbolClass::var_ && a->symbol().storage == SymbolStorage::global) {
    auto ind = indirectText(ts, *at);
    if (!ind) return fail(ind.error());
    dest = *ind;
  }
  // The width of the store follows the type of the value, not that of the address.
  return emitTypedQuad(ts, "store", typeOf(v), false, {dest, *vt});
}

Status translateRandomize(TranslatorState& ts, AstNode* node) {
  AstNode* x = node->as<SentenceNode>().children[0];
  if (auto ok = translatorVisitor(ts, x); !ok) return ok;
  auto xt = operandText(ts, x);
  if (!xt) return fail(xt.error());
  if (auto ok = emitFparamQuad(ts, typeOf(x), *xt); !ok) return ok;
  return emitRuntimeCall(ts, ".core.RANDOMIZE", 0);
}

// The size of an array parameter is the caller's and that of a dynamic array
// is set at run time: neither is known here.
bool sizeKnown(const Symbol& a) { return a.storage != SymbolStorage::parameter && !a.array().dynamic; }

// What a whole-array copy moves: never more than the destination holds, and
// the known side's size when the other side is an array parameter.
std::int64_t copiedAmount(const Symbol& D, const Symbol& S, std::int64_t (*measure)(const Symbol&)) {
  // If neither size were known this would measure the source anyway, so translateArrayCopy refuses
  // that pair first. With a destination of 10 elements and a source of 6, the result is 6.
  if (!sizeKnown(D)) return measure(S);
  if (!sizeKnown(S)) return measure(D);
  return std::min(measure(D), measure(S));
}

// Reported at the statement's line; CantConvertToType lets the front end go on.
Status copyRefused(TranslatorState& ts, const SentenceNode& s, std::string_view why, std::string_view name) {
  std::string text;
  if (auto ok = guardStatus([&] { text = std::string(why) + std::string(name) + "()"; }); !ok) return ok;
  if (auto ok = ts.diagnostics.errorWithCode(s.line, s.file, "393", text); !ok) return ok;
  return fail(ErrorCode::CantConvertToType);
}

// The data address of an array as a temporary, `offset` bytes on.
Result<std::string_view> arrayDataTemporary(TranslatorState& ts, const Symbol& A, std::uint32_t offset) {
  auto base = arrayDataAddress(ts, A);
  if (!base) return base;
  std::string_view at = *base;
  // Only a global comes back from arrayDataAddress as an immediate; the others are temporaries
  // already and need no further load.
  if (A.storage == SymbolStorage::global) {
    auto t = newTemporary(ts);
    if (!t) return t;
    if (auto ok = emitQuad(ts.quads(), "loadu16", {*t, at}); !ok) return fail(ok.error());
    at = *t;
  }
  if (offset == 0) return at;
  auto t = newTemporary(ts);
  auto k = decimalText(ts, offset);
  if (!t || !k) return fail(ErrorCode::OutOfMemory);
  if (auto ok = emitQuad(ts.quads(), "addu16", {*t, at, *k}); !ok) return fail(ok.error());
  return t;
}

// One string field of every copied element, a record's size apart, handed to
// a routine of the string-fields family.
Status walkStringField(TranslatorState& ts, const Symbol& D, std::uint32_t offset, std::int64_t count,
                       std::string_view routine) {
  // The name of the address temporary is dropped and the call names no operands. What ties the
  // quads to the routine is their order, address, count, then stride, directly before the call, so
  // it must not change.
  if (auto at = arrayDataTemporary(ts, D, offset); !at) return fail(at.error());
  auto n = newTemporary(ts);
  auto nText = decimalText(ts, count);
  auto stride = newTemporary(ts);
  auto strideText = decimalText(ts, elementSize(D));
  if (!n || !nText || !stride || !strideText) return fail(ErrorCode::OutOfMemory);
  if (auto ok = emitQuad(ts.quads(), "loadu16", {*n, *nText}); !ok) return ok;
  if (auto ok = emitQuad(ts.quads(), "loadu16", {*stride, *strideText}); !ok) return ok;
  return emitRuntimeCall(ts, routine, 0);
}

// Records with strings are copied as a record assignment copies one: the
// destination's strings are freed, the bytes copied, and every copied string
// replaced by a copy of its own, so that neither array shares the other's.
Status copyRecordArray(TranslatorState& ts, const Symbol& D, const Symbol& S,
                       const std::vector<std::uint32_t>& offsets) {
  // An array copied onto itself stays as it is: freeing the destination's
  // strings would free the source's. Two global arrays are two arrays.
  if (&D == &S) return {};
  std::optional<std::string_view> done;
  // Different symbols can still mean the same data when one is a parameter bound to the other
  // array. The data addresses are therefore compared at run time, and the comparison must come
  // before the first string is freed.
  if (D.storage != SymbolStorage::global || S.storage != SymbolStorage::global) {
    auto d = arrayDataTemporary(ts, D, 0);
    if (!d) return fail(d.error());
    auto src = arrayDataTemporary(ts, S, 0);
    if (!src) return fail(src.error());
    auto same = newTemporary(ts);
    auto l = newTempLabel(ts.labels(), ts.texts());
    if (!same || !l) return fail(ErrorCode::OutOfMemory);
    if (auto ok = emitQuad(ts.quads(), "equ16", {*same, *d, *src}); !ok) return ok;
    // The jump is taken when the addresses are equal and skips the free, copy and duplicate passes
    // together.
    if (auto ok = emitJnzeroQuad(ts, TypeCode::ubyte, *same, *l); !ok) return ok;
    done = *l;
  }
  // Elements are counted by the same rule that gives the byte size below, so the string passes
  // cover just the elements that are moved. Copying 6 elements into an array of 10 leaves the
  // strings of the last 4 alone.
  std::int64_t count = copiedAmount(D, S, arrayElementCount);
  // One pass over the array is made per string field: offsets 0 and 5 give two freeing passes, one
  // memcopy and two copying passes.
  for (std::uint32_t k : offsets)
    if (auto ok = walkStringField(ts, D, k, count, ".core.__STR_FIELDS_FREE"); !ok) return ok;
  auto to = arrayDataAddress(ts, D);
  if (!to) return fail(to.error());
  auto from = arrayDataAddress(ts, S);
  if (!from) return fail(from.error());
  auto n = newTemporary(ts);
  auto size = decimalText(ts, copiedAmount(D, S, arrayByteSize));
  if (!n || !size) return fail(ErrorCode::OutOfMemory);
  if (auto ok = emitQuad(ts.quads(), "loadu16", {*n, *size}); !ok) return ok;
  if (auto ok = emitQuad(ts.quads(), "memcopy", {*to, *from, *n}); !ok) return ok;
  // Must follow the memcopy: until then the destination fields do not hold the source's strings
  // that these passes are to duplicate.
  for (std::uint32_t k : offsets)
    if (auto ok = walkStringField(ts, D, k, count, ".core.__STR_FIELDS_COPY"); !ok) return ok;
  // The label exists only when the run-time comparison was emitted; it stands after the last pass
  // so that equal arrays skip everything.
  if (done) return emitQuad(ts.quads(), "label", {*done});
  return {};
}

Status translateArrayCopy(TranslatorState& ts, AstNode* node) {
  auto& s = node->as<SentenceNode>();
  const Symbol& D = s.children[0]->symbol();
  const Symbol& S = s.children[1]->symbol();
  // Both sides are tested before any quad is emitted, so a refused copy leaves no partial code.
  // After this loop an unknown size can only mean an array parameter.
  for (const Symbol* side : {&D, &S})
    if (side->array().dynamic)
      return copyRefused(ts, s, "Cannot copy a whole dynamic array: ", side->name);
  if (!sizeKnown(D) && !sizeKnown(S))
    return copyRefused(ts, s, "Cannot copy a whole array between two array parameters: ", D.name);
  auto n = newTemporary(ts);
  if (!n) return fail(n.error());
  if (symbolType(S) == TypeCode::string) {
    // The routine gets destination address, source address and element count through the order of
    // the quads, as in walkStringField. A global's immediate has to be loaded into a temporary
    // here, while the other storages have just been loaded by arrayDataAddress.
    for (const Symbol* side : {&D, &S}) {
      auto d = arrayDataAddress(ts, *side);
      if (!d) return fail(d.error());
      if (side->storage == SymbolStorage::global) {
        auto t = newTemporary(ts);
        if (!t) return fail(t.error());
        if (auto ok = emitQuad(ts.quads(), "loadu16", {*t, *d}); !ok) return ok;
      }
    }
    auto count = decimalText(ts, copiedAmount(D, S, arrayElementCount));
    if (!count) return fail(count.error());
    if (auto ok = emitQuad(ts.quads(), "loadu16", {*n, *count}); !ok) return ok;
    return emitRuntimeCall(ts, ".core.STR_ARRAYCOPY", 0);
  }
  // Only records with at least one string field need the longer route; the rest fall through to
  // the plain byte copy.
  if (symbolType(S) == TypeCode::record) {
    std::vector<std::uint32_t> offsets;
    if (auto ok = collectStringFieldOffsets(S.type.record, 0, offsets); !ok) return ok;
    if (!offsets.empty()) return copyRecordArray(ts, D, S, offsets);
  }
  auto d = arrayDataAddress(ts, D);
  if (!d) return fail(d.error());
  auto src = arrayDataAddress(ts, S);
  if (!src) return fail(src.error());
  // The amount here is in bytes, unlike the element count of the string route: 10 two-byte
  // elements copied into room for 6 move 12 bytes.
  auto size = decimalText(ts, copiedAmount(D, S, arrayByteSize));
  if (!size) return fail(size.error());
  if (auto ok = emitQuad(ts.quads(), "loadu16", {*n, *size}); !ok) return ok;
  return emitQuad(ts.quads(), "memcopy", {*d, *src, *n});
}

}  // namespace

Status translateAssignment(TranslatorState& ts, AstNode* node) {
  switch (node->as<SentenceNode>().kind) {
    case SentenceKind::LET: return translateLet(ts, node);
    case SentenceKind::LETARRAY: return translateLetArray(ts, node);
    case SentenceKind::POKE: return translatePoke(ts, node);
    case SentenceKind::RANDOMIZE: return translateRandomize(ts, node);
    // Any kind not named above is taken for a whole-array copy, whose two children must both be
    // array symbols, so a new sentence kind needs a case of its own.
    default: return translateArrayCopy(ts, node);
  }
}

// Below level 2 every variable gets storage; from there on one of the three marks is enough to
// keep it.
bool needsStorage(const TranslatorState& ts, const Symbol& s) {
  return ts.optimizationLevel < 2 || s.used || s.kept || s.accessed;
}

// Emits at most one quad per variable. The tests are ordered by precedence: the shared scratch
// label wins over a fixed address, and a fixed address over an initial value.
Status translateVarDecl(TranslatorState& ts, AstNode* node) {
  AstNode* id = node->as<VarDeclNode>().symbol;
  Symbol& v = id->symbol();
  // The warning comes before the storage test, so it is given whether or not the variable is then
  // left out.
  if (!v.used)
    if (auto ok = unusedSymbolWarning(ts.diagnostics, v.line, v.file, "Variable", v.name); !ok) return ok;
  if (!needsStorage(ts, v)) return {};
  // With a scratch label set, static data symbols become aliases of that one label and reserve
  // nothing of their own.
  if (!ts.sharedScratchLabel.empty() && isStaticDataSymbol(v))
    return emitQuad(ts.quads(), "deflabel", {v.label, ts.sharedScratchLabel});
  // A variable with a fixed address only has its label bound to that address; no storage is
  // reserved and an initial value is not looked at.
  if (v.address) {
    auto at = constExprText(ts, v.address);
    if (!at) return fail(at.error());
    return emitQuad(ts.quads(), "deflabel", {v.label, *at});
  }
  // The initial value belongs to the variable payload, so the class is checked before var() is
  // read.
  AstNode* init = v.cls() == SymbolClass::var_ ? v.var().initialValue : nullptr;
  TypeCode t = symbolType(v);
  if (init) {
    std::vector<std::string_view> items;
    // A single constant expression is emitted as text together with the type suffix; other
    // initializers are first turned into a list of data items, which carries no type.
    if (init->is(NodeKind::constexpr_)) {
      auto e = constExprText(ts, init);
      if (!e) return fail(e.error());
      items.push_back(*e);
      auto list = formatBracketList(ts.texts(), items);
      if (!list) return fail(list.error());
      return emitQuad(ts.quads(), "varx", {v.label, typeSuffix(t), *list});
    }
    auto data = initializerDataItems(ts, t, init);
    if (!data) return fail(data.error());
    auto list = formatBracketList(ts.texts(), *data);
    if (!list) return fail(list.error());
    return emitQuad(ts.quads(), "vard", {v.label, *list});
  }
  // A record variable reserves 2 bytes whatever the size of its record, and an unknown or nil type
  // reserves 0; typeSize is asked only about the remaining types.
  std::uint32_t size = t == TypeCode::record ? 2 : (t == TypeCode::unknown || t == TypeCode::nil) ? 0 : typeSize(t);
  auto sz = decimalText(ts, size);
  if (!sz) return fail(sz.error());
  return emitQuad(ts.quads(), "var", {v.label, *sz});
}

}  // namespace mvn
