/*
 * Turns names from the source into symbol nodes, record types and declared types, then checks how
 * calls and subscripts use them. Dotted names are split and walked from MODULE to MODULE through
 * their own scopes, while plain names go through lookupSymbol or through the declare helpers,
 * which can create a symbol on first use. Lookups keep two outcomes apart: a failed Result has to
 * be passed up at once, whereas a null node, a type that is not present or a false flag lets the
 * caller carry on. The lookups depend on which scopes are open at the moment of the call, but
 * collectGlobalSymbolsOfKind also reaches scopes already left. checkCallArguments does more than
 * check, since it rewrites the argument list into its final form.
 */
#include "semantic/resolve.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "semantic/declare.h"
#include "semantic/expr.h"
#include "semantic/symbols.h"
#include "semantic/types.h"

namespace mvn {

namespace {

// Privacy is decided by the stack of open scopes: a private symbol is reachable while the scope
// that owns it is still open, so from that scope and from those nested in it. Once leaveScope has
// popped the owner, the same symbol is refused.
bool accessible(const SymbolTable& table, const Scope* owner) {
  return std::find(table.scopes.begin(), table.scopes.end(), owner) != table.scopes.end();
}

// Folds ASCII letters only, independent of locale; other bytes pass through unchanged.
std::string lowerCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Walks the MODULE path parts[1..last) from `s`; none after a reported error.
Result<AstNode*> walkModules(CompileContext& ctx, std::uint32_t line, const std::vector<std::string_view>& parts,
                             std::size_t last) {
  // `parts` must hold at least one element, which splitDottedName guarantees even for an empty
  // name.
  std::string_view first = stripSigil(parts[0]);
  AstNode* node = lookupSymbol(ctx.symbols, first);
  if (!node) {
    if (auto st = errorInCurrentFile(ctx, line, "230", "Undeclared identifier '" + std::string(first) + "'"); !st) return fail(st.error());
    return nullptr;
  }
  if (node->symbol().isPrivate && !accessible(ctx.symbols, node->symbol().scope)) {
    if (auto st = errorInCurrentFile(ctx, line, "231", "'" + std::string(first) + "' is private and cannot be accessed from here"); !st)
      return fail(st.error());
    return nullptr;
  }
  std::string path(first);
  // For "A.B.C" with `last` 3 the loop finds B in A and then C in B; with `last` 2 it stops at B.
  // The class is tested only for a node that is about to be searched, so the returned node can be
  // of any class and a caller that needs a MODULE must test it.
  for (std::size_t i = 1; i < last; ++i) {
    std::string_view q = parts[i];
    Symbol& s = node->symbol();
    if (s.cls() != SymbolClass::module) {
      if (auto st = errorInCurrentFile(ctx, line, "232", "'" + path + "' is not a MODULE, cannot access '" + std::string(q) + "' inside it"); !st)
        return fail(st.error());
      return nullptr;
    }
    // A MODULE symbol can exist before its scope is attached, so this test has to come before the
    // dereference below.
    if (!s.module().scope) {
      if (auto st = errorInCurrentFile(ctx, line, "233", "MODULE '" + path + "' is not yet fully declared"); !st) return fail(st.error());
      return nullptr;
    }
    // Searches this one scope, so a missing member does not fall back to a symbol of the same name
    // further out.
    AstNode* member = scopeLookup(*s.module().scope, q);
    if (!member) {
      if (auto st = errorInCurrentFile(ctx, line, "234", "MODULE '" + path + "' has no member '" + std::string(q) + "'"); !st)
        return fail(st.error());
      return nullptr;
    }
    if (member->symbol().isPrivate && !accessible(ctx.symbols, member->symbol().scope)) {
      if (auto st = errorInCurrentFile(ctx, line, "231", "'" + std::string(q) + "' is private and cannot be accessed from here"); !st)
        return fail(st.error());
      return nullptr;
    }
    // `path` grows only after a step has succeeded, so the messages name the part already
    // resolved, such as "A.B", next to the member being looked for.
    node = member;
    path += ".";
    path += q;
  }
  return node;
}

// The words must stay in lower case, because resolveTypeName compares them with a lowered copy of
// the name. They are tried before record types, so a record with one of these names is not reached
// by its plain name.
constexpr std::array<std::pair<std::string_view, TypeCode>, 13> kBuiltinTypes = {{
    {"nil", TypeCode::nil},       {"byte", TypeCode::byte},       {"long", TypeCode::long_},
    {"ubyte", TypeCode::ubyte},   {"ulong", TypeCode::ulong},     {"fixed", TypeCode::fixed},
    {"float", TypeCode::float_},  {"string", TypeCode::string},   {"record", TypeCode::record},
    {"unknown", TypeCode::unknown}, {"integer", TypeCode::integer}, {"boolean", TypeCode::boolean},
    {"uinteger", TypeCode::uinteger},
}};

}  // namespace

// The parts are views into `name`, so its text must outlive them. There is always one part more
// than there are dots: "A.B" gives "A" and "B", "A." gives "A" and an empty part, and an empty
// name gives one empty part.
std::vector<std::string_view> splitDottedName(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = name.find('.', start);
    parts.push_back(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// There are three successful outcomes: no symbol with ok true for an undeclared name, the symbol
// with ok true when the kind fits or is still open, and the symbol with ok false once a mismatch
// has been reported. Callers that test only `ok` therefore let undeclared names through. A null
// `scope` searches the open scopes from the inside out.
Result<KindLookup> lookupExpectingKind(DiagnosticSink& sink, SymbolTable& table, std::string_view name,
                                       SymbolKind expected, std::uint32_t line, std::string_view file,
                                       const Scope* scope) {
  AstNode* node = lookupSymbol(table, name, scope);
  if (!node) return KindLookup{};
  const Symbol& s = node->symbol();
  if (isUnclassified(s) || symbolKindOf(s) == expected) return KindLookup{node, true};
  if (auto st = kindMismatchError(sink, line, file, s.name, symbolKindOf(s), expected); !st) return fail(st.error());
  return KindLookup{node, false};
}

// Passing the full count makes the last part a looked-up member as well. A name without a dot
// skips the walk and becomes a plain lookup that reports an undeclared name.
Result<AstNode*> resolveModuleMember(CompileContext& ctx, std::string_view name, std::uint32_t line) {
  auto parts = guardAlloc([&] { return splitDottedName(name); });
  if (!parts) return fail(parts.error());
  return walkModules(ctx, line, *parts, parts->size());
}

// For "A.B.T" the walk ends at B, and T is then sought among the record types of B's scope, not
// among its symbols.
Result<RecordType*> resolveQualifiedName(CompileContext& ctx, std::string_view name, std::uint32_t line) {
  auto parts = guardAlloc([&] { return splitDottedName(name); });
  if (!parts) return fail(parts.error());
  // A name without a dot has no module to search, so the result is null with no diagnostic.
  if (parts->size() < 2) return nullptr;
  // Leaves out the last part, which names the type. For "A.T" this gives `last` 1, so only A is
  // looked up.
  auto module = walkModules(ctx, line, *parts, parts->size() - 1);
  // Separates a walk that failed, whose error is passed on, from one that ended in null after
  // reporting, which stays a successful null.
  if (!module || !*module) return module ? Result<RecordType*>(nullptr) : fail(module.error());
  Symbol& m = (*module)->symbol();
  std::string_view mname = (*parts)[parts->size() - 2];
  std::string_view t = parts->back();
  // walkModules checks the modules it steps through but not the node it returns, so the class and
  // scope tests are repeated here for the last one.
  if (m.cls() != SymbolClass::module) {
    if (auto st = errorInCurrentFile(ctx, line, "232", "'" + std::string(mname) + "' is not a MODULE, cannot access '" + std::string(t) + "' inside it"); !st)
      return fail(st.error());
    return nullptr;
  }
  if (!m.module().scope) {
    if (auto st = errorInCurrentFile(ctx, line, "233", "MODULE '" + std::string(mname) + "' is not yet fully declared"); !st) return fail(st.error());
    return nullptr;
  }
  const Scope& scope = *m.module().scope;
  // Up to 64 bytes the key is lowered, so case does not matter; a longer name is looked up exactly
  // as spelled. Code that fills `types` has to build its keys in the same way.
  std::string key = t.size() <= 64 ? lowerCopy(t) : std::string(t);
  auto it = scope.types.find(key);
  if (it == scope.types.end()) {
    if (auto st = errorInCurrentFile(ctx, line, "234", "MODULE '" + std::string(mname) + "' has no member '" + std::string(t) + "'"); !st)
      return fail(st.error());
    return nullptr;
  }
  // The private flag sits on the record, while the owner tested is the scope of the module in
  // which it was found.
  if (it->second->isPrivate && !accessible(ctx.symbols, &scope)) {
    if (auto st = errorInCurrentFile(ctx, line, "231", "'" + std::string(t) + "' is private and cannot be accessed from here"); !st)
      return fail(st.error());
    return nullptr;
  }
  return it->second;
}

// The caller must pass the name already lowered, since the keys are compared as they are. With a
// scope given, only that one is searched; otherwise the innermost open scope wins, so a local type
// hides an outer one of the same name.
RecordType* lookupTypeName(const SymbolTable& table, std::string_view lowerName, const Scope* scope) {
  auto find = [&](const Scope& s) -> RecordType* {
    auto it = s.types.find(lowerName);
    return it == s.types.end() ? nullptr : it->second;
  };
  if (scope) return find(*scope);
  for (auto it = table.scopes.rbegin(); it != table.scopes.rend(); ++it)
    if (RecordType* r = find(**it)) return r;
  return nullptr;
}

// The order of the tests sets the precedence: dotted name, built-in word, record type in an open
// scope, and last a symbol of kind type.
Result<DeclaredType> resolveTypeName(CompileContext& ctx, std::string_view name, std::uint32_t line, bool implicit) {
  if (name.find('.') != std::string_view::npos) {
    auto rec = resolveQualifiedName(ctx, name, line);
    if (!rec) return fail(rec.error());
    if (!*rec) return DeclaredType{};
    return DeclaredType{*rec, line, TypeCode::record, implicit, true};
  }
  if (name.size() <= 64) {
    std::string lower = lowerCopy(name);
    for (auto [typeWord, code] : kBuiltinTypes)
      if (typeWord == lower) return DeclaredType{nullptr, line, code, implicit, true};
    if (RecordType* rec = lookupTypeName(ctx.symbols, lower, nullptr))
      return DeclaredType{rec, line, TypeCode::record, implicit, true};
  }
  // Nothing above matched. A name held by a symbol of another kind is reported and gives a type
  // that is not present. An undeclared name passes with a null symbol and gives a present type
  // with code unknown, so callers should look at the code as well as at `present`.
  auto check = lookupExpectingKind(ctx.sink, ctx.symbols, name, SymbolKind::type, line, ctx.currentFile, nullptr);
  if (!check) return fail(check.error());
  if (!check->ok) return DeclaredType{};
  return DeclaredType{nullptr, line, TypeCode::unknown, implicit, true};
}

// A dotted name must already exist in its module, but a plain name that no open scope holds is
// declared on the spot. This lets a call come before the definition of the routine.
Result<AstNode*> lookupFunctionForCall(CompileContext& ctx, std::string_view name, std::uint32_t line) {
  if (name.find('.') != std::string_view::npos) return resolveModuleMember(ctx, name, line);
  if (AstNode* node = lookupSymbol(ctx.symbols, name)) {
    const Symbol& s = node->symbol();
    SymbolKind k = symbolKindOf(s);
    // An unclassified symbol may still turn out to be a routine, so it is accepted along with
    // functions, subs and routines whose kind is open.
    if (s.cls() == SymbolClass::unknown ||
        (s.cls() == SymbolClass::func && (k == SymbolKind::unknown || k == SymbolKind::function || k == SymbolKind::sub)))
      return node;
    if (auto st = kindMismatchError(ctx.sink, line, ctx.currentFile, s.name, k, SymbolKind::function); !st)
      return fail(st.error());
    return nullptr;
  }
  // The kind is left unknown and no type is given, because a call alone does not show whether the
  // name is a function or a sub.
  return declareFunction(ctx, name, line, SymbolKind::unknown, std::nullopt);
}

// Builds on lookupFunctionForCall and adds two things: a routine not yet defined is moved to its
// proper scope, and a symbol that is no routine is accepted if it is a string. Callers must look
// at the class of the result to tell these apart.
Result<AstNode*> lookupCallable(CompileContext& ctx, std::string_view name, std::uint32_t line) {
  auto found = lookupFunctionForCall(ctx, name, line);
  if (!found || !*found) return found;
  Symbol& s = (*found)->symbol();
  if (s.cls() == SymbolClass::func) {
    // A routine named before its definition belongs where that definition will
    // be: inside a MODULE, the module's scope.
    if (!s.declared || s.func().declaredOnly) {
      // With the global scope, a MODULE and a routine open, the search starts at index 2 and stops
      // at the MODULE at index 1; with no MODULE open it ends at the global scope. The move does
      // nothing if the innermost scope does not hold the name or is itself the target.
      Scope& home = routineScopeFrom(ctx.symbols, ctx.symbols.scopes.size() - 1);
      if (auto st = moveSymbolToScope(ctx.symbols, ctx.arena, s.name, home); !st) return fail(st.error());
    }
    return found;
  }
  // Plain names held by a variable, array or other classified symbol were already turned down in
  // lookupFunctionForCall. What remains here is an unclassified symbol or a member reached by a
  // dotted name.
  if (s.type.present && s.type.code == TypeCode::string) return found;
  if (auto st = errorInCurrentFile(ctx, line, "241", "'" + std::string(name) + "' is neither an array nor a function."); !st)
    return fail(st.error());
  return nullptr;
}

// Carries the computedIndexes mark from an array parameter back to the array passed for it. The
// mark is only set here, never cleared, so one such call is enough to keep it on the argument's
// symbol. Nothing is reported; a missing callee or parameter list simply leaves the arrays as they
// are.
void matchCallArguments(AstNode* callee, AstNode* args) {
  if (!callee || !args || callee->symbol().cls() != SymbolClass::func) return;
  const AstNode* params = callee->symbol().func().params;
  if (!params) return;
  const auto& ps = params->as<ParamListNode>().params;
  const auto& as = args->as<ArgListNode>().args;
  // The shorter list sets the limit, so a wrong number of arguments cannot index past either one;
  // the count itself is judged in checkCallArguments.
  std::size_t n = std::min(ps.size(), as.size());
  for (std::size_t i = 0; i < n; ++i) {
    AstNode* value = as[i] && as[i]->is(NodeKind::argument) ? as[i]->as<ArgumentNode>().value : nullptr;
    // Only an array passed by its bare name has a symbol to mark; an expression or a scalar is
    // skipped.
    if (!value || !value->is(NodeKind::id) || value->symbol().cls() != SymbolClass::array) continue;
    const Symbol& p = ps[i]->symbol();
    if (p.cls() == SymbolClass::array && p.array().computedIndexes) value->symbol().array().computedIndexes = true;
  }
}

// Tries the name as a variable first, so an array or string wins over declaring a new function.
// Only a null result leads on to the function lookup, which may create the routine.
Result<AstNode*> lookupArrayOrFunction(CompileContext& ctx, std::string_view name, std::uint32_t line) {
  auto found = getOrDeclareVariable(ctx, name, line, std::nullopt, SymbolKind::unknown, false);
  if (!found) return found;
  if (*found) {
    const Symbol& s = (*found)->symbol();
    if (s.cls() == SymbolClass::array || s.cls() == SymbolClass::func) return found;
    if (s.type.present && s.type.code == TypeCode::string) return found;
    if (auto st = errorInCurrentFile(ctx, line, "241", "'" + std::string(name) + "' is neither an array nor a function."); !st)
      return fail(st.error());
    return nullptr;
  }
  // A dotted name stops here, because the function lookup would walk the same module path again
  // and report a missing part itself.
  if (name.find('.') != std::string_view::npos) return nullptr;
  return lookupFunctionForCall(ctx, name, line);
}

// The steps narrow the name down: it must be declared, then be an array or still unclassified, and
// only then is it fetched as an array. Since the first step rejects undeclared names, the last
// call does not serve to create an array on first use.
Result<AstNode*> lookupArray(CompileContext& ctx, std::string_view name, std::uint32_t line) {
  auto declared = undeclaredError(ctx.sink, ctx.symbols, line, ctx.currentFile, name, "array");
  if (!declared) return fail(declared.error());
  if (!*declared) return nullptr;
  auto check = lookupExpectingKind(ctx.sink, ctx.symbols, name, SymbolKind::array, line, ctx.currentFile, nullptr);
  if (!check) return fail(check.error());
  if (!check->ok) return nullptr;
  return getOrDeclareVariable(ctx, name, line, std::nullopt, SymbolKind::array, false);
}

// Finds or declares the variable, rejects symbols of another kind and settles the class of one
// that is still open.
Result<AstNode*> accessVariable(CompileContext& ctx, std::string_view name, std::uint32_t line,
                                std::optional<TypeCode> given) {
  auto found = getOrDeclareVariable(ctx, name, line, given, SymbolKind::var, false);
  if (!found || !*found) return found;
  // Uses the symbol's own name and scope instead of `name`. A dotted name is not a key in any
  // scope, and a search through the open scopes could meet a different symbol with the same
  // spelling.
  auto check = lookupExpectingKind(ctx.sink, ctx.symbols, (*found)->symbol().name, SymbolKind::var, line,
                                   ctx.currentFile, (*found)->symbol().scope);
  if (!check) return fail(check.error());
  if (!check->ok) return nullptr;
  Symbol& s = (*found)->symbol();
  // First use as a variable fixes the class. A symbol without a type is given a present one with
  // code unknown before it is classified, so later code finds a type entry in place.
  if (isUnclassified(s)) {
    if (!s.type.present) s.type = DeclaredType{nullptr, 0, TypeCode::unknown, false, true};
    if (auto st = classifySymbol(s, ctx.arena, ctx.names, SymbolClass::var_, true); !st) return fail(st.error());
  }
  return found;
}

// Compares literal subscripts with constant bounds. The check does not apply without bounds or
// when the number of subscripts differs from the number of dimensions, and it says nothing in
// those cases.
Status checkConstantSubscripts(CompileContext& ctx, std::string_view name, std::uint32_t line, AstNode* indexes,
                               AstNode* array) {
  if (!indexes || !array || array->symbol().cls() != SymbolClass::array) return {};
  const AstNode* bounds = array->symbol().array().bounds;
  if (!bounds) return {};
  const auto& bs = bounds->as<BoundListNode>().bounds;
  const auto& is = indexes->as<ArgListNode>().args;
  if (bs.empty() || bs.size() != is.size()) return {};
  for (std::size_t i = 0; i < is.size(); ++i) {
    // A subscript may be wrapped in an argument node or stand in the list directly; both forms
    // lead to the value.
    const AstNode* v = is[i] && is[i]->is(NodeKind::argument) ? is[i]->as<ArgumentNode>().value : is[i];
    // Only number nodes are compared, so a subscript such as i + 1 is passed over.
    if (!v || !v->is(NodeKind::number)) continue;
    auto index = constIntValue(v);
    const auto& b = bs[i]->as<BoundNode>();
    auto lower = constIntValue(b.lower);
    auto upper = constIntValue(b.upper);
    // Both bounds are inclusive: with 0 to 10, a subscript of 10 passes and 11 is reported. If the
    // index or either bound has no constant integer value, there is nothing to compare.
    if (!index || !lower || !upper || (*index >= *lower && *index <= *upper)) continue;
    std::string text = "Array '" + std::string(name) + "' subscript out of range";
    // The array_check option decides whether this is an error or a warning. The loop goes on after
    // a report, so one access can give a diagnostic for each dimension that is out of range.
    auto st = ctx.options.array_check ? errorInCurrentFile(ctx, line, "260", text)
                                      : ctx.sink.warning(ctx.currentFile, SourcePos{0, 0, line, 0}, text);
    if (!st) return st;
  }
  return {};
}

Status uninitializedStringWarning(DiagnosticSink& sink, std::uint32_t line, std::string_view file,
                                  std::string_view name) {
  return sink.warnWithCode(file, "101", SourcePos{0, 0, line, 0},
                           "Accessing uninitialized string variable '" + std::string(name) + "'");
}

Result<bool> undeclaredError(DiagnosticSink& sink, SymbolTable& table, std::uint32_t line, std::string_view file,
                             std::string_view name, std::string_view kindText) {
  AstNode* found = lookupSymbol(table, name);
  // Finding a symbol is not enough, since a mere use can create one; the `declared` flag tells a
  // real declaration from that.
  if (found && found->symbol().declared) return true;
  std::string_view where = found ? found->symbol().file : file;
  if (auto st = sink.errorWithCode(line, where, "302", "Undeclared " + std::string(kindText) + " \"" + std::string(name) + "\""); !st)
    return fail(st.error());
  return false;
}

std::string notImplementedMessage(std::string_view kindText, std::string_view name) {
  return std::string(kindText) + " '" + std::string(name) + "' declared but not implemented";
}

std::string invalidArgumentMessage(std::string_view name) { return "Invalid argument '" + std::string(name) + "'"; }

// Uses the singular for exactly one: "takes 1 parameter, not 3", but "takes 0 parameters, not 1".
std::string parameterCountMessage(std::string_view name, std::size_t parameters, std::size_t arguments) {
  return "Function '" + std::string(name) + "' takes " + std::to_string(parameters) + " parameter" + (parameters == 1 ? "" : "s") +
         ", not " + std::to_string(arguments);
}

std::string tooManyArgumentsMessage(std::string_view name) {
  return "Too many arguments for Function '" + std::string(name) + "'";
}

// Binds arguments to parameters by name, fills in defaults, converts the values and marks those
// passed by reference, changing `args` in place. It stops at the first problem, and a reported
// error still gives a successful Status if the sink accepted it, so success does not mean that the
// call is valid.
Status checkCallArguments(CompileContext& ctx, std::uint32_t line, std::string_view name, AstNode* args,
                          std::string_view file, AstNode* callee) {
  DiagnosticSink& sink = ctx.sink;
  if (!callee) {
    auto declared = undeclaredError(sink, ctx.symbols, line, file, name, "function");
    if (!declared) return fail(declared.error());
    if (!*declared) return {};
    // undeclaredError has just found this name through the same lookup, so the result is not null.
    AstNode* found = lookupSymbol(ctx.symbols, name);
    const Symbol& s = found->symbol();
    SymbolKind k = symbolKindOf(s);
    if (s.cls() != SymbolClass::func || (k != SymbolKind::function && k != SymbolKind::sub))
      return kindMismatchError(sink, line, file, s.name, k, SymbolKind::function);
    callee = found;
  }
  Symbol& f = callee->symbol();
  if (f.cls() != SymbolClass::func) return {};
  if (!args) return {};
  auto& argList = args->as<ArgListNode>().args;
  // Stands in for a missing parameter list, which is thus treated as zero parameters. It must live
  // as long as the `params` reference that may be bound to it.
  const NodeList empty;
  const NodeList& params = f.func().params ? f.func().params->as<ParamListNode>().params : empty;
  auto paramNamed = [&](std::string_view n) -> AstNode* {
    for (AstNode* p : params)
      if (p->symbol().name == n) return p;
    return nullptr;
  };
  // Runs before binding so that each key put into `bound` is the name of a parameter. The size
  // comparisons below depend on this.
  for (AstNode* a : argList) {
    std::string_view kw = a->as<ArgumentNode>().keyword;
    if (!kw.empty() && !paramNamed(kw))
      return sink.errorWithCode(line, file, "303", "Unexpected argument '" + std::string(kw) + "'");
  }
  std::unordered_map<std::string_view, AstNode*> bound;
  // Arguments beyond the parameter count are left untouched here and dealt with after the
  // defaults.
  std::size_t positions = std::min(argList.size(), params.size());
  bool keywordSeen = false;
  for (std::size_t k = 0; k < positions; ++k) {
    auto& arg = argList[k]->as<ArgumentNode>();
    if (!arg.keyword.empty()) {
      keywordSeen = true;
    } else if (keywordSeen) {
      // The loop returns at the first positional argument that follows a keyword, so the argument
      // just before it must be a keyword one and its name can be quoted.
      std::string_view before = argList[k - 1]->as<ArgumentNode>().keyword;
      return sink.errorWithCode(line, file, "304",
                                "Positional argument cannot go after keyword argument '" + std::string(before) + "'");
    } else {
      // Gives a positional argument the name of its parameter, so later steps need only names.
      // With parameters a, b and c and the arguments 1 and c=3, the first is bound to a and the
      // second to c, leaving b for the defaults.
      arg.keyword = params[k]->symbol().name;
    }
    bound[arg.keyword] = argList[k];
  }
  if (bound.size() < params.size()) {
    for (AstNode* p : params) {
      const Symbol& ps = p->symbol();
      if (bound.contains(ps.name)) continue;
      // The first missing parameter without a default ends the filling. `bound` then stays smaller
      // than `params`, and the count check below reports the call.
      if (ps.cls() != SymbolClass::var_ || !ps.var().initialValue) break;
      // The new argument points to the parameter's own default node, not to a copy, so calls that
      // rely on the default share it. It is appended at the end, so the list may no longer follow
      // parameter order and has to be matched by keyword.
      auto added = newNode(ctx.arena, ArgumentNode{ps.var().initialValue, file, ps.name, line, false});
      if (!added) return fail(added.error());
      auto ok = guardStatus([&] {
        argList.push_back(*added);
        bound[ps.name] = *added;
      });
      if (!ok) return ok;
    }
  }
  // An argument still without a keyword was never bound, so it is surplus: with two parameters and
  // three positional arguments, the third one is caught here.
  for (AstNode* a : argList)
    if (a->as<ArgumentNode>().keyword.empty())
      return sink.errorWithCode(line, file, "305", tooManyArgumentsMessage(f.displayName));
  // Equal sizes mean that each parameter has an argument, so the lookups in `bound` below do not
  // insert null entries.
  if (bound.size() != params.size())
    return sink.errorWithCode(line, file, "306", parameterCountMessage(f.displayName, params.size(), argList.size()));
  for (AstNode* p : params) {
    const Symbol& ps = p->symbol();
    auto& arg = bound[ps.name]->as<ArgumentNode>();
    AstNode* value = arg.value;
    SymbolKind pk = symbolKindOf(ps);
    // A variable or array passed by name must match the parameter's kind exactly, which stops an
    // array from going to a scalar parameter and the reverse. Other values go on to the cast.
    if (value && value->is(NodeKind::id)) {
      SymbolKind vk = symbolKindOf(value->symbol());
      if ((vk == SymbolKind::var || vk == SymbolKind::array) && vk != pk)
        return sink.errorWithCode(line, arg.file, "307", invalidArgumentMessage(ps.name));
    }
    // A parameter without a type asks for a cast to unknown. If the cast gives a null node, the
    // check ends here without a further diagnostic.
    TypeCode target = ps.type.present ? ps.type.code : TypeCode::unknown;
    auto cast = makeTypecast(sink, ctx.arena, value, target, line, file);
    if (!cast) return fail(cast.error());
    if (!*cast) return {};
    arg.value = *cast;
    bool byRef = (ps.cls() == SymbolClass::var_ && ps.var().byRef) || (ps.cls() == SymbolClass::array && ps.array().byRef);
    if (byRef) {
      // Tests the value after the cast: a variable that the cast has wrapped in another node
      // counts as an expression and has no address to pass. Array elements are allowed.
      AstNode* v = arg.value;
      if (!v->is(NodeKind::id) && !v->is(NodeKind::arrayload))
        return sink.errorWithCode(line, arg.file, "308", "Expected a variable name, not an expression (parameter By Reference)");
      if (v->is(NodeKind::id)) {
        SymbolKind vk = symbolKindOf(v->symbol());
        // A name whose kind is still unknown gets the benefit of the doubt; constants, routines
        // and labels are refused.
        if (vk != SymbolKind::unknown && vk != SymbolKind::var && vk != SymbolKind::array)
          return sink.errorWithCode(line, arg.file, "309", "Expected a variable or array name (parameter By Reference)");
      }
      arg.byRef = true;
    }
  }
  // Comes last, so faults in the arguments are reported before the lack of a body.
  if (f.func().declaredOnly) {
    std::string_view kindText = f.func().kind == SymbolKind::function ? "function"
                                : f.func().kind == SymbolKind::sub    ? "sub"
                                                                      : "unknown";
    return sink.errorWithCode(line, f.file, "310", notImplementedMessage(kindText, f.name));
  }
  return {};
}

// Walks openedScopes, which keeps scopes that have been left, so symbols declared inside routines
// and modules are found too if their storage is global.
Result<std::vector<AstNode*>> collectGlobalSymbolsOfKind(const SymbolTable& table, SymbolKind kind) {
  return guardAlloc([&] {
    std::vector<AstNode*> out;
    std::unordered_set<const AstNode*> seen;
    // Opening order rather than hash order, so the declarations come out the same every time.
    for (const Scope* scope : table.openedScopes) {
      for (std::string_view n : scope->names) {
        auto it = scope->exact.find(n);
        // `names` keeps an entry after its symbol has moved to another scope, so a name without a
        // match is expected here.
        if (it == scope->exact.end()) continue;
        AstNode* node = it->second;
        const Symbol& s = node->symbol();
        if (symbolKindOf(s) != kind || s.storage != SymbolStorage::global) continue;
        // One node can be listed in two scopes, as promoteToGlobalStorage adds a second entry
        // under its label. Testing the node instead of the name keeps it from being returned
        // twice.
        if (seen.insert(node).second) out.push_back(node);
      }
    }
    return out;
  });
}

}  // namespace mvn
