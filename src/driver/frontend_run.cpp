/*
 * Turns the source text of one unit into quads plus the backend settings to go with them. The text
 * is preprocessed, parsed into a tree, checked for names, jumps and calls, reshaped by the tree
 * passes and then translated; data, string literals and jump tables go out last. These stages
 * share one FrontEndResult, whose arena, symbol table, sinks and backend record each step reads or
 * extends, so their order matters. Mistakes in the program gather in the sinks and are looked at
 * between stages, which returns a result marked hasErrors; a failed Result means the compile
 * itself could not go on.
 */
#include "driver/frontend_run.h"

#include <fmt/format.h>

#include <cmath>
#include <filesystem>

#include "driver/arch_record.h"
#include "frontend/frontend.h"
#include "semantic/semantic.h"

namespace mvn::driver {
namespace {

using FrontEnd = std::unique_ptr<FrontEndResult>;

// A failure whose code translatorReported accepts becomes success here, so the remaining routines
// still get translated. compileFrontEnd therefore has to look at the sink after each translation
// stage; the Status alone does not tell whether the program had errors.
Status translateTolerating(TranslatorState& ts, AstNode* node) {
  auto st = translatorVisitor(ts, node);
  if (!st && !translatorReported(st.error())) return st;
  return {};
}

// A label can appear in two forms: as a symbol of class label, or as one of class func whose kind
// is label. Testing cls() alone would miss the second.
bool isLabelSymbol(const Symbol& s) {
  return s.cls() == SymbolClass::label || (s.cls() == SymbolClass::func && s.func().kind == SymbolKind::label);
}

// A null node is simply not the sentence asked for, so callers need no test of their own.
bool isSentenceOf(const AstNode* n, SentenceKind kind) {
  return n && n->is(NodeKind::sentence) && n->as<SentenceNode>().kind == kind;
}

// Text other than "size" and "speed", the empty text included, selects auto_ without an error.
OptStrategy optStrategyOf(std::string_view text) {
  if (text == "size") return OptStrategy::size;
  if (text == "speed") return OptStrategy::speed;
  return OptStrategy::auto_;
}

// The label prefix of the unit's generated labels, and "_" + the last component
// of the module name as the prefix of its own symbols.
Status setUpCompileContext(FrontEndResult& r, const CompileOptions& o, const ArchDefaults& arch) {
  CompileContext& ctx = r.ctx;
  if (auto st = initCompileContext(ctx); !st) return st;
  const UnitRecord& unit = r.unit;
  // A unit without a module name uses ".LABEL"; module "a.b" gives ".LABEL.a.b", which keeps the
  // generated labels of differently named units apart.
  auto prefix = unit.moduleName.empty() ? Result<std::string_view>(".LABEL")
                                        : r.arena.texts.concat({".LABEL", ".", unit.moduleName});
  if (!prefix) return fail(prefix.error());
  ctx.symbols.labelPrefix = *prefix;
  ctx.names = UniqueNameGenerator{*prefix, 0};
  ctx.temporaries = UniqueNameGenerator{"t", 0};
  r.labels.prefix = *prefix;
  r.labels.counter = 0;
  if (!unit.moduleName.empty()) {
    std::string_view name = unit.moduleName;
    // For "a.b" the part after the last dot, "b", is passed on; a name without a dot is passed
    // whole.
    auto dot = name.rfind('.');
    auto own = globalLabelName(r.arena, dot == std::string_view::npos ? name : name.substr(dot + 1));
    if (!own) return fail(own.error());
    ctx.unitLabelPrefix = *own;
  }
  // These are the starting values. applyUnitSettings copies several of them to the backend again
  // after the parse, so a value changed by then still takes effect.
  PragmaOptions& p = ctx.options;
  p.explicit_ = o.explicit_;
  p.strict = o.strict;
  p.default_byref = o.default_byref;
  p.enable_break = o.enable_break;
  p.headerless = o.headerless;
  p.autorun = o.autorun;
  p.array_check = o.array_check;
  p.memory_check = o.memory_check;
  p.cow_strings = o.cow_strings;
  p.bool_short_circuit = o.bool_short_circuit;
  p.case_insensitive = o.case_insensitive;
  p.string_base = o.string_base;
  p.array_base = o.array_base;
  p.org = o.org.value_or(32768);
  // The option wins, then the architecture's default, then 4768.
  p.heap_size = o.heap_size.value_or(arch.heapSize.value_or(4768));
  std::optional<std::uint16_t> heapAddress = o.heap_address ? o.heap_address : arch.heapAddress;
  p.heap_address = heapAddress.value_or(0);
  // heap_address alone cannot tell "not given" from a given address 0, since both end up as 0.
  // This flag keeps them apart, and the backend's address is assigned only when it is set.
  p.heap_address_set = heapAddress.has_value();
  ctx.mainUnit = !unit.isModuleUnit;
  ctx.splitBuild = unit.splitBuild;
  ctx.optLevel = o.optimization_level;
  ctx.debug = o.debug;
  ctx.sinclair = o.sinclair;
  // Has to start out false: translateRoutineBodies and emitDataBlocks put out nothing for DATA
  // unless this has become true.
  ctx.readUsed = false;
  ctx.lastChkbreakLine = 0;
  return {};
}

// Has to run after setUpCompileContext, because the origin and the heap values are taken from
// ctx.options with their defaults already worked out.
void setUpBackend(FrontEndResult& r, const CompileOptions& o, const ArchDefaults& arch) {
  BackendContext& b = r.backend;
  const UnitRecord& unit = r.unit;
  b.runtimeFileOf = runtimeFileLookup();
  b.arch = arch.record;
  b.unitPrefix = unit.ownModulePrefix;
  for (const auto& prefix : unit.farModulePrefixes) b.otherUnitPrefixes.push_back(prefix);
  b.pagedUnitCheck = unit.collectSharedAccesses;
  b.deferPagedAccesses = unit.collectSharedAccesses;
  b.splitModules = unit.splitBuild;
  b.org = r.ctx.options.org;
  b.heapSize = r.ctx.options.heap_size;
  // Without an address from the options or the architecture, the backend's own initial value stays
  // in place.
  if (r.ctx.options.heap_address_set) b.heapAddress = r.ctx.options.heap_address;
  b.loaderStackPointer = o.loader_sp;
  b.emitRuntimeIncludes = !unit.isModuleUnit;
  b.optLevel = o.optimization_level;
  b.optStrategy = optStrategyOf(o.opt_strategy);
}

// Fills the lines from the sinks named and marks where the compile stopped.
FrontEnd errorStop(FrontEnd r, FrontEndStop stop, bool withFrontEndSink) {
  // The preprocessor's messages come first, then the front end's if asked for. Ownership of the
  // result passes through, so the caller gets the same object back with its lines filled in.
  std::vector<const std::vector<Diagnostic>*> lists{&r->preprocessor.sink.diagnostics()};
  if (withFrontEndSink) lists.push_back(&r->sink.diagnostics());
  r->lines = formatDiagnostics(r->programPath, lists);
  r->hasErrors = true;
  r->stop = stop;
  return r;
}

// The line of the last statement the parse produced; 0 for an empty program.
std::uint32_t lastStatementLine(const NodeList& statements) {
  // The emptiness test comes first because back() on an empty list is undefined.
  return statements.empty() ? 0 : nodeLine(statements.back());
}

// Makes the parsed statements the root of the tree. Outside a module unit it also makes sure the
// program ends: unless the last statement is END, RETURN or GOTO, an END with the value 0 is
// appended.
Status buildRootBlock(FrontEndResult& r, const NodeList& statements) {
  CompileContext& ctx = r.ctx;
  auto root = makeBlock(ctx, statements);
  if (!root) return fail(root.error());
  ctx.root = *root;
  // The compiler declares these two names itself, ahead of the name checks, because no statement
  // of the program does.
  for (std::string_view label : {".core.MARVEN_USER_DATA", ".core.MARVEN_USER_DATA_LEN"})
    if (auto made = declareLabelName(ctx, label, ctx.currentPos.line); !made) return fail(made.error());
  // A module unit gets no END: its code finishes with the "ret" that translateRoutineBodies puts
  // out.
  if (r.unit.isModuleUnit) return {};
  // A reference into the root block, so the push_back below changes the tree itself.
  auto& list = ctx.root->as<BlockNode>().statements;
  if (!list.empty()) {
    const AstNode* last = list.back();
    if (isSentenceOf(last, SentenceKind::END) || isSentenceOf(last, SentenceKind::RETURN) ||
        isSentenceOf(last, SentenceKind::GOTO))
      return {};
  }
  std::uint32_t line = lastStatementLine(statements);
  auto zero = makeNumber(ctx, NumberValue::ofInt(0), line, TypeCode::ubyte);
  if (!zero) return fail(zero.error());
  AstNode* children[] = {*zero};
  auto end = makeSentence(ctx, SourcePos{0, 0, line, 0}, SentenceKind::END, children, true);
  if (!end) return fail(end.error());
  return guardStatus([&] { list.push_back(*end); });
}

Status checkUndeclaredLabels(CompileContext& ctx) {
  Scope& global = *ctx.symbols.scopes.front();
  // The labels are gathered before any is reported, since undeclaredError is given the symbol
  // table this loop runs over. Reports follow the order of global.names.
  std::vector<AstNode*> labels;
  for (std::string_view name : global.names)
    if (auto it = global.exact.find(name); it != global.exact.end() && isLabelSymbol(it->second->symbol()))
      labels.push_back(it->second);
  for (AstNode* n : labels) {
    const Symbol& s = n->symbol();
    if (auto st = undeclaredError(ctx.sink, ctx.symbols, s.line, s.file, s.name, "label"); !st)
      return fail(st.error());
  }
  return {};
}

// Looks through the open scopes, innermost first; a name whose first scope
// match is a label is a label, one never classified is undeclared.
AstNode* findInOpenScopes(const SymbolTable& table, std::string_view name) {
  for (auto it = table.scopes.rbegin(); it != table.scopes.rend(); ++it)
    if (AstNode* found = scopeLookup(**it, name)) return found;
  return nullptr;
}

// Every node once, in the order of a recursive walk, without recursing.
template <class F>
Status walkTree(AstNode* root, F&& visit, NodeSet& visited) {
  // The explicit stack keeps deeply nested programs from using up the call stack.
  std::vector<AstNode*> stack{root};
  while (!stack.empty()) {
    AstNode* n = stack.back();
    stack.pop_back();
    // Child slots may be null and a node may hang in several places; both cases give false here
    // and are skipped. The insertion can run out of memory, hence the guard.
    auto fresh = guardAlloc([&] { return n && visited.insert(n).second; });
    if (!fresh) return fail(fresh.error());
    if (!*fresh) continue;
    if (auto st = visit(n); !st) return st;
    // Children are pushed only after the visit, so they are read as the visit left them.
    std::size_t mark = stack.size();
    auto pushed = guardStatus([&] { forEachChildSlot(n, [&](AstNode*& slot) { stack.push_back(slot); }); });
    if (!pushed) return pushed;
    // The stack hands back the last node pushed first. Children A, B, C are turned round to C, B,
    // A above the mark, so A is popped first and its whole subtree is done before B.
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  }
  return {};
}

// For a walk that stands alone. Walks that must not visit a shared node twice pass the same set to
// the form above.
template <class F>
Status walkTree(AstNode* root, F&& visit) {
  NodeSet visited;
  return walkTree(root, visit, visited);
}

Status checkUndeclaredIdentifiers(CompileContext& ctx) {
  auto check = [&](AstNode* n) -> Status {
    if (!n->is(NodeKind::id)) return {};
    std::string_view token = nodeTokenName(n);
    // Of the id nodes, just those whose token name is ID or LABEL are looked up.
    if (token != "ID" && token != "LABEL") return {};
    const Symbol& s = n->symbol();
    AstNode* found = findInOpenScopes(ctx.symbols, stripSigil(s.name));
    // Being found is not enough: an entry that is neither a label nor classified counts as
    // undeclared too.
    if (found && (isLabelSymbol(found->symbol()) || !isUnclassified(found->symbol()))) return {};
    auto text = guardAlloc([&] { return fmt::format("Undeclared identifier \"{}\"", s.name); });
    if (!text) return fail(text.error());
    return ctx.sink.errorWithCode(s.line, s.file, "315", *text);
  };
  // Initial values and constant DATA items are kept beside the tree; a node met
  // on two of these walks is checked once.
  NodeSet visited;
  if (auto st = walkTree(ctx.root, check, visited); !st) return st;
  for (AstNode* value : ctx.declaredValues)
    if (auto st = walkTree(value, check, visited); !st) return st;
  for (const DataBlock& block : ctx.dataBlocks)
    for (const DataItem& item : block.items)
      if (!item.isRoutine)
        if (auto st = walkTree(item.node, check, visited); !st) return st;
  return {};
}

// A routine's labels are global names, but a jump from outside would enter
// its code without its frame.
Status checkJumpsIntoRoutines(CompileContext& ctx) {
  for (const CompileContext::PendingJump& jump : ctx.pendingJumps) {
    const Symbol& s = jump.label->symbol();
    // A label with no routine recorded lies outside all of them and may be jumped to from
    // anywhere.
    if (s.cls() != SymbolClass::label || s.labelInfo().routines.empty()) continue;
    // The last routine recorded is compared with the one holding the jump, and they must be the
    // same node. A jump between two different routines is therefore refused just like one from the
    // main program.
    const AstNode* inside = s.labelInfo().routines.back();
    if (inside == jump.routine) continue;
    const Symbol& r = inside->symbol();
    bool sub = r.cls() == SymbolClass::func && r.func().kind == SymbolKind::sub;
    auto text = guardAlloc([&] {
      return fmt::format("Label '{}' is inside {} '{}': a jump cannot enter it from outside", s.name,
                         sub ? "SUB" : "FUNCTION", r.name);
    });
    if (!text) return fail(text.error());
    if (auto st = ctx.sink.errorWithCode(jump.line, jump.file, "316", *text); !st) return st;
  }
  return {};
}

Status checkPendingCalls(CompileContext& ctx) {
  // The loop runs over a copy, because checkCallArguments receives the whole context and an
  // addition to pendingCalls would invalidate iterators into the original.
  NodeList calls = ctx.pendingCalls;
  for (AstNode* call : calls) {
    const CallPayload* c = call->callPayload();
    if (!c || !c->callee || !c->callee->is(NodeKind::id)) continue;
    const Symbol& s = c->callee->symbol();
    // Stays null for a name that is not a FUNCTION or SUB, or that has been declared without a
    // body. The arguments are still passed to the check in that case.
    AstNode* callee = nullptr;
    if (s.cls() == SymbolClass::func && (s.func().kind == SymbolKind::function || s.func().kind == SymbolKind::sub) &&
        !s.func().declaredOnly)
      callee = c->callee;
    if (auto st = checkCallArguments(ctx, c->line, s.name, c->args, c->file, callee); !st) return st;
  }
  return {};
}

// In a split build a MODULE's globals belong to the unit that compiles it.
bool belongsToUnit(const CompileContext& ctx, const Symbol& s) {
  if (!ctx.splitBuild || !s.scope || !s.scope->isModule) return true;
  std::string_view prefix = ctx.unitLabelPrefix;
  // The character after the prefix must be a dot, or a longer module name would match: with the
  // prefix "_b", "_b.x" belongs to the unit and "_bc.x" does not. The size test comes first so
  // that the index stays within the label.
  return s.label.size() > prefix.size() && s.label.starts_with(prefix) && s.label[prefix.size()] == '.';
}

// Gives each global variable, then each global array, a declaration node. Those of a module
// compiled by another unit are passed over, so that this unit does not define them as well.
Status buildDeclarationsBlock(CompileContext& ctx) {
  auto vars = collectGlobalSymbolsOfKind(ctx.symbols, SymbolKind::var);
  if (!vars) return fail(vars.error());
  auto arrays = collectGlobalSymbolsOfKind(ctx.symbols, SymbolKind::array);
  if (!arrays) return fail(arrays.error());
  BlockNode block;
  for (AstNode* v : *vars) {
    if (!belongsToUnit(ctx, v->symbol())) continue;
    auto decl = newNode(ctx.arena, VarDeclNode{v});
    if (!decl) return fail(decl.error());
    if (auto st = guardStatus([&] { block.statements.push_back(*decl); }); !st) return st;
  }
  for (AstNode* a : *arrays) {
    if (!belongsToUnit(ctx, a->symbol())) continue;
    auto decl = newNode(ctx.arena, ArrayDeclNode{a, nullptr, nullptr, false});
    if (!decl) return fail(decl.error());
    if (auto st = guardStatus([&] { block.statements.push_back(*decl); }); !st) return st;
  }
  auto node = newNode(ctx.arena, std::move(block));
  if (!node) return fail(node.error());
  // compileFrontEnd skips this function once an error has been reported, so readers of
  // declarations must expect null.
  ctx.declarations = *node;
  return {};
}

// A #require names a runtime library file that the assembly pass pulls in:
// one that is not there is the program's mistake, at the #require's line.
Status checkRequiredFiles(FrontEndResult& r, const CompileOptions& o) {
  const CompileContext& ctx = r.ctx;
  if (ctx.requireSites.empty()) return {};
  const std::vector<std::string> dirs = buildIncludeDirs(r.preprocessor.roots, std::nullopt, o.arch);
  // The two lists run in parallel: entry i of requireSites is where entry i of requiredFiles was
  // written. The loop ends with the shorter one.
  for (std::size_t i = 0; i < ctx.requiredFiles.size() && i < ctx.requireSites.size(); ++i) {
    const std::string_view name = ctx.requiredFiles[i];
    bool found = false;
    for (const std::string& dir : dirs) {
      std::error_code ec;
      // With an error code passed in, a directory that is missing or cannot be read counts as "not
      // there" and does not throw.
      if (std::filesystem::is_regular_file(std::filesystem::path(dir) / name, ec)) {
        found = true;
        break;
      }
    }
    if (found) continue;
    const auto& site = ctx.requireSites[i];
    // For the main program the file name is passed empty; other files are named.
    const std::string_view file = site.file == r.programPath ? std::string_view() : site.file;
    if (auto st = r.sink.error(file, SourcePos{0, 0, site.line, 1},
                               fmt::format("file '{}' named by #require is not in the runtime library", name));
        !st)
      return st;
  }
  return {};
}

Status applyUnitSettings(FrontEndResult& r, const CompileOptions& o) {
  CompileContext& ctx = r.ctx;
  const UnitRecord& unit = r.unit;
  if (unit.splitBuild) {
    // Just the first top-level block whose ns matches the unit's prefix keeps its statements. All
    // other module blocks are emptied, and a unit that is not a module empties every one, so their
    // code is not generated here.
    bool keptOwn = false;
    for (ModuleBlock& m : ctx.moduleBlocks) {
      bool own = unit.isModuleUnit && !keptOwn && m.topLevel && m.ns == ctx.unitLabelPrefix;
      if (own) {
        keptOwn = true;
        continue;
      }
      if (m.block && m.block->is(NodeKind::block)) m.block->as<BlockNode>().statements.clear();
    }
  }
  BackendContext& b = r.backend;
  // Repeats part of setUpBackend on purpose: that ran before the parse, and the values in
  // ctx.options may have changed since.
  b.headerless = ctx.options.headerless;
  b.autorun = ctx.options.autorun;
  b.cow_strings = ctx.options.cow_strings;
  b.org = ctx.options.org;
  b.heapSize = ctx.options.heap_size;
  if (ctx.options.heap_address_set) b.heapAddress = ctx.options.heap_address;
  return guardStatus([&] {
    // The map counts requests, so a file asked for here and again by the unit ends up with 2.
    for (std::string_view file : ctx.requiredFiles) ++b.requiredFiles[file];
    if (o.arch == "zx81sd") ++b.requiredFiles["bootstrap.asm"];
    for (const std::string& file : unit.requiredFiles) ++b.requiredFiles[file];
    for (const std::string& name : unit.initRoutines) r.initRoutines.insert(name);
  });
}

// Element types that the one- and two-dimensional access routines handle.
bool hasShortElement(const Symbol& array) {
  switch (array.type.code) {
    case TypeCode::byte:
    case TypeCode::ubyte:
    case TypeCode::integer:
    case TypeCode::uinteger:
    case TypeCode::string:
    case TypeCode::boolean: return true;
    // A record qualifies by its size, which must be exactly 1 or 2 bytes; without a record
    // description it does not.
    case TypeCode::record: return array.type.record && (array.type.record->size == 1 || array.type.record->size == 2);
    default: return false;
  }
}

bool needsGeneralArrayAccess(const SymbolTable& table) {
  for (const Scope* scope : table.openedScopes)
    for (std::string_view name : scope->names) {
      auto it = scope->exact.find(name);
      if (it == scope->exact.end()) continue;
      const Symbol& s = it->second->symbol();
      if (s.cls() != SymbolClass::array || !s.array().bounds) continue;
      std::size_t dims = s.array().bounds->as<BoundListNode>().bounds.size();
      // Arrays of one or two dimensions with longer elements decide the answer. A two-dimensional
      // array of fixed gives true, while one of three dimensions is not counted whatever its
      // elements.
      if ((dims == 1 || dims == 2) && !hasShortElement(s)) return true;
    }
  return false;
}

// Runs the passes in a fixed order: purity, reachability, removal of assignments never read, then
// the optimizer. A pass may return a different root, so ctx.root is replaced before the next one
// starts.
Status runTreePasses(FrontEndResult& r, AstNode* nop, bool& generalAccess) {
  CompileContext& ctx = r.ctx;
  if (auto st = computeFunctionPurity(ctx.symbols); !st) return st;
  PassContext reach{ctx.sink, ctx.arena, nop, ctx.optLevel, {}};
  auto root = checkReachability(reach, ctx.root);
  if (!root) return fail(root.error());
  ctx.root = *root;
  NodeSet reached;
  if (auto st = markReachableCode(reached, ctx.root); !st) return st;
  // Worked out before the optimizer, which needs it, and handed back because the backend has to
  // use the same access form. Below level 2 it is false.
  generalAccess = ctx.optLevel >= 2 && needsGeneralArrayAccess(ctx.symbols);
  if (ctx.optLevel >= 2) {
    PassContext assignments{ctx.sink, ctx.arena, nop, ctx.optLevel, {}};
    // The pass sees only its PassContext and the root, so the routines behind DATA items have to
    // be handed to it separately.
    NodeList dataRoutines;
    auto listed = guardStatus([&] {
      for (const DataBlock& block : ctx.dataBlocks)
        for (const DataItem& item : block.items)
          if (item.isRoutine) dataRoutines.push_back(item.node);
    });
    if (!listed) return listed;
    if (auto st = removeNeverReadAssignments(assignments, ctx.root, dataRoutines); !st) return st;
  }
  OptimizerContext oc{ctx, nop, ctx.optLevel, generalAccess, {}, 0};
  auto optimized = optimizeNode(oc, ctx.root);
  if (!optimized) return fail(optimized.error());
  ctx.root = *optimized;
  return {};
}

// Prefers the top-level block whose ns is the unit's own prefix and falls back on the first
// top-level block. Null means there is none, and then no init label is put out.
const ModuleBlock* initialisedModule(const CompileContext& ctx) {
  const ModuleBlock* first = nullptr;
  for (const ModuleBlock& m : ctx.moduleBlocks) {
    if (!m.topLevel) continue;
    if (m.ns == ctx.unitLabelPrefix) return &m;
    if (!first) first = &m;
  }
  return first;
}

Status emitRecordInits(TranslatorState& ts) {
  CompileContext& ctx = ts.frontEnd;
  if (!ctx.declarations) return {};
  for (AstNode* decl : ctx.declarations->as<BlockNode>().statements) {
    if (!decl->is(NodeKind::var_decl)) continue;
    const Symbol& s = decl->as<VarDeclNode>().symbol->symbol();
    if (s.type.code != TypeCode::record || !s.type.record) continue;
    // From level 2 on, a record with none of the three marks set gets no initialisation.
    if (ctx.optLevel >= 2 && !s.used && !s.accessed && !s.kept) continue;
    // The pool keeps the digits: the string from to_string is gone at the end of this statement,
    // before the quad is made.
    auto size = ts.texts().copy(std::to_string(s.type.record->size));
    if (!size) return fail(size.error());
    if (auto st = emitQuad(ts.quads(), "recordinit", {s.label, *size}); !st) return st;
  }
  return {};
}

Status translateRoutineBodies(TranslatorState& ts, bool moduleInit) {
  CompileContext& ctx = ts.frontEnd;
  // Routines that compute DATA items are translated only if the program reads data; otherwise
  // emitDataBlocks puts out nothing that refers to them.
  if (ctx.readUsed) {
    auto queued = guardStatus([&] {
      for (const DataBlock& block : ctx.dataBlocks)
        for (const DataItem& item : block.items)
          if (item.isRoutine) ts.functionQueue.push_back(item.node);
    });
    if (!queued) return queued;
  }
  // The return must come before the first routine body, or the module's init code would run on
  // into it.
  if (moduleInit)
    if (auto st = emitQuad(ts.quads(), "inline", {"ret"}); !st) return st;
  // Translating one routine can queue others, so the loop goes on until the queue is empty. The
  // entry is removed before the translation starts.
  while (!ts.functionQueue.empty()) {
    AstNode* next = ts.functionQueue.front();
    ts.functionQueue.pop_front();
    if (auto st = translateTolerating(ts, next); !st) return st;
  }
  return {};
}

// The number a fixed DATA item holds; what is no number counts as 0.
double fixedItemValue(const AstNode* node) {
  // Follows a constant that is defined by another constant down to its value; a missing value ends
  // the chain and counts as 0.
  while (node && node->is(NodeKind::id) && node->symbol().cls() == SymbolClass::const_)
    node = node->symbol().constant().value;
  if (!node || !node->is(NodeKind::number)) return 0;
  return node->as<NumberNode>().value.toDouble();
}

Result<std::string_view> hexByteWithH(TextPool& texts, unsigned value) {
  // Two upper-case digits and an "h": 131 becomes "83h". Bits above the low byte are dropped.
  return texts.copy(fmt::format("{:02X}h", value & 0xFF));
}

// A truth value reads back as the byte it is stored in; records and values of
// no type have no form a READ could take back.
TypeCode dataItemType(TypeCode type) { return type == TypeCode::boolean ? TypeCode::ubyte : type; }

Status reportUnreadableDataItem(TranslatorState& ts, const AstNode* node, TypeCode type) {
  auto what = guardAlloc([&] { return fmt::format("DATA item of type {}", typeName(type)); });
  if (!what) return fail(what.error());
  return internalNotImplemented(ts.diagnostics, nodeLine(node), *what);
}

// Each item is a type byte followed by its contents. A routine has 128 added to the code of its
// result type and is followed by its label; a string is followed by the label of its text; other
// items hold the value itself.
Status emitDataItem(TranslatorState& ts, const DataItem& item) {
  TextPool& texts = ts.texts();
  QuadList& quads = ts.quads();
  if (item.isRoutine) {
    const Symbol& routine = item.node->symbol();
    auto code = dataTypeCode(typeSuffix(dataItemType(routine.type.code)));
    if (!code) return reportUnreadableDataItem(ts, item.node, routine.type.code);
    // A type code of 3 would give 131, written "83h". The added 128 tells a READ that the item has
    // to be computed.
    auto tag = hexByteWithH(texts, static_cast<unsigned>(*code) + 128);
    if (!tag) return fail(tag.error());
    if (auto st = emitTypedDataQuad(quads, texts, TypeCode::byte, std::array{*tag}); !st) return st;
    return emitTypedDataQuad(quads, texts, TypeCode::uinteger, std::array{routine.label});
  }
  TypeCode type = dataItemType(nodeType(item.node).value_or(TypeCode::unknown));
  auto code = dataTypeCode(typeSuffix(type));
  if (!code) return reportUnreadableDataItem(ts, item.node, type);
  auto codeText = texts.copy(std::to_string(*code));
  if (!codeText) return fail(codeText.error());
  if (auto st = emitTypedDataQuad(quads, texts, TypeCode::byte, std::array{*codeText}); !st) return st;
  if (type == TypeCode::string) {
    auto literal = constStringValue(item.node);
    // Only registers the text and takes its label. The bytes are put out later by
    // emitStringLiterals, which therefore has to run after the DATA blocks.
    auto label = labelForName(ts.stringLabels, texts, literal.value_or(std::string_view{}));
    if (!label) return fail(label.error());
    return emitTypedDataQuad(quads, texts, TypeCode::uinteger, std::array{*label});
  }
  if (type == TypeCode::fixed) {
    // Fixed point with 16 fraction bits, low word first. 1.5 becomes 98304, or 18000 in hex,
    // giving the words 8000 and 0001. Negative values wrap to two's complement: -0.5 gives 8000
    // and FFFF.
    double scaled = std::trunc(fixedItemValue(item.node) * 65536.0);
    auto bits = static_cast<std::uint32_t>(floatToInt(scaled).value_or(0));
    auto low = formatHexWord(texts, static_cast<std::uint16_t>(bits & 0xFFFF));
    auto high = formatHexWord(texts, static_cast<std::uint16_t>(bits >> 16));
    if (!low || !high) return fail(ErrorCode::OutOfMemory);
    return emitTypedDataQuad(quads, texts, TypeCode::uinteger, std::array{*low, *high});
  }
  auto expr = constExprText(ts, item.node);
  // A failure already reported is passed over so that the items after it are still checked.
  if (!expr) return translatorReported(expr.error()) ? Status{} : fail(expr.error());
  return emitTypedDataQuad(quads, texts, type, std::array{*expr});
}

Status emitDataBlocks(TranslatorState& ts) {
  CompileContext& ctx = ts.frontEnd;
  if (!ctx.readUsed || ctx.dataBlocks.empty()) return {};
  for (const DataBlock& block : ctx.dataBlocks) {
    if (auto st = emitQuad(ts.quads(), "label", {block.label->symbol().name}); !st) return st;
    for (const DataItem& item : block.items)
      if (auto st = emitDataItem(ts, item); !st) return st;
  }
  // A RESTORE target with no DATA block of its own gets its label here, behind all the data, so
  // reading from it meets the end mark at once.
  for (std::string_view target : ctx.restoreTargets) {
    bool declared = false;
    for (const DataBlock& block : ctx.dataBlocks) declared = declared || block.label->symbol().name == target;
    if (!declared)
      if (auto st = emitQuad(ts.quads(), "label", {target}); !st) return st;
  }
  // The 00 stands where the type byte of a next item would be and so marks the end of the data.
  auto end = formatBracketList(ts.texts(), std::array<std::string_view, 1>{"00"});
  if (!end) return fail(end.error());
  return emitQuad(ts.quads(), "vard", {"__DATA__END", *end});
}

// A literal's length is one 16-bit word; a longer one would be stored with a
// wrong length, so it is refused where it was written.
constexpr std::size_t kMaxStringLiteral = 65535;

Status reportOversizedLiteral(TranslatorState& ts, std::string_view text) {
  std::uint32_t line = 0;
  std::string_view file;
  bool found = false;
  auto where = [&](AstNode* n) -> Status {
    if (!found && n->is(NodeKind::string) && n->as<StringNode>().text == text) {
      found = true;
      line = n->as<StringNode>().line;
      file = nodeFile(n);
    }
    return {};
  };
  if (auto st = walkTree(ts.frontEnd.root, where); !st) return st;
  auto message = guardAlloc([&] {
    return fmt::format("String literal is {} bytes long, more than the {} a string can hold", text.size(),
                       kMaxStringLiteral);
  });
  if (!message) return fail(message.error());
  return ts.diagnostics.error(file, SourcePos{0, 0, line, 0}, *message);
}

Status emitStringLiterals(TranslatorState& ts) {
  TextPool& texts = ts.texts();
  for (std::string_view text : ts.stringLabels.names) {
    // 65535 bytes are still accepted, 65536 are not. The loop goes on afterwards, so each
    // oversized literal is reported in the same run.
    if (text.size() > kMaxStringLiteral) {
      if (auto st = reportOversizedLiteral(ts, text); !st) return st;
      continue;
    }
    std::string_view label = ts.stringLabels.byName.at(text);
    // With cow_strings a single FF byte goes directly ahead of the literal, under a label of its
    // own, so that the literal's label still points at the length.
    if (ts.frontEnd.options.cow_strings) {
      auto mark = newTempLabel(ts.labels(), texts);
      auto ff = formatBracketList(texts, std::array<std::string_view, 1>{"FF"});
      if (!mark || !ff) return fail(ErrorCode::OutOfMemory);
      if (auto st = emitQuad(ts.quads(), "vard", {*mark, *ff}); !st) return st;
    }
    auto items = guardAlloc([&] {
      // The length as a four-digit word, then one entry for each byte: "Hi" gives 0002, 48, 69.
      std::vector<std::string> owned{fmt::format("{:04X}", text.size())};
      for (unsigned char c : text) owned.push_back(fmt::format("{:02X}", c));
      return owned;
    });
    if (!items) return fail(items.error());
    // The views point into items, which has to stay alive until the list has been formatted.
    auto views = guardAlloc([&] { return std::vector<std::string_view>(items->begin(), items->end()); });
    if (!views) return fail(views.error());
    auto list = formatBracketList(texts, *views);
    if (!list) return fail(list.error());
    if (auto st = emitQuad(ts.quads(), "vard", {label, *list}); !st) return st;
  }
  return {};
}

Status emitJumpTables(TranslatorState& ts) {
  TextPool& texts = ts.texts();
  for (const JumpTable& table : ts.jumpTables) {
    auto items = guardAlloc([&] {
      // The number of targets comes first, then one entry for each: a table with two targets
      // starts with "#2", followed by two labels with "##" in front.
      std::vector<std::string> owned{fmt::format("#{}", table.targets.size())};
      for (const AstNode* target : table.targets) owned.push_back(fmt::format("##{}", target->symbol().label));
      return owned;
    });
    if (!items) return fail(items.error());
    std::vector<std::string_view> views(items->begin(), items->end());
    auto list = formatBracketList(texts, views);
    if (!list) return fail(list.error());
    if (auto st = emitQuad(ts.quads(), "vard", {table.label, *list}); !st) return st;
  }
  return {};
}

Status emitDataAndTables(TranslatorState& ts) {
  // The DATA blocks come first because their string items can add literals, which the next step
  // then puts out.
  if (auto st = emitDataBlocks(ts); !st) return st;
  if (auto st = emitStringLiterals(ts); !st) return st;
  if (auto st = emitJumpTables(ts); !st) return st;
  return emitQuad(ts.quads(), "inline", {";; --- end of user code ---"});
}

Result<NodeList> parseMainText(FrontEndResult& r) {
  CompileContext& ctx = r.ctx;
  BasicLexer lexer(r.preprocessed, symbolTableClassifier(ctx.symbols), &r.sink);
  lexer.fileName = r.programPath;
  ParserState p(r.arena, lexer, r.sink, ctx, r.programPath);
  // Both steps sit in one lambda so that parserDeinit runs whichever of them fails. The two tokens
  // of lookahead must be filled before parseProgram starts.
  Result<NodeList> statements = [&]() -> Result<NodeList> {
    if (auto st = fillLookahead(p, 2); !st) return fail(st.error());
    return parseProgram(p);
  }();
  parserDeinit(p);
  return statements;
}

}  // namespace

// These codes let translation carry on with the next piece of work; any other code ends the
// compile.
bool translatorReported(ErrorCode code) {
  return code == ErrorCode::NotConstant || code == ErrorCode::CantConvertToType ||
         code == ErrorCode::CantConvertNonNumericAtCompileTime || code == ErrorCode::NotImplemented;
}

std::vector<std::string> frontEndLines(const FrontEndResult& result) {
  return formatDiagnostics(result.programPath, {&result.preprocessor.sink.diagnostics(), &result.sink.diagnostics()});
}

Result<std::unique_ptr<FrontEndResult>> compileFrontEnd(std::string_view text, std::string_view path,
                                                        const CompileOptions& options, const UnitRecord& unit,
                                                        const ArchTable& archTable) {
  auto made = guardAlloc([&] {
    // The result lives on the heap, so moving the pointer into errorStop leaves the addresses of
    // its parts unchanged for objects that refer to them, such as the translator state.
    auto r = std::make_unique<FrontEndResult>();
    r->unit = unit;
    r->programPath = std::string(path);
    return r;
  });
  if (!made) return fail(made.error());
  FrontEnd r = std::move(*made);

  r->preprocessor = initPreprocessor(archTable, options);
  auto preprocessed = preprocessMainFile(r->preprocessor, text, path, options.sinclair);
  if (!preprocessed) return fail(preprocessed.error());
  r->preprocessed = std::move(*preprocessed);
  r->sink = DiagnosticSink(options.disabled_warnings, options.expected_warnings, options.hide_warning_codes);

  ArchDefaults arch = archDefaultsOf(options.arch);
  if (auto st = setUpCompileContext(*r, options, arch); !st) return fail(st.error());
  for (const std::string& file : r->preprocessor.libraryFiles) {
    auto kept = r->arena.texts.copy(file);
    if (!kept) return fail(kept.error());
    if (auto ok = guardStatus([&] { r->ctx.libraryFiles.push_back(*kept); }); !ok) return fail(ok.error());
  }
  setUpBackend(*r, options, arch);
  // Tested only after both contexts are set up, so a result that stops here already carries them.
  if (r->preprocessor.sink.hasErrors()) return errorStop(std::move(r), FrontEndStop::preprocessing, false);

  CompileContext& ctx = r->ctx;
  auto statements = parseMainText(*r);
  if (!statements) return fail(statements.error());
  if (auto st = buildRootBlock(*r, *statements); !st) return fail(st.error());

  // The name checks run one after another without a look at the sink between them, so a single run
  // reports the mistakes of all of them.
  if (auto st = checkUndeclaredLabels(ctx); !st) return fail(st.error());
  if (auto st = checkUndeclaredIdentifiers(ctx); !st) return fail(st.error());
  if (auto st = checkPendingCalls(ctx); !st) return fail(st.error());
  if (auto st = checkJumpsIntoRoutines(ctx); !st) return fail(st.error());
  if (!r->sink.hasErrors())
    if (auto st = buildDeclarationsBlock(ctx); !st) return fail(st.error());
  // Has to follow the checks: in a split build it empties the blocks of other modules, and
  // mistakes inside those would otherwise go unseen.
  if (auto st = applyUnitSettings(*r, options); !st) return fail(st.error());
  if (auto st = checkRequiredFiles(*r, options); !st) return fail(st.error());
  if (r->sink.hasErrors()) return errorStop(std::move(r), FrontEndStop::nameChecks, true);

  auto nop = newNode(r->arena, NopNode{});
  if (!nop) return fail(nop.error());
  bool generalAccess = false;
  if (auto st = runTreePasses(*r, *nop, generalAccess); !st) return fail(st.error());
  // A value given by the unit overrides what this unit's own arrays call for.
  r->backend.genericStaticArrays = unit.generalArrayAccessGiven ? unit.generalArrayAccessValue : generalAccess;

  TranslatorState ts(r->backend, ctx.temporaries, r->strings, r->sink, ctx, ctx.optLevel);
  bool moduleInit = false;
  if (unit.isModuleUnit)
    if (const ModuleBlock* m = initialisedModule(ctx)) {
      auto label = moduleInitLabel(r->arena.texts, m->ns);
      if (!label) return fail(label.error());
      // Put out before anything is translated, so the label marks the start of the module's code;
      // moduleInit then asks for the matching "ret".
      if (auto st = emitQuad(ts.quads(), "label", {*label}); !st) return fail(st.error());
      moduleInit = true;
    }
  // Goes ahead of the root, so records are set up before the program's first statement runs.
  if (auto st = emitRecordInits(ts); !st) return fail(st.error());
  if (auto st = translateTolerating(ts, ctx.root); !st) return fail(st.error());
  if (r->sink.hasErrors()) return errorStop(std::move(r), FrontEndStop::mainProgram, true);
  if (auto st = translateRoutineBodies(ts, moduleInit); !st) return fail(st.error());
  if (r->sink.hasErrors()) return errorStop(std::move(r), FrontEndStop::routineBodies, true);
  // Literals and jump tables are put out as they stand in ts, so this has to wait until the main
  // program and all the routines have been translated.
  if (auto st = emitDataAndTables(ts); !st) return fail(st.error());

  r->lines = frontEndLines(*r);
  // Errors from the last step, such as an oversized literal, are caught here and not by errorStop.
  // They set hasErrors but leave stop as it was, so callers must test hasErrors.
  r->hasErrors = r->sink.hasErrors();
  return r;
}

}  // namespace mvn::driver
