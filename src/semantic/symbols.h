#pragma once
// Scopes and the symbol table: declaring, finding and moving symbols.
#include <optional>
#include <string_view>
#include <vector>

#include "semantic/ast.h"

namespace mvn {

// Creates the global scope (namespace empty); call once per compile.
Status initSymbolTable(SymbolTable& table, Arena& arena);

Status scopeDeclare(Scope& scope, Arena& arena, std::string_view name, AstNode* symbol);
// Exact name first, then (names of at most 256 bytes) the lower-cased one.
AstNode* scopeLookup(const Scope& scope, std::string_view name);
// One trailing "$", "%" or "&" is dropped; then `only`, or every open scope
// from the innermost outwards.
AstNode* lookupSymbol(const SymbolTable& table, std::string_view name, const Scope* only = nullptr);
Scope& currentScope(const SymbolTable& table);
bool inGlobalScope(const SymbolTable& table);

// Opens the scope of a SUB, FUNCTION, CONSTRUCTOR, DATA or MODULE body named
// `name`: namespace "_name" at top level, else "<current>.name".
Result<Scope*> pushScope(SymbolTable& table, Arena& arena, std::string_view name);
// Pops the innermost scope and restores its parent namespace (the global
// scope is never popped).
void leaveScope(SymbolTable& table);

Status moveSymbolToGlobalScope(SymbolTable& table, Arena& arena, std::string_view name);
// Moves a name of the innermost scope into `target` (nothing when it is the innermost).
Status moveSymbolToScope(SymbolTable& table, Arena& arena, std::string_view name, Scope& target);
// Where a routine named before its definition belongs, seen from the open scope
// at index `from`: the nearest MODULE scope at or above it, else the global one.
Scope& routineScopeFrom(const SymbolTable& table, std::size_t from);
Status promoteToGlobalStorage(SymbolTable& table, Arena& arena, std::string_view name);

// "_" + name.
Result<std::string_view> globalLabelName(Arena& arena, std::string_view name);
// The assembly label a symbol declared now gets: "_name" with no namespace,
// else "<namespace>.name".
Result<std::string_view> assemblyLabelFor(const SymbolTable& table, Arena& arena, std::string_view name);

// The scope's symbols in first-declaration order; with `usedOnly`, only those
// used or kept.
Result<std::vector<AstNode*>> collectScopeSymbols(const Scope& scope, bool usedOnly);

SymbolKind symbolKindOf(const Symbol& symbol);

// The name without one trailing type sigil.
std::string_view stripSigil(std::string_view name);
// The type a trailing sigil gives: "$" string, "%" integer, "&" long.
std::optional<TypeCode> sigilType(std::string_view name);

}  // namespace mvn
