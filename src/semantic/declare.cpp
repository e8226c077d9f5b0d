/*
 * Turns the names in a program into symbol-table entries for variables, constants, arrays,
 * routines and labels, or completes entries that an earlier use left open. A name goes through
 * stages: newUndeclaredSymbol builds the node, declareSymbol enters it in a scope, classifySymbol
 * gives it a class, and the `declared` flag marks a finished declaration, which the duplicate
 * tests rely on. A null node in a successful Result means the declaration was refused, while a
 * failed Result is passed straight up to the caller.
 */
#include "semantic/declare.h"

#include <string>

#include "semantic/expr.h"
#include "semantic/resolve.h"
#include "semantic/symbols.h"
#include "semantic/types.h"

namespace mvn {

namespace {

std::string num(std::uint64_t v) { return std::to_string(v); }
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Returns what follows the letter "a" in a message. A kind named "array" gives "n ARRAY", so the
// sentence reads "is an ARRAY"; one named "label" gives " LABEL".
std::string withArticle(SymbolKind kind) {
  std::string name = upper(symbolKindName(kind));
  bool vowel = !name.empty() && std::string_view("AEIOU").find(name[0]) != std::string_view::npos;
  return std::string(vowel ? "n " : " ") + name;
}

// Looks in the one scope given. The name is lowercased first, so `Point` and `POINT` find the same
// entry as long as scope.types is keyed in lower case. A name over 64 characters counts as not
// being a type.
RecordType* typeNamed(const Scope& scope, std::string_view name) {
  if (name.size() > 64) return nullptr;
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  auto it = scope.types.find(lower);
  return it == scope.types.end() ? nullptr : it->second;
}

// Works from s.name, so the name must have its final form, without a sigil, before this runs. On
// failure the old label stays.
Status setLabelInNamespace(const SymbolTable& table, Arena& arena, Symbol& s) {
  auto label = assemblyLabelFor(table, arena, s.name);
  if (!label) return fail(label.error());
  s.label = *label;
  return {};
}

// Asks whether both values are known, not whether they are nonzero, so a lower bound of 0 counts
// as constant.
bool isConstantBound(const AstNode* bound) {
  const auto& b = bound->as<BoundNode>();
  return constIntValue(b.lower) && constIntValue(b.upper);
}

}  // namespace

// Enters the node in the current scope and fills in what depends on that place: name, label,
// scope, storage and privacy. The node must already carry its declared type, and its class if that
// is known, because both are read here.
Result<AstNode*> declareSymbol(SymbolTable& table, Arena& arena, DiagnosticSink& sink, std::string_view file,
                               std::string_view name, AstNode* node) {
  Symbol& s = node->symbol();
  if (auto t = sigilType(name)) {
    // A clash with an explicit type is reported but does not stop the declaration, and the sigil's
    // type wins below. An implicit type is replaced without a message.
    if (s.type.present && !s.type.implicit && s.type.code != *t) {
      std::string text = "expected type " + std::string(typeName(*t)) + " for '" + std::string(name) + "', got " + std::string(typeName(s.type.code));
      if (auto st = sink.error(file, SourcePos{0, 0, s.line, 0}, text); !st) return fail(st.error());
    }
    s.type = DeclaredType{nullptr, s.line, *t, false, true};
    // From here on the bare name is used, so `a$` and `a` are entered under the same name.
    name = stripSigil(name);
  }
  Scope& scope = currentScope(table);
  if (auto st = scopeDeclare(scope, arena, name, node); !st) return fail(st.error());
  // The symbol outlives the caller's text, so it must refer to a copy in the arena.
  auto stored = arena.texts.copy(name);
  if (!stored) return fail(stored.error());
  s.name = *stored;
  if (auto st = setLabelInNamespace(table, arena, s); !st) return fail(st.error());
  s.scope = &scope;
  // A label is global even when written inside a routine. A symbol that is still unclassified
  // cannot be recognised as a label here, so inside a routine it gets local storage.
  bool global = inGlobalScope(table) || scope.isModule || isLabelLike(s);
  s.storage = global ? SymbolStorage::global : SymbolStorage::local;
  s.isPrivate = table.privateSection;
  return node;
}

// Tells whether the name has a finished declaration; an entry that was merely used counts as free.
// `report` controls the message and not the answer.
Result<bool> checkDuplicateDeclaration(SymbolTable& table, DiagnosticSink& sink, std::uint32_t line,
                                       std::string_view file, std::string_view kindText, std::string_view name,
                                       const Scope* scope, bool report) {
  AstNode* found = lookupSymbol(table, name, scope);
  if (!found || !found->symbol().declared) return false;
  if (report) {
    const Symbol& p = found->symbol();
    std::string text = "Duplicated " + std::string(kindText) + " \"" + std::string(name) + "\" (previous one at " + std::string(p.file) + ":" +
                       num(p.line) + ")";
    if (auto st = sink.errorWithCode(line, file, "317", text); !st) return fail(st.error());
  }
  return true;
}

Status kindMismatchError(DiagnosticSink& sink, std::uint32_t line, std::string_view file, std::string_view name,
                         SymbolKind actual, SymbolKind expected) {
  std::string text = "'" + std::string(name) + "' is a" + withArticle(actual) + ", not a" + withArticle(expected);
  return sink.errorWithCode(line, file, "006", text);
}

// False means the error was reported and the caller should drop the declaration. A failed Result
// means that reporting itself failed.
Result<bool> checkDeclarableName(CompileContext& ctx, std::string_view name, std::uint32_t line) {
  if (name.find('.') == std::string_view::npos) return true;
  std::string text = "'" + std::string(name) + "' is not a valid name to declare here (qualified names are only valid in an access expression)";
  if (auto st = errorInCurrentFile(ctx, line, "238", text); !st) return fail(st.error());
  return false;
}

// Draws the unique name first, so a failure leaves the symbol untouched. The old payload is then
// dropped, with whatever the former class stored in it. Each successful call replaces uniqueLabel,
// so a symbol made by newUndeclaredSymbol and classified afterwards uses up two names.
Status classifySymbol(Symbol& s, Arena& arena, UniqueNameGenerator& names, SymbolClass cls, bool hasAddress) {
  auto unique = nextUniqueName(names, arena.texts);
  if (!unique) return fail(unique.error());
  s.hasAddress = hasAddress;
  s.classSet = true;
  s.uniqueLabel = *unique;
  s.payload.emplace<std::monostate>();
  s.setClass(cls);
  return {};
}

// Both nodes are allocated before the class changes, so a failed allocation cannot leave a routine
// without parameters or body. func() is valid only once classifySymbol has set the class.
Status makeFunctionSymbol(Symbol& s, Arena& arena, UniqueNameGenerator& names, SymbolKind kind) {
  auto params = newNode(arena, ParamListNode{});
  if (!params) return fail(params.error());
  auto body = newNode(arena, BlockNode{});
  if (!body) return fail(body.error());
  if (auto st = classifySymbol(s, arena, names, SymbolClass::func, true); !st) return st;
  s.func().params = *params;
  s.func().body = *body;
  s.func().kind = kind;
  return {};
}

// A constant is classified with hasAddress false, unlike variables, arrays, routines and labels;
// its value node is kept in the symbol.
Status makeConstSymbol(Symbol& s, Arena& arena, UniqueNameGenerator& names, AstNode* value) {
  if (auto st = classifySymbol(s, arena, names, SymbolClass::const_, false); !st) return st;
  s.constant().value = value;
  return {};
}

// Makes the symbol a variable with this initial value. A type already present wins; otherwise the
// value's type is taken, and without a value the code is unknown, though still marked present. A
// symbol that is already a variable keeps its unique label.
Status setSymbolType(Symbol& s, Arena& arena, UniqueNameGenerator& names, AstNode* value) {
  s.hasAddress = true;
  s.classSet = true;
  if (!s.type.present) {
    auto t = value ? nodeType(value) : std::nullopt;
    s.type = DeclaredType{nullptr, 0, t ? *t : TypeCode::unknown, false, true};
  }
  if (s.cls() == SymbolClass::var_) {
    s.var().initialValue = value;
    return {};
  }
  if (auto st = classifySymbol(s, arena, names, SymbolClass::var_, true); !st) return st;
  s.var().initialValue = value;
  return {};
}

Status strictTypeError(DiagnosticSink& sink, std::uint32_t line, std::string_view file, std::string_view name) {
  return sink.errorWithCode(line, file, "007", "strict mode: missing type declaration for '" + std::string(name) + "'");
}

// Under strict the same situation becomes error 007, and the type name is left out of the message.
Status implicitTypeWarning(DiagnosticSink& sink, std::uint32_t line, std::string_view file, std::string_view name,
                           std::string_view type, bool strict) {
  if (strict) return strictTypeError(sink, line, file, name);
  return sink.warnWithCode(file, "100", SourcePos{0, 0, line, 0},
                           "Using default implicit type '" + std::string(type) + "' for '" + std::string(name) + "'");
}

Status sigilTypeError(DiagnosticSink& sink, std::uint32_t line, char sigil, std::string_view type) {
  std::string text = sigil == '$' ? std::string("Invalid $ suffix (or sigil) for numeric variable")
                                  : "Invalid " + std::string(1, sigil) + " suffix (or sigil) for " + std::string(type) + " variable";
  return sink.errorWithCode(line, {}, "003", text);
}

Status functionTypeMismatchError(DiagnosticSink& sink, std::uint32_t line, std::string_view name,
                                 std::uint32_t previousLine) {
  return sink.errorWithCode(line, {}, "015",
                            "Function '" + std::string(name) + "' (previously declared at " + num(previousLine) + ") type mismatch");
}

Result<AstNode*> newUndeclaredSymbol(CompileContext& ctx, std::string_view name, std::uint32_t line,
                                     const DeclaredType& type) {
  auto node = newSymbolNode(ctx.arena, name, line, ctx.currentFile);
  if (!node) return node;
  auto unique = nextUniqueName(ctx.names, ctx.arena.texts);
  if (!unique) return fail(unique.error());
  Symbol& s = (*node)->symbol();
  s.type = type;
  s.caseInsensitive = ctx.options.case_insensitive;
  s.uniqueLabel = *unique;
  return node;
}

// Finds the variable that an expression or statement names, or enters a new one. A new entry does
// not get `declared`, so a later declaration in the same scope can still complete it. `given` is
// the type to use when the name has none of its own.
Result<AstNode*> getOrDeclareVariable(CompileContext& ctx, std::string_view name, std::uint32_t line,
                                      std::optional<TypeCode> given, SymbolKind requested, bool skipExplicit) {
  // A dotted name is left to the module lookup, so it skips the explicit test and creates no entry
  // here.
  if (name.find('.') != std::string_view::npos) return resolveModuleMember(ctx, name, line);
  // Only a failed status ends the method here. Otherwise the lookup goes on, so the caller still
  // gets a symbol to work with.
  if (!skipExplicit && ctx.options.explicit_) {
    auto st = undeclaredError(ctx.sink, ctx.symbols, line, ctx.currentFile, name, "variable");
    if (!st) return fail(st.error());
  }
  if (AstNode* found = lookupSymbol(ctx.symbols, name)) {
    Symbol& s = found->symbol();
    auto sigil = sigilType(name);
    // The clash is reported, yet the found symbol is still returned with the type it had.
    if (sigil && s.type.present && s.type.code != *sigil)
      if (auto st = sigilTypeError(ctx.sink, line, name.back(), typeName(s.type.code)); !st) return fail(st.error());
    // The first use that brings a type settles a symbol whose type was still open. A boolean is
    // stored as ubyte. The type is set before the message, so it holds even when strict turns the
    // warning into an error.
    if (given && s.type.code == TypeCode::unknown) {
      TypeCode t = *given == TypeCode::boolean ? TypeCode::ubyte : *given;
      s.type.code = t;
      s.type.present = true;
      if (auto st = implicitTypeWarning(ctx.sink, line, ctx.currentFile, name, typeName(t), ctx.options.strict); !st)
        return fail(st.error());
    }
    return found;
  }
  if (given == TypeCode::boolean) given = TypeCode::ubyte;  // as for a known name above
  // The type is marked implicit so that declareSymbol can replace it without a clash: `a$` with
  // float_ given ends up with the type of its sigil.
  auto node = newUndeclaredSymbol(ctx, name, line,
                                  DeclaredType{nullptr, line, given ? *given : TypeCode::unknown, true, true});
  if (!node) return node;
  // When no variable is requested the symbol stays unclassified, so a later declaration can still
  // make it something else, such as an array.
  if (requested == SymbolKind::var)
    if (auto st = setSymbolType((*node)->symbol(), ctx.arena, ctx.names, nullptr); !st) return fail(st.error());
  return declareSymbol(ctx.symbols, ctx.arena, ctx.sink, ctx.currentFile, name, *node);
}

// Declares a variable or a constant, with its lookups tied to the current scope. An entry left
// there by an earlier use is completed and not replaced, so nodes that refer to it stay valid.
Result<AstNode*> declareVariable(CompileContext& ctx, std::string_view name, std::uint32_t line,
                                 const DeclaredType& type, AstNode* value, SymbolKind kind) {
  // Recorded before the checks, so the names in the value are examined at the end of the parse
  // even when the declaration is refused.
  if (value)
    if (auto st = guardStatus([&] { ctx.declaredValues.push_back(value); }); !st) return fail(st.error());
  auto ok = checkDeclarableName(ctx, name, line);
  if (!ok || !*ok) return ok ? Result<AstNode*>(nullptr) : fail(ok.error());
  Scope& inner = currentScope(ctx.symbols);
  // A TYPE is kept in scope.types, apart from the symbols, so a clash with one needs its own test.
  if (RecordType* rec = typeNamed(inner, name)) {
    std::string text = "'" + std::string(name) + "' is a TYPE, declared at " + std::string(rec->file) + ":" + num(rec->line);
    if (auto st = errorInCurrentFile(ctx, line, "244", text); !st) return fail(st.error());
    return nullptr;
  }
  // An entry that was used but not declared passes this test and is completed below.
  if (AstNode* p = lookupSymbol(ctx.symbols, name, &inner); p && p->symbol().declared) {
    const Symbol& ps = p->symbol();
    bool param = ps.storage == SymbolStorage::parameter;
    std::string text = "Variable '" + std::string(name) + (param ? "' already declared as a parameter at " : "' already declared at ") +
                       std::string(ps.file) + ":" + num(ps.line);
    if (auto st = errorInCurrentFile(ctx, line, param ? "245" : "246", text); !st) return fail(st.error());
    return nullptr;
  }
  auto kindCheck = lookupExpectingKind(ctx.sink, ctx.symbols, name, kind, line, ctx.currentFile, &inner);
  if (!kindCheck) return fail(kindCheck.error());
  if (!kindCheck->ok) return nullptr;
  AstNode* node = kindCheck->symbol;
  if (!node) {
    auto made = newUndeclaredSymbol(ctx, name, line, DeclaredType{type.record, type.line, type.code, type.implicit, true});
    if (!made) return made;
    auto declared = declareSymbol(ctx.symbols, ctx.arena, ctx.sink, ctx.currentFile, name, *made);
    if (!declared || !*declared) return declared;
    node = *declared;
  }
  Symbol& s = node->symbol();
  // For a symbol made just above, setSymbolType leaves the type alone, because newUndeclaredSymbol
  // already received one marked present.
  if (isUnclassified(s)) {
    auto st = kind == SymbolKind::const_ ? makeConstSymbol(s, ctx.arena, ctx.names, value)
                                         : setSymbolType(s, ctx.arena, ctx.names, value);
    if (!st) return fail(st.error());
  }
  // An earlier use without a type leaves the code unknown. The declared type fills it in, record
  // and line included, before the comparison below.
  if (s.type.code == TypeCode::unknown) s.type = DeclaredType{type.record, type.line, type.code, type.implicit, true};
  // An implicit type gives way to what the symbol already has, so `DIM a$` keeps its sigil's type
  // whatever code `type` holds. With an explicit type the two codes must match.
  if (s.type.code == type.code || type.implicit) {
    s.declared = true;
    // A type that came from a sigil is not implicit, so `DIM a$` gives no warning.
    if (s.type.code != TypeCode::unknown && s.type.implicit)
      if (auto st = implicitTypeWarning(ctx.sink, line, ctx.currentFile, name, typeName(s.type.code), ctx.options.strict); !st)
        return fail(st.error());
    if (value) {
      std::string_view token = nodeTokenName(value);
      auto vt = nodeType(value);
      if ((token == "NUMBER" || token == "CONST") && vt && isNumericType(*vt) && *vt != s.type.code) {
        auto cast = makeTypecast(ctx.sink, ctx.arena, value, s.type.code, line, ctx.currentFile);
        if (!cast) return fail(cast.error());
      }
    }
    return node;
  }
  // Reached when an explicit type differs from the symbol's, as when a name with a string sigil is
  // declared as uinteger. `declared` has not been set by then, so the name does not count as
  // declared afterwards.
  std::string text = "'" + std::string(name) + "' suffix is for type '" + std::string(typeName(s.type.code)) + "' but it was declared as '" +
                     std::string(typeName(type.code)) + "'";
  if (auto st = errorInCurrentFile(ctx, line, "247", text); !st) return fail(st.error());
  return nullptr;
}

// Finds or creates the symbol of a routine. An entry left by an earlier call is reused, so calls
// already parsed refer to the same node. `declared` is not set here, so that step is left to the
// caller.
Result<AstNode*> declareFunction(CompileContext& ctx, std::string_view name, std::uint32_t line, SymbolKind kind,
                                 std::optional<TypeCode> type) {
  auto ok = checkDeclarableName(ctx, name, line);
  if (!ok || !*ok) return ok ? Result<AstNode*>(nullptr) : fail(ok.error());
  auto kindCheck = lookupExpectingKind(ctx.sink, ctx.symbols, name, kind, line, ctx.currentFile, nullptr);
  if (!kindCheck) return fail(kindCheck.error());
  if (!kindCheck->ok) return nullptr;
  Scope& inner = currentScope(ctx.symbols);
  // In a module the search is tied to the module's own scope, so a routine of the same name
  // outside it is not taken for an earlier definition.
  AstNode* found = lookupSymbol(ctx.symbols, name, inner.isModule ? &inner : nullptr);
  if (!found) {
    // The type counts as explicit only if one was given and the kind is known.
    bool implicit = !(type && kind != SymbolKind::unknown);
    auto made = newUndeclaredSymbol(ctx, name, line,
                                    DeclaredType{nullptr, line, type ? *type : TypeCode::unknown, implicit, true});
    if (!made) return made;
    // This comes before declareSymbol, which reads the class and kind to decide whether the symbol
    // is a label and so has global storage.
    if (auto st = makeFunctionSymbol((*made)->symbol(), ctx.arena, ctx.names, kind); !st) return fail(st.error());
    return declareSymbol(ctx.symbols, ctx.arena, ctx.sink, ctx.currentFile, name, *made);
  }
  Symbol& f = found->symbol();
  auto sigil = sigilType(name);
  // One clash can give two messages: 003 just below and, unless the name turns out to be a
  // duplicate, 015 with the earlier line.
  bool sigilClash = sigil && f.type.present && f.type.code != *sigil;
  if (sigilClash)
    if (auto st = sigilTypeError(ctx.sink, line, name.back(), typeName(f.type.code)); !st) return fail(st.error());
  // A routine marked declaredOnly may still be defined. Another declared symbol of this name is a
  // duplicate, even if it is not a routine.
  if (f.declared && !(f.cls() == SymbolClass::func && f.func().declaredOnly)) {
    std::string text = "Duplicate function name '" + std::string(name) + "', previously defined at " + num(f.line);
    if (auto st = errorInCurrentFile(ctx, line, "242", text); !st) return fail(st.error());
    return nullptr;
  }
  if (sigilClash)
    if (auto st = functionTypeMismatchError(ctx.sink, line, f.name, f.line); !st) return fail(st.error());
  // A symbol already known as a routine keeps its parameter and body nodes; classifying it again
  // would replace them.
  if (isUnclassified(f))
    if (auto st = makeFunctionSymbol(f, ctx.arena, ctx.names, kind); !st) return fail(st.error());
  // Relabelled where it is defined, with the same rule as every declared symbol.
  if (auto st = setLabelInNamespace(ctx.symbols, ctx.arena, f); !st) return fail(st.error());
  return found;
}

// Joins the prefix, "._" and s.name, so an empty prefix with the name `loop` gives "._loop". The
// text is built before the class changes, so a failure there leaves the symbol as it was.
Status makeLabelSymbol(Symbol& s, Arena& arena, UniqueNameGenerator& names, std::string_view labelPrefix) {
  auto label = arena.texts.concat({labelPrefix, "._", s.name});
  if (!label) return fail(label.error());
  if (auto st = classifySymbol(s, arena, names, SymbolClass::label, true); !st) return st;
  s.label = *label;
  // A line number is a name made of digits alone: `100` qualifies, `10a` does not, and neither
  // does an empty name.
  bool digits = !s.name.empty();
  for (char c : s.name) digits = digits && c >= '0' && c <= '9';
  s.labelInfo().lineNumber = digits;
  return {};
}

// Declares a label and moves it to the global scope, wherever it is written. An entry that an
// earlier jump created is completed in place.
Result<AstNode*> declareLabel(DiagnosticSink& sink, SymbolTable& table, Arena& arena, UniqueNameGenerator& names,
                              std::string_view name, std::uint32_t line, std::string_view file) {
  std::string_view bare = stripSigil(name);
  // Unlike the other declarations, a duplicate returns the earlier symbol and not null. That
  // symbol need not be a label, so the caller has to check its class.
  if (AstNode* first = lookupSymbol(table, name); first && first->symbol().declared) {
    const Symbol& p = first->symbol();
    std::string text = "Label '" + std::string(name) + "' already used at " + std::string(p.file) + ":" + num(p.line);
    if (auto st = sink.errorWithCode(line, file, "318", text); !st) return fail(st.error());
    return first;
  }
  // An earlier mention may have left its entry in this scope or in the global one, which is the
  // first in the list.
  AstNode* node = scopeLookup(currentScope(table), bare);
  if (!node) node = scopeLookup(*table.scopes.front(), bare);
  if (!node) {
    auto made = newSymbolNode(arena, name, line, file);
    if (!made) return made;
    auto unique = nextUniqueName(names, arena.texts);
    if (!unique) return fail(unique.error());
    (*made)->symbol().uniqueLabel = *unique;
    auto declared = declareSymbol(table, arena, sink, file, name, *made);
    if (!declared || !*declared) return declared;
    node = *declared;
  }
  Symbol& s = node->symbol();
  if (!isUnclassified(s) && !isLabelLike(s)) {
    if (auto st = kindMismatchError(sink, line, file, s.name, symbolKindOf(s), SymbolKind::label); !st)
      return fail(st.error());
    return nullptr;
  }
  // A dotted name that is already a label keeps its payload, and just its assembly text changes
  // below. Other names are classified here, which also turns a func symbol of kind label into one
  // of class label.
  if (isUnclassified(s) || !name.starts_with('.'))
    if (auto st = makeLabelSymbol(s, arena, names, table.labelPrefix); !st) return fail(st.error());
  // A name with a leading dot is its own assembly label, without prefix or "._": `.loop` stays
  // `.loop`.
  if (name.starts_with('.')) {
    auto own = arena.texts.copy(name);
    if (!own) return fail(own.error());
    s.label = *own;
  }
  // The entry may sit in a routine's scope, so it is moved after it is complete to be found from
  // elsewhere too.
  if (auto st = moveSymbolToGlobalScope(table, arena, bare); !st) return fail(st.error());
  s.declared = true;
  s.type = DeclaredType{nullptr, line, TypeCode::uinteger, false, true};
  return node;
}

Result<AstNode*> declareLabelName(CompileContext& ctx, std::string_view name, std::uint32_t line) {
  auto node = declareLabel(ctx.sink, ctx.symbols, ctx.arena, ctx.names, name, line, ctx.currentFile);
  if (!node || !*node) return node;
  Symbol& s = (*node)->symbol();
  auto ok = guardStatus([&] {
    // The class is tested because declareLabel may hand back an earlier symbol of another class,
    // for which labelInfo would be the wrong payload.
    if (!ctx.functionStack.empty() && s.cls() == SymbolClass::label) {
      auto& routines = s.labelInfo().routines;
      // The whole stack is recorded, outer routines included, and not just the innermost one.
      routines.insert(routines.end(), ctx.functionStack.begin(), ctx.functionStack.end());
      // A jump may have used the label before it was placed. The routines around it then count as
      // used as well, since control can enter them through the label.
      if (s.used)
        for (AstNode* fn : routines) fn->symbol().used = true;
    }
    // Ties the label to the DATA block that is current at this point in the program.
    ctx.labelToData[s.name] = ctx.currentDataLabel;
    ctx.labels.push_back(*node);
  });
  if (!ok) return fail(ok.error());
  return node;
}

// Builds and reports the error without testing the size; the caller compares it with 255 first.
Status checkArrayElementSize(DiagnosticSink& sink, std::uint32_t line, std::string_view file, std::string_view name,
                             std::string_view type, std::uint64_t size) {
  std::string text = "Array '" + std::string(name) + "': element type '" + std::string(type) + "' is " + num(size) +
                     " bytes, exceeding the 255-byte limit for an array element";
  return sink.errorWithCode(line, file, "018", text);
}

// Compares shapes by value, dimension by dimension, so 0 to 9 and 1 to 10 differ although both
// have ten elements. A missing list or a bound that is not constant makes the answer false, even
// when a list is compared with itself.
bool sameBounds(const AstNode* a, const AstNode* b) {
  if (!a || !b) return false;
  const auto& x = a->as<BoundListNode>().bounds;
  const auto& y = b->as<BoundListNode>().bounds;
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const auto& p = x[i]->as<BoundNode>();
    const auto& q = y[i]->as<BoundNode>();
    auto pl = constIntValue(p.lower), pu = constIntValue(p.upper);
    auto ql = constIntValue(q.lower), qu = constIntValue(q.upper);
    if (!pl || !pu || !ql || !qu || *pl != *ql || *pu != *qu) return false;
  }
  return true;
}

bool isStringConstant(const AstNode* node) { return node && nodeTokenName(node) == "STRING"; }

// Declares an array, or accepts a repeated DIM of one. The outcome rests on whether the bounds are
// constant, on the written STATIC or dynamic mark and on whether the AT address is variable. As in
// declareVariable, the lookups are tied to the current scope.
Result<AstNode*> declareArray(CompileContext& ctx, std::string_view name, std::uint32_t line,
                              const DeclaredType& type, AstNode* bounds, AstNode* value, bool dynamicWritten,
                              bool staticWritten, bool variableAddress) {
  if (value)
    if (auto st = guardStatus([&] { ctx.declaredValues.push_back(value); }); !st) return fail(st.error());
  auto ok = checkDeclarableName(ctx, name, line);
  if (!ok || !*ok) return ok ? Result<AstNode*>(nullptr) : fail(ok.error());
  Scope& inner = currentScope(ctx.symbols);
  auto kindCheck = lookupExpectingKind(ctx.sink, ctx.symbols, name, SymbolKind::array, line, ctx.currentFile, &inner);
  if (!kindCheck) return fail(kindCheck.error());
  if (!kindCheck->ok) return nullptr;
  AstNode* node = lookupSymbol(ctx.symbols, name, &inner);
  if (!node) {
    auto made = newUndeclaredSymbol(ctx, name, line, DeclaredType{type.record, type.line, type.code, type.implicit, true});
    if (!made) return made;
    auto declared = declareSymbol(ctx.symbols, ctx.arena, ctx.sink, ctx.currentFile, name, *made);
    if (!declared || !*declared) return declared;
    node = *declared;
  }
  // Stays true when no bounds are given.
  bool allConstant = true;
  if (bounds)
    for (const AstNode* b : bounds->as<BoundListNode>().bounds) allConstant = allConstant && isConstantBound(b);
  Symbol& p = node->symbol();
  // A name called before its DIM is a function symbol that is not declared yet.
  if (p.cls() == SymbolClass::func) {
    if (auto st = errorInCurrentFile(ctx, line, "248", "Array '" + std::string(name) + "' must be declared before use. First used at line " + num(p.line)); !st)
      return fail(st.error());
    return nullptr;
  }
  if (p.declared) {
    if (p.storage == SymbolStorage::parameter) {
      if (auto st = errorInCurrentFile(ctx, line, "249", "variable '" + std::string(name) + "' already declared as a parameter at line " + num(p.line)); !st)
        return fail(st.error());
      return nullptr;
    }
    if (p.cls() == SymbolClass::array) {
      // A repeated DIM without a type is not compared; it goes by the type of the first one.
      if (!type.implicit && type.code != p.type.code) {
        std::string text = "Array '" + std::string(name) + "' cannot be redeclared with a different type ('" + std::string(typeName(type.code)) +
                           "' vs '" + std::string(typeName(p.type.code)) + "' declared at line " + num(p.line) + ")";
        if (auto st = errorInCurrentFile(ctx, line, "250", text); !st) return fail(st.error());
        return nullptr;
      }
      // Repeating a DIM with the same constant bounds changes nothing. The first declaration's
      // initial value stays too.
      if (allConstant && !p.array().dynamic && sameBounds(p.array().bounds, bounds)) return node;
      // A different shape turns an array that is not STATIC into a dynamic one: DIM a(5) followed
      // by DIM a(10) returns the same node, now marked dynamic, with its first bounds still
      // stored.
      if (!p.array().isStatic) {
        p.array().dynamic = true;
        return node;
      }
      std::string text = "STATIC array '" + std::string(name) + "' cannot be redeclared with a different shape (declared at line " +
                         num(p.line) + ")";
      if (auto st = errorInCurrentFile(ctx, line, "251", text); !st) return fail(st.error());
      return nullptr;
    }
    if (auto st = errorInCurrentFile(ctx, line, "252", "variable '" + std::string(name) + "' already declared at line " + num(p.line)); !st)
      return fail(st.error());
    return nullptr;
  }
  if (p.type.present && p.type.code != type.code && !type.implicit) {
    std::string text = "Array suffix for '" + std::string(name) + "' is for type '" + std::string(typeName(p.type.code)) + "' but declared as '" +
                       std::string(typeName(type.code)) + "'";
    if (auto st = errorInCurrentFile(ctx, line, "253", text); !st) return fail(st.error());
    return nullptr;
  }
  // A name with a sigil and no AS clause (DIM s$(5)) is typed by its sigil,
  // not by the default type.
  bool sigilTyped = type.implicit && p.type.present && !p.type.implicit && p.type.code != TypeCode::unknown;
  // Under strict this is an error, but the declaration still goes on with the type.
  if (type.implicit && !sigilTyped)
    if (auto st = implicitTypeWarning(ctx.sink, line, ctx.currentFile, name, typeName(type.code), ctx.options.strict); !st)
      return fail(st.error());
  // A record of 255 bytes is accepted and one of 256 is refused, before the symbol is classified
  // or marked declared.
  if (type.code == TypeCode::record && type.record && type.record->size > 255) {
    if (auto st = checkArrayElementSize(ctx.sink, line, ctx.currentFile, name, type.record->name, type.record->size); !st)
      return fail(st.error());
    return nullptr;
  }
  // The bounds are stored after classification, since array() needs the class to be set.
  if (isUnclassified(p)) {
    if (auto st = classifySymbol(p, ctx.arena, ctx.names, SymbolClass::array, true); !st) return fail(st.error());
    p.array().bounds = bounds;
  } else if (p.cls() != SymbolClass::array) {
    if (auto st = errorInCurrentFile(ctx, line, "252", "variable '" + std::string(name) + "' already declared at line " + num(p.line)); !st)
      return fail(st.error());
    return nullptr;
  }
  p.declared = true;
  // Writing `type` over a sigil's type would lose it, so the symbol keeps the one declareSymbol
  // gave it.
  if (!sigilTyped) p.type = DeclaredType{type.record, type.line, type.code, type.implicit, true};
  // Set again because the symbol may come from an earlier use and not from this call. The rule is
  // that of declareSymbol without its case for labels.
  p.storage = inGlobalScope(ctx.symbols) || inner.isModule ? SymbolStorage::global : SymbolStorage::local;
  p.array().initialValue = value;
  // A plain array with constant bounds ends here without the STATIC mark, which is why a later DIM
  // of another shape may still make it dynamic.
  if (!dynamicWritten && !staticWritten && !variableAddress && allConstant) return node;
  // STATIC needs a shape and an address known at compile time. The symbol is already marked
  // declared when these two tests refuse it, so a second DIM takes the path for declared names
  // above.
  if (staticWritten && !allConstant) {
    if (auto st = errorInCurrentFile(ctx, line, "254", "STATIC array '" + std::string(name) + "' bounds must be constants"); !st) return fail(st.error());
    return nullptr;
  }
  if (staticWritten && variableAddress) {
    if (auto st = errorInCurrentFile(ctx, line, "255", "STATIC array '" + std::string(name) + "' AT address must be a constant"); !st)
      return fail(st.error());
    return nullptr;
  }
  p.array().isStatic = staticWritten;
  // One reason is enough: the written mark, a bound that is not constant as in DIM a(n), or a
  // variable AT address.
  p.array().dynamic = dynamicWritten || !allConstant || variableAddress;
  return node;
}

}  // namespace mvn
