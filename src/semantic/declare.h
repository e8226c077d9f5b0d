#pragma once
// Declaring symbols: variables, constants, functions, labels and arrays, with
// the numbered errors and warnings that belong to declaring.
#include <optional>
#include <string>
#include <string_view>

#include "semantic/context.h"

namespace mvn {

// Puts a new symbol into the innermost scope under `name` less its sigil, with
// its assembly label, storage, owner scope and privacy.
Result<AstNode*> declareSymbol(SymbolTable& table, Arena& arena, DiagnosticSink& sink, std::string_view file,
                               std::string_view name, AstNode* symbol);
// True ("taken") when the name is declared in `scope`, or in any open scope;
// with `report`, error 317 names the earlier declaration.
Result<bool> checkDuplicateDeclaration(SymbolTable& table, DiagnosticSink& sink, std::uint32_t line,
                                       std::string_view file, std::string_view kindText, std::string_view name,
                                       const Scope* scope, bool report);
Status kindMismatchError(DiagnosticSink& sink, std::uint32_t line, std::string_view file, std::string_view name,
                         SymbolKind actual, SymbolKind expected);
Result<bool> checkDeclarableName(CompileContext& ctx, std::string_view name, std::uint32_t line);

// Gives a symbol its class with a fresh payload and a new unique label, and
// sets its class-set flag and address flag.
Status classifySymbol(Symbol& symbol, Arena& arena, UniqueNameGenerator& names, SymbolClass cls, bool hasAddress);
Status makeFunctionSymbol(Symbol& symbol, Arena& arena, UniqueNameGenerator& names, SymbolKind kind);
Status makeConstSymbol(Symbol& symbol, Arena& arena, UniqueNameGenerator& names, AstNode* value);
Status setSymbolType(Symbol& symbol, Arena& arena, UniqueNameGenerator& names, AstNode* value);

Status strictTypeError(DiagnosticSink& sink, std::uint32_t line, std::string_view file, std::string_view name);
Status implicitTypeWarning(DiagnosticSink& sink, std::uint32_t line, std::string_view file, std::string_view name,
                           std::string_view typeName, bool strict);
Status sigilTypeError(DiagnosticSink& sink, std::uint32_t line, char sigil, std::string_view typeName);
Status functionTypeMismatchError(DiagnosticSink& sink, std::uint32_t line, std::string_view name,
                                 std::uint32_t previousLine);

// A new, undeclared symbol of class unknown made the way a first use makes it.
Result<AstNode*> newUndeclaredSymbol(CompileContext& ctx, std::string_view name, std::uint32_t line,
                                     const DeclaredType& type);

Result<AstNode*> getOrDeclareVariable(CompileContext& ctx, std::string_view name, std::uint32_t line,
                                      std::optional<TypeCode> given, SymbolKind requested, bool skipExplicit);
// `kind` is var or const_.
Result<AstNode*> declareVariable(CompileContext& ctx, std::string_view name, std::uint32_t line,
                                 const DeclaredType& type, AstNode* value, SymbolKind kind);
// `kind` is unknown, function or sub.
Result<AstNode*> declareFunction(CompileContext& ctx, std::string_view name, std::uint32_t line, SymbolKind kind,
                                 std::optional<TypeCode> type);

Status makeLabelSymbol(Symbol& symbol, Arena& arena, UniqueNameGenerator& names, std::string_view labelPrefix);
Result<AstNode*> declareLabel(DiagnosticSink& sink, SymbolTable& table, Arena& arena, UniqueNameGenerator& names,
                              std::string_view name, std::uint32_t line, std::string_view file);
Result<AstNode*> declareLabelName(CompileContext& ctx, std::string_view name, std::uint32_t line);

Result<AstNode*> declareArray(CompileContext& ctx, std::string_view name, std::uint32_t line,
                              const DeclaredType& type, AstNode* bounds, AstNode* value, bool dynamicWritten,
                              bool staticWritten, bool variableAddress);
Status checkArrayElementSize(DiagnosticSink& sink, std::uint32_t line, std::string_view file, std::string_view name,
                             std::string_view typeName, std::uint64_t size);
bool sameBounds(const AstNode* a, const AstNode* b);
bool isStringConstant(const AstNode* node);

}  // namespace mvn
