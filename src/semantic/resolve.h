#pragma once
// Name resolution and access checks, and the checks of calls and undeclared
// names that run once the whole program is parsed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "semantic/context.h"

namespace mvn {

struct KindLookup {
  AstNode* symbol = nullptr;  // none when the name is not declared
  bool ok = true;             // false after error 006
};

Result<KindLookup> lookupExpectingKind(DiagnosticSink& sink, SymbolTable& table, std::string_view name,
                                       SymbolKind expected, std::uint32_t line, std::string_view file,
                                       const Scope* scope);
Result<AstNode*> resolveModuleMember(CompileContext& ctx, std::string_view name, std::uint32_t line);
Result<RecordType*> resolveQualifiedName(CompileContext& ctx, std::string_view name, std::uint32_t line);
// Not present when the name names no type (error 006 reported for a clash).
Result<DeclaredType> resolveTypeName(CompileContext& ctx, std::string_view name, std::uint32_t line, bool implicit);
RecordType* lookupTypeName(const SymbolTable& table, std::string_view lowerName, const Scope* scope);
Result<AstNode*> lookupFunctionForCall(CompileContext& ctx, std::string_view name, std::uint32_t line);
Result<AstNode*> lookupCallable(CompileContext& ctx, std::string_view name, std::uint32_t line);
void matchCallArguments(AstNode* callee, AstNode* args);
Result<AstNode*> lookupArrayOrFunction(CompileContext& ctx, std::string_view name, std::uint32_t line);
Result<AstNode*> lookupArray(CompileContext& ctx, std::string_view name, std::uint32_t line);
Result<AstNode*> accessVariable(CompileContext& ctx, std::string_view name, std::uint32_t line,
                                std::optional<TypeCode> given);
Status checkConstantSubscripts(CompileContext& ctx, std::string_view name, std::uint32_t line, AstNode* indexes,
                               AstNode* array);
std::vector<std::string_view> splitDottedName(std::string_view name);
Status uninitializedStringWarning(DiagnosticSink& sink, std::uint32_t line, std::string_view file,
                                  std::string_view name);

// Reports error 302 for a name that no open scope declares; true when declared.
Result<bool> undeclaredError(DiagnosticSink& sink, SymbolTable& table, std::uint32_t line, std::string_view file,
                             std::string_view name, std::string_view kindText);
Status checkCallArguments(CompileContext& ctx, std::uint32_t line, std::string_view name, AstNode* args,
                          std::string_view file, AstNode* callee);
Result<std::vector<AstNode*>> collectGlobalSymbolsOfKind(const SymbolTable& table, SymbolKind kind);

std::string notImplementedMessage(std::string_view kindText, std::string_view name);
std::string invalidArgumentMessage(std::string_view name);
std::string parameterCountMessage(std::string_view name, std::size_t parameters, std::size_t arguments);
std::string tooManyArgumentsMessage(std::string_view name);

}  // namespace mvn
