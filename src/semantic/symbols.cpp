/*
 * Maintains the stack of open scopes and, in each scope, the maps through which names are declared
 * and found. initSymbolTable has to run first, because the global scope it creates stays at the
 * bottom of the stack and much of the code relies on it. pushScope and leaveScope then work as a
 * pair and keep currentNamespace, the prefix for assembly labels, in step with the stack. A scope
 * that is left stays listed in openedScopes and scopesByNamespace, so later work can still reach
 * its symbols. Symbols can also be moved to an outer scope or listed there a second time.
 */
#include "semantic/symbols.h"

#include <algorithm>

#include "semantic/context.h"

namespace mvn {

namespace {

// Longer names are matched by exact spelling only. Declaring, looking up and moving must share
// this limit, or entries in the lower-case map could not be found again.
constexpr std::size_t kMaxLowerName = 256;

// Lower-cases into `buf`; only for names of at most kMaxLowerName bytes.
std::string_view lowerInto(std::string_view name, char (&buf)[kMaxLowerName]) {
  // The result is a view into `buf` without a terminating zero, so it is valid only as long as the
  // buffer.
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    buf[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return {buf, name.size()};
}

}  // namespace

// The global scope is filed under the empty namespace, which is also how other functions recognise
// that no prefix is in force.
Status initSymbolTable(SymbolTable& table, Arena& arena) {
  auto scope = arena.scopes.make();
  if (!scope) return fail(scope.error());
  return guardStatus([&] {
    table.scopes.assign(1, *scope);
    table.currentNamespace = {};
    table.scopesByNamespace[std::string_view{}] = *scope;
    table.openedScopes.assign(1, *scope);
  });
}

Status scopeDeclare(Scope& scope, Arena& arena, std::string_view name, AstNode* symbol) {
  auto it = scope.exact.find(name);
  if (it != scope.exact.end()) {
    // Declaring a name again replaces the symbol but keeps the stored key and its place in
    // `names`.
    it->second = symbol;
  } else {
    // The maps hold views, so the text is copied into the arena first; the caller's string may not
    // last as long as the scope.
    auto key = arena.texts.copy(name);
    if (!key) return fail(key.error());
    auto ok = guardAlloc([&] {
      scope.exact.emplace(*key, symbol);
      // `names` records declaration order, which gives collectors a stable sequence that the map
      // does not.
      scope.names.push_back(*key);
      return true;
    });
    if (!ok) return fail(ok.error());
  }
  // Only symbols that ignore case get a second entry: such a symbol declared as "Foo" is filed
  // under "foo" too and is then found as "FOO".
  if (symbol->symbol().caseInsensitive && name.size() <= kMaxLowerName) {
    char buf[kMaxLowerName];
    std::string_view lowered = lowerInto(name, buf);
    auto lit = scope.lower.find(lowered);
    if (lit != scope.lower.end()) {
      lit->second = symbol;
    } else {
      // `lowered` points into the local buffer, so it needs a lasting copy before it can serve as
      // a key.
      auto key = arena.texts.copy(lowered);
      if (!key) return fail(key.error());
      auto ok = guardAlloc([&] {
        scope.lower.emplace(*key, symbol);
        return true;
      });
      if (!ok) return fail(ok.error());
    }
  }
  return {};
}

// The exact spelling wins over the lower-case entry, so two names that differ only in case can
// live in one scope.
AstNode* scopeLookup(const Scope& scope, std::string_view name) {
  if (auto it = scope.exact.find(name); it != scope.exact.end()) return it->second;
  if (name.size() > kMaxLowerName || scope.lower.empty()) return nullptr;
  char buf[kMaxLowerName];
  auto it = scope.lower.find(lowerInto(name, buf));
  return it == scope.lower.end() ? nullptr : it->second;
}

// Removes at most one trailing character, so "a$" and "a" lead to the same symbol.
std::string_view stripSigil(std::string_view name) {
  if (!name.empty() && (name.back() == '$' || name.back() == '%' || name.back() == '&'))
    name.remove_suffix(1);
  return name;
}

std::optional<TypeCode> sigilType(std::string_view name) {
  if (name.empty()) return std::nullopt;
  switch (name.back()) {
    case '$': return TypeCode::string;
    case '%': return TypeCode::integer;
    case '&': return TypeCode::long_;
    default: return std::nullopt;
  }
}

// With `only` set, no other scope is tried. Otherwise the search runs from the innermost scope
// outward, so a local name hides a global one.
AstNode* lookupSymbol(const SymbolTable& table, std::string_view name, const Scope* only) {
  name = stripSigil(name);
  if (only) return scopeLookup(*only, name);
  for (auto it = table.scopes.rbegin(); it != table.scopes.rend(); ++it)
    if (AstNode* hit = scopeLookup(**it, name)) return hit;
  return nullptr;
}

Scope& currentScope(const SymbolTable& table) {
  if (table.scopes.empty()) brokenInvariant("symbol table without a global scope");
  return *table.scopes.back();
}

bool inGlobalScope(const SymbolTable& table) { return table.scopes.size() <= 1; }

Result<Scope*> pushScope(SymbolTable& table, Arena& arena, std::string_view name) {
  auto scope = arena.scopes.make();
  if (!scope) return fail(scope.error());
  // A scope F opened at global level gets the namespace "_F", and a scope G inside it gets "_F.G".
  auto ns = table.currentNamespace.empty() ? arena.texts.concat({"_", name})
                                           : arena.texts.concat({table.currentNamespace, ".", name});
  if (!ns) return fail(ns.error());
  Scope& s = **scope;
  s.ns = *ns;
  s.parentNs = table.currentNamespace;
  s.parent = table.scopes.empty() ? nullptr : table.scopes.back();
  auto ok = guardAlloc([&] {
    table.scopes.push_back(&s);
    table.scopesByNamespace[s.ns] = &s;
    table.openedScopes.push_back(&s);
    return true;
  });
  if (!ok) return fail(ok.error());
  // Set last, so a failed allocation above leaves the current namespace as it was.
  table.currentNamespace = s.ns;
  return &s;
}

void leaveScope(SymbolTable& table) {
  // The global scope is never popped, which keeps the stack from becoming empty.
  if (table.scopes.size() <= 1) return;
  table.currentNamespace = table.scopes.back()->parentNs;
  table.scopes.pop_back();
}

Result<std::string_view> globalLabelName(Arena& arena, std::string_view name) {
  return arena.texts.concat({"_", name});
}

// Inside namespace "_F" the name x becomes "_F.x"; at global level it becomes "_x".
Result<std::string_view> assemblyLabelFor(const SymbolTable& table, Arena& arena, std::string_view name) {
  if (table.currentNamespace.empty()) return globalLabelName(arena, name);
  return arena.texts.concat({table.currentNamespace, ".", name});
}

// Looks from index `from` outward for the nearest MODULE scope. Index 0 is not tested because it
// is the fallback, and a `from` beyond the stack is cut to its top.
Scope& routineScopeFrom(const SymbolTable& table, std::size_t from) {
  for (std::size_t i = std::min(from + 1, table.scopes.size()); i-- > 1;)
    if (table.scopes[i]->isModule) return *table.scopes[i];
  return *table.scopes.front();
}

Status moveSymbolToGlobalScope(SymbolTable& table, Arena& arena, std::string_view name) {
  return moveSymbolToScope(table, arena, name, *table.scopes.front());
}

// Moves a symbol out of the innermost scope only. If that is the global scope or the target, or
// does not hold the exact name, nothing happens and the result is still success.
Status moveSymbolToScope(SymbolTable& table, Arena& arena, std::string_view name, Scope& target) {
  if (table.scopes.size() <= 1) return {};
  Scope& inner = currentScope(table);
  if (&inner == &target) return {};
  auto it = inner.exact.find(name);
  if (it == inner.exact.end()) return {};
  AstNode* node = it->second;
  Symbol& s = node->symbol();
  // An offset given for the old place does not apply to global storage, so it is reset and marked
  // as not set.
  if (s.cls() == SymbolClass::var_) {
    s.var().offset = 0;
    s.var().offsetSet = false;
  } else if (s.cls() == SymbolClass::array) {
    s.array().offset = 0;
    s.array().offsetSet = false;
  }
  s.storage = SymbolStorage::global;
  // The label has to follow the new scope: x becomes "_x" at global level and "_M.x" in a target
  // with namespace "_M". Label-like symbols keep theirs.
  if (!isLabelLike(s)) {
    auto label = target.ns.empty() ? globalLabelName(arena, name) : arena.texts.concat({target.ns, ".", name});
    if (!label) return fail(label.error());
    s.label = *label;
  }
  s.scope = &target;
  // Declares in the target before erasing here, so the name can still be found in the inner scope
  // if this fails. The two scopes differ, so `it` stays valid.
  if (auto ok = scopeDeclare(target, arena, name, node); !ok) return ok;
  inner.exact.erase(it);
  if (name.size() <= kMaxLowerName) {
    char buf[kMaxLowerName];
    inner.lower.erase(lowerInto(name, buf));
  }
  return {};
}

// Unlike a move, this leaves the symbol in its own scope and adds a second entry to the global
// one. That entry uses the label, so a global with the same plain name is not replaced.
Status promoteToGlobalStorage(SymbolTable& table, Arena& arena, std::string_view name) {
  AstNode* node = scopeLookup(currentScope(table), name);
  if (!node) brokenInvariant("promoting a name that the innermost scope does not hold");
  node->symbol().storage = SymbolStorage::global;
  return scopeDeclare(*table.scopes.front(), arena, node->symbol().label, node);
}

Result<std::vector<AstNode*>> collectScopeSymbols(const Scope& scope, bool usedOnly) {
  return guardAlloc([&] {
    std::vector<AstNode*> out;
    out.reserve(scope.names.size());
    for (std::string_view name : scope.names) {
      auto it = scope.exact.find(name);
      // Skips names whose symbols have been moved to another scope.
      if (it == scope.exact.end()) continue;
      const Symbol& s = it->second->symbol();
      if (usedOnly && !s.used && !s.kept) continue;
      out.push_back(it->second);
    }
    out.shrink_to_fit();
    return out;
  });
}

SymbolKind symbolKindOf(const Symbol& symbol) {
  switch (symbol.cls()) {
    case SymbolClass::var_: return SymbolKind::var;
    case SymbolClass::const_: return SymbolKind::const_;
    case SymbolClass::label: return SymbolKind::label;
    case SymbolClass::array: return SymbolKind::array;
    case SymbolClass::module: return SymbolKind::module;
    // The class alone does not tell a function from a sub, so the stored kind is returned, and it
    // may still be unknown.
    case SymbolClass::func: return symbol.func().kind;
    case SymbolClass::unknown: break;
  }
  return SymbolKind::unknown;
}

}  // namespace mvn
