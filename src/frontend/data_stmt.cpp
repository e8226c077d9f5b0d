/*
 * Parses the tape statements LOAD, VERIFY and SAVE and the data statements DATA, READ and RESTORE,
 * and holds the label lookup and scope handling that they use. The tape statements all reduce to a
 * name, a start and a length. DATA items are gathered in ctx.dataBlocks under the label in
 * ctx.currentDataLabel, which moves on after each stored block; an item that is not constant is
 * wrapped in a small generated function. A function scope must be opened before it is closed, and
 * closing it settles where leftover names belong before the locals are laid out.
 */
#include <string>
#include <vector>

#include "frontend/builders.h"
#include "frontend/messages.h"
#include "frontend/statements.h"
#include "frontend/stmt_support.h"
#include "semantic/builders.h"
#include "semantic/declare.h"
#include "semantic/expr.h"
#include "semantic/fold.h"
#include "semantic/frame.h"
#include "semantic/resolve.h"
#include "semantic/symbols.h"
#include "semantic/types.h"

namespace mvn {
namespace {

Result<AstNode*> number(ParserState& p, std::int64_t v, std::uint32_t line) {
  return makeNumber(p.ctx, NumberValue::ofInt(v), line, std::nullopt);
}

// The address of a symbol, typed uinteger.
Result<AstNode*> addressOf(ParserState& p, AstNode* symbol, std::uint32_t line) {
  auto a = makeUnary(p.ctx, line, UnaryOp::ADDRESSOF, symbol, nullptr, TypeCode::uinteger, true);
  if (!a) return a;
  if (!*a) return fail(ErrorCode::SyntaxError);
  return a;
}

// An array gets a fixed size that depends on withBounds and not on its elements. A symbol without
// a type, or with a record type, gives 0; a uinteger variable gives 2.
std::int64_t dataByteSize(const Symbol& s) {
  if (s.cls() == SymbolClass::array) return s.array().withBounds ? 8 : 6;
  if (!s.type.present || s.type.code == TypeCode::record) return 0;
  return typeSize(s.type.code);
}

// Both members are expression nodes and not numbers; they stay null until one of the forms below
// fills them.
struct StartLength {
  AstNode* start = nullptr;
  AstNode* length = nullptr;
};

// The DATA form of LOAD, VERIFY and SAVE: the user-data area or one variable.
Result<StartLength> dataForm(ParserState& p, std::uint32_t line) {
  if (auto d = expectKeyword(p, "DATA"); !d) return fail(d.error());
  const Token* t = peekToken(p);
  // An array is named as an ARRAY_ID, which is a variable of this form too.
  if (!t || (t->kind != TokenKind::ID && t->kind != TokenKind::ARRAY_ID)) {
    // The two labels are looked up in the outermost scope alone, so a name inside a routine cannot
    // take their place.
    Scope* global = p.ctx.symbols.scopes.front();
    auto data = referenceLabel(p, ".core.MARVEN_USER_DATA", line, global);
    if (!data) return fail(data.error());
    auto len = referenceLabel(p, ".core.MARVEN_USER_DATA_LEN", line, global);
    if (!len) return fail(len.error());
    if (!*data || !*len) return fail(ErrorCode::SyntaxError);
    auto start = addressOf(p, *data, line);
    if (!start) return fail(start.error());
    // The length is the address value of the second label itself, not a number read from that
    // address.
    auto length = addressOf(p, *len, line);
    if (!length) return fail(length.error());
    return StartLength{*start, *length};
  }
  Token name = *t;
  if (auto st = consumeToken(p); !st) return fail(st.error());
  auto text = p.ctx.arena.texts.copy(name.text);
  if (!text) return fail(text.error());
  // A name not met before is declared as a variable here.
  auto variable = getOrDeclareVariable(p.ctx, *text, name.line, std::nullopt, SymbolKind::var, false);
  if (!variable) return fail(variable.error());
  if (!*variable) return fail(ErrorCode::SyntaxError);
  // Empty parentheses may follow the name, as in DATA a(); an index between them is an error.
  if (frontIsKind(p, TokenKind::LP)) {
    if (auto lp = expectToken(p, TokenKind::LP); !lp) return fail(lp.error());
    if (auto rp = expectToken(p, TokenKind::RP); !rp) return fail(rp.error());
  }
  Symbol& s = (*variable)->symbol();
  // Marked as accessed, because the sentence uses the variable by address and no ordinary read
  // would show that it is needed.
  s.accessed = true;
  auto start = addressOf(p, s.node ? s.node : *variable, name.line);
  if (!start) return fail(start.error());
  auto length = number(p, dataByteSize(s), name.line);
  if (!length) return fail(length.error());
  return StartLength{*start, *length};
}

// Turns a null expression or cast into a SyntaxError, so callers can store the node without
// testing it.
Result<AstNode*> uintegerOperand(ParserState& p, std::uint32_t line) {
  auto e = parseExpression(p, 0);
  if (!e) return e;
  if (!*e) return fail(ErrorCode::SyntaxError);
  auto cast = castNode(p.ctx, TypeCode::uinteger, *e, line);
  if (!cast) return cast;
  if (!*cast) return fail(ErrorCode::SyntaxError);
  return cast;
}

// A fixed area: 6912 bytes from 16384, so the last address is 23295.
Result<StartLength> screenForm(ParserState& p, std::uint32_t line) {
  auto start = number(p, 16384, line);
  if (!start) return fail(start.error());
  auto length = number(p, 6912, line);
  if (!length) return fail(length.error());
  return StartLength{*start, *length};
}

Result<AstNode*> tapeSentence(ParserState& p, const Token& kw, SentenceKind kind, AstNode* name, StartLength sl) {
  // The child order is name, start, length for all three tape statements.
  AstNode* children[] = {name, sl.start, sl.length};
  return makeSentence(p.ctx, tokenPos(kw), kind, children, false);
}

// A hidden routine that computes a DATA item that is not a constant.
Result<AstNode*> dataRoutine(ParserState& p, const Token& kw, AstNode* value) {
  CompileContext& ctx = p.ctx;
  // The counter makes the name unique: the first routine is __DATA__FUNCPTR__0, the next ends in
  // 1.
  auto name = ctx.arena.texts.concat({"__DATA__FUNCPTR__", std::to_string(ctx.dataRoutineCount)});
  if (!name) return fail(name.error());
  ++ctx.dataRoutineCount;
  // A truth value is read back as the byte it is stored in.
  if (nodeType(value) == TypeCode::boolean) {
    auto cast = makeTypecast(ctx.sink, ctx.arena, value, TypeCode::ubyte, kw.line, ctx.currentFile);
    if (!cast) return cast;
    if (!*cast) return fail(ErrorCode::SyntaxError);
    value = *cast;
  }
  auto fn = declareFunction(ctx, *name, kw.line, SymbolKind::function, nodeType(value).value_or(TypeCode::unknown));
  if (!fn) return fn;
  // The declaration may hand back a symbol of another class, and func() is used on it right below.
  if (!*fn || (*fn)->symbol().cls() != SymbolClass::func) return fail(ErrorCode::SyntaxError);
  Symbol& f = (*fn)->symbol();
  f.declared = true;
  f.func().convention = 1;
  f.func().declaredOnly = false;
  // The scope is opened and closed at once, as the routine has no locals of its own. The value was
  // parsed earlier, so its names were already resolved in the scope around the DATA statement.
  if (auto st = openFunctionScope(ctx.symbols, ctx.arena, *name); !st) return fail(st.error());
  // Taken while the scope is still the current one; after the close, currentScope gives the
  // enclosing scope.
  f.func().scope = &currentScope(ctx.symbols);
  auto size = closeFunctionScope(ctx.symbols, ctx.arena, ctx.sink, p.lexer.fileName, true, ctx.optLevel,
                                 ctx.options.array_check);
  if (!size) return fail(size.error());
  f.func().localFrameSize = *size;
  // The body is a single RETURN of the value, and its first child names the function it returns
  // from.
  AstNode* children[] = {f.node ? f.node : *fn, value};
  auto ret = makeSentence(ctx, tokenPos(kw), SentenceKind::RETURN, children, false);
  if (!ret) return ret;
  AstNode* statements[] = {*ret};
  auto body = makeBlock(ctx, statements);
  if (!body) return body;
  f.func().body = *body;
  return f.node ? f.node : *fn;
}

}  // namespace

// Finds or creates a label for a name that is being used, not defined. A null result with no error
// code means that the name cannot serve as a label; the callers here turn that into a SyntaxError.
// When only is given, the lookup is limited to that scope.
Result<AstNode*> referenceLabel(ParserState& p, std::string_view name, std::uint32_t line, const Scope* only) {
  CompileContext& ctx = p.ctx;
  auto text = ctx.arena.texts.copy(name);
  if (!text) return fail(text.error());
  AstNode* found = lookupSymbol(ctx.symbols, *text, only);
  if (!found) {
    auto label = declareLabel(ctx.sink, ctx.symbols, ctx.arena, ctx.names, *text, line, p.lexer.fileName);
    // The new label is marked as not declared, since so far it has merely been mentioned, as by a
    // jump or RESTORE ahead of its definition.
    if (!label || !*label) return label;
    (*label)->symbol().declared = false;
    return label;
  }
  auto check = lookupExpectingKind(ctx.sink, ctx.symbols, *text, SymbolKind::label, line, p.lexer.fileName, only);
  if (!check) return fail(check.error());
  if (!check->ok) return nullptr;
  Symbol& s = found->symbol();
  if (s.cls() == SymbolClass::label || (s.cls() == SymbolClass::func && s.func().kind == SymbolKind::label))
    return found;
  // A symbol that has not been classed as a label yet is converted in place, so nodes that already
  // refer to it see the label as well.
  if (auto st = makeLabelSymbol(s, ctx.arena, ctx.names, ctx.symbols.labelPrefix); !st) return fail(st.error());
  s.used = true;
  return found;
}

// Must be paired with closeFunctionScope, which removes the scope again, as dataRoutine does.
Status openFunctionScope(SymbolTable& table, Arena& arena, std::string_view name) {
  auto scope = pushScope(table, arena, name);
  return scope ? Status{} : fail(scope.error());
}

// Warns about unused parameters, moves names that belong outside, lays out the locals and leaves
// the scope, in that order. The result is the size of the local frame.
Result<std::uint64_t> closeFunctionScope(SymbolTable& table, Arena& arena, DiagnosticSink& sink, std::string_view file,
                                         bool warnUnusedParameters, std::uint8_t optLevel, bool withBounds) {
  // The outermost scope is never closed here; the call then does nothing and reports a frame of 0.
  if (table.scopes.size() <= 1) return std::uint64_t{0};
  Scope& scope = currentScope(table);
  auto symbols = collectScopeSymbols(scope, false);
  if (!symbols) return fail(symbols.error());
  if (warnUnusedParameters) {
    for (AstNode* n : *symbols) {
      Symbol& s = n->symbol();
      // A parameter read in an expression is marked used, not accessed.
      if (s.storage != SymbolStorage::parameter || s.accessed || s.used) continue;
      // Set even when no warning follows, so from here on the parameter counts as accessed.
      // By-reference parameters are exempt from the warning.
      s.accessed = true;
      bool byRef = (s.cls() == SymbolClass::var_ && s.var().byRef) || (s.cls() == SymbolClass::array && s.array().byRef);
      if (!byRef)
        if (auto st = unusedSymbolWarning(sink, s.line, file, "Parameter", s.name); !st) return fail(st.error());
    }
  }
  if (scope.isModule && table.scopes.size() > 1) {
    // A routine called in the module but defined elsewhere belongs to the
    // program around it.
    Scope& outer = routineScopeFrom(table, table.scopes.size() - 2);
    std::vector<std::string_view> names;
    // The list of names is copied first, because moving a symbol changes the scope that is being
    // walked. For the same reason each name is looked up again before use.
    if (auto st = guardStatus([&] { names = scope.names; }); !st) return fail(st.error());
    for (std::string_view key : names) {
      auto it = scope.exact.find(key);
      if (it == scope.exact.end()) continue;
      const Symbol& s = it->second->symbol();
      // Only functions that were called but not declared here are moved; variables and declared
      // functions stay with the module.
      if (s.cls() != SymbolClass::func || s.declared || s.scope != &scope) continue;
      if (auto st = moveSymbolToScope(table, arena, key, outer); !st) return fail(st.error());
    }
  }
  if (!scope.isModule) {
    // Names met in the routine but never declared there belong to the program.
    std::vector<std::string_view> names;
    if (auto st = guardStatus([&] { names = scope.names; }); !st) return fail(st.error());
    for (std::string_view key : names) {
      auto it = scope.exact.find(key);
      if (it == scope.exact.end()) continue;
      Symbol& s = it->second->symbol();
      // Above optimisation level 1 a name that was not used stays behind and is not carried into
      // the global scope.
      if ((optLevel > 1 && !s.used) || !isUnclassified(s)) continue;
      if (auto st = moveSymbolToGlobalScope(table, arena, key); !st) return fail(st.error());
    }
  }
  // Runs after the moves, so names that went elsewhere take no room in the frame, and before
  // leaveScope, while the scope is still the current one.
  auto size = layoutLocals(scope, optLevel, withBounds);
  if (!size) return size;
  leaveScope(table);
  return size;
}

Result<AstNode*> parseLoadVerify(ParserState& p) {
  auto kw = expectOneOfTokens(p, {TokenKind::ID});
  if (!kw) return fail(kw.error());
  SentenceKind kind = kw->text == "VERIFY" ? SentenceKind::VERIFY : SentenceKind::LOAD;
  auto name = parseExpression(p, 0);
  if (!name) return name;
  if (!*name) return fail(ErrorCode::SyntaxError);
  StartLength sl;
  if (peekKeyword(p, "DATA")) {
    auto d = dataForm(p, kw->line);
    if (!d) return fail(d.error());
    sl = *d;
  } else if (peekKeyword(p, "CODE")) {
    if (auto st = consumeToken(p); !st) return fail(st.error());
    const Token* t = peekToken(p);
    // CODE may end the statement. Start and length are then both 0, and they share one node.
    bool bare = !t || t->kind == TokenKind::NEWLINE || t->kind == TokenKind::CO || t->kind == TokenKind::SC ||
                t->kind == TokenKind::COMMA;
    if (bare) {
      auto zero = number(p, 0, kw->line);
      if (!zero) return zero;
      sl = {*zero, *zero};
    } else {
      auto start = uintegerOperand(p, kw->line);
      if (!start) return start;
      sl.start = *start;
      // The length is optional here: CODE 32768 gives start 32768 and length 0, CODE 32768, 100
      // gives 32768 and 100.
      if (frontIsKind(p, TokenKind::COMMA)) {
        if (auto st = consumeToken(p); !st) return fail(st.error());
        auto length = uintegerOperand(p, kw->line);
        if (!length) return length;
        sl.length = *length;
      } else {
        auto zero = number(p, 0, kw->line);
        if (!zero) return zero;
        sl.length = *zero;
      }
    }
  } else if (frontIsKind(p, TokenKind::ID)) {
    if (auto st = consumeToken(p); !st) return fail(st.error());
    auto s = screenForm(p, kw->line);
    if (!s) return fail(s.error());
    sl = *s;
  } else {
    // The next token is known not to be an ID, so this call is made for the error it reports; the
    // statement fails either way.
    auto word = expectOneOfTokens(p, {TokenKind::ID});
    return fail(word ? ErrorCode::SyntaxError : word.error());
  }
  return tapeSentence(p, *kw, kind, *name, sl);
}

Result<AstNode*> parseSave(ParserState& p) {
  auto kw = expectKeyword(p, "SAVE");
  if (!kw) return fail(kw.error());
  auto name = parseExpression(p, 0);
  if (!name) return name;
  if (!*name) return fail(ErrorCode::SyntaxError);
  // A poison name fails without the type message below, which would only repeat an earlier problem
  // in other words.
  if ((*name)->is(NodeKind::poison)) return fail(ErrorCode::SyntaxError);
  if (nodeType(*name) != TypeCode::string)
    return fail(errorAndFail(p, kw->line, "187", msg::SaveNeedsString, p.lexer.fileName));
  StartLength sl;
  if (peekKeyword(p, "DATA")) {
    auto d = dataForm(p, kw->line);
    if (!d) return fail(d.error());
    sl = *d;
  } else if (peekKeyword(p, "CODE")) {
    if (auto st = consumeToken(p); !st) return fail(st.error());
    auto start = uintegerOperand(p, kw->line);
    if (!start) return start;
    // Unlike LOAD, SAVE needs both the start and the length after CODE.
    if (auto c = expectToken(p, TokenKind::COMMA); !c) return fail(c.error());
    auto length = uintegerOperand(p, kw->line);
    if (!length) return length;
    sl = {*start, *length};
  } else {
    auto word = expectOneOfTokens(p, {TokenKind::ID});
    if (!word) return fail(word.error());
    // The word is accepted with or without its dollar sign.
    if (word->text != "SCREEN" && word->text != "SCREEN$")
      return fail(errorAndFail(p, word->line, "188", msg::ExpectedScreen, p.lexer.fileName));
    auto s = screenForm(p, kw->line);
    if (!s) return fail(s.error());
    sl = *s;
  }
  return tapeSentence(p, *kw, SentenceKind::SAVE, *name, sl);
}

Result<AstNode*> parseRestore(ParserState& p) {
  auto kw = expectKeyword(p, "RESTORE");
  if (!kw) return fail(kw.error());
  // The target is optional and may be defined further on, as referenceLabel creates it when
  // needed. Without one the sentence has no children.
  if (frontIsKind(p, TokenKind::NUMBER) || frontIsKind(p, TokenKind::ID)) {
    Token target = p.tokens.front();
    if (auto st = consumeToken(p); !st) return fail(st.error());
    auto label = referenceLabel(p, target.text, kw->line);
    if (!label) return label;
    if (!*label) return fail(ErrorCode::SyntaxError);
    AstNode* children[] = {*label};
    return makeSentence(p.ctx, tokenPos(*kw), SentenceKind::RESTORE, children, false);
  }
  return makeSentence(p.ctx, tokenPos(*kw), SentenceKind::RESTORE, {}, false);
}

Result<AstNode*> parseRead(ParserState& p) {
  auto kw = expectKeyword(p, "READ");
  if (!kw) return fail(kw.error());
  // Recorded as soon as the keyword is met, even if the targets turn out to be wrong.
  p.ctx.readUsed = true;
  NodeList targets;
  bool failed = false;
  for (;;) {
    auto target = parsePositionalArgument(p);
    if (!target) {
      if (target.error() != ErrorCode::SyntaxError) return target;
      // After a syntax error in one target the list is still read to its end, so mistakes in later
      // targets are reported too. The statement is then dropped with a null node.
      failed = true;
    } else {
      targets.push_back(*target);
    }
    if (!frontIsKind(p, TokenKind::COMMA)) break;
    if (auto st = consumeToken(p); !st) return fail(st.error());
  }
  if (failed) return nullptr;
  NodeList reads;
  for (AstNode* t : targets) {
    AstNode* child = nullptr;
    if (!t || t->is(NodeKind::poison)) return nullptr;
    if (t->is(NodeKind::arrayload)) {
      const ArrayLoadNode& load = t->as<ArrayLoadNode>();
      // The target was parsed as if the element's value were wanted. The node is rebuilt as an
      // access to the same array and indexes, since READ stores into the element.
      auto copy = newNode(p.ctx.arena, ArrayAccessNode{{load.array, load.indexes, load.file, load.line}});
      if (!copy) return copy;
      child = *copy;
    } else if (t->is(NodeKind::id)) {
      Symbol& s = t->symbol();
      bool scalar = s.cls() == SymbolClass::var_ || (s.cls() == SymbolClass::func && s.func().kind == SymbolKind::var);
      if (!scalar) {
        if (auto st = errorAt(p, kw->line, "185", msg::cannotReadArray(s.name)); !st) return fail(st.error());
        return nullptr;
      }
      s.accessed = true;
      child = t;
    } else {
      if (auto st = errorAt(p, kw->line, "186", msg::ReadNeedsVariable); !st) return fail(st.error());
      return nullptr;
    }
    // Each target gets its own sentence: READ a, b(2) becomes a block with two READs, run from
    // left to right.
    AstNode* children[] = {child};
    auto read = makeSentence(p.ctx, tokenPos(*kw), SentenceKind::READ, children, false);
    if (!read) return read;
    reads.push_back(*read);
  }
  return makeBlock(p.ctx, reads);
}

Result<AstNode*> parseData(ParserState& p) {
  auto kw = expectKeyword(p, "DATA");
  if (!kw) return fail(kw.error());
  CompileContext& ctx = p.ctx;
  if (!p.functionStack.empty()) {
    if (auto st = errorAt(p, kw->line, "184", msg::DataInsideRoutine); !st) return fail(st.error());
    // Left in the queue, the items would be reported again as unexpected and
    // the enclosing routine dropped with them.
    if (auto st = skipToNewline(p); !st) return fail(st.error());
    return nullptr;
  }
  auto items = parseArgumentList(p);
  if (!items) return items;
  if (!*items || (*items)->is(NodeKind::poison)) return nullptr;
  // The label for this block was prepared when the previous block was stored, and it is declared
  // only now that there are items to put under it.
  auto label = declareLabelName(ctx, ctx.currentDataLabel, kw->line);
  if (!label) return label;
  if (!*label) return fail(ErrorCode::SyntaxError);
  DataBlock block{*label, {}};
  for (AstNode* arg : (*items)->as<ArgListNode>().args) {
    AstNode* v = arg->as<ArgumentNode>().value;
    // A string literal is as constant as a number and needs no routine.
    if (isStaticConstantExpr(v) || isStringConstant(v)) {
      // The flag tells the two kinds of item apart: false means that the node is the constant
      // itself, true that it is a routine which has to be called for the value.
      block.items.push_back(DataItem{v, false});
      continue;
    }
    auto routine = dataRoutine(p, *kw, v);
    if (!routine) return routine;
    block.items.push_back(DataItem{*routine, true});
  }
  ctx.dataBlocks.push_back(std::move(block));
  // Built from the count after the push, so the label following the first block is
  // .DATA.__DATA__1. A DATA statement that fails earlier does not advance the name.
  auto next = ctx.arena.texts.concat({".DATA", ".__DATA__", std::to_string(ctx.dataBlocks.size())});
  if (!next) return fail(next.error());
  ctx.currentDataLabel = *next;
  // DATA produces nothing to run where it stands, so the enclosing body receives a null node and
  // adds no statement.
  return nullptr;
}

}  // namespace mvn
