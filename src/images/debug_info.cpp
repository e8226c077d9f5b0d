/*
 * Collects what the compiler knows about one unit into the flat DebugInfo tables that the sidecar
 * writer prints. gatherDebugInfo goes through the sentences, the callables, the call sites and
 * then the scopes, handing each variable symbol to makeDebugVariable. Rows refer to one another by
 * number instead of by pointer: a file by its position in info.files, a callable by its position
 * in compile.callables, and the main program by the number just past the last callable. File names
 * go through internDebugString, so a repeated name keeps one number. Running out of memory comes
 * back as an error result, not as an exception.
 */
#include <limits>
#include <new>
#include <unordered_map>

#include "images/debug.h"
#include "semantic/frame.h"
#include "semantic/symbols.h"
#include "semantic/types.h"

namespace mvn {

namespace {

// The return type is that of f, so f must return something that fail(...) converts to, such as a
// Result. Exceptions other than bad_alloc still pass through.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return fail(ErrorCode::OutOfMemory);
  }
}

// The type names a debugger shows; none for an unknown type.
std::optional<std::string> typeCodeName(TypeCode code) {
  // Picked by the numeric value of the code, so the entries must stay in the order of TypeCode; a
  // new code in the middle needs its name at the same position.
  static constexpr std::string_view kNames[] = {
      "", "byte", "ubyte", "integer", "uinteger", "long", "ulong", "fixed", "float", "string", "boolean", "nil", "record",
  };
  const auto i = static_cast<std::size_t>(code);
  if (code == TypeCode::unknown || i >= std::size(kNames)) return std::nullopt;
  return std::string(kNames[i]);
}

// A variable of a record type shows the record type's own name.
std::optional<std::string> typeText(const DeclaredType& type) {
  if (!type.present) return std::nullopt;
  // A record whose record pointer is null falls through to the plain name "record".
  if (type.code == TypeCode::record && type.record) return std::string(type.record->name);
  return typeCodeName(type.code);
}

// One-byte and float values sit one byte up in their parameter slot.
bool slotStartsOneUp(TypeCode code) {
  return code == TypeCode::byte || code == TypeCode::ubyte || code == TypeCode::float_ || code == TypeCode::boolean;
}

// The offset means something only when set is true; a set offset of 0 is a real place.
struct FramePlace {
  std::uint64_t offset = 0;
  bool set = false;
};

// Symbols of other classes come back with set false, which sends makeDebugVariable on to the
// constant address.
FramePlace framePlaceOf(const Symbol& s) {
  if (s.cls() == SymbolClass::var_) return {s.var().offset, s.var().offsetSet};
  if (s.cls() == SymbolClass::array) return {s.array().offset, s.array().offsetSet};
  return {};
}

bool byRefOf(const Symbol& s) {
  if (s.cls() == SymbolClass::var_) return s.var().byRef;
  if (s.cls() == SymbolClass::array) return s.array().byRef;
  return false;
}

// Each bound's constants, or nothing when any bound is computed at run time.
std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> constantDimensions(const AstNode* bounds) {
  std::vector<std::pair<std::int64_t, std::int64_t>> dims;
  // No bound list gives an empty list, not nullopt. The writer tells them apart: an empty list
  // prints as empty "dimensions", nullopt leaves the key out.
  if (!bounds || !bounds->is(NodeKind::bound_list)) return dims;
  for (const AstNode* b : bounds->as<BoundListNode>().bounds) {
    if (!b || !b->is(NodeKind::bound)) return std::nullopt;
    auto lower = constIntValue(b->as<BoundNode>().lower);
    auto upper = constIntValue(b->as<BoundNode>().upper);
    if (!lower || !upper) return std::nullopt;
    dims.emplace_back(*lower, *upper);
  }
  return dims;
}

// Where a function stands among the callables: the first entry that is the
// node itself or names the same symbol. Built once, so a statement's lookup
// does not walk every callable.
class CallableIndex {
 public:
  explicit CallableIndex(const NodeList& callables) {
    for (std::size_t i = 0; i < callables.size(); ++i) {
      const AstNode* c = callables[i];
      if (!c) continue;
      // try_emplace keeps the first position, so a callable listed twice is known by its lower
      // number.
      byNode_.try_emplace(c, i);
      if (c->is(NodeKind::id)) bySymbol_.try_emplace(c->as<IdNode>().symbol, i);
    }
  }

  // Both maps are asked and the lower position wins: a node listed at 5 whose symbol already
  // appears at 2 gives 2. A null or unlisted function gives nullopt.
  std::optional<std::uint64_t> find(const AstNode* function) const {
    if (!function) return std::nullopt;
    std::optional<std::uint64_t> best;
    if (auto it = byNode_.find(function); it != byNode_.end()) best = it->second;
    if (function->is(NodeKind::id))
      if (auto it = bySymbol_.find(function->as<IdNode>().symbol); it != bySymbol_.end())
        if (!best || it->second < *best) best = it->second;
    return best;
  }

 private:
  // The keys are borrowed pointers, compared by identity, so the nodes and symbols must outlive
  // the index.
  std::unordered_map<const AstNode*, std::uint64_t> byNode_;
  std::unordered_map<const Symbol*, std::uint64_t> bySymbol_;
};

const Symbol* symbolOf(const AstNode* node) {
  return node && node->is(NodeKind::id) ? node->as<IdNode>().symbol : nullptr;
}

// A func symbol counts when its kind says variable or array. It has no frame place, so
// makeDebugVariable can place it only by a global label or a constant address.
bool isVariableSymbol(const Symbol& s) {
  if (s.cls() == SymbolClass::var_ || s.cls() == SymbolClass::array) return true;
  return s.cls() == SymbolClass::func && (s.func().kind == SymbolKind::var || s.func().kind == SymbolKind::array);
}

}  // namespace

// Gives the position of text in files, adding it on first sight: after "a" at 0, "b" gets 1, and
// asking for "b" again gives 1. The vector and the map describe the same list and must be passed
// as a pair.
Result<std::uint32_t> internDebugString(std::vector<std::string>& files,
                                        std::unordered_map<std::string, std::uint32_t>& indexes,
                                        std::string_view text) {
  return guarded([&]() -> Result<std::uint32_t> {
    std::string key(text);
    if (auto it = indexes.find(key); it != indexes.end()) return it->second;
    // The next index must fit 32 bits; a full table is reported like exhausted memory.
    if (files.size() >= std::numeric_limits<std::uint32_t>::max()) return fail(ErrorCode::OutOfMemory);
    const auto index = static_cast<std::uint32_t>(files.size());
    // The copy into files has to come before the move, which leaves key without its text.
    files.push_back(key);
    indexes.emplace(std::move(key), index);
    return index;
  });
}

// There are three outcomes: an error, a success holding nothing when the symbol has no place a
// debugger could show, and a filled variable. The place is sought in a fixed order: the label of a
// global, then the frame offset, then a constant address.
Result<std::optional<DebugVariable>> makeDebugVariable(const AstNode& node, std::string_view kind,
                                                       std::optional<std::uint64_t> scope,
                                                       std::uint32_t fileIndex) {
  const Symbol* sym = symbolOf(&node);
  if (!sym) return std::optional<DebugVariable>();
  const Symbol& s = *sym;
  return guarded([&]() -> Result<std::optional<DebugVariable>> {
    DebugVariable v;
    v.name = s.name;
    v.display_name = s.displayName;
    v.type = typeText(s.type);
    v.kind = kind;
    v.scope = scope;
    v.is_array = s.cls() == SymbolClass::array;
    v.by_ref = byRefOf(s);
    v.file_index = fileIndex;
    v.line = s.line;

    if (s.storage == SymbolStorage::global) {
      // A global is found by its label alone, so one without a label is left out.
      if (s.label.empty()) return std::nullopt;
      v.label = s.label;
    } else if (FramePlace frame = framePlaceOf(s); frame.set) {
      // Offsets past any real frame are not shown rather than wrapped.
      if (frame.offset > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
      // Widened to a signed type before the negation below; the check above keeps the result
      // within 32 bits.
      const auto o = static_cast<std::int64_t>(frame.offset);
      v.frame_location = true;
      if (s.storage == SymbolStorage::local) {
        // Locals lie below IX: offset 5 becomes -5.
        v.ix_offset = -o;
      } else {
        const bool scalarByValue = s.cls() == SymbolClass::var_ && !v.by_ref;
        // Anything neither global nor local is placed above IX. With offset 0, an integer is at 4
        // and a ubyte passed by value at 5. A ubyte passed by reference stays at 4, because the
        // extra byte is added for plain values only.
        v.ix_offset = o + 4 + (scalarByValue && s.type.present && slotStartsOneUp(s.type.code) ? 1 : 0);
      }
    } else if (auto at = constIntValue(s.address); at && *at >= 0 && *at <= 0xFFFF) {
      v.absolute_address = static_cast<std::uint16_t>(*at);
    } else {
      return std::nullopt;
    }

    if (v.is_array) {
      // For an array, type is already the element's type, so it is repeated here, with "unknown"
      // when it has no name.
      v.element_type = v.type ? *v.type : std::string("unknown");
      v.dimensions = constantDimensions(s.array().bounds);
    }
    return v;
  });
}

// mainFile stands in wherever a file name is empty, and mainUnit adds the entry point row. The
// first error ends the whole gathering, so no partial tables are returned.
Result<DebugInfo> gatherDebugInfo(const CompileContext& compile, std::string_view mainFile,
                                  std::string_view unitPrefix, bool mainUnit) {
  return guarded([&]() -> Result<DebugInfo> {
    DebugInfo info;
    info.prefix = unitPrefix;
    std::unordered_map<std::string, std::uint32_t> fileIndexes;
    auto intern = [&](std::string_view file) {
      return internDebugString(info.files, fileIndexes, file.empty() ? mainFile : file);
    };

    // Also the main program's own number: with 3 callables they are 0 to 2 and the main program is
    // 3.
    const std::uint64_t functionCount = compile.callables.size();
    const CallableIndex callableIndex(compile.callables);
    // A sentence outside every listed callable belongs to the main program in the main unit and to
    // nothing in another unit.
    auto enclosing = [&](const AstNode* function) -> std::optional<std::uint64_t> {
      if (auto i = callableIndex.find(function)) return i;
      if (mainUnit) return functionCount;
      return std::nullopt;
    };

    for (const AstNode* node : compile.sentences) {
      if (!node || !node->is(NodeKind::sentence)) continue;
      const auto& s = node->as<SentenceNode>();
      auto file = intern(s.file);
      if (!file) return fail(file.error());
      DebugStatement st;
      st.callable_index = enclosing(s.function);
      st.index = s.number;
      st.file_index = *file;
      st.start_line = s.line;
      st.start_column = s.startColumn;
      st.end_line = s.end.line;
      st.end_column = s.end.column;
      info.statements.push_back(std::move(st));
    }

    for (const AstNode* node : compile.callables) {
      const Symbol* f = symbolOf(node);
      if (!f || f->cls() != SymbolClass::func) continue;
      auto file = intern(f->file);
      if (!file) return fail(file.error());
      const FuncInfo& fn = f->func();
      DebugCallable c;
      c.label = f->label;
      c.name = f->name;
      const bool isFunction = fn.kind == SymbolKind::function;
      c.kind = isFunction ? "function" : "subroutine";
      // Convention 1 alone is not enough: a function that still needs a frame is described as
      // "frame", so that its offsets are read from IX.
      const bool fastcall = fn.convention == 1 && !fastcallNeedsFrame(fn);
      c.convention = fastcall ? "fastcall" : "frame";
      // With 10 bytes of locals the slot offset is 12; a fastcall has no frame to measure from and
      // gets 0.
      c.return_slot_offset = fastcall ? 0 : static_cast<std::int64_t>(fn.localFrameSize) + 2;
      c.arg_bytes = static_cast<std::int64_t>(fn.paramBytes);
      // Only functions have a return type. The name comes from the code alone, so a record shows
      // as "record" here.
      if (isFunction && f->type.present) c.return_type = typeCodeName(f->type.code);
      c.file_index = *file;
      c.line = f->line;
      info.callables.push_back(std::move(c));
    }
    // Added after the loop above because the main program's number lies past those of all
    // callables.
    if (mainUnit) {
      auto file = intern(compile.currentFile);
      if (!file) return fail(file.error());
      DebugCallable c;
      c.label = ".core.__MAIN_PROGRAM__";
      c.name = "main";
      c.kind = "entrypoint";
      c.convention = "entrypoint";
      c.file_index = *file;
      c.line = 1;
      info.callables.push_back(std::move(c));
    }

    for (const CallSiteRecord& r : compile.callSites) {
      DebugCallSite cs;
      // The translator numbers the routine it is in; any other number is the
      // main program.
      if (r.callerIndex < functionCount) cs.caller_index = r.callerIndex;
      else if (mainUnit) cs.caller_index = functionCount;
      // A sentence number outside the list leaves the statement empty, and the writer then never
      // groups this call with its neighbours.
      if (r.sentence < compile.sentences.size()) cs.statement_index = r.sentence;
      // Empty for a callee that is not in the list; its label is still kept below.
      cs.callee_index = callableIndex.find(r.callee);
      cs.kind = r.kind;
      cs.callee_label = r.calleeLabel;
      cs.number = r.callIndex;
      info.call_sites.push_back(std::move(cs));
    }

    // Adds the variables of one scope. The global argument decides the kind first, so a function's
    // variable with global storage is still called "local", although it is placed by its label.
    auto addVariables = [&](const Scope& scope, bool global, std::optional<std::uint64_t> callable) -> Status {
      auto symbols = collectScopeSymbols(scope, false);
      if (!symbols) return fail(symbols.error());
      for (const AstNode* node : *symbols) {
        const Symbol* s = symbolOf(node);
        if (!s || !isVariableSymbol(*s)) continue;
        auto file = intern(s->file);
        if (!file) return fail(file.error());
        std::string_view kind = global ? "global" : s->storage == SymbolStorage::parameter ? "parameter" : "local";
        auto v = makeDebugVariable(*node, kind, callable, *file);
        if (!v) return fail(v.error());
        // The outer result is the error, the inner optional the variable; one without a place is
        // skipped quietly.
        if (*v) info.variables.push_back(std::move(**v));
      }
      return {};
    };
    // The first scope is taken as the global one, and its variables carry no callable number.
    if (!compile.symbols.scopes.empty() && compile.symbols.scopes.front()) {
      if (auto st = addVariables(*compile.symbols.scopes.front(), true, std::nullopt); !st) return fail(st.error());
    }
    // The position i becomes the scope number, in the same numbering that callableIndex.find
    // gives.
    for (std::size_t i = 0; i < compile.callables.size(); ++i) {
      const Symbol* f = symbolOf(compile.callables[i]);
      if (!f || f->cls() != SymbolClass::func || !f->func().scope) continue;
      if (auto st = addVariables(*f->func().scope, false, i); !st) return fail(st.error());
    }
    return info;
  });
}

}  // namespace mvn
