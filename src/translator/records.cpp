/*
 * Emits the quads that load and store record fields and copy whole records. A record variable
 * holds the address of a block whose reference count is the byte just before it, so assigning
 * variables shares a block, and a write into a shared block first gives the variable a copy of its
 * own. Field and element addresses are built recursively from the variable or array down to the
 * field. Strings inside a block are owned by it, so each copy or release must treat them
 * separately from the bytes. The scratch word at .core.__RECORD_SCRATCH carries a block address
 * across the emitted steps, and whoever uses it must save a value it still needs.
 */
#include "translator/state.h"

#include <functional>

namespace mvn {

namespace {

// A zero offset emits nothing and hands back `base` itself, so the result is not always a new
// temporary.
Result<std::string_view> addOffset(TranslatorState& ts, std::string_view base, std::uint32_t offset) {
  if (offset == 0) return base;
  auto t = newTemporary(ts);
  auto k = decimalText(ts, offset);
  if (!t || !k) return fail(ErrorCode::OutOfMemory);
  if (auto ok = emitQuad(ts.quads(), "addu16", {*t, base, *k}); !ok) return fail(ok.error());
  return t;
}

// The size of one element, used to scale a subscript; a record field without its type, or a type
// without a size, gives 0.
std::uint32_t fieldElementSize(const FieldAccessNode& f) {
  if (f.type == TypeCode::record) return f.fieldRecord ? f.fieldRecord->size : 0;
  if (f.type == TypeCode::unknown || f.type == TypeCode::nil) return 0;
  return typeSize(f.type);
}

// Stores a block address into a record variable.
Status storeRecordVariable(TranslatorState& ts, const Symbol& d, std::string_view value) {
  if (d.storage == SymbolStorage::global) {
    if (auto ok = checkPagedUnitAccess(ts, d); !ok) return ok;
    return emitQuad(ts.quads(), "storeu16", {d.label, value});
  }
  // Locals are addressed by the negated offset, parameters by the offset as it is: offset 6 is
  // written "-6" for a local and "6" for a parameter. The value is widened to a signed type before
  // the sign changes.
  auto f = static_cast<std::int64_t>(d.var().offset);
  auto off = decimalText(ts, d.storage == SymbolStorage::local ? -f : f);
  if (!off) return fail(off.error());
  return emitQuad(ts.quads(), "pstoreu16", {*off, value});
}

// Emits a new load of the scratch word on each call, so the result is whatever address was stored
// there last. It does not set recordScratchUsed; the functions that fill the word do.
Result<std::string_view> scratchWord(TranslatorState& ts) {
  auto t = newTemporary(ts);
  if (!t) return t;
  if (auto ok = emitQuad(ts.quads(), "loadu16", {*t, "*#.core.__RECORD_SCRATCH"}); !ok) return fail(ok.error());
  return t;
}


// Translates the index expressions first, then emits one quad that takes the element's address. An
// empty optional is not an error in itself: it says the array is a parameter, for which no address
// is formed here, and callers must check for it before using the value.
Result<std::optional<std::string_view>> arrayElementAddress(TranslatorState& ts, AstNode* x) {
  ArrayRefPayload& ref = *x->arrayRef();
  const Symbol& A = ref.array->symbol();
  if (auto ok = translatorVisitor(ts, ref.indexes); !ok) return fail(ok.error());
  auto t = newTemporary(ts);
  if (!t) return fail(t.error());
  if (A.storage == SymbolStorage::parameter) return std::optional<std::string_view>{};
  if (A.storage == SymbolStorage::global) {
    auto op = globalArrayOperand(ts, A);
    if (!op) return fail(op.error());
    if (auto ok = emitQuad(ts.quads(), "aaddr", {*t, *op}); !ok) return fail(ok.error());
  } else {
    // Neither parameter nor global is left, so the array is addressed by its negated offset, as a
    // local variable is.
    auto off = decimalText(ts, -static_cast<std::int64_t>(A.array().offset));
    if (!off) return fail(off.error());
    auto op = localArrayOperand(ts, A, *off);
    if (!op) return fail(op.error());
    if (auto ok = emitQuad(ts.quads(), "paaddr", {*t, *op}); !ok) return fail(ok.error());
  }
  return std::optional<std::string_view>{*t};
}

// Passes both a failure and the empty optional through unchanged, so the caller can still tell an
// unsupported array from a real error.
Result<std::optional<std::string_view>> arrayElementFieldAddress(TranslatorState& ts, AstNode* f) {
  auto& fa = f->as<FieldAccessNode>();
  auto a = arrayElementAddress(ts, fa.record);
  if (!a || !*a) return a;
  auto r = addOffset(ts, **a, fa.offset);
  if (!r) return fail(r.error());
  return std::optional<std::string_view>{*r};
}

// Walks from a nested field to what holds it: r.a.b yields r, and a(i).x yields the array access.
// Callers test for an id before they unshare, since the result may be an array element, another
// expression or null.
AstNode* rootRecord(AstNode* e) {
  while (e && e->is(NodeKind::field_access)) e = e->as<FieldAccessNode>().record;
  return e;
}

// Reads the string pointer at each offset and releases it, with no look at the reference count and
// without clearing the field. The caller must make sure that no other holder uses these strings,
// and must overwrite the fields or drop the block afterwards.
Status freeStringFields(TranslatorState& ts, AstNode* e, const std::vector<std::uint32_t>& offsets) {
  for (std::uint32_t k : offsets) {
    auto a = fieldAddressTemp(ts, e, k);
    if (!a) return fail(a.error());
    auto t = newTemporary(ts);
    auto ind = indirectText(ts, *a);
    if (!t || !ind) return fail(ErrorCode::OutOfMemory);
    if (auto ok = emitQuad(ts.quads(), "loadu16", {*t, *ind}); !ok) return ok;
    if (auto ok = freeStringCall(ts, *t); !ok) return ok;
  }
  return {};
}

// Releases the strings only when the variable is the block's last holder, since other holders
// still read them. A count of 1 gives 0 and falls into the release; a count of 3 gives 2 and jumps
// over it.
Status freeStringFieldsIfUnshared(TranslatorState& ts, AstNode* x, const std::vector<std::uint32_t>& offsets) {
  if (offsets.empty()) return {};
  auto b = recordAddressTemp(ts, x);
  if (!b) return fail(b.error());
  auto t3 = referenceCountLessOne(ts, *b);
  if (!t3) return fail(t3.error());
  auto l = newTempLabel(ts.labels(), ts.texts());
  if (!l) return fail(l.error());
  if (auto ok = emitJnzeroQuad(ts, TypeCode::ubyte, *t3, *l); !ok) return ok;
  if (auto ok = freeStringFields(ts, x, offsets); !ok) return ok;
  return emitQuad(ts.quads(), "label", {*l});
}

// Gives the record variable x a block of its own if others share the present one. The emitted code
// tests the count, allocates, copies the bytes, duplicates the strings, drops one reference to the
// old block and stores the new address in x. x must be an id node, and the scratch word is
// overwritten on the way.
Status unshareRecord(TranslatorState& ts, AstNode* x) {
  const Symbol& s = x->symbol();
  const RecordType* type = s.type.record;
  if (!type) brokenInvariant("record variable without its type");
  std::vector<std::uint32_t> offsets;
  if (auto ok = collectStringFieldOffsets(type, 0, offsets); !ok) return ok;
  ts.backend.recordScratchUsed = true;
  auto b = recordAddressTemp(ts, x);
  if (!b) return fail(b.error());
  auto t3 = referenceCountLessOne(ts, *b);
  if (!t3) return fail(t3.error());
  auto l = newTempLabel(ts.labels(), ts.texts());
  if (!l) return fail(l.error());
  // Count less one is zero when x is the only holder, and then nothing needs copying.
  if (auto ok = emitJzeroQuad(ts, TypeCode::ubyte, *t3, *l); !ok) return ok;
  auto t4 = newTemporary(ts);
  auto n = decimalText(ts, type->size);
  if (!t4 || !n) return fail(ErrorCode::OutOfMemory);
  if (auto ok = emitQuad(ts.quads(), "cowcalloc", {*t4, *n}); !ok) return ok;
  // The new block's address is tested once and needed again for the copy, for each string and for
  // the final store, so it waits in a fixed word.
  if (auto ok = emitQuad(ts.quads(), "storeu16", {".core.__RECORD_SCRATCH", *t4}); !ok) return ok;
  // Out of memory: the record stays shared rather than being copied to address 0.
  if (auto ok = emitJzeroQuad(ts, TypeCode::uinteger, "*#.core.__RECORD_SCRATCH", *l); !ok) return ok;
  auto t5 = scratchWord(ts);
  if (!t5) return fail(t5.error());
  auto src = recordAddressTemp(ts, x);
  if (!src) return fail(src.error());
  auto t6 = newTemporary(ts);
  if (!t6) return fail(t6.error());
  if (auto ok = emitQuad(ts.quads(), "loadu16", {*t6, *n}); !ok) return ok;
  if (auto ok = emitQuad(ts.quads(), "memcopy", {*t5, *src, *t6}); !ok) return ok;
  // After the byte copy both blocks point at the same strings. Each pointer in the new block is
  // replaced by one to a duplicate, or releasing one block's strings would take them from the
  // other. For offset 2, the string at new + 2 is loaded as a copy and its address stored back at
  // new + 2.
  for (std::uint32_t k : offsets) {
    auto t7 = scratchWord(ts);
    if (!t7) return fail(t7.error());
    auto dest = addOffset(ts, *t7, k);
    if (!dest) return fail(dest.error());
    auto t9 = scratchWord(ts);
    if (!t9) return fail(t9.error());
    auto from = addOffset(ts, *t9, k);
    if (!from) return fail(from.error());
    auto t11 = newTemporary(ts);
    auto ind = indirectTempText(ts, *from);
    if (!t11 || !ind) return fail(ErrorCode::OutOfMemory);
    if (auto ok = emitQuad(ts.quads(), "loadstr", {*t11, *ind}); !ok) return ok;
    if (auto ok = emitQuad(ts.quads(), "storeu16", {*dest, *t11}); !ok) return ok;
  }
  // The old address is read from x itself, so this release must come before the store that
  // overwrites x.
  auto again = recordAddressTemp(ts, x);
  if (!again) return fail(again.error());
  if (auto ok = callWithAddress(ts, ".core.__COW_FREE", *again); !ok) return ok;
  auto t12 = scratchWord(ts);
  if (!t12) return fail(t12.error());
  if (auto ok = storeRecordVariable(ts, s, *t12); !ok) return ok;
  // Reached by falling through and by both jumps, for an unshared block and for a failed
  // allocation; in those two cases x keeps its old block.
  return emitQuad(ts.quads(), "label", {*l});
}

// Each string of `d` at the offsets, whose bytes were just copied from another
// record, becomes a copy of its own.
Status copyStringsInPlace(TranslatorState& ts, AstNode* d, const std::vector<std::uint32_t>& offsets) {
  for (std::uint32_t k : offsets) {
    auto to = fieldAddressTemp(ts, d, k);
    if (!to) return fail(to.error());
    // The same address is worked out a second time so that the load and the store each have a
    // temporary of their own.
    auto from = fieldAddressTemp(ts, d, k);
    if (!from) return fail(from.error());
    auto t = newTemporary(ts);
    auto ind = indirectTempText(ts, *from);
    if (!t || !ind) return fail(ErrorCode::OutOfMemory);
    if (auto ok = emitQuad(ts.quads(), "loadstr", {*t, *ind}); !ok) return ok;
    if (auto ok = emitQuad(ts.quads(), "storeu16", {*to, *t}); !ok) return ok;
  }
  return {};
}

// unshareRecord for the root of a destination while a call's record result
// is in the scratch word, which the unsharing needs: the result waits in a
// word of its own meanwhile.
Status unshareKeepingResult(TranslatorState& ts, AstNode* root) {
  ts.backend.recordHeldUsed = true;
  // The result has to leave the scratch word before unshareRecord runs, because that puts the new
  // block's address there.
  auto held = scratchWord(ts);
  if (!held) return fail(held.error());
  if (auto ok = emitQuad(ts.quads(), "storeu16", {".core.__RECORD_HELD", *held}); !ok) return ok;
  if (auto ok = unshareRecord(ts, root); !ok) return ok;
  // Puts the result back, whether or not a copy was made, so the caller's later scratchWord calls
  // find it again.
  auto back = newTemporary(ts);
  if (!back) return fail(back.error());
  if (auto ok = emitQuad(ts.quads(), "loadu16", {*back, "*#.core.__RECORD_HELD"}); !ok) return ok;
  return emitQuad(ts.quads(), "storeu16", {".core.__RECORD_SCRATCH", *back});
}

// After a function's record result (held in the scratch word) was copied
// into `d`: an unshared result gives its strings up with its bytes, but a
// shared one (a function that returns a global record) keeps them, so `d`
// gets copies of its own.
Status copyStringsOfSharedResult(TranslatorState& ts, AstNode* d, const std::vector<std::uint32_t>& offsets) {
  if (offsets.empty()) return {};
  auto result = scratchWord(ts);
  if (!result) return fail(result.error());
  auto shared = referenceCountLessOne(ts, *result);
  if (!shared) return fail(shared.error());
  auto l = newTempLabel(ts.labels(), ts.texts());
  if (!l) return fail(l.error());
  // A result with count 1 gives 0 and skips the copies, as its strings move over with the bytes.
  // With count 2 the other holder keeps them, so `d` must have duplicates.
  if (auto ok = emitJzeroQuad(ts, TypeCode::ubyte, *shared, *l); !ok) return ok;
  if (auto ok = copyStringsInPlace(ts, d, offsets); !ok) return ok;
  return emitQuad(ts.quads(), "label", {*l});
}

// Record parameters are left out of unsharing: a write through one goes straight to the block it
// points at.
bool isParameter(const AstNode* n) {
  return n->is(NodeKind::id) && n->symbol().storage == SymbolStorage::parameter;
}

}  // namespace

// t1 = block - 1; t2 = its count byte; t3 = count - 1.
Result<std::string_view> referenceCountLessOne(TranslatorState& ts, std::string_view block) {
  // The count lies one byte below the block, so a block at 0x8001 has its count at 0x8000. A final
  // result of zero means a single holder, which is what callers branch on.
  auto t1 = newTemporary(ts);
  if (!t1) return t1;
  if (auto ok = emitQuad(ts.quads(), "subu16", {*t1, block, "1"}); !ok) return fail(ok.error());
  auto t2 = newTemporary(ts);
  auto ind = indirectText(ts, *t1);
  if (!t2 || !ind) return fail(ErrorCode::OutOfMemory);
  if (auto ok = emitQuad(ts.quads(), "loadu8", {*t2, *ind}); !ok) return fail(ok.error());
  auto t3 = newTemporary(ts);
  if (!t3) return t3;
  if (auto ok = emitQuad(ts.quads(), "subu8", {*t3, *t2, "1"}); !ok) return fail(ok.error());
  return t3;
}

// Yields a temporary with the address of the record's first byte. Nested records lie inside their
// parent, so a field adds its offset to the parent's address without another load: r.a.b with
// offsets 4 and 2 loads r, adds 4, then adds 2. The recursion ends at a variable or an array
// element.
Result<std::string_view> recordAddressTemp(TranslatorState& ts, AstNode* e) {
  if (e->is(NodeKind::arrayaccess) || e->is(NodeKind::arrayload)) {
    auto a = arrayElementAddress(ts, e);
    if (!a) return fail(a.error());
    if (!*a) {
      if (auto ok = notImplemented(ts, nodeLine(e), "record address on this array-element base shape"); !ok)
        return fail(ok.error());
    }
    return **a;
  }
  if (e->is(NodeKind::field_access)) {
    auto& f = e->as<FieldAccessNode>();
    if (f.isArray) return arrayFieldElementAddress(ts, f.record, e);
    auto b = recordAddressTemp(ts, f.record);
    if (!b) return b;
    return addOffset(ts, *b, f.offset);
  }
  if (e->is(NodeKind::id)) {
    const Symbol& s = e->symbol();
    auto t = newTemporary(ts);
    if (!t) return t;
    // The variable's word holds the block's address, so it is loaded from the label rather than
    // the label's own address being used.
    if (s.storage == SymbolStorage::global) {
      if (auto ok = checkPagedUnitAccess(ts, s); !ok) return fail(ok.error());
      if (auto ok = emitQuad(ts.quads(), "loadu16", {*t, s.label}); !ok) return fail(ok.error());
      return t;
    }
    auto f = static_cast<std::int64_t>(s.cls() == SymbolClass::var_ ? s.var().offset : 0);
    auto off = decimalText(ts, s.storage == SymbolStorage::local ? -f : f);
    if (!off) return fail(off.error());
    if (auto ok = emitQuad(ts.quads(), "ploadu16", {*t, *off}); !ok) return fail(ok.error());
    return t;
  }
  // Other shapes have no stored block to address, so this path fails whatever the report returns.
  auto ok = notImplemented(ts, nodeLine(e),
                           "field access on a record-returning expression that isn't stored in a variable first");
  return fail(ok ? ErrorCode::NotImplemented : ok.error());
}

// k counts bytes from the start of the record e, so k = 0 gives the record's own address.
Result<std::string_view> fieldAddressTemp(TranslatorState& ts, AstNode* e, std::uint32_t k) {
  auto a = recordAddressTemp(ts, e);
  if (!a) return a;
  return addOffset(ts, *a, k);
}

// Computes record + field offset + subscript * element size. With offset 4, element size 2 and
// subscript 3 the element lies at record + 4 + 6. No lower bound is subtracted here, so
// f.subscript must already count from zero.
Result<std::string_view> arrayFieldElementAddress(TranslatorState& ts, AstNode* e, AstNode* field) {
  auto& f = field->as<FieldAccessNode>();
  auto b = recordAddressTemp(ts, e);
  if (!b) return b;
  auto base = addOffset(ts, *b, f.offset);
  if (!base) return base;
  if (!f.subscript) brokenInvariant("array field without subscript");
  if (auto ok = translatorVisitor(ts, f.subscript); !ok) return fail(ok.error());
  auto i = operandText(ts, f.subscript);
  if (!i) return i;
  auto t2 = newTemporary(ts);
  auto size = decimalText(ts, fieldElementSize(f));
  if (!t2 || !size) return fail(ErrorCode::OutOfMemory);
  if (auto ok = emitBinaryOpQuad(ts, BinaryOp::MUL, TypeCode::uinteger, *t2, *i, *size); !ok) return fail(ok.error());
  auto t3 = newTemporary(ts);
  if (!t3) return t3;
  if (auto ok = emitQuad(ts.quads(), "addu16", {*t3, *base, *t2}); !ok) return fail(ok.error());
  return t3;
}

namespace {

// The address of a field's bytes, whatever its record stands in. `prepare` runs on
// the record just before an address is taken from it; a base shape the translator
// does not know is reported as not implemented for `use`.
Result<std::string_view> fieldAddress(TranslatorState& ts, AstNode* node, std::uint32_t line, std::string_view use,
                                      const std::function<Status(AstNode*)>& prepare) {
  auto& f = node->as<FieldAccessNode>();
  AstNode* r = f.record;
  auto unknownShape = [&](std::string_view shape) -> Result<std::string_view> {
    auto st = notImplemented(ts, line, std::string(use) + std::string(shape));
    return fail(st ? ErrorCode::NotImplemented : st.error());
  };
  // Tested before the shape of r, because an array field needs its subscript scaled in, which the
  // other branches do not do.
  if (f.isArray) {
    if (auto ok = prepare(r); !ok) return fail(ok.error());
    return arrayFieldElementAddress(ts, r, node);
  }
  // `prepare` is not run for an element of an array. The unsharing that translateLetField passes
  // would do nothing here, since rootRecord stops at the array access.
  if (r->is(NodeKind::arrayaccess) || r->is(NodeKind::arrayload)) {
    auto a = arrayElementFieldAddress(ts, node);
    if (!a) return fail(a.error());
    if (!*a) return unknownShape(" on this array-element base shape");
    return **a;
  }
  if (r->is(NodeKind::field_access) || r->is(NodeKind::id)) {
    // `prepare` may store a new block address in the variable, so the address must be taken after
    // it; one taken earlier would lead into the block that others still share.
    if (auto ok = prepare(r); !ok) return fail(ok.error());
    auto b = recordAddressTemp(ts, r);
    if (!b) return fail(b.error());
    return addOffset(ts, *b, f.offset);
  }
  return unknownShape(" on this base shape");
}

}  // namespace

// Reading changes nothing in the block, so `prepare` is empty and a shared block is read where it
// is.
Status translateFieldLoad(TranslatorState& ts, AstNode* node) {
  auto& f = node->as<FieldAccessNode>();
  auto address = fieldAddress(ts, node, f.line, "field access", [](AstNode*) -> Status { return {}; });
  if (!address) return fail(address.error());
  auto self = operandText(ts, node);
  if (!self) return fail(self.error());
  // Strings are loaded with loadstr, which the rest of this code relies on to make a copy; other
  // types load their value through the address.
  if (f.type == TypeCode::string) {
    auto src = indirectTempText(ts, *address);
    if (!src) return fail(src.error());
    return emitQuad(ts.quads(), "loadstr", {*self, *src});
  }
  auto src = indirectText(ts, *address);
  if (!src) return fail(src.error());
  return emitLoadQuad(ts, f.type, *self, *src);
}

// Chooses among three ways to copy. A variable set from a variable or a call only takes over a
// block address. A call result going into a field or array element is copied bytewise out of its
// block and then released. Other pairs are copied bytewise from address to address, with the
// strings duplicated afterwards.
Status translateRecordCopy(TranslatorState& ts, AstNode* node) {
  auto& s = node->as<SentenceNode>();
  AstNode* d = s.children[0];
  AstNode* src = s.children[1];
  const RecordType* type = recordTypeOf(d);
  if (!type) brokenInvariant("record copy without a record type");
  std::vector<std::uint32_t> offsets;
  if (auto ok = collectStringFieldOffsets(type, 0, offsets); !ok) return ok;
  auto size = decimalText(ts, type->size);
  if (!size) return fail(size.error());
  bool fromCall = src->is(NodeKind::funccall);
  // Both sides are whole blocks here, so no bytes move. A source such as a(i) lies inside an array
  // and has no block to share, so r = a(i) takes the bytewise path at the end.
  if (d->is(NodeKind::id) && (fromCall || src->is(NodeKind::id))) {
    // The new value is held before d lets its old block go: the function may
    // read d (r = f(r)), and the source may be d itself (r = r).
    std::string_view value;
    if (fromCall) {
      if (auto ok = translatorVisitor(ts, src); !ok) return ok;
      auto v = operandText(ts, src);
      if (!v) return fail(v.error());
      value = *v;
    } else {
      auto b = recordAddressTemp(ts, src);
      if (!b) return fail(b.error());
      if (auto ok = callWithAddress(ts, ".core.__COW_RETAIN", *b); !ok) return ok;
    }
    // __COW_FREE is handed only the block's address, so the strings have to go first, while the
    // count still tells whether d is the last holder. For r = r with count 1, the retain makes it
    // 2, the strings are skipped and the release brings it back to 1.
    if (auto ok = freeStringFieldsIfUnshared(ts, d, offsets); !ok) return ok;
    auto old = recordAddressTemp(ts, d);
    if (!old) return fail(old.error());
    if (auto ok = callWithAddress(ts, ".core.__COW_FREE", *old); !ok) return ok;
    if (!fromCall) {
      auto t = recordAddressTemp(ts, src);
      if (!t) return fail(t.error());
      value = *t;
    }
    return storeRecordVariable(ts, d->symbol(), value);
  }
  if (fromCall) {
    ts.backend.recordScratchUsed = true;
    if (auto ok = translatorVisitor(ts, src); !ok) return ok;
    auto v = operandText(ts, src);
    if (!v) return fail(v.error());
    // The result's address is needed by several later steps, up to its release, so it is parked in
    // the scratch word.
    if (auto ok = emitQuad(ts.quads(), "storeu16", {".core.__RECORD_SCRATCH", *v}); !ok) return ok;
    // A destination inside a record variable that others share gets a copy
    // of its own first (after the call, which may share it anew).
    AstNode* root = rootRecord(d);
    if (root && root->is(NodeKind::id) && !isParameter(root))
      if (auto ok = unshareKeepingResult(ts, root); !ok) return ok;
    // The destination's own strings go before the result's bytes replace them.
    if (auto ok = freeStringFields(ts, d, offsets); !ok) return ok;
    // Taken after the unsharing, which may have moved the destination into a new block.
    auto a = recordAddressTemp(ts, d);
    if (!a) return fail(a.error());
    auto t1 = scratchWord(ts);
    if (!t1) return fail(t1.error());
    auto t2 = newTemporary(ts);
    if (!t2) return fail(t2.error());
    if (auto ok = emitQuad(ts.quads(), "loadu16", {*t2, *size}); !ok) return ok;
    if (auto ok = emitQuad(ts.quads(), "memcopy", {*a, *t1, *t2}); !ok) return ok;
    // Must run while the result still has its count, since that count decides whether the strings
    // were moved or are still owned elsewhere.
    if (auto ok = copyStringsOfSharedResult(ts, d, offsets); !ok) return ok;
    auto t3 = scratchWord(ts);
    if (!t3) return fail(t3.error());
    // Gives up the reference the call returned. If it was the last one, only the block goes, as
    // its strings now belong to the destination.
    return callWithAddress(ts, ".core.__COW_FREE", *t3);
  }
  // A record copied onto itself (a(i) = a(j) with i = j) stays as it is:
  // releasing the destination's strings would release the source's.
  std::optional<std::string_view> same;
  // Without strings a copy onto itself only rewrites the same bytes, so no test is emitted.
  if (!offsets.empty()) {
    auto a = recordAddressTemp(ts, d);
    if (!a) return fail(a.error());
    auto b = recordAddressTemp(ts, src);
    if (!b) return fail(b.error());
    auto t = newTemporary(ts);
    auto l = newTempLabel(ts.labels(), ts.texts());
    if (!t || !l) return fail(ErrorCode::OutOfMemory);
    // Compares the two addresses at run time, as i = j cannot be known here; equal addresses jump
    // past the unsharing, the release and the copy.
    if (auto ok = emitQuad(ts.quads(), "equ16", {*t, *a, *b}); !ok) return ok;
    if (auto ok = emitJnzeroQuad(ts, TypeCode::ubyte, *t, *l); !ok) return ok;
    same = *l;
  }
  // A destination block that other variables share gets a copy of its own
  // first; its strings are then its own to release.
  AstNode* root = rootRecord(d);
  if (root && root->is(NodeKind::id) && !isParameter(root))
    if (auto ok = unshareRecord(ts, root); !ok) return ok;
  if (auto ok = freeStringFields(ts, d, offsets); !ok) return ok;
  // Addresses are taken anew because unsharing may have given the root another block; the ones
  // compared above could point into the old one.
  auto a = recordAddressTemp(ts, d);
  if (!a) return fail(a.error());
  auto b = recordAddressTemp(ts, src);
  if (!b) return fail(b.error());
  auto n = newTemporary(ts);
  if (!n) return fail(n.error());
  if (auto ok = emitQuad(ts.quads(), "loadu16", {*n, *size}); !ok) return ok;
  if (auto ok = emitQuad(ts.quads(), "memcopy", {*a, *b, *n}); !ok) return ok;
  // The bytes brought the source's string pointers with them, so the destination needs duplicates
  // before either side releases its own.
  if (auto ok = copyStringsInPlace(ts, d, offsets); !ok) return ok;
  // Placed after the last step so that a copy onto itself skips all of them; without the test
  // there is no label to emit.
  if (same) return emitQuad(ts.quads(), "label", {*same});
  return {};
}

// Stores one value into a field. fieldAddress finds the place, unsharing the variable at the root
// on the way, and the value is translated after that. For r.a.b = 1 it is r that gets its own
// block, as a and b lie inside it.
Status translateLetField(TranslatorState& ts, AstNode* node) {
  auto& s = node->as<SentenceNode>();
  AstNode* field = s.children[0];
  AstNode* v = s.children[1];
  auto& f = field->as<FieldAccessNode>();
  // A store unshares a copy-on-write record before its address is taken.
  auto unshareRoot = [&](AstNode* of) -> Status {
    AstNode* root = rootRecord(of);
    if (root && root->is(NodeKind::id) && !isParameter(root)) return unshareRecord(ts, root);
    return {};
  };
  auto address = fieldAddress(ts, field, s.line, "field assignment", unshareRoot);
  if (!address) return fail(address.error());
  if (auto ok = translatorVisitor(ts, v); !ok) return ok;
  auto value = operandText(ts, v);
  if (!value) return fail(value.error());
  // A string goes through storestr with the field's address in its indirect form; other types take
  // the address itself as the target of a typed store.
  if (f.type == TypeCode::string) {
    auto dest = indirectText(ts, *address);
    if (!dest) return fail(dest.error());
    return emitQuad(ts.quads(), "storestr", {*dest, *value});
  }
  return emitTypedQuad(ts, "store", typeOf(field), false, {*address, *value});
}

}  // namespace mvn
