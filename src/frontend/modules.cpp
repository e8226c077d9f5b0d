/*
 * Parses MODULE blocks, the PRIVATE and PUBLIC switches, and the USE and FROM ... USE imports. A
 * module declares its symbol, opens a scope of its own, parses its body into it, then closes the
 * scope and adds the finished block to ctx.moduleBlocks. Visibility is one shared flag,
 * ctx.currentPrivate; each module saves the outer value on ctx.privacyStack and brings it back on
 * leaving. The imports enter symbols that already exist into the current scope. Throughout, a
 * failed Result stops the parse, while a null node is a success without code, also after an error
 * that was reported and stepped over.
 */
#include <string>
#include <vector>

#include "common/text.h"
#include "frontend/messages.h"
#include "frontend/statements.h"
#include "frontend/stmt_support.h"
#include "semantic/builders.h"
#include "semantic/declare.h"
#include "semantic/resolve.h"
#include "semantic/symbols.h"

namespace mvn {
namespace {

// Looks at two tokens because END alone can begin other statements. It consumes neither, so
// callers must take both themselves.
bool atEndModule(ParserState& p) { return keywordAt(p, 0, "END") && keywordAt(p, 1, "MODULE"); }

struct ModuleParser {
  ParserState& p;
  CompileContext& ctx;
  // The two stack sizes before the module touched anything. Both the normal exit and recover()
  // unwind to them, whatever the body left open.
  std::size_t scopesAtEntry;
  std::size_t privacyAtEntry;

  // Each pop overwrites currentPrivate, so the oldest entry removed wins: from [false, true] down
  // to length 0 the flag becomes true, then false. With nothing to pop the flag stays as it is,
  // which makes this usable before the module has pushed its entry.
  void restorePrivacy(std::size_t length) {
    while (ctx.privacyStack.size() > length) {
      ctx.currentPrivate = ctx.privacyStack.back();
      ctx.privacyStack.pop_back();
    }
  }

  // Drops the whole module: its text up to END MODULE, its scopes and privacy.
  Result<AstNode*> recover() {
    for (;;) {
      if (!peekToken(p)) break;
      if (atEndModule(p)) {
        // Takes just END and MODULE; the separator behind them is left to the caller, as after a
        // module that parsed well.
        for (int i = 0; i < 2; ++i)
          if (auto st = consumeToken(p); !st) return fail(st.error());
        break;
      }
      if (auto st = consumeToken(p); !st) return fail(st.error());
    }
    if (auto st = closeScopesTo(p, scopesAtEntry); !st) return fail(st.error());
    restorePrivacy(privacyAtEntry);
    return nullptr;
  }

  // A null token stands for the end of the text. SyntaxError is the normal outcome of a report and
  // leads to recovery; any other code goes up and ends the parse.
  Result<AstNode*> reportAndRecover(const Token* t) {
    ErrorCode e = reportUnexpectedToken(p, t);
    if (e != ErrorCode::SyntaxError) return fail(e);
    return recover();
  }

  // The one-module-per-file rule; false after error 115 or 116.
  Result<bool> recordModuleOfFile(std::string_view name, std::uint32_t line) {
    // The lexer changes its file name as it follows line markers, so the key is a copy in the
    // arena.
    auto file = ctx.arena.texts.copy(p.lexer.fileName);
    if (!file) return fail(file.error());
    // Indexing creates a blank record for a file not met before, so an empty moduleName means that
    // no module has been recorded yet.
    auto record = guardAlloc([&]() -> ModuleFileRecord* { return &ctx.moduleFiles[*file]; });
    if (!record) return fail(record.error());
    ModuleFileRecord& r = **record;
    if (r.hasOtherTopLevel) {
      if (auto st = errorAt(p, line, "115", msg::moduleFileHasOtherContent(name)); !st) return fail(st.error());
      return false;
    }
    if (!r.moduleName.empty()) {
      if (auto st = errorAt(p, line, "116", msg::secondModuleInFile(r.moduleName)); !st) return fail(st.error());
      return false;
    }
    // Recorded before the symbol is declared and not undone later: a module whose name is then
    // refused still counts as the file's one module.
    r.moduleName = name;
    r.moduleLine = line;
    return true;
  }

  // Null means that the name was refused. run() parses the body all the same, so errors inside it
  // still come out, and must test the symbol before using it.
  Result<AstNode*> declareModuleSymbol(std::string_view name, std::uint32_t line) {
    auto ok = checkDeclarableName(ctx, name, line);
    if (!ok) return fail(ok.error());
    if (!*ok) return nullptr;
    if (AstNode* found = lookupSymbol(ctx.symbols, name)) {
      if (auto st = errorAt(p, line, "243", msg::duplicateModule(name, found->symbol().line)); !st) return fail(st.error());
      return nullptr;
    }
    // Type names are looked up in lower case, so Point clashes with a TYPE point. A name longer
    // than 64 bytes skips this lookup.
    if (name.size() <= 64)
      if (RecordType* type = lookupTypeName(ctx.symbols, asciiLower(name), nullptr)) {
        if (auto st = errorAt(p, line, "244", msg::isATypeMessage(name, type->file, type->line)); !st)
          return fail(st.error());
        return nullptr;
      }
    auto file = currentFileText(ctx);
    if (!file) return fail(file.error());
    auto node = newSymbolNode(ctx.arena, name, line, *file);
    if (!node) return node;
    Symbol& s = (*node)->symbol();
    s.label = s.name;
    s.caseInsensitive = ctx.options.case_insensitive;
    s.setClass(SymbolClass::module);
    s.classSet = true;
    s.declared = true;
    return declareSymbol(ctx.symbols, ctx.arena, p.sink, *file, name, *node);
  }

  Result<AstNode*> run() {
    if (auto kw = expectKeyword(p, "MODULE"); !kw) return fail(kw.error());
    const Token* t = peekToken(p);
    if (!t || t->kind != TokenKind::ID) return reportAndRecover(t);
    // The name and line are taken before consumeToken, since t points to a token held by the
    // parser.
    auto nameText = ctx.arena.texts.copy(t->text);
    if (!nameText) return fail(nameText.error());
    std::string_view name = *nameText;
    std::uint32_t line = t->line;
    if (auto st = consumeToken(p); !st) return fail(st.error());
    // Must run before the module opens its own scope. A nested module is not in the global scope
    // and so escapes the one-per-file rule.
    if (inGlobalScope(ctx.symbols)) {
      auto ok = recordModuleOfFile(name, line);
      if (!ok) return fail(ok.error());
      if (!*ok) return recover();
    }
    auto symbol = declareModuleSymbol(name, line);
    if (!symbol) return symbol;
    if (auto st = openFunctionScope(ctx.symbols, ctx.arena, name); !st) return fail(st.error());
    Scope& scope = currentScope(ctx.symbols);
    scope.isModule = true;
    // Saves the outer setting, then starts the body as private until a PUBLIC. The entry also
    // tells parseVisibility that a module is open.
    if (auto st = guardStatus([&] { ctx.privacyStack.push_back(ctx.currentPrivate); }); !st) return fail(st.error());
    ctx.currentPrivate = true;
    const Token* sep = peekToken(p);
    if (!sep || (sep->kind != TokenKind::NEWLINE && sep->kind != TokenKind::CO)) return reportAndRecover(sep);
    if (auto st = consumeToken(p); !st) return fail(st.error());
    NodeList statements;
    for (;;) {
      if (atEndModule(p)) break;
      if (frontIsKind(p, TokenKind::NEWLINE)) {
        if (auto st = consumeToken(p); !st) return fail(st.error());
        continue;
      }
      auto parsed = parseBodyStatement(p, statements);
      if (!parsed) return fail(parsed.error());
      if (!*parsed) {
        // END MODULE is the loop's only normal exit, so the end of the text has to be caught here
        // when no statement was parsed.
        if (!peekToken(p)) return reportAndRecover(nullptr);
        continue;
      }
      const Token* after = peekToken(p);
      // A separator is required even before END MODULE, so a last statement on the same line as
      // END MODULE is an error.
      if (!after || (after->kind != TokenKind::NEWLINE && after->kind != TokenKind::CO)) return reportAndRecover(after);
      if (auto st = consumeToken(p); !st) return fail(st.error());
    }
    for (int i = 0; i < 2; ++i)
      if (auto st = consumeToken(p); !st) return fail(st.error());
    // Scopes a broken statement of the body left open are not the module's.
    if (auto st = closeScopesTo(p, scopesAtEntry + 1); !st) return fail(st.error());
    // One scope above the entry depth is the module's own, so it is the current one again here.
    Scope& inner = currentScope(ctx.symbols);
    if (*symbol && (*symbol)->symbol().cls() == SymbolClass::module) (*symbol)->symbol().module().scope = &inner;
    // Read while the scope is still open, because closeFunctionScope takes it off the stack. An
    // empty parent namespace marks a module that is not nested.
    bool topLevel = inner.parentNs.empty();
    std::string_view ns = inner.ns;
    restorePrivacy(privacyAtEntry);
    auto size = closeFunctionScope(ctx.symbols, ctx.arena, p.sink, p.lexer.fileName, false, ctx.optLevel,
                                   ctx.options.array_check);
    if (!size) return fail(size.error());
    auto block = makeBlock(ctx, statements);
    if (!block) return block;
    if (auto st = guardStatus([&] { ctx.moduleBlocks.push_back(ModuleBlock{*block, ns, topLevel}); }); !st)
      return fail(st.error());
    return block;
  }
};

}  // namespace

// Enters the existing symbol under a name in the innermost scope. A symbol that already lives
// there is accepted silently, while a name taken by an earlier import or declaration gives error
// 239. Outer scopes are not searched, so an import may hide a name further out.
Status importIntoScope(CompileContext& ctx, std::string_view name, AstNode* symbol, std::uint32_t line) {
  Scope& inner = currentScope(ctx.symbols);
  if (symbol->symbol().scope == &inner) return {};
  if (inner.exact.contains(name))
    return ctx.sink.errorWithCode(line, ctx.currentFile, "239", msg::alreadyImported(name));
  return scopeDeclare(inner, ctx.arena, name, symbol);
}

Result<AstNode*> parseModule(ParserState& p) {
  ModuleParser m{p, p.ctx, p.ctx.symbols.scopes.size(), p.ctx.privacyStack.size()};
  return m.run();
}

Result<AstNode*> parseVisibility(ParserState& p, std::string_view keyword, bool isPrivate) {
  auto kw = expectKeyword(p, keyword);
  if (!kw) return fail(kw.error());
  if (p.ctx.privacyStack.empty())
    return fail(errorAndFail(p, kw->line, "124", msg::VisibilityOutsideModule, p.lexer.fileName));
  // Nothing is pushed: the switch lasts until the next PRIVATE or PUBLIC, or until the module ends
  // and restorePrivacy returns the outer value.
  p.ctx.currentPrivate = isPrivate;
  return nullptr;
}

Result<AstNode*> parseUse(ParserState& p) {
  if (auto kw = expectKeyword(p, "USE"); !kw) return fail(kw.error());
  auto name = expectToken(p, TokenKind::ID);
  if (!name) return fail(name.error());
  auto symbol = resolveModuleMember(p.ctx, name->text, name->line);
  if (!symbol) return symbol;
  if (!*symbol) return nullptr;
  Symbol& s = (*symbol)->symbol();
  if (symbolKindOf(s) != SymbolKind::module) {
    if (auto st = errorAt(p, name->line, "240", msg::notAModule(name->text)); !st) return fail(st.error());
    return nullptr;
  }
  // The entry uses the symbol's own name, not the path as typed after USE.
  if (auto st = importIntoScope(p.ctx, s.name, *symbol, name->line); !st) return fail(st.error());
  return nullptr;
}

// Resolves each member by joining it to the path: FROM a.b USE c, d looks up a.b.c, then a.b.d. A
// member that does not resolve is passed over and the list goes on.
Result<AstNode*> parseFromUse(ParserState& p) {
  if (auto kw = expectKeyword(p, "FROM"); !kw) return fail(kw.error());
  auto path = expectToken(p, TokenKind::ID);
  if (!path) return fail(path.error());
  if (auto use = expectKeyword(p, "USE"); !use) return fail(use.error());
  for (;;) {
    auto member = expectToken(p, TokenKind::ID);
    if (!member) return fail(member.error());
    // A dotted member ends the whole statement, but members imported before it stay in the scope.
    if (member->text.find('.') != std::string::npos)
      return fail(syntaxErrorAndSkip(p, msg::PlainMemberAfterUse, "360", member->line));
    auto joined = p.ctx.arena.texts.concat({path->text, ".", member->text});
    if (!joined) return fail(joined.error());
    auto symbol = resolveModuleMember(p.ctx, *joined, member->line);
    if (!symbol) return symbol;
    if (*symbol) {
      // The import goes under the short name, copied to the arena because member is gone after
      // this turn of the loop.
      auto plain = p.ctx.arena.texts.copy(member->text);
      if (!plain) return fail(plain.error());
      if (auto st = importIntoScope(p.ctx, *plain, *symbol, member->line); !st) return fail(st.error());
    }
    if (!frontIsKind(p, TokenKind::COMMA)) break;
    if (auto st = consumeToken(p); !st) return fail(st.error());
  }
  return nullptr;
}

}  // namespace mvn
