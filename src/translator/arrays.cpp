/*
 * Emits the quads that build, resize, erase and release arrays at run time, and the data that lays
 * out a static array. A dynamic array variable is one word with the address of a descriptor, 0
 * meaning no storage; the descriptor leads to the dimension table, the data and two bound tables.
 * The dynamic paths first save that address in OLDTBL and the data address in OLDDATA, and later
 * steps work from there. Old elements must go before the old descriptor, because their count comes
 * from its bounds. Static arrays start with the same four words, emitted as data.
 */
#include "translator/state.h"

namespace mvn {

namespace {

// These fixed words are shared by the sequences below, so a value lasts only until the next step
// that reuses its word. LB, for one, is in turn a bound, the address of a bounds table and the
// address of the current element.
constexpr std::string_view LO = ".core.__DYN_SCRATCH_LO";
constexpr std::string_view HI = ".core.__DYN_SCRATCH_HI";
constexpr std::string_view CNT = ".core.__DYN_SCRATCH_CNT";
constexpr std::string_view DIMSZ = ".core.__DYN_SCRATCH_DIMSZ";
constexpr std::string_view LB = ".core.__DYN_SCRATCH_LB";
constexpr std::string_view UB = ".core.__DYN_SCRATCH_UB";
constexpr std::string_view DATA = ".core.__DYN_SCRATCH_DATA";
constexpr std::string_view TBL = ".core.__DYN_SCRATCH_TBL";
constexpr std::string_view AT = ".core.__DYN_SCRATCH_AT";
constexpr std::string_view OLDTBL = ".core.__DYN_SCRATCH_OLDTBL";
constexpr std::string_view OLDDATA = ".core.__DYN_SCRATCH_OLDDATA";
constexpr std::string_view NEWDATA = ".core.__DYN_SCRATCH_NEWDATA";
constexpr std::string_view MINSIZE = ".core.__DYN_SCRATCH_MINSIZE";

// The forms that read a scratch word's content.
Result<std::string_view> contentOf(TranslatorState& ts, std::string_view w) { return ts.texts().concat({"*#", w}); }
Result<std::string_view> wordOf(TranslatorState& ts, std::string_view w) { return ts.texts().concat({"(", w, ")"}); }

Status q(TranslatorState& ts, std::string_view name, std::initializer_list<std::string_view> ops) {
  return emitQuad(ts.quads(), name, ops);
}

// A run-time bound as the 16-bit word the scratch machine works with: a bound
// of another type (a UBYTE variable, a LONG, a FLOAT) is converted first, else
// the word store would read the bytes beside a byte variable.
Result<std::string_view> boundWord(TranslatorState& ts, AstNode* bound) {
  if (auto ok = translatorVisitor(ts, bound); !ok) return fail(ok.error());
  auto text = operandText(ts, bound);
  if (!text) return text;
  TypeCode t = typeOf(bound);
  if (t == TypeCode::uinteger || t == TypeCode::integer || constIntValue(bound)) return text;
  auto cast = newTemporary(ts);
  if (!cast) return cast;
  if (auto ok = q(ts, "cast", {*cast, typeSuffix(t), "u16", *text}); !ok) return fail(ok.error());
  return cast;
}

Result<std::string_view> frameOffsetText(TranslatorState& ts, const Symbol& a) {
  // The symbol holds the distance below IX as a positive number, so an offset of 6 becomes "-6".
  return decimalText(ts, -static_cast<std::int64_t>(a.array().offset));
}

// A local array's word sits in the stack frame and is loaded through IX; a global one is read from
// its label. Either way OLDTBL ends up with the descriptor's address, or 0 when there is no
// storage.
Status readOldDescriptor(TranslatorState& ts, const Symbol& a) {
  if (a.storage == SymbolStorage::local) {
    auto off = frameOffsetText(ts, a);
    if (!off) return fail(off.error());
    return q(ts, "dynload", {OLDTBL, "ix", *off});
  }
  return q(ts, "dynderive", {OLDTBL, a.label, "0"});
}

// Writes the array's own word, not an element. For a global array the callers pass only "0": a new
// descriptor's address is stored straight into the label, which is itself the allocation target.
Status setArrayWord(TranslatorState& ts, const Symbol& a, std::string_view value, bool fromScratch) {
  if (a.storage == SymbolStorage::local) {
    auto off = frameOffsetText(ts, a);
    if (!off) return fail(off.error());
    return q(ts, "dynstore", {"ix", *off, value});
  }
  (void)fromScratch;
  return q(ts, "storeu16", {a.label, value});
}

// Needs OLDTBL to be non-zero. The word at the start of the dimension table is the number of
// dimensions less one, so 0 marks the form from allocDynArray1, where the tables lie inside the
// 16-byte block and one free releases everything. Otherwise the dimension table and both bound
// tables are separate blocks.
Status freeOldDescriptor(TranslatorState& ts) {
  if (auto ok = q(ts, "dynload", {DIMSZ, OLDTBL, "0"}); !ok) return ok;
  if (auto ok = q(ts, "dynload", {LO, DIMSZ, "0"}); !ok) return ok;
  auto l1 = newTempLabel(ts.labels(), ts.texts());
  auto l2 = newTempLabel(ts.labels(), ts.texts());
  auto lo = contentOf(ts, LO);
  if (!l1 || !l2 || !lo) return fail(ErrorCode::OutOfMemory);
  if (auto ok = q(ts, "jnzerou16", {*lo, *l1}); !ok) return ok;
  if (auto ok = q(ts, "dynfree", {OLDTBL, "-1"}); !ok) return ok;
  if (auto ok = q(ts, "jump", {*l2}); !ok) return ok;
  if (auto ok = q(ts, "label", {*l1}); !ok) return ok;
  if (auto ok = q(ts, "dynfree", {DIMSZ, "0"}); !ok) return ok;
  if (auto ok = q(ts, "dynload", {LB, OLDTBL, "4"}); !ok) return ok;
  if (auto ok = q(ts, "dynfree", {LB, "0"}); !ok) return ok;
  if (auto ok = q(ts, "dynload", {LB, OLDTBL, "6"}); !ok) return ok;
  if (auto ok = q(ts, "dynfree", {LB, "0"}); !ok) return ok;
  // The descriptor goes last, since offsets 4 and 6 were just read through it to find the bound
  // tables.
  if (auto ok = q(ts, "dynfree", {OLDTBL, "-1"}); !ok) return ok;
  return q(ts, "label", {*l2});
}

// Frees the strings at the given offsets of the element that LB points at.
Status freeElementStrings(TranslatorState& ts, const std::vector<std::uint32_t>& offsets) {
  auto hi = contentOf(ts, HI);
  if (!hi) return fail(hi.error());
  for (std::uint32_t k : offsets) {
    auto kt = decimalText(ts, k);
    auto temp = newTemporary(ts);
    if (!kt || !temp) return fail(ErrorCode::OutOfMemory);
    // The string's address passes through HI into a temporary, so HI does not survive this step.
    // LB and CNT are not written here, and the loops in the callers depend on that.
    if (auto ok = q(ts, "dynload", {HI, LB, *kt}); !ok) return ok;
    if (auto ok = q(ts, "loadu16", {*temp, *hi}); !ok) return ok;
    if (auto ok = freeStringCall(ts, *temp); !ok) return ok;
  }
  return {};
}

// Releases what the old data block holds; OLDTBL and OLDDATA must be loaded. It has to run before
// freeOldDescriptor, because the element count comes from the bounds the descriptor leads to.
Status freeOldElements(TranslatorState& ts, const Symbol& a) {
  TypeCode t = symbolType(a);
  std::vector<std::uint32_t> offsets;
  if (t == TypeCode::record)
    if (auto ok = collectStringFieldOffsets(a.type.record, 0, offsets); !ok) return ok;
  if (t != TypeCode::string && offsets.empty()) return q(ts, "dynfree", {OLDDATA, "0"});
  auto la = newTempLabel(ts.labels(), ts.texts());
  auto lb = newTempLabel(ts.labels(), ts.texts());
  auto lc = newTempLabel(ts.labels(), ts.texts());
  auto lo = contentOf(ts, LO);
  auto cnt = contentOf(ts, CNT);
  auto dimsz = ts.texts().concat({"*", DIMSZ});
  if (!la || !lb || !lc || !lo || !cnt || !dimsz) return fail(ErrorCode::OutOfMemory);
  struct Step {
    std::string_view name;
    std::vector<std::string_view> ops;
  };
  // Leaves the number of elements in CNT. One dimension reads its bounds at offsets 11 and 13 of
  // the descriptor. More dimensions walk the two bound tables with LB and UB: a first word of 1
  // gives two rounds, and sizes of 4 and 5 give 1 * 4 = 4, then 4 * 5 = 20. DIMSZ holds the size
  // of the current dimension during the walk.
  const std::vector<Step> count = {
      {"dynload", {DIMSZ, OLDTBL, "0"}}, {"dynload", {LO, DIMSZ, "0"}},   {"jnzerou16", {*lo, *la}},
      {"dynload", {LB, OLDTBL, "11"}},   {"dynload", {UB, OLDTBL, "13"}}, {"dyncount", {CNT, UB, LB}},
      {"jump", {*lc}},                   {"label", {*la}},                {"dynload", {LB, OLDTBL, "4"}},
      {"dynload", {UB, OLDTBL, "6"}},    {"storeu16", {CNT, "1"}},        {"dynderive", {LO, LO, "1"}},
      {"label", {*lb}},                  {"jzerou16", {*lo, *lc}},        {"dynload", {HI, LB, "0"}},
      {"dynload", {DIMSZ, UB, "0"}},     {"dyncount", {DIMSZ, DIMSZ, HI}}, {"dynmul", {CNT, CNT, *dimsz}},
      {"dynderive", {LB, LB, "2"}},      {"dynderive", {UB, UB, "2"}},    {"dynderive", {LO, LO, "-1"}},
      {"jump", {*lb}},                   {"label", {*lc}},
  };
  for (const Step& s : count)
    if (auto ok = emitQuad(ts.quads(), s.name, std::span<const std::string_view>(s.ops)); !ok) return ok;
  if (t == TypeCode::string) {
    auto temp = newTemporary(ts);
    auto old = contentOf(ts, OLDDATA);
    if (!temp || !old) return fail(ErrorCode::OutOfMemory);
    // The count is pushed first and the data address goes last, through fparamu16; no dynfree is
    // emitted here after the call.
    if (auto ok = q(ts, "paramu16", {*cnt}); !ok) return ok;
    if (auto ok = q(ts, "loadu16", {*temp, *old}); !ok) return ok;
    if (auto ok = q(ts, "fparamu16", {*temp}); !ok) return ok;
    return emitRuntimeCall(ts, ".core.__ARRAYSTR_FREE_MEM", 0);
  }
  auto ld = newTempLabel(ts.labels(), ts.texts());
  auto le = newTempLabel(ts.labels(), ts.texts());
  auto size = decimalText(ts, elementSize(a));
  if (!ld || !le || !size) return fail(ErrorCode::OutOfMemory);
  // LB walks the records while OLDDATA keeps the start of the block for the final free. With three
  // records of 7 bytes and a string at offset 2, the words freed are at 2, 9 and 16.
  if (auto ok = q(ts, "dynderive", {LB, OLDDATA, "0"}); !ok) return ok;
  if (auto ok = q(ts, "label", {*le}); !ok) return ok;
  if (auto ok = q(ts, "jzerou16", {*cnt, *ld}); !ok) return ok;
  if (auto ok = freeElementStrings(ts, offsets); !ok) return ok;
  if (auto ok = q(ts, "dynderive", {LB, LB, *size}); !ok) return ok;
  if (auto ok = q(ts, "dynderive", {CNT, CNT, "-1"}); !ok) return ok;
  if (auto ok = q(ts, "jump", {*le}); !ok) return ok;
  if (auto ok = q(ts, "label", {*ld}); !ok) return ok;
  return q(ts, "dynfree", {OLDDATA, "0"});
}

// The release of what an array variable holds, when it holds anything.
Status releaseIfAllocated(TranslatorState& ts, const Symbol& a) {
  if (auto ok = readOldDescriptor(ts, a); !ok) return ok;
  auto l = newTempLabel(ts.labels(), ts.texts());
  auto old = contentOf(ts, OLDTBL);
  if (!l || !old) return fail(ErrorCode::OutOfMemory);
  if (auto ok = q(ts, "jzerou16", {*old, *l}); !ok) return ok;
  if (auto ok = q(ts, "dynload", {OLDDATA, OLDTBL, "2"}); !ok) return ok;
  // Data at a fixed address was not allocated for the array, so only the descriptor is released.
  if (!a.array().fixedAddress)
    if (auto ok = freeOldElements(ts, a); !ok) return ok;
  if (auto ok = freeOldDescriptor(ts); !ok) return ok;
  return q(ts, "label", {*l});
}

// Builds the one-dimensional form in a single 16-byte block: words at 0, 2, 4 and 6 for the
// addresses of dimension table, data, lower and upper bound, then the dimension table at 8 and the
// bounds themselves at 11 and 13. target names the word that receives the block's address; data
// names a word holding an address to use instead of allocating elements.
Status allocDynArray1(TranslatorState& ts, std::string_view target, AstNode* lower, AstNode* upper,
                      std::uint32_t size, std::optional<std::string_view> data) {
  ts.backend.dynScratchUsed = true;
  for (auto [bound, word] : {std::pair{lower, LO}, std::pair{upper, HI}}) {
    auto text = boundWord(ts, bound);
    if (!text) return fail(text.error());
    if (auto ok = q(ts, "storeu16", {word, *text}); !ok) return ok;
  }
  auto dimsz = wordOf(ts, DIMSZ);
  auto lb = wordOf(ts, LB);
  auto ub = wordOf(ts, UB);
  auto lo = wordOf(ts, LO);
  auto hi = wordOf(ts, HI);
  auto cnt = wordOf(ts, CNT);
  auto dataWord = wordOf(ts, DATA);
  auto sizeText = decimalText(ts, size);
  if (!dimsz || !lb || !ub || !lo || !hi || !cnt || !dataWord || !sizeText) return fail(ErrorCode::OutOfMemory);
  if (auto ok = q(ts, "dyncount", {CNT, HI, LO}); !ok) return ok;
  if (auto ok = q(ts, "dynalloc", {target, "16", "1"}); !ok) return ok;
  // Out of memory: the target keeps 0 (no storage) and nothing is built through it.
  auto failed = newTempLabel(ts.labels(), ts.texts());
  auto targetWord = contentOf(ts, target);
  if (!failed || !targetWord) return fail(ErrorCode::OutOfMemory);
  if (auto ok = q(ts, "jzerou16", {*targetWord, *failed}); !ok) return ok;
  // The dimension table takes three bytes: a word of 0 at offset 8 for no further dimensions, and
  // the element size at offset 10. The lower bound can therefore start at 11, and the upper bound
  // ends at 14.
  const std::pair<std::string_view, std::vector<std::string_view>> steps[] = {
      {"dynderive", {DIMSZ, target, "8"}},  {"dynderive", {LB, target, "11"}},
      {"dynderive", {UB, target, "13"}},    {"dynstore", {target, "0", *dimsz}},
      {"dynstore", {target, "4", *lb}},     {"dynstore", {target, "6", *ub}},
      {"dynstore", {DIMSZ, "0", "0"}},      {"dynstoreb", {DIMSZ, "2", *sizeText}},
      {"dynstore", {LB, "0", *lo}},         {"dynstore", {UB, "0", *hi}},
  };
  for (const auto& [name, ops] : steps)
    if (auto ok = emitQuad(ts.quads(), name, std::span<const std::string_view>(ops)); !ok) return ok;
  if (data) {
    auto content = contentOf(ts, *data);
    if (!content) return fail(content.error());
    if (auto ok = q(ts, "storeu16", {DATA, *content}); !ok) return ok;
  } else {
    // CNT turns from elements into bytes here: 10 elements of 5 bytes ask for 50.
    if (auto ok = q(ts, "dynmul", {CNT, CNT, *sizeText}); !ok) return ok;
    if (auto ok = q(ts, "dynalloc", {DATA, *cnt, "0"}); !ok) return ok;
  }
  if (auto ok = q(ts, "dynstore", {target, "2", *dataWord}); !ok) return ok;
  return q(ts, "label", {*failed});
}

// Builds the form with several dimensions through one dynallocnd quad, with the bounds passed as
// parameters. The address of the label l is pushed first, and the label goes to the quad as well.
// Bounds follow from the last dimension to the first, lower before upper, so the first dimension's
// upper bound is pushed last.
Status allocDynArrayN(TranslatorState& ts, std::string_view target, const NodeList& bounds, std::uint32_t size,
                      std::optional<std::string_view> data) {
  ts.backend.localArrayBoundsUsed = true;
  ts.backend.dynScratchUsed = true;
  auto l = newTempLabel(ts.labels(), ts.texts());
  if (!l) return fail(l.error());
  auto ret = immediateText(ts.texts(), *l);
  if (!ret) return fail(ret.error());
  if (auto ok = q(ts, "paramu16", {*ret}); !ok) return ok;
  for (auto it = bounds.rbegin(); it != bounds.rend(); ++it) {
    auto& b = (*it)->as<BoundNode>();
    for (auto [bound, word] : {std::pair{b.lower, LO}, std::pair{b.upper, HI}}) {
      auto text = boundWord(ts, bound);
      auto content = contentOf(ts, word);
      if (!text || !content) return fail(ErrorCode::OutOfMemory);
      if (auto ok = q(ts, "storeu16", {word, *text}); !ok) return ok;
      if (auto ok = q(ts, "paramu16", {*content}); !ok) return ok;
    }
  }
  auto count = decimalText(ts, static_cast<std::int64_t>(bounds.size()));
  auto sizeText = decimalText(ts, size);
  Result<std::string_view> dataOp = data ? wordOf(ts, *data) : Result<std::string_view>("0");
  if (!count || !sizeText || !dataOp) return fail(ErrorCode::OutOfMemory);
  return q(ts, "dynallocnd", {target, *count, "3", *sizeText, *l, *dataOp});
}

// A global array's label receives the descriptor directly. For a local one the descriptor is built
// through TBL, an absolute word, and copied to the frame at the end; when the one-dimensional
// block cannot be allocated, TBL is 0 and so is the array's word.
Status allocate(TranslatorState& ts, const Symbol& a, const NodeList& bounds, std::optional<std::string_view> data) {
  bool local = a.storage == SymbolStorage::local;
  std::string_view target = local ? TBL : a.label;
  Status ok;
  if (bounds.size() == 1) {
    auto& b = bounds[0]->as<BoundNode>();
    ok = allocDynArray1(ts, target, b.lower, b.upper, elementSize(a), data);
  } else {
    ok = allocDynArrayN(ts, target, bounds, elementSize(a), data);
  }
  if (!ok || !local) return ok;
  auto tbl = wordOf(ts, TBL);
  if (!tbl) return fail(tbl.error());
  return setArrayWord(ts, a, *tbl, true);
}

const NodeList& boundsOf(AstNode* list) {
  static const NodeList kNone;
  return list && list->is(NodeKind::bound_list) ? list->as<BoundListNode>().bounds : kNone;
}

// Loads the string word at a byte offset of a static array's data and frees it.
Status freeStringAt(TranslatorState& ts, const Symbol& a, std::int64_t k) {
  auto address = arrayDataAddress(ts, a);
  if (!address) return fail(address.error());
  std::string_view at = *address;
  if (k != 0) {
    auto t1 = newTemporary(ts);
    auto kt = decimalText(ts, k);
    if (!t1 || !kt) return fail(ErrorCode::OutOfMemory);
    if (auto ok = q(ts, "addu16", {*t1, at, *kt}); !ok) return ok;
    at = *t1;
  }
  auto t2 = newTemporary(ts);
  auto ind = indirectText(ts, at);
  if (!t2 || !ind) return fail(ErrorCode::OutOfMemory);
  if (auto ok = q(ts, "loadu16", {*t2, *ind}); !ok) return ok;
  return freeStringCall(ts, *t2);
}

// Works from an element count known at compile time, emitting one free for each string: 3 records
// of 7 bytes with strings at 2 and 4 free offsets 2, 4, 9, 11, 16 and 18. The storage itself
// stays.
Status eraseStaticArray(TranslatorState& ts, const Symbol& a) {
  std::int64_t n = arrayElementCount(a);
  std::int64_t s = elementSize(a);
  TypeCode t = symbolType(a);
  std::vector<std::uint32_t> offsets;
  if (t == TypeCode::string) offsets.push_back(0);
  if (t == TypeCode::record)
    if (auto ok = collectStringFieldOffsets(a.type.record, 0, offsets); !ok) return ok;
  if (!offsets.empty())
    for (std::int64_t i = 0; i < n; ++i)
      for (std::uint32_t k : offsets)
        if (auto ok = freeStringAt(ts, a, i * s + k); !ok) return ok;
  auto address = arrayDataAddress(ts, a);
  auto bytes = decimalText(ts, arrayByteSize(a));
  if (!address || !bytes) return fail(ErrorCode::OutOfMemory);
  // The clearing must follow the frees, which still read the string addresses from the data;
  // afterwards no element holds a freed address.
  return q(ts, "memzero", {*address, *bytes});
}

}  // namespace

// Releases in the order of releaseIfAllocated, then sets the array's word to 0, so that a second
// ERASE or a later REDIM finds no descriptor. An array without storage jumps past all of it.
Status eraseDynamicArray(TranslatorState& ts, const Symbol& a) {
  ts.backend.dynScratchUsed = true;
  if (auto ok = readOldDescriptor(ts, a); !ok) return ok;
  auto l = newTempLabel(ts.labels(), ts.texts());
  auto old = contentOf(ts, OLDTBL);
  if (!l || !old) return fail(ErrorCode::OutOfMemory);
  if (auto ok = q(ts, "jzerou16", {*old, *l}); !ok) return ok;
  if (auto ok = q(ts, "dynload", {OLDDATA, OLDTBL, "2"}); !ok) return ok;
  if (!a.array().fixedAddress)
    if (auto ok = freeOldElements(ts, a); !ok) return ok;
  if (auto ok = freeOldDescriptor(ts); !ok) return ok;
  if (auto ok = setArrayWord(ts, a, "0", false); !ok) return ok;
  return q(ts, "label", {*l});
}

// REDIM PRESERVE that shrinks: the elements past the copied part (from MINSIZE
// up to the old data's size, the word below the block) give up their strings,
// which would otherwise stay allocated with nothing pointing at them. An array
// that had no storage has nothing to give up.
Status freeDroppedElements(TranslatorState& ts, const Symbol& a) {
  TypeCode t = symbolType(a);
  std::vector<std::uint32_t> offsets;
  if (t == TypeCode::string) offsets.push_back(0);
  if (t == TypeCode::record)
    if (auto ok = collectStringFieldOffsets(a.type.record, 0, offsets); !ok) return ok;
  if (offsets.empty()) return {};
  auto loop = newTempLabel(ts.labels(), ts.texts());
  auto done = newTempLabel(ts.labels(), ts.texts());
  auto cnt = contentOf(ts, CNT);
  auto old = contentOf(ts, OLDDATA);
  auto kept = contentOf(ts, MINSIZE);
  auto size = decimalText(ts, elementSize(a));
  auto back = decimalText(ts, -static_cast<std::int64_t>(elementSize(a)));
  auto left = newTemporary(ts);
  auto from = newTemporary(ts);
  if (!loop || !done || !cnt || !old || !kept || !size || !back || !left || !from)
    return fail(ErrorCode::OutOfMemory);
  // CNT counts bytes here, not elements. With an old block of 30 bytes, 20 kept and 5-byte
  // elements, CNT starts at 10, LB at the old address plus 20, and the loop runs twice. When
  // nothing was dropped, CNT starts at 0 and the loop ends at once. The test is for exactly 0, so
  // the rest has to be a whole number of elements.
  const std::pair<std::string_view, std::vector<std::string_view>> setup[] = {
      {"jzerou16", {*old, *done}},        {"dynload", {CNT, OLDDATA, "-2"}},
      {"subu16", {*left, *cnt, *kept}},   {"storeu16", {CNT, *left}},
      {"addu16", {*from, *old, *kept}},   {"storeu16", {LB, *from}},        {"label", {*loop}},
      {"jzerou16", {*cnt, *done}},
  };
  for (const auto& [name, ops] : setup)
    if (auto ok = emitQuad(ts.quads(), name, std::span<const std::string_view>(ops)); !ok) return ok;
  if (auto ok = freeElementStrings(ts, offsets); !ok) return ok;
  if (auto ok = q(ts, "dynderive", {LB, LB, *size}); !ok) return ok;
  if (auto ok = q(ts, "dynderive", {CNT, CNT, *back}); !ok) return ok;
  if (auto ok = q(ts, "jump", {*loop}); !ok) return ok;
  return q(ts, "label", {*done});
}

// Saves the old addresses in OLDTBL and OLDDATA, builds the new storage, and only then copies from
// the old one and releases it. Old and new data blocks exist side by side in between, except for
// an array at a fixed address.
Status translateRedim(TranslatorState& ts, AstNode* node) {
  auto& r = node->as<RedimNode>();
  const Symbol& a = r.symbol->symbol();
  // An array that got no storage has nothing to resize or release.
  if (!needsStorage(ts, a)) return {};
  if (r.erase) return a.array().dynamic ? eraseDynamicArray(ts, a) : eraseStaticArray(ts, a);
  ts.backend.dynScratchUsed = true;
  bool fixed = a.array().fixedAddress;
  // This has to come before the allocation, which overwrites a global array's label with the new
  // descriptor.
  if (auto ok = readOldDescriptor(ts, a); !ok) return ok;
  // After ERASE (or before any DIM) the array has no descriptor: nothing to
  // read, copy or release, only the new storage to build.
  auto fresh = newTempLabel(ts.labels(), ts.texts());
  auto released = newTempLabel(ts.labels(), ts.texts());
  auto old = contentOf(ts, OLDTBL);
  if (!fresh || !released || !old) return fail(ErrorCode::OutOfMemory);
  // Without this an array with no descriptor would carry on with the address some earlier
  // operation left in OLDDATA.
  if (auto ok = q(ts, "storeu16", {OLDDATA, "0"}); !ok) return ok;
  if (auto ok = q(ts, "jzerou16", {*old, *fresh}); !ok) return ok;
  if (auto ok = q(ts, "dynload", {OLDDATA, OLDTBL, "2"}); !ok) return ok;
  if (auto ok = q(ts, "label", {*fresh}); !ok) return ok;
  const NodeList& bounds = boundsOf(r.bounds);
  if (bounds.empty()) brokenInvariant("REDIM without bounds");
  bool local = a.storage == SymbolStorage::local;
  std::string_view target = local ? TBL : a.label;
  // At a fixed address the new descriptor points at the same data again, so nothing but the old
  // descriptor is released there.
  Status ok = bounds.size() == 1
                  ? allocDynArray1(ts, target, bounds[0]->as<BoundNode>().lower, bounds[0]->as<BoundNode>().upper,
                                   elementSize(a), fixed ? std::optional<std::string_view>(OLDDATA) : std::nullopt)
                  : allocDynArrayN(ts, target, bounds, elementSize(a),
                                   fixed ? std::optional<std::string_view>(OLDDATA) : std::nullopt);
  if (!ok) return ok;
  if (auto done = q(ts, "jzerou16", {*old, *released}); !done) return done;
  if (r.preserve && !fixed) {
    // The copy takes as many bytes as the smaller block has: going from 50 to 30 bytes moves 30.
    // String addresses move with it and now belong to the new block; the strings themselves are
    // not duplicated.
    const std::pair<std::string_view, std::vector<std::string_view>> steps[] = {
        {"dynload", {NEWDATA, target, "2"}},
        {"dynminsize", {MINSIZE, OLDDATA, NEWDATA}},
        {"dyncopy", {NEWDATA, OLDDATA, MINSIZE}},
    };
    for (const auto& [name, ops] : steps)
      if (auto done = emitQuad(ts.quads(), name, std::span<const std::string_view>(ops)); !done) return done;
    if (auto done = freeDroppedElements(ts, a); !done) return done;
    // Only the block is freed; freeOldElements would also release the strings the new array took
    // over.
    if (auto done = q(ts, "dynfree", {OLDDATA, "0"}); !done) return done;
  } else if (!fixed) {
    if (auto done = freeOldElements(ts, a); !done) return done;
  }
  if (auto done = freeOldDescriptor(ts); !done) return done;
  if (auto done = q(ts, "label", {*released}); !done) return done;
  // This lies after the released label, so a local array that had no old storage gets its frame
  // word set as well.
  if (!local) return {};
  auto tbl = wordOf(ts, TBL);
  if (!tbl) return fail(tbl.error());
  return setArrayWord(ts, a, *tbl, true);
}

Status translateDynamicDim(TranslatorState& ts, AstNode* node) {
  auto& d = node->as<ArrayDeclNode>();
  const Symbol& a = d.symbol->symbol();
  if (!a.array().dynamic) return {};
  if (!needsStorage(ts, a)) return {};
  ts.backend.dynScratchUsed = true;
  // A DIM may be reached again, in a loop for instance, so earlier contents are released before
  // new storage replaces the address.
  if (auto ok = releaseIfAllocated(ts, a); !ok) return ok;
  const NodeList& bounds = boundsOf(d.bounds ? d.bounds : a.array().bounds);
  // DIM without bounds just leaves the array empty; a later REDIM builds the storage.
  if (bounds.empty()) return setArrayWord(ts, a, "0", false);
  std::optional<std::string_view> data;
  if (d.address) {
    if (auto ok = translatorVisitor(ts, d.address); !ok) return ok;
    auto text = operandText(ts, d.address);
    if (!text) return fail(text.error());
    if (auto ok = q(ts, "storeu16", {AT, *text}); !ok) return ok;
    data = AT;
  } else if (a.array().fixedAddress) {
    data = OLDDATA;
  }
  return allocate(ts, a, bounds, data);
}

}  // namespace mvn

namespace mvn {

// The items of every expression an initialiser holds, braced lists flattened
// in order with an explicit stack.
Result<std::vector<std::string_view>> flattenInitializer(TranslatorState& ts, TypeCode type, AstNode* init) {
  std::vector<std::string_view> items;
  std::vector<AstNode*> pending = {init};
  // The stack is popped from the back, so pushing a list reversed keeps source order: {1, {2, 3},
  // 4} comes out as 1, 2, 3, 4.
  auto pushReversed = [&](const NodeList& list) {
    return guardStatus([&] { pending.insert(pending.end(), list.rbegin(), list.rend()); });
  };
  while (!pending.empty()) {
    AstNode* n = pending.back();
    pending.pop_back();
    if (!n) continue;
    if (n->is(NodeKind::argument)) {
      pending.push_back(n->as<ArgumentNode>().value);
      continue;
    }
    if (n->is(NodeKind::arg_list) || n->is(NodeKind::block)) {
      const NodeList& list = n->is(NodeKind::block) ? n->as<BlockNode>().statements : n->as<ArgListNode>().args;
      if (auto ok = pushReversed(list); !ok) return fail(ok.error());
      continue;
    }
    auto more = initializerDataItems(ts, type, n);
    if (!more) return more;
    if (auto ok = guardStatus([&] { items.insert(items.end(), more->begin(), more->end()); }); !ok)
      return fail(ok.error());
  }
  return items;
}

namespace {

// A bound that is not constant counts as non-zero, and an empty list passes.
bool allLowerBoundsZero(const NodeList& bounds) {
  for (AstNode* b : bounds)
    if (constIntValue(b->as<BoundNode>().lower).value_or(1) != 0) return false;
  return true;
}

}  // namespace

// Emits a static array as four words (addresses of dimension table, data, lower and upper bound
// table), followed by the elements unless they are placed elsewhere, the dimension table and the
// bound tables. A "0" in place of a bound table's label means that this table is not emitted.
Status translateStaticArrayDecl(TranslatorState& ts, AstNode* node) {
  auto& d = node->as<ArrayDeclNode>();
  Symbol& a = d.symbol->symbol();
  if (!a.used)
    if (auto ok = unusedSymbolWarning(ts.diagnostics, a.line, a.file, "Variable", a.name); !ok) return ok;
  // An array AT an address keeps its stores (they write that memory), so their labels too.
  if (!needsStorage(ts, a) && !a.address) return {};
  // A dynamic array gets just the two-byte word for its descriptor's address; translateDynamicDim
  // emits the code that fills it.
  if (a.array().dynamic) return emitQuad(ts.quads(), "var", {a.label, "2"});
  const NodeList& bounds = (d.bounds && d.bounds->is(NodeKind::bound_list) ? d.bounds : a.array().bounds)
                               ->as<BoundListNode>()
                               .bounds;
  TextPool& texts = ts.texts();
  auto lboundLabel = texts.concat({a.label, ".__LBOUND__"});
  auto uboundLabel = texts.concat({a.label, ".__UBOUND__"});
  if (!lboundLabel || !uboundLabel) return fail(ErrorCode::OutOfMemory);
  // LBOUND and UBOUND with a computed dimension read the tables at run time.
  std::string_view lb =
      !allLowerBoundsZero(bounds) && (a.array().computedIndexes || a.lboundTable) ? *lboundLabel : "0";
  std::string_view ub = ts.frontEnd.options.array_check || a.uboundTable ? *uboundLabel : "0";
  auto data = arrayDataLabel(ts, a);
  if (!data) return fail(data.error());
  auto table = newTempLabel(ts.labels(), texts);
  if (!table) return fail(table.error());
  std::vector<std::string_view> dims;
  auto word = [&](std::int64_t v) -> Status {
    auto item = formatDataWord(texts, static_cast<std::uint16_t>(v));
    if (!item) return fail(item.error());
    return guardStatus([&] { dims.push_back(*item); });
  };
  // The dimension table holds the number of dimensions less one, the size of each dimension after
  // the first, then one byte of element size. Bounds 0 to 3 and 0 to 4 with 5-byte elements give
  // 1, 5 and the byte 5; a single dimension gives just 0 and the byte, as in allocDynArray1.
  if (auto ok = word(static_cast<std::int64_t>(bounds.size()) - 1); !ok) return ok;
  for (std::size_t i = 1; i < bounds.size(); ++i) {
    auto lo = constIntValue(bounds[i]->as<BoundNode>().lower).value_or(0);
    auto hi = constIntValue(bounds[i]->as<BoundNode>().upper).value_or(0);
    if (auto ok = word(hi - lo + 1); !ok) return ok;
  }
  // The element size has a single byte, so only sizes up to 255 keep their value.
  auto sizeByte = formatHexByte(texts, static_cast<std::uint8_t>(elementSize(a)));
  if (!sizeByte) return fail(sizeByte.error());
  dims.push_back(*sizeByte);
  std::optional<std::string_view> placed;
  std::vector<std::string_view> elements;
  // The declarations block carries no address: a static array's AT address
  // is its symbol's.
  if (AstNode* address = d.address ? d.address : a.address) {
    auto at = constExprText(ts, address);
    if (!at) return fail(at.error());
    placed = *at;
  } else if (!ts.sharedScratchLabel.empty() && isStaticDataSymbol(a)) {
    placed = ts.sharedScratchLabel;
  } else if (a.array().initialValue) {
    auto items = flattenInitializer(ts, symbolType(a), a.array().initialValue);
    if (!items) return fail(items.error());
    elements = std::move(*items);
  } else {
    std::int64_t bytes = arrayByteSize(a);
    if (auto ok = guardStatus([&] { elements.assign(static_cast<std::size_t>(bytes > 0 ? bytes : 0), "00"); }); !ok)
      return ok;
  }
  auto list = [&](std::span<const std::string_view> items) { return formatBracketList(texts, items); };
  if (placed)
    if (auto ok = emitQuad(ts.quads(), "deflabel", {*data, *placed}); !ok) return ok;
  std::string_view one[] = {*table};
  auto tableList = list(one);
  auto ptr = texts.concat({*data, ".__PTR__"});
  std::string_view target[] = {placed ? *placed : *data};
  auto ptrList = list(target);
  if (!tableList || !ptr || !ptrList) return fail(ErrorCode::OutOfMemory);
  // This and the next two emits must keep their order: they form the words at offsets 0, 2, 4 and
  // 6, arranged as in allocDynArray1.
  if (auto ok = emitQuad(ts.quads(), "varx", {a.label, "u16", *tableList}); !ok) return ok;
  if (auto ok = emitQuad(ts.quads(), "varx", {*ptr, "u16", *ptrList}); !ok) return ok;
  std::string_view tables[] = {lb, ub};
  if (auto ok = emitTypedDataQuad(ts.quads(), texts, TypeCode::uinteger, tables); !ok) return ok;
  if (!placed) {
    auto elementList = list(elements);
    if (!elementList) return fail(elementList.error());
    if (auto ok = emitQuad(ts.quads(), "vard", {*data, *elementList}); !ok) return ok;
  }
  auto dimList = list(dims);
  if (!dimList) return fail(dimList.error());
  if (auto ok = emitQuad(ts.quads(), "vard", {*table, *dimList}); !ok) return ok;
  // Each table has one word per dimension, first dimension first: bounds 1 to 10 and 0 to 4 give
  // 1, 0 in the lower table and 10, 4 in the upper.
  for (int which = 0; which < 2; ++which) {
    std::string_view label = which == 0 ? lb : ub;
    if (label == "0") continue;
    std::vector<std::string_view> values;
    for (AstNode* b : bounds) {
      auto v = constIntValue(which == 0 ? b->as<BoundNode>().lower : b->as<BoundNode>().upper).value_or(0);
      auto item = formatDataWord(texts, static_cast<std::uint16_t>(v));
      if (!item) return fail(item.error());
      values.push_back(*item);
    }
    auto valueList = list(values);
    if (!valueList) return fail(valueList.error());
    if (auto ok = emitQuad(ts.quads(), "vard", {label, *valueList}); !ok) return ok;
  }
  return {};
}

}  // namespace mvn
