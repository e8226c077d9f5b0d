/*
 * Translates the body of one function or sub into quads. The order is fixed: label, enter,
 * initialisation of the locals, the statements, the leave label, release of what the function
 * owns, and leave. Bounds tables of local arrays are collected on the way and emitted after leave,
 * as they are data and must not lie where execution passes. The same symbol list drives both
 * initialisation and release. A fastcall function that needs no frame skips the release step.
 */
#include "semantic/frame.h"
#include "translator/state.h"

namespace mvn {

namespace {

// A table waiting for the end of the function. Its views point to text made through ts.texts(), so
// the characters stay valid after the method that built them returns.
struct DataEntry {
  std::string_view label;
  std::vector<std::string_view> items;
};

// The initial value followed through constants: zero needs no initialisation.
bool isZeroValue(const AstNode* v) {
  // The step limit ends the walk even if constants refer to each other in a circle; the value
  // reached is then not a number and counts as not zero. A null value gives false too.
  for (int guard = 0; v && guard < 1000; ++guard) {
    if (v->is(NodeKind::id) && v->symbol().cls() == SymbolClass::const_) {
      v = v->symbol().constant().value;
    } else if (v->is(NodeKind::constexpr_)) {
      v = v->as<ConstExprNode>().expr;
    } else {
      break;
    }
  }
  return v && v->is(NodeKind::number) && v->as<NumberNode>().value.toDouble() == 0;
}

// Writes digits from the right end of the buffer and pads with zeros up to minDigits: 31 with four
// digits gives 001F, and 0 with two gives 00. A 32-bit value needs at most eight digits, so
// minDigits must not exceed 8. The text is copied because the buffer ends with the method.
Result<std::string_view> hexDigits(TranslatorState& ts, std::uint32_t value, int minDigits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char buf[8];
  int n = 0;
  do {
    buf[7 - n++] = kDigits[value & 15];
    value >>= 4;
  } while (value || n < minDigits);
  return ts.texts().copy({buf + 8 - n, static_cast<std::size_t>(n)});
}

// Emits one larrd quad with the array's offset, a descriptor of its shape, its size in bytes, its
// initial elements and the labels of its bounds tables. The tables themselves go to deferred.
Status localArrayDecl(TranslatorState& ts, const Symbol& s, std::vector<DataEntry>& deferred) {
  const NodeList& bounds = s.array().bounds->as<BoundListNode>().bounds;
  bool zeroLower = true;
  // A lower bound that is not a known constant is taken as 1, so it counts as not zero and the
  // lower table is not wrongly left out.
  for (AstNode* b : bounds) zeroLower = zeroLower && constIntValue(b->as<BoundNode>().lower).value_or(1) == 0;
  bool check = ts.frontEnd.options.array_check;
  // If all lower bounds are 0 the table would hold just zeros, so it is left out even when checks
  // are on. The upper table has no such shortcut.
  bool wantLower = !zeroLower && (s.array().computedIndexes || check || s.lboundTable);
  bool wantUpper = check || s.uboundTable;  // UBOUND with a computed dimension reads the table
  if (wantLower || wantUpper) ts.backend.localArrayBoundsUsed = true;
  auto lb = ts.texts().concat({s.label, ".__LBOUND__"});
  auto ub = ts.texts().concat({s.label, ".__UBOUND__"});
  if (!lb || !ub) return fail(ErrorCode::OutOfMemory);
  // Both places are filled in every case, with 0 for a table that does not exist, so the quad's
  // operand keeps its form.
  std::vector<std::string_view> boundItems = {wantLower ? *lb : "0", wantUpper ? *ub : "0"};
  for (int which = 0; which < 2; ++which) {
    if (which == 0 ? !wantLower : !wantUpper) continue;
    DataEntry entry{which == 0 ? *lb : *ub, {}};
    for (AstNode* b : bounds) {
      auto v = constIntValue(which == 0 ? b->as<BoundNode>().lower : b->as<BoundNode>().upper).value_or(0);
      // Bounds are stored as 16-bit words, so a lower bound of -1 becomes FFFF.
      auto item = hexDigits(ts, static_cast<std::uint16_t>(v), 4);
      if (!item) return fail(item.error());
      entry.items.push_back(*item);
    }
    deferred.push_back(std::move(entry));
  }
  std::vector<std::string_view> descriptor;
  auto pushByte = [&](std::uint32_t v) -> Status {
    auto item = hexDigits(ts, v & 0xFF, 2);
    if (!item) return fail(item.error());
    descriptor.push_back(*item);
    return {};
  };
  auto pushWord = [&](std::uint32_t v) -> Status {
    if (auto ok = pushByte(v & 0xFF); !ok) return ok;
    return pushByte((v >> 8) & 0xFF);
  };
  // The descriptor is the number of dimensions less one, the lengths of the dimensions after the
  // first, and the element size, with words split low byte first. For bounds 0 TO 2 and 0 TO 4
  // with 2-byte elements it is 01 00 05 00 02. The first length is not needed to find an element:
  // (i, j) is number i * 5 + j.
  if (auto ok = pushWord(static_cast<std::uint32_t>(bounds.size() - 1)); !ok) return ok;
  for (std::size_t i = 1; i < bounds.size(); ++i) {
    auto lo = constIntValue(bounds[i]->as<BoundNode>().lower).value_or(0);
    auto hi = constIntValue(bounds[i]->as<BoundNode>().upper).value_or(0);
    // Both bounds belong to the dimension, hence the + 1: 0 TO 4 has five elements.
    if (auto ok = pushWord(static_cast<std::uint32_t>(hi - lo + 1)); !ok) return ok;
  }
  auto size = hexDigits(ts, elementSize(s), 2);
  if (!size) return fail(size.error());
  descriptor.push_back(*size);
  std::vector<std::string_view> initial;
  if (AstNode* init = s.array().initialValue) {
    auto items = flattenInitializer(ts, symbolType(s), init);
    if (!items) return fail(items.error());
    initial = std::move(*items);
  }
  auto off = decimalText(ts, static_cast<std::int64_t>(s.array().offset));
  auto desc = formatBracketList(ts.texts(), descriptor);
  auto bytes = decimalText(ts, arrayByteSize(s));
  auto init = formatBracketList(ts.texts(), initial);
  auto boundsOp = formatBracketList(ts.texts(), boundItems);
  if (!off || !desc || !bytes || !init || !boundsOp) return fail(ErrorCode::OutOfMemory);
  return emitQuad(ts.quads(), "larrd", {*off, *desc, *bytes, *init, *boundsOp});
}

// Emits the initialisation one symbol needs, and often that is none: constants, parameters,
// functions and dynamic arrays produce no quad here. The warning about unused symbols comes before
// these exits, so it covers them as well.
Status declareLocal(TranslatorState& ts, AstNode* id, std::vector<DataEntry>& deferred) {
  Symbol& s = id->symbol();
  if (!s.used)
    if (auto ok = unusedSymbolWarning(ts.diagnostics, s.line, {}, "Variable", s.name); !ok) return ok;
  if (s.cls() == SymbolClass::const_ || s.storage == SymbolStorage::parameter) return {};
  if (s.cls() == SymbolClass::func) return {};
  if (s.cls() == SymbolClass::array) {
    if (s.storage != SymbolStorage::local || s.array().dynamic) return {};
    return localArrayDecl(ts, s, deferred);
  }
  if (s.cls() != SymbolClass::var_) return {};
  auto off = decimalText(ts, static_cast<std::int64_t>(s.var().offset));
  if (!off) return fail(off.error());
  // A local record gets a block of its own through lrecordinit; releaseRecordVariable gives that
  // block back on leaving.
  if (s.storage == SymbolStorage::local && symbolType(s) == TypeCode::record) {
    auto size = decimalText(ts, s.type.record ? s.type.record->size : 0);
    if (!size) return fail(size.error());
    return emitQuad(ts.quads(), "lrecordinit", {*off, *size});
  }
  AstNode* init = s.var().initialValue;
  if (!init || isZeroValue(init)) return {};
  // A constant expression is passed on as text together with its type, while other initial values
  // are turned into data bytes by initializerDataItems.
  if (init->is(NodeKind::constexpr_)) {
    auto e = constExprText(ts, init);
    if (!e) return fail(e.error());
    std::string_view one[] = {*e};
    auto list = formatBracketList(ts.texts(), one);
    if (!list) return fail(list.error());
    return emitQuad(ts.quads(), "lvarx", {*off, typeSuffix(symbolType(s)), *list});
  }
  auto items = initializerDataItems(ts, symbolType(s), init);
  if (!items) return fail(items.error());
  auto list = formatBracketList(ts.texts(), *items);
  if (!list) return fail(list.error());
  return emitQuad(ts.quads(), "lvard", {*off, *list});
}

Status fparamArrayData(TranslatorState& ts, const Symbol& array) {
  auto t = arrayDataAddress(ts, array);
  if (!t) return fail(t.error());
  return emitQuad(ts.quads(), "fparamu16", {*t});
}

// Loads the word at `address` + `offset` and frees the string it points to.
Status freeStringAt(TranslatorState& ts, std::string_view address, std::uint32_t offset) {
  std::string_view at = address;
  // At offset 0 the string pointer lies at the address itself and no addition is needed.
  if (offset != 0) {
    auto t = newTemporary(ts);
    auto k = decimalText(ts, offset);
    if (!t || !k) return fail(ErrorCode::OutOfMemory);
    if (auto ok = emitQuad(ts.quads(), "addu16", {*t, address, *k}); !ok) return ok;
    at = *t;
  }
  auto t = newTemporary(ts);
  auto ind = indirectText(ts, at);
  if (!t || !ind) return fail(ErrorCode::OutOfMemory);
  if (auto ok = emitQuad(ts.quads(), "loadu16", {*t, *ind}); !ok) return ok;
  return freeStringCall(ts, *t);
}

// Frees the strings of a record variable when this is its last holder, then hands the block to
// __COW_FREE in either case. Here v is the frame offset of the slot that holds the record's
// address. The strings must go first, because their pointers are read from the block.
Status releaseRecordVariable(TranslatorState& ts, AstNode* id, std::string_view v) {
  const Symbol& s = id->symbol();
  std::vector<std::uint32_t> offsets;
  if (auto ok = collectStringFieldOffsets(s.type.record, 0, offsets); !ok) return ok;
  if (!offsets.empty()) {
    auto t1 = newTemporary(ts);
    if (!t1) return fail(t1.error());
    if (auto ok = emitQuad(ts.quads(), "ploadu16", {*t1, v}); !ok) return ok;
    auto t2 = newTemporary(ts);
    if (!t2) return fail(t2.error());
    // The reference count is the byte just below the record, so its address is the record's
    // address less 1.
    if (auto ok = emitQuad(ts.quads(), "subu16", {*t2, *t1, "1"}); !ok) return ok;
    auto t3 = newTemporary(ts);
    auto ind = indirectText(ts, t2 ? *t2 : "");
    if (!t3 || !ind) return fail(ErrorCode::OutOfMemory);
    if (auto ok = emitQuad(ts.quads(), "loadu8", {*t3, *ind}); !ok) return ok;
    auto t4 = newTemporary(ts);
    if (!t4) return fail(t4.error());
    // A count of 1 becomes 0 and the strings are freed; a count of 2 becomes 1 and the jump leaves
    // them to the other holder.
    if (auto ok = emitQuad(ts.quads(), "subu8", {*t4, *t3, "1"}); !ok) return ok;
    auto l = newTempLabel(ts.labels(), ts.texts());
    if (!l) return fail(l.error());
    if (auto ok = emitQuad(ts.quads(), "jnzerou8", {*t4, *l}); !ok) return ok;
    for (std::uint32_t g : offsets) {
      auto t5 = newTemporary(ts);
      if (!t5) return fail(t5.error());
      // The address is loaded from the slot again for each string, so it need not survive the free
      // call in between.
      if (auto ok = emitQuad(ts.quads(), "ploadu16", {*t5, v}); !ok) return ok;
      if (auto ok = freeStringAt(ts, *t5, g); !ok) return ok;
    }
    if (auto ok = emitQuad(ts.quads(), "label", {*l}); !ok) return ok;
  }
  auto t8 = newTemporary(ts);
  if (!t8) return fail(t8.error());
  if (auto ok = emitQuad(ts.quads(), "ploadu16", {*t8, v}); !ok) return ok;
  return callWithAddress(ts, ".core.__COW_FREE", *t8);
}

// Array parameters are references to the caller's descriptor, so only local
// arrays, which the function owns, are released.
Status releaseLocal(TranslatorState& ts, AstNode* id, bool& exchanged) {
  const Symbol& s = id->symbol();
  // Emits exchg before the first release and not again, because exchanged is shared by all calls
  // for one function. translateBody emits the closing exchg when the flag is set, so the two stay
  // paired and a function with nothing to release has neither. Call it before any quad that frees
  // something.
  auto begin = [&]() -> Status {
    if (exchanged) return {};
    exchanged = true;
    return emitQuad(ts.quads(), "exchg", {});
  };
  if (s.cls() == SymbolClass::func || s.cls() == SymbolClass::const_) return {};
  TypeCode t = symbolType(s);
  if (s.cls() == SymbolClass::array) {
    if (s.storage != SymbolStorage::local) return {};
    if (auto ok = begin(); !ok) return ok;
    if (s.array().dynamic) return eraseDynamicArray(ts, s);
    if (t == TypeCode::string) {
      auto count = decimalText(ts, arrayElementCount(s));
      if (!count) return fail(count.error());
      if (auto ok = emitQuad(ts.quads(), "paramu16", {*count}); !ok) return ok;
      if (auto ok = fparamArrayData(ts, s); !ok) return ok;
      // This path returns here, so a string array's block is not passed to __MEM_FREE a second
      // time.
      return emitRuntimeCall(ts, ".core.__ARRAYSTR_FREE_MEM", 0);
    }
    if (t == TypeCode::record) {
      std::vector<std::uint32_t> offsets;
      if (auto ok = collectStringFieldOffsets(s.type.record, 0, offsets); !ok) return ok;
      // Without string fields the count is 0 and both loops are skipped. This also protects the
      // use of s.type.record inside, since a null record yields no offsets.
      std::int64_t count = offsets.empty() ? 0 : arrayElementCount(s);
      auto slot = decimalText(ts, 2 - static_cast<std::int64_t>(s.array().offset));
      if (!slot) return fail(slot.error());
      for (std::int64_t e = 0; e < count; ++e) {
        for (std::uint32_t g : offsets) {
          auto t1 = newTemporary(ts);
          if (!t1) return fail(t1.error());
          if (auto ok = emitQuad(ts.quads(), "ploadu16", {*t1, *slot}); !ok) return ok;
          // The frees are written out for every element and string, not looped at run time. With
          // 6-byte records and a string at offset 4, element 2 has its string at 2 * 6 + 4 = 16.
          auto at = static_cast<std::uint32_t>(e * s.type.record->size + g);
          if (auto ok = freeStringAt(ts, *t1, at); !ok) return ok;
        }
      }
    }
    // Reached by arrays of plain values and by record arrays whose strings are already gone; just
    // the block is left to free.
    if (auto ok = fparamArrayData(ts, s); !ok) return ok;
    return emitRuntimeCall(ts, ".core.__MEM_FREE", 0);
  }
  if (s.cls() != SymbolClass::var_) return {};
  if (s.storage == SymbolStorage::global) return {};
  // A BYREF parameter still belongs to the caller, so freeing it here would leave the caller with
  // a dead pointer. By-value strings and records are the callee's and go on to be released.
  if (s.storage == SymbolStorage::parameter && s.var().byRef) return {};
  auto f = static_cast<std::int64_t>(s.var().offset);
  auto v = decimalText(ts, s.storage == SymbolStorage::local ? -f : f);
  if (!v) return fail(v.error());
  if (t == TypeCode::string) {
    if (auto ok = begin(); !ok) return ok;
    auto op = operandText(ts, id);
    if (!op) return fail(op.error());
    // The load leaves the string's pointer where the form of freeStringCall without an address
    // expects it, so the two must stay next to each other.
    if (auto ok = emitQuad(ts.quads(), "fploadstr", {*op, *v}); !ok) return ok;
    return freeStringCall(ts);
  }
  if (t == TypeCode::record) {
    if (auto ok = begin(); !ok) return ok;
    return releaseRecordVariable(ts, id, *v);
  }
  return {};
}

// A FASTCALL routine's first argument comes in the registers its type travels
// in (an address for BYREF, arrays, records and strings).
Status storeRegisterArgument(TranslatorState& ts, const FuncInfo& fi) {
  if (!fi.params || !fi.params->is(NodeKind::param_list) || fi.params->as<ParamListNode>().params.empty())
    return {};
  const Symbol& p = fi.params->as<ParamListNode>().params[0]->symbol();
  bool address = p.cls() == SymbolClass::array || (p.cls() == SymbolClass::var_ && p.var().byRef);
  TypeCode t = address ? TypeCode::uinteger : symbolType(p);
  // Strings and records travel as addresses, so they are stored like a uinteger whatever their own
  // type is.
  if (t == TypeCode::string || t == TypeCode::record) t = TypeCode::uinteger;
  return emitQuad(ts.quads(), "fentry", {logicalTypeSuffix(t)});
}

Status translateBody(TranslatorState& ts, AstNode* function) {
  Symbol& f = function->symbol();
  FuncInfo& fi = f.func();
  bool framed = fastcallNeedsFrame(fi);
  // A fastcall function that needs a frame is treated as an ordinary one from here on. The flag
  // must give enter and leave the same form, because leave undoes what enter set up.
  bool fast = fi.convention == 1 && !framed;
  if (auto ok = emitQuad(ts.quads(), "label", {f.label}); !ok) return ok;
  // The register argument is stored before enter and the initialisers, ahead of quads that could
  // overwrite the registers.
  if (framed)
    if (auto ok = storeRegisterArgument(ts, fi); !ok) return ok;
  auto frame = decimalText(ts, static_cast<std::int64_t>(fi.localFrameSize));
  if (!frame) return fail(frame.error());
  if (auto ok = emitQuad(ts.quads(), "enter", {fast ? "__fastcall__" : *frame}); !ok) return ok;
  bool debug = ts.frontEnd.debug;
  auto withSuffix = [&](std::string_view suffix) { return ts.texts().concat({f.label, suffix}); };
  if (debug) {
    auto l = withSuffix("__DBGBODY");
    if (!l) return fail(l.error());
    if (auto ok = emitQuad(ts.quads(), "label", {*l}); !ok) return ok;
  }
  std::vector<AstNode*> symbols;
  if (fi.scope) {
    auto list = collectScopeSymbols(*fi.scope, ts.optimizationLevel > 1);
    if (!list) return fail(list.error());
    symbols = std::move(*list);
  }
  std::vector<DataEntry> deferred;
  for (AstNode* s : symbols)
    if (auto ok = declareLocal(ts, s, deferred); !ok) return ok;
  if (fi.body && fi.body->is(NodeKind::block))
    if (auto ok = translateBlock(ts, fi.body); !ok) return ok;
  // A jump to this label still runs the releases below; jumping past it would leak the function's
  // strings, records and arrays.
  auto leave = withSuffix("__leave");
  if (!leave) return fail(leave.error());
  if (auto ok = emitQuad(ts.quads(), "label", {*leave}); !ok) return ok;
  if (!fast && !symbols.empty()) {
    bool exchanged = false;
    for (AstNode* s : symbols)
      if (auto ok = releaseLocal(ts, s, exchanged); !ok) return ok;
    if (exchanged)
      if (auto ok = emitQuad(ts.quads(), "exchg", {}); !ok) return ok;
  }
  if (debug) {
    auto l = withSuffix("__DBGEXIT");
    if (!l) return fail(l.error());
    if (auto ok = emitQuad(ts.quads(), "label", {*l}); !ok) return ok;
  }
  // The parameter list's own byte size is preferred, and the function's stored total is used when
  // there is no list.
  std::uint64_t paramBytes = fi.params && fi.params->is(NodeKind::param_list)
                                 ? fi.params->as<ParamListNode>().byteSize
                                 : fi.paramBytes;
  auto params = decimalText(ts, static_cast<std::int64_t>(paramBytes));
  if (!params) return fail(params.error());
  if (auto ok = emitQuad(ts.quads(), "leave", {fast ? "__fastcall__" : *params}); !ok) return ok;
  if (debug) {
    auto l = withSuffix("__DBGEND");
    if (!l) return fail(l.error());
    if (auto ok = emitQuad(ts.quads(), "label", {*l}); !ok) return ok;
  }
  for (const DataEntry& d : deferred) {
    auto list = formatBracketList(ts.texts(), d.items);
    if (!list) return fail(list.error());
    if (auto ok = emitQuad(ts.quads(), "vard", {d.label, *list}); !ok) return ok;
  }
  return {};
}

}  // namespace

// Gives the function its own number while its body is translated. The result is held in a variable
// so that the number is cleared after a failed Status as well as after success.
Status translateFunctionBody(TranslatorState& ts, AstNode* function) {
  ts.currentCallable = ts.callableCounter++;
  Status result = translateBody(ts, function);
  ts.currentCallable.reset();
  return result;
}

}  // namespace mvn
