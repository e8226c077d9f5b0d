/*
 * Parses a SUB or FUNCTION, either as a DECLARE or as a full definition, into a declaration node
 * with its symbol, parameter list and body. parseSubFunction notes how deep the scope and function
 * stacks are, then RoutineParser reads the header inside a freshly opened scope, so that
 * parameters are declared there. The header is then reconciled with an earlier DECLARE, and a
 * definition goes on to its body. Once the keyword has been read, most syntax errors in the header
 * drop the routine through recover(), which returns to the noted depths and yields a null node.
 * Other error codes are passed up to the caller.
 */
#include <vector>

#include "common/text.h"
#include "frontend/keywords.h"
#include "frontend/messages.h"
#include "frontend/statements.h"
#include "frontend/stmt_support.h"
#include "semantic/builders.h"
#include "semantic/declare.h"
#include "semantic/expr.h"
#include "semantic/resolve.h"
#include "semantic/symbols.h"
#include "semantic/types.h"

namespace mvn {
namespace {

// Counts the bytes an argument takes in the parameter area. By reference it is 2 whatever the
// type; by value the size is rounded up to even, so 1 becomes 2, 5 becomes 6 and 4 stays 4.
std::uint64_t slotSize(const Symbol& s) {
  bool byRef = s.cls() == SymbolClass::array || (s.cls() == SymbolClass::var_ && s.var().byRef);
  if (byRef) return 2;
  std::uint64_t size = valueSize(s.type.record, s.type.code);
  return size + (size & 1);
}

// An array answers false here, which agrees with parseParameter refusing a default value on one.
bool hasDefault(const AstNode* param) {
  const Symbol& s = param->symbol();
  return s.cls() == SymbolClass::var_ && s.var().initialValue != nullptr;
}

// Reads one parameter in the order modifier, name, "()", AS clause, default value, then declares
// it in the current scope, which run() has opened for the routine. The previous parameter matters
// just for the rule about defaults at the end. Null results from helpers become SyntaxError, the
// code on which run() drops the routine instead of stopping the parse.
Result<AstNode*> parseParameter(ParserState& p, const AstNode* previous) {
  CompileContext& ctx = p.ctx;
  std::string_view file = p.lexer.fileName;
  bool byRefGiven = false;
  bool byValGiven = false;
  if (peekKeyword(p, "BYREF") || peekKeyword(p, "BYVAL")) {
    (p.tokens.front().text == "BYREF" ? byRefGiven : byValGiven) = true;
    if (auto st = consumeToken(p); !st) return fail(st.error());
  }
  auto nameToken = expectOneOfTokens(p, {TokenKind::ID, TokenKind::ARRAY_ID});
  if (!nameToken) return fail(nameToken.error());
  // Keywords arrive as plain ID tokens, so the token kind alone would let one through as a
  // parameter name.
  if (isKeywordName(nameToken->text)) return fail(reportUnexpectedToken(p, &*nameToken));
  auto name = ctx.arena.texts.copy(nameToken->text);
  if (!name) return fail(name.error());
  std::uint32_t line = nameToken->line;
  bool isArray = false;
  if (frontIsKind(p, TokenKind::LP)) {
    if (auto st = consumeToken(p); !st) return fail(st.error());
    if (auto rp = expectToken(p, TokenKind::RP); !rp) return fail(rp.error());
    isArray = true;
  }
  auto type = parseAsClause(p);
  if (!type) return fail(type.error());
  // After the message, parsing goes on with the implied type, so later mistakes in the same header
  // can still be reported.
  if (type->implicit && ctx.options.strict)
    if (auto st = strictTypeError(p.sink, line, file, *name); !st) return fail(st.error());
  AstNode* value = nullptr;
  if (frontIsKind(p, TokenKind::EQ)) {
    if (auto st = consumeToken(p); !st) return fail(st.error());
    auto e = parseExpression(p, 0);
    if (!e) return e;
    if (!*e) return fail(ErrorCode::SyntaxError);
    value = *e;
    // A poison expression is kept as it is; other default values are converted to the type of the
    // parameter before they reach its symbol.
    if (!value->is(NodeKind::poison)) {
      auto cast = makeTypecast(p.sink, ctx.arena, value, type->code, line, ctx.currentFile);
      if (!cast) return cast;
      if (!*cast) return fail(ErrorCode::SyntaxError);
      value = *cast;
    }
    // Tested after the expression has been read, so the error is raised with the default value
    // already off the token stream.
    if (isArray) return fail(errorAndFail(p, line, "257", msg::ArrayParameterDefault, file));
  }
  auto declarable = checkDeclarableName(ctx, *name, line);
  if (!declarable) return fail(declarable.error());
  if (!*declarable) return fail(ErrorCode::SyntaxError);
  // The search covers the current scope, so a parameter may share its name with something declared
  // outside the routine but not with an earlier parameter.
  auto taken = checkDuplicateDeclaration(ctx.symbols, p.sink, line, file, "parameter", *name,
                                         &currentScope(ctx.symbols), true);
  if (!taken) return fail(taken.error());
  if (*taken) return fail(ErrorCode::SyntaxError);
  DeclaredType declared = *type;
  // Set even when the type was implied; the implicit flag copied from the clause still tells the
  // two cases apart.
  declared.present = true;
  auto node = newUndeclaredSymbol(ctx, *name, line, declared);
  if (!node) return node;
  Symbol& s = (*node)->symbol();
  if (isArray) {
    // A record of 255 bytes may be an array element, one of 256 may not. The helper gets the names
    // and size for its check, and the parameter is given up whatever status it returns.
    if (type->code == TypeCode::record && type->record && type->record->size > 255) {
      if (auto st = checkArrayElementSize(p.sink, line, file, *name, type->record->name, type->record->size); !st)
        return fail(st.error());
      return fail(ErrorCode::SyntaxError);
    }
    if (auto st = classifySymbol(s, ctx.arena, ctx.names, SymbolClass::array, true); !st) return fail(st.error());
    // The parentheses of an array parameter carry no dimensions, so it gets an empty bound list
    // instead of a null one.
    auto bounds = newNode(ctx.arena, BoundListNode{});
    if (!bounds) return bounds;
    s.array().bounds = *bounds;
  } else if (auto st = setSymbolType(s, ctx.arena, ctx.names, value); !st) {
    return fail(st.error());
  }
  auto entered = declareSymbol(ctx.symbols, ctx.arena, p.sink, file, *name, *node);
  if (!entered) return entered;
  if (!*entered) return fail(ErrorCode::SyntaxError);
  s.storage = SymbolStorage::parameter;
  s.declared = true;
  // A sigil (p$, n%) types the parameter when no AS clause does.
  if (type->implicit && s.type.implicit)
    if (auto st = implicitTypeWarning(p.sink, line, file, *name, typeName(type->code), ctx.options.strict); !st)
      return fail(st.error());
  // An array of records is left out here because the array case is tested on its own and has its
  // own message.
  bool record = !isArray && type->code == TypeCode::record;
  if (byValGiven && (isArray || record)) {
    return fail(errorAndFail(p, currentLine(p), isArray ? "129" : "130", isArray ? msg::ArrayByValue : msg::RecordByValue,
                             file));
  }
  // Arrays and records go by reference in any case, and an explicit BYVAL on them has been refused
  // just above. For other types BYREF or BYVAL decides, and the default_byref option counts when
  // neither was written.
  bool byRef = isArray || record || byRefGiven || (!byValGiven && ctx.options.default_byref);
  if (isArray) s.array().byRef = byRef;
  else s.var().byRef = byRef;
  // Compares with the direct neighbour alone. In (a = 1, b, c) the error falls on b; c follows a
  // parameter without a default and adds no second message. The parameter is still returned, so
  // the rest of the list gets parsed.
  if (previous && hasDefault(previous) && (isArray || !value)) {
    std::string text = msg::mandatoryAfterOptional(*name, previous->symbol().name);
    if (auto st = p.sink.errorWithCode(line, "", "014", text); !st) return fail(st.error());
  }
  return *node;
}

// Holds the state for parsing one routine. The two sizes are taken before anything is pushed, so
// whatever lies above them belongs to this routine and can be unwound without touching an
// enclosing one.
struct RoutineParser {
  ParserState& p;
  CompileContext& ctx;
  bool forward;
  std::size_t stackAtEntry;
  std::size_t scopesAtEntry;

  // Drops the routine: its body up to END SUB or END FUNCTION, the scopes it
  // opened and its entry on the function stack. A forward declaration has no
  // body, so only the rest of its line goes.
  Result<AstNode*> recover() {
    if (!forward) {
      for (;;) {
        // End of input also ends the skipping, so a routine that is never closed cannot loop here.
        const Token* t = peekToken(p);
        if (!t) break;
        if (keywordAt(p, 0, "END") && (keywordAt(p, 1, "SUB") || keywordAt(p, 1, "FUNCTION"))) {
          for (int i = 0; i < 2; ++i)
            if (auto st = consumeToken(p); !st) return fail(st.error());
          break;
        }
        if (auto st = consumeToken(p); !st) return fail(st.error());
      }
    } else if (auto st = skipToNewline(p); !st) {
      return fail(st.error());
    }
    // Works at whatever point the header failed: if no scope was opened or no routine pushed yet,
    // the sizes already match and nothing is closed or popped.
    if (auto st = closeScopes(); !st) return fail(st.error());
    while (p.functionStack.size() > stackAtEntry) popFunctionStack(p);
    return nullptr;
  }

  Status closeScopes() {
    return closeScopesTo(p, scopesAtEntry);
  }

  // A result of the header that is a reported syntax error ends in recovery.
  template <class T>
  bool failed(const Result<T>& r, ErrorCode& out) {
    // Leaves the choice to the caller, which recovers on SyntaxError and passes other codes up.
    if (r) return false;
    out = r.error();
    return true;
  }

  // Compares a definition with its DECLARE; false after error 016.
  Result<bool> sameParameters(const Symbol& f, AstNode* oldList, AstNode* newList, std::uint32_t returnLine) {
    // Stands in for a missing list, so null and "no parameters" compare as equal.
    const NodeList empty;
    const NodeList& a = oldList ? oldList->as<ParamListNode>().params : empty;
    const NodeList& b = newList ? newList->as<ParamListNode>().params : empty;
    bool same = a.size() == b.size();
    // Lists of different length start with same at false, so the loop never indexes past the
    // shorter one; otherwise it stops at the first difference.
    for (std::size_t i = 0; same && i < a.size(); ++i) {
      const Symbol& x = a[i]->symbol();
      const Symbol& y = b[i]->symbol();
      auto byRef = [](const Symbol& s) {
        return s.cls() == SymbolClass::array ? s.array().byRef : s.cls() == SymbolClass::var_ && s.var().byRef;
      };
      // Class, type code and way of passing must agree. Names are left out, and a renamed
      // parameter earns a warning below while the match still holds.
      same = x.cls() == y.cls() && x.type.code == y.type.code && byRef(x) == byRef(y);
      if (same && x.name != y.name) {
        std::string text = msg::parameterRenamed(x.name, f.name, y.name);
        auto st = p.sink.addDiagnostic(p.lexer.fileName, DiagnosticKind::warning, SourcePos{0, 0, returnLine, 0}, text);
        if (!st) return fail(st.error());
      }
    }
    if (same) return true;
    if (auto st = p.sink.errorWithCode(returnLine, "", "016", msg::parameterMismatch(f.name, f.line)); !st)
      return fail(st.error());
    return false;
  }

  // Parses the header in a fixed order: the name is declared outside, then the scope is opened,
  // then parameters and return type are read and checked against the symbol. A null node means
  // there is nothing to add to the program, either after a DECLARE or after recovery.
  Result<AstNode*> run() {
    auto word = expectOneOfTokens(p, {TokenKind::ID});
    if (!word) return fail(word.error());
    bool isSub = word->text == "SUB";
    // 2 is the default and is also what STDCALL means, so that word is just consumed; FASTCALL
    // selects 1.
    std::uint8_t convention = 2;
    if (peekKeyword(p, "FASTCALL")) {
      convention = 1;
      if (auto st = consumeToken(p); !st) return fail(st.error());
    } else if (peekKeyword(p, "STDCALL")) {
      if (auto st = consumeToken(p); !st) return fail(st.error());
    }
    const Token* t = peekToken(p);
    if (!t || t->kind != TokenKind::ID) {
      // SyntaxError means the mistake has been reported and the parse can go on after recovery.
      // Another code ends it, and the same test follows the later calls.
      ErrorCode e = reportUnexpectedToken(p, t);
      if (e != ErrorCode::SyntaxError) return fail(e);
      return recover();
    }
    // Copied because t refers to the token that the next call removes.
    Token nameToken = *t;
    if (auto st = consumeToken(p); !st) return fail(st.error());
    auto nameText = ctx.arena.texts.copy(nameToken.text);
    if (!nameText) return fail(nameText.error());
    std::string_view name = *nameText;
    std::uint32_t nameLine = nameToken.line;
    if (isKeywordName(name)) {
      ErrorCode e = reportUnexpectedToken(p, &nameToken);
      if (e != ErrorCode::SyntaxError) return fail(e);
      return recover();
    }
    // Type names are looked up in lower case, so a routine named Point clashes with a type stored
    // as point. Names longer than 64 characters skip the lookup.
    if (name.size() <= 64 && lookupTypeName(ctx.symbols, asciiLower(name), nullptr)) {
      if (auto st = errorAt(p, nameLine, "125", msg::typeSharesRoutineName(name)); !st) return fail(st.error());
      return recover();
    }
    // Must come before openFunctionScope, or the routine would be declared inside its own scope
    // and be unknown to its callers.
    auto declared = declareFunction(ctx, name, nameLine, isSub ? SymbolKind::sub : SymbolKind::function, std::nullopt);
    if (!declared) return declared;
    if (!*declared) return recover();
    (*declared)->symbol().declared = true;
    auto decl = newNode(ctx.arena, FuncDeclNode{*declared, nameLine});
    if (!decl) return decl;
    if (auto st = openFunctionScope(ctx.symbols, ctx.arena, name); !st) return fail(st.error());
    Scope* scope = &currentScope(ctx.symbols);
    // Looked up again from within the new scope, and the symbol must be of class func before
    // func() is used on it.
    AstNode* found = lookupSymbol(ctx.symbols, name);
    if (!found || found->symbol().cls() != SymbolClass::func) return recover();
    pushFunctionStack(p, found);
    Symbol& f = found->symbol();
    if (f.func().kind == SymbolKind::function || f.func().kind == SymbolKind::sub) f.func().convention = convention;
    auto params = parseParameterList(p);
    ErrorCode error = ErrorCode::SyntaxError;
    if (failed(params, error)) return error == ErrorCode::SyntaxError ? recover() : fail(error);
    auto type = parseAsClause(p);
    if (failed(type, error)) return error == ErrorCode::SyntaxError ? recover() : fail(error);
    std::uint32_t returnLine = type->line;
    if (!forward) {
      // The separator is only checked here and consumed by body(). A DECLARE leaves whatever
      // follows it to the caller.
      const Token* sep = peekToken(p);
      if (!sep || (sep->kind != TokenKind::NEWLINE && sep->kind != TokenKind::CO)) {
        ErrorCode e = reportUnexpectedToken(p, sep);
        if (e != ErrorCode::SyntaxError) return fail(e);
        return recover();
      }
    }
    // Saved before the new header overwrites the symbol, as the comparison with the DECLARE below
    // needs the old type and parameters.
    bool oldTypeSet = f.type.present;
    TypeCode oldCode = f.type.code;
    bool wasForward = f.func().declaredOnly;
    AstNode* oldParams = f.func().params;
    f.func().params = *params;
    f.func().paramBytes = (*params)->as<ParamListNode>().byteSize;
    // A written type replaces the one on the symbol. Without an AS clause a known type stays, so
    // after a DECLARE that gave ubyte the definition may leave the type out and still match. The
    // implied type is used if none is known, with a warning for functions but not for a SUB.
    if (!type->implicit) {
      f.type = *type;
      f.type.implicit = false;
      f.type.present = true;
    } else if (!(f.type.present && f.type.code != TypeCode::unknown)) {
      f.type = *type;
      f.type.present = true;
      f.type.implicit = true;
      if (!isSub)
        if (auto st = implicitTypeWarning(p.sink, returnLine, p.lexer.fileName, name, typeName(type->code),
                                          ctx.options.strict);
            !st)
          return fail(st.error());
    }
    if (wasForward) {
      // The return type is compared first; parameters are looked at once it agrees.
      if (oldTypeSet && oldCode == f.type.code) {
        auto same = sameParameters(f, oldParams, *params, returnLine);
        if (!same) return fail(same.error());
        if (!*same) return recover();
      } else {
        if (auto st = functionTypeMismatchError(p.sink, returnLine, name, f.line); !st) return fail(st.error());
        return recover();
      }
    }
    if (isSub && !type->implicit) {
      if (auto st = errorAt(p, returnLine, "126", msg::SubWithReturnType); !st) return fail(st.error());
      return recover();
    }
    if (!isSub && type->implicit && ctx.options.strict)
      if (auto st = strictTypeError(p.sink, nameLine, p.lexer.fileName, name); !st) return fail(st.error());
    std::size_t count = (*params)->as<ParamListNode>().params.size();
    // Merely a warning, and one parameter passes without it: a count of 2 is the first to be
    // reported.
    if (convention == 1 && count > 1) {
      std::string text = msg::fastcallParams(isSub ? "SUB" : "FUNCTION", name, count);
      if (auto st = p.sink.warnWithCode(p.lexer.fileName, "160", SourcePos{0, 0, returnLine, 0}, text); !st)
        return fail(st.error());
    }
    if (forward) {
      if (wasForward)
        if (auto st = p.sink.errorWithCode(nameLine, "", "017", msg::duplicatedDeclaration(name)); !st)
          return fail(st.error());
      // Makes the next header of this name run the comparison above. Scope and stack entry are
      // released at once, since no body follows.
      f.func().declaredOnly = true;
      if (auto st = closeScopes(); !st) return fail(st.error());
      popFunctionStack(p);
      return nullptr;
    }
    return body(f, *decl, scope, isSub);
  }

  // Reads statements up to the matching END, closes the scope, then fills in the symbol. Expects
  // the front token to be the separator that run() has checked.
  Result<AstNode*> body(Symbol& f, AstNode* decl, Scope* scope, bool isSub) {
    if (auto st = consumeToken(p); !st) return fail(st.error());
    NodeList statements;
    for (;;) {
      // Needs two words of lookahead, because END alone is a statement of its own and must reach
      // parseBodyStatement.
      if (keywordAt(p, 0, "END") && (keywordAt(p, 1, "SUB") || keywordAt(p, 1, "FUNCTION"))) {
        if (auto st = consumeToken(p); !st) return fail(st.error());
        Token word = p.tokens.front();
        if (auto st = consumeToken(p); !st) return fail(st.error());
        if ((isSub && word.text != "SUB") || (!isSub && word.text == "SUB")) {
          if (auto st = errorAt(p, word.line, "127", msg::MismatchedEnd); !st) return fail(st.error());
          return recover();
        }
        break;
      }
      const Token* t = peekToken(p);
      if (t && t->kind == TokenKind::NEWLINE) {
        if (auto st = consumeToken(p); !st) return fail(st.error());
        continue;
      }
      if (!t) {
        std::string text = msg::routineNotClosed(isSub ? "SUB" : "FUNCTION", f.name, f.line);
        ErrorCode e = syntaxErrorAndSkip(p, text, "341");
        if (e != ErrorCode::SyntaxError) return fail(e);
        return recover();
      }
      auto parsed = parseBodyStatement(p, statements);
      if (!parsed) return fail(parsed.error());
      // The rest of the bad line has been skipped already, so one faulty statement does not cost
      // the whole routine.
      if (!*parsed) continue;
      const Token* sep = peekToken(p);
      if (sep && (sep->kind == TokenKind::CO || sep->kind == TokenKind::NEWLINE)) {
        if (auto st = consumeToken(p); !st) return fail(st.error());
        continue;
      }
      ErrorCode e = reportUnexpectedToken(p, sep);
      if (e != ErrorCode::SyntaxError) return fail(e);
      return recover();
    }
    f.func().scope = scope;
    // Leaves just the routine's own scope open. With 1 scope at entry, the stack is cut to 2, and
    // the next call closes the second one and yields the frame size.
    if (auto st = closeScopesTo(p, scopesAtEntry + 1); !st) return fail(st.error());
    auto size = closeFunctionScope(ctx.symbols, ctx.arena, p.sink, p.lexer.fileName, true, ctx.optLevel,
                                   ctx.options.array_check);
    if (!size) return fail(size.error());
    f.func().localFrameSize = *size;
    while (p.functionStack.size() > stackAtEntry) popFunctionStack(p);
    auto block = makeBlock(ctx, statements);
    if (!block) return block;
    f.func().body = *block;
    scope->owner = decl;
    // Cleared once the body is complete, so the routine no longer counts as merely declared.
    f.func().declaredOnly = false;
    return decl;
  }
};

}  // namespace

// Adds the parameter and gives it the next free offset. Appending a 1-byte value, a 5-byte value
// and an array to a list of size 0 gives offsets 0, 2 and 8 and a size of 10. The byRef flag must
// be settled beforehand because slotSize reads it, and offsetSet keeps a parameter that is already
// placed from being counted again.
Status appendParameter(Arena& arena, AstNode* paramList, AstNode* parameter) {
  (void)arena;
  ParamListNode& list = paramList->as<ParamListNode>();
  auto st = guardStatus([&] { list.params.push_back(parameter); });
  if (!st) return st;
  if (!parameter->is(NodeKind::id)) return {};
  Symbol& s = parameter->symbol();
  if (s.cls() == SymbolClass::var_ && !s.var().offsetSet) {
    s.var().offset = list.byteSize;
    s.var().offsetSet = true;
    list.byteSize += slotSize(s);
  } else if (s.cls() == SymbolClass::array && !s.array().offsetSet) {
    s.array().offset = list.byteSize;
    s.array().offsetSet = true;
    list.byteSize += slotSize(s);
  }
  return {};
}

// Without parentheses the result is an empty list, never a null node, and run() relies on that
// when it reads the byte size and count.
Result<AstNode*> parseParameterList(ParserState& p) {
  auto list = newNode(p.ctx.arena, ParamListNode{});
  if (!list) return list;
  if (!frontIsKind(p, TokenKind::LP)) return list;
  if (auto st = consumeToken(p); !st) return fail(st.error());
  if (frontIsKind(p, TokenKind::RP)) {
    if (auto st = consumeToken(p); !st) return fail(st.error());
    return list;
  }
  NodeList params;
  for (;;) {
    auto param = parseParameter(p, params.empty() ? nullptr : params.back());
    if (!param) return param;
    params.push_back(*param);
    if (frontIsKind(p, TokenKind::COMMA)) {
      if (auto st = consumeToken(p); !st) return fail(st.error());
      continue;
    }
    if (auto rp = expectToken(p, TokenKind::RP); !rp) return fail(rp.error());
    break;
  }
  // Offsets are handed out in source order, after the closing parenthesis has been seen.
  for (AstNode* param : params)
    if (auto st = appendParameter(p.ctx.arena, *list, param); !st) return fail(st.error());
  return list;
}

// Expects SUB or FUNCTION at the front, so DECLARE must be consumed first. The guard turns a
// failed allocation within run() into an error result.
Result<AstNode*> parseSubFunction(ParserState& p, bool forward) {
  RoutineParser r{p, p.ctx, forward, p.functionStack.size(), p.ctx.symbols.scopes.size()};
  auto guarded = guardAlloc([&] { return r.run(); });
  if (!guarded) return fail(guarded.error());
  return *guarded;
}

}  // namespace mvn
