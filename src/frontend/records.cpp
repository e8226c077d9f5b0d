/*
 * Parses record type blocks and their constructors, either inside the block or as a separate
 * statement naming a declared type. Field lines build up a layout with running offsets, which is
 * then registered in the current scope as a record type. A constructor becomes a function that
 * returns the record: its body gets a local "this", and a RETURN of it is appended. The record
 * must be registered before its constructor is parsed. Syntax errors are contained by skipping to
 * the end of the line or to the matching END pair, while other failures go up to the caller.
 */
#include <charconv>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "frontend/keywords.h"
#include "frontend/messages.h"
#include "frontend/statements.h"
#include "frontend/stmt_support.h"
#include "semantic/builders.h"
#include "semantic/declare.h"
#include "semantic/resolve.h"
#include "semantic/symbols.h"
#include "semantic/types.h"

namespace mvn {
namespace {

// Names of up to 64 characters are keyed in lower case, so their case does not matter; longer ones
// keep their spelling. parseConstructorStatement applies the same limit when it looks a type up.
std::string typeKey(std::string_view name) { return name.size() <= 64 ? asciiLower(name) : std::string(name); }

// Looks two tokens ahead and consumes neither; consumeTwo removes the pair once the caller has
// decided to end.
bool atEndOf(ParserState& p, std::string_view word) { return keywordAt(p, 0, "END") && keywordAt(p, 1, word); }

Status consumeTwo(ParserState& p) {
  for (int i = 0; i < 2; ++i)
    if (auto st = consumeToken(p); !st) return st;
  return {};
}

// Skips to the END word pair (both consumed) or the end of the input.
Status skipToEnd(ParserState& p, std::string_view word) {
  for (;;) {
    if (!peekToken(p)) return {};
    if (atEndOf(p, word)) return consumeTwo(p);
    if (auto st = consumeToken(p); !st) return st;
  }
}

Result<RecordType*> declareRecordType(ParserState& p, std::string_view name, std::uint32_t line,
                                      std::vector<RecordField> fields, std::uint32_t size) {
  auto record = p.ctx.arena.records.make();
  if (!record) return record;
  auto file = currentFileText(p.ctx);
  if (!file) return fail(file.error());
  RecordType& r = **record;
  r.name = name;
  r.fields = std::move(fields);
  r.file = *file;
  r.size = size;
  r.line = line;
  r.isPrivate = p.ctx.currentPrivate;
  // typeKey returns a temporary string, so the key's text is copied into the arena to outlive this
  // call.
  auto key = p.ctx.arena.texts.copy(typeKey(name));
  if (!key) return fail(key.error());
  Scope& inner = currentScope(p.ctx.symbols);
  // A duplicate is reported but its record is still returned, unregistered, so that a constructor
  // in the same block can be parsed against it. The first declaration stays in the scope.
  if (inner.types.contains(*key)) {
    if (auto st = errorAt(p, line, "123", msg::typeAlreadyDeclared(name)); !st) return fail(st.error());
    return *record;
  }
  if (auto st = guardStatus([&] { inner.types.emplace(*key, *record); }); !st) return fail(st.error());
  return *record;
}

// Holds the depths of the function stack and the scopes from before the constructor opens
// anything. Both the normal end and recovery unwind to these, so it must be created before the
// body is parsed.
struct ConstructorParser {
  ParserState& p;
  CompileContext& ctx;
  std::size_t stackAtEntry;
  std::size_t scopesAtEntry;

  // Drops the rest of the constructor, then unwinds scopes and function stack to their entry
  // depths. Null with success lets the caller go on after END CONSTRUCTOR.
  Result<AstNode*> recover() {
    if (auto st = skipToEnd(p, "CONSTRUCTOR"); !st) return fail(st.error());
    if (auto st = closeScopesTo(p, scopesAtEntry); !st) return fail(st.error());
    while (p.functionStack.size() > stackAtEntry) popFunctionStack(p);
    return nullptr;
  }

  // The constructor of `record` named `name`; SyntaxError leaves recovery to the caller.
  Result<AstNode*> body(const Token& kw, std::string_view name, RecordType* record) {
    std::uint32_t line = kw.line;
    auto declared = declareFunction(ctx, name, line, SymbolKind::function, TypeCode::record);
    if (!declared) return declared;
    if (!*declared) return fail(ErrorCode::SyntaxError);
    (*declared)->symbol().declared = true;
    auto decl = newNode(ctx.arena, FuncDeclNode{*declared, line});
    if (!decl) return decl;
    if (auto st = openFunctionScope(ctx.symbols, ctx.arena, name); !st) return fail(st.error());
    // Used again after the body is parsed, so the scope object has to stay at this address while
    // nested scopes open and close.
    Scope* scope = &currentScope(ctx.symbols);
    // Looked up again after the scope is opened; this node goes on the function stack, where
    // parseReturn finds the routine for a RETURN in the body.
    AstNode* found = lookupSymbol(ctx.symbols, name);
    if (!found || found->symbol().cls() != SymbolClass::func) return fail(ErrorCode::SyntaxError);
    pushFunctionStack(p, found);
    Symbol& f = found->symbol();
    f.func().convention = 2;
    auto params = parseParameterList(p);
    if (!params) return params;
    f.func().params = *params;
    f.func().paramBytes = (*params)->as<ParamListNode>().byteSize;
    // Set before the statements are read, because a RETURN with a value in the body is checked
    // against this type and record.
    f.type = DeclaredType{record, line, TypeCode::record, false, true};
    if (auto st = expectStatementSeparator(p); !st) return fail(st.error());
    // Declared after the parameters and inside the function scope, so the body can fill in the
    // record's fields through "this".
    auto self = declareVariable(ctx, "this", line, DeclaredType{record, line, TypeCode::record, false, true}, nullptr,
                                SymbolKind::var);
    if (!self) return self;
    if (!*self) return fail(ErrorCode::SyntaxError);
    // The constructor's result: read by the RETURN that ends the body.
    (*self)->symbol().used = true;
    NodeList statements;
    for (;;) {
      if (atEndOf(p, "CONSTRUCTOR")) break;
      if (frontIsKind(p, TokenKind::NEWLINE)) {
        if (auto st = consumeToken(p); !st) return fail(st.error());
        continue;
      }
      if (!peekToken(p)) return fail(syntaxErrorAndSkip(p, msg::routineNotClosed("CONSTRUCTOR", name, line), "341"));
      auto parsed = parseBodyStatement(p, statements);
      if (!parsed) return fail(parsed.error());
      // False means the statement needs no separator after it. The end of input is tested here so
      // that an unfinished body is reported at once.
      if (!*parsed) {
        if (!peekToken(p)) return fail(reportUnexpectedToken(p, nullptr));
        continue;
      }
      if (auto st = expectStatementSeparator(p); !st) return fail(st.error());
    }
    // Must happen while the function scope is still open, or "this" could not be resolved.
    auto thisRef = accessVariable(ctx, "this", line, std::nullopt);
    if (!thisRef) return thisRef;
    if (!*thisRef) return fail(ErrorCode::SyntaxError);
    // Same children as parseReturn builds for a record function: the routine first, then the
    // value.
    AstNode* children[] = {f.node ? f.node : found, *thisRef};
    auto ret = makeSentence(ctx, tokenPos(kw), SentenceKind::RETURN, children, false);
    if (!ret) return ret;
    statements.push_back(*ret);
    if (auto st = consumeTwo(p); !st) return fail(st.error());
    // Closes scopes left open inside the body but keeps the constructor's own for
    // closeFunctionScope. With 1 scope at entry, the constructor's is the second, so this goes
    // down to 2.
    if (auto st = closeScopesTo(p, scopesAtEntry + 1); !st) return fail(st.error());
    f.func().scope = scope;
    auto size = closeFunctionScope(ctx.symbols, ctx.arena, p.sink, p.lexer.fileName, true, ctx.optLevel,
                                   ctx.options.array_check);
    if (!size) return fail(size.error());
    f.func().localFrameSize = *size;
    while (p.functionStack.size() > stackAtEntry) popFunctionStack(p);
    auto block = makeBlock(ctx, statements);
    if (!block) return block;
    f.func().body = *block;
    scope->owner = *decl;
    return decl;
  }

  // Recovers from SyntaxError alone; any other error is passed on, with no attempt to skip ahead.
  Result<AstNode*> guarded(const Token& kw, std::string_view name, RecordType* record) {
    auto r = body(kw, name, record);
    if (r || r.error() != ErrorCode::SyntaxError) return r;
    return recover();
  }
};

ConstructorParser constructorParser(ParserState& p) {
  return ConstructorParser{p, p.ctx, p.functionStack.size(), p.ctx.symbols.scopes.size()};
}

// The constructor takes the name of its type, so the function and the record share one name.
Result<AstNode*> parseConstructorMember(ParserState& p, RecordType* record) {
  auto kw = expectKeyword(p, "CONSTRUCTOR");
  if (!kw) return fail(kw.error());
  ConstructorParser c = constructorParser(p);
  return c.guarded(*kw, record->name, record);
}

// A field bound: an unsigned 32-bit decimal whose element count also fits.
std::optional<std::uint32_t> fieldCount(std::string_view text) {
  std::uint32_t bound = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), bound);
  // from_chars stops at the first character that does not fit, so the end check rejects "3.5",
  // where it would otherwise accept 3.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  // Adding one to the largest value would wrap the count to 0.
  if (bound == std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  // The bound is the last index, counted from zero: (9) gives 10 elements and (0) gives 1.
  return bound + 1;
}

// State for one TYPE block. offset is the size of the fields accepted so far and is kept within 32
// bits by field(), which makes the later narrowing casts lossless.
struct TypeBlockParser {
  ParserState& p;
  CompileContext& ctx;
  std::string_view name;
  std::uint32_t typeLine = 0;
  std::vector<RecordField> fields;
  std::set<std::string_view> fieldNames;
  std::uint64_t offset = 0;

  // One field line; SyntaxError inside the name, bound or type only skips the line.
  Result<bool> field() {
    const Token* t = peekToken(p);
    if (!t || t->kind != TokenKind::ID) return fail(reportUnexpectedToken(p, t));
    Token nameToken = *t;
    if (auto st = consumeToken(p); !st) return fail(st.error());
    if (isKeywordName(nameToken.text)) return fail(reportUnexpectedToken(p, &nameToken));
    RecordField f;
    // The arena copy lets the name outlive its token; both the stored field and the views in
    // fieldNames refer to it.
    auto fieldName = ctx.arena.texts.copy(nameToken.text);
    if (!fieldName) return fail(fieldName.error());
    f.name = *fieldName;
    f.count = 1;
    if (frontIsKind(p, TokenKind::LP)) {
      if (auto st = consumeToken(p); !st) return fail(st.error());
      auto number = expectToken(p, TokenKind::NUMBER);
      if (!number) return fail(number.error());
      // A bad bound is reported but does not end the line: count stays 1 and the field is still
      // added as an array.
      if (auto count = fieldCount(number->text)) {
        f.count = *count;
      } else if (auto st = errorAt(p, number->line, "117", msg::ArrayFieldBound); !st) {
        return fail(st.error());
      }
      if (auto rp = expectToken(p, TokenKind::RP); !rp) return fail(rp.error());
      f.isArray = true;
    }
    if (auto as = expectKeyword(p, "AS"); !as) return fail(as.error());
    auto typeText = parseTypeName(p);
    if (!typeText) return fail(typeText.error());
    auto type = resolveTypeName(ctx, *typeText, nameToken.line, false);
    if (!type) return fail(type.error());
    // If the type does not resolve, the size stays 0: the field is kept but takes no room.
    std::uint64_t elementSize = 0;
    if (type->present) {
      f.type = type->code;
      f.record = type->record;
      elementSize = valueSize(type->record, type->code);
    }
    // Worked out in 64 bits so that the limit test sees the true size: 4 bytes times 2,000,000,000
    // elements is 8,000,000,000, which a 32-bit product would wrap.
    std::uint64_t size = elementSize * f.count;
    // A repeated name is reported and dropped without moving offset, so the first field keeps its
    // place. Names are compared with case.
    if (fieldNames.contains(f.name)) {
      if (auto st = errorAt(p, nameToken.line, "122", msg::duplicateField(f.name, name)); !st) return fail(st.error());
    } else if (offset + size > std::numeric_limits<std::uint32_t>::max()) {
      // Offsets and sizes are 32-bit; a record this large fits no target anyway.
      if (auto st = errorAt(p, nameToken.line, "117", msg::RecordTooLarge); !st) return fail(st.error());
    } else {
      // Fields are packed in order with no padding. After a 2-byte field, an array of 10 such
      // elements starts at offset 2 and moves offset to 22.
      f.offset = static_cast<std::uint32_t>(offset);
      offset += size;
      fieldNames.insert(f.name);
      fields.push_back(f);
    }
    const Token* sep = peekToken(p);
    if (sep && (sep->kind == TokenKind::CO || sep->kind == TokenKind::NEWLINE)) {
      if (auto st = consumeToken(p); !st) return fail(st.error());
      return true;
    }
    // False tells run() that the field was complete but followed by something unexpected, already
    // reported here. Unlike an error inside the field, this gives up the whole block.
    ErrorCode e = reportUnexpectedToken(p, sep);
    if (e != ErrorCode::SyntaxError) return fail(e);
    return false;
  }

  Result<AstNode*> run() {
    auto kw = expectKeyword(p, "TYPE");
    if (!kw) return fail(kw.error());
    typeLine = kw->line;
    // Types are refused inside a routine; an empty function stack is the test for being outside
    // one.
    if (!p.functionStack.empty()) return fail(errorAndFail(p, typeLine, "118", msg::TypeInRoutine, p.lexer.fileName));
    const Token* t = peekToken(p);
    if (!t || t->kind != TokenKind::ID) return fail(reportUnexpectedToken(p, t));
    Token nameToken = *t;
    if (auto st = consumeToken(p); !st) return fail(st.error());
    auto text = ctx.arena.texts.copy(nameToken.text);
    if (!text) return fail(text.error());
    name = *text;
    if (isKeywordName(name))
      return fail(errorAndFail(p, nameToken.line, "119", msg::reservedTypeName(name), p.lexer.fileName));
    // A type may not reuse the name of a visible symbol, which also keeps the name free for the
    // constructor's function.
    if (AstNode* found = lookupSymbol(ctx.symbols, name)) {
      const Symbol& s = found->symbol();
      return fail(errorAndFail(p, nameToken.line, "120", msg::alreadyDeclaredAt(name, s.file, s.line), p.lexer.fileName));
    }
    if (auto st = expectStatementSeparator(p); !st) return fail(st.error());
    AstNode* constructor = nullptr;
    for (;;) {
      const Token* front = peekToken(p);
      if (!front) return fail(reportUnexpectedToken(p, nullptr));
      if (front->kind == TokenKind::NEWLINE) {
        if (auto st = consumeToken(p); !st) return fail(st.error());
        continue;
      }
      // Tested before field(), which would report the END pair as a bad field.
      if (atEndOf(p, "TYPE")) break;
      if (keywordAt(p, 0, "CONSTRUCTOR")) {
        // Registered before the constructor is parsed, so its body can refer to the type. The
        // layout is final from here on, which is why no field may follow.
        auto record = declareRecordType(p, name, typeLine, fields, static_cast<std::uint32_t>(offset));
        if (!record) return fail(record.error());
        auto ctor = parseConstructorMember(p, *record);
        if (!ctor) return ctor;
        constructor = *ctor;
        while (frontIsKind(p, TokenKind::NEWLINE))
          if (auto st = consumeToken(p); !st) return fail(st.error());
        // Only newlines may stand between the constructor and END TYPE. Anything else is reported
        // once and skipped, and the constructor already parsed is still returned.
        if (!atEndOf(p, "TYPE")) {
          const Token* bad = peekToken(p);
          if (auto st = errorAt(p, bad ? bad->line : typeLine, "121", msg::ConstructorNotLast); !st) return fail(st.error());
          if (auto st = skipToEnd(p, "TYPE"); !st) return fail(st.error());
          return constructor;
        }
        if (auto st = consumeTwo(p); !st) return fail(st.error());
        return constructor;
      }
      auto ok = field();
      if (!ok) {
        if (ok.error() != ErrorCode::SyntaxError) return fail(ok.error());
        // Only this line is lost: fields accepted earlier stay, and the loop goes on with the next
        // line.
        if (auto st = skipToNewline(p); !st) return fail(st.error());
        continue;
      }
      if (!*ok) return fail(ErrorCode::SyntaxError);
    }
    if (auto st = consumeTwo(p); !st) return fail(st.error());
    // Without a constructor the block yields no node; its effect is the type now registered in the
    // scope.
    auto record = declareRecordType(p, name, typeLine, std::move(fields), static_cast<std::uint32_t>(offset));
    if (!record) return fail(record.error());
    return nullptr;
  }
};

}  // namespace

Result<AstNode*> parseTypeBlock(ParserState& p) {
  TypeBlockParser t{p, p.ctx, {}, 0, {}, {}, 0};
  // The field list and name set grow on the heap while parsing, so the whole run goes through the
  // allocation guard.
  auto r = guardAlloc([&] { return t.run(); });
  if (!r) return fail(r.error());
  return *r;
}

Result<AstNode*> parseConstructorStatement(ParserState& p) {
  // Takes the depths before any token is read, so recover() can be used from the first error after
  // the keyword.
  ConstructorParser c = constructorParser(p);
  auto kw = expectKeyword(p, "CONSTRUCTOR");
  if (!kw) return fail(kw.error());
  const Token* t = peekToken(p);
  if (!t || t->kind != TokenKind::ID) {
    ErrorCode e = reportUnexpectedToken(p, t);
    if (e != ErrorCode::SyntaxError) return fail(e);
    // With no usable name the whole body is skipped, so its statements are not parsed as if they
    // stood outside a constructor.
    return c.recover();
  }
  Token nameToken = *t;
  if (auto st = consumeToken(p); !st) return fail(st.error());
  auto name = p.ctx.arena.texts.copy(nameToken.text);
  if (!name) return fail(name.error());
  // The key is lowered as in typeKey. A name over 64 characters is not looked up and is reported
  // as undeclared.
  RecordType* record = name->size() <= 64 ? lookupTypeName(p.ctx.symbols, asciiLower(*name), nullptr) : nullptr;
  if (!record) {
    if (auto st = errorAt(p, nameToken.line, "128", msg::notADeclaredType(*name)); !st) return fail(st.error());
    return c.recover();
  }
  return c.guarded(*kw, *name, record);
}

}  // namespace mvn
