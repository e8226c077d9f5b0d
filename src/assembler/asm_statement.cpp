/*
 * Parses one assembly statement from the token lookahead and either carries it out or hands back
 * an instruction to place. asmStatement first looks for a label, then offers the front word to
 * directive, and only then to the instruction parser. Directives such as ORG, PROC or NAMESPACE
 * change the label state in ctx.labels directly, while DEFB, DEFW, DEFS and INCBIN come back as
 * instructions. A failed Result carries an ErrorCode upwards; a problem already written to the
 * sink yields an ordinary result with nothing to place.
 */
#include <string>
#include <vector>

#include "assembler/asm_statement.h"
#include "assembler/instructions.h"
#include "assembler/z80_table.h"

namespace mvn {

namespace {

using Tag = AsmStatementResult::Tag;

AsmStatementResult nothing() { return AsmStatementResult{}; }

Result<AsmStatementResult> placed(Result<AsmInstruction> instruction) {
  if (!instruction) return fail(instruction.error());
  return AsmStatementResult{Tag::instruction, std::move(*instruction)};
}

// An empty text matches a token of the right kind whatever it says. Past the end of the lookahead
// the answer is false.
bool frontIs(AsmContext& ctx, std::size_t i, AsmTokenKind kind, std::string_view text = {}) {
  auto t = peekAsmToken(ctx, i);
  return t && t->kind == kind && (text.empty() || t->text == text);
}

// One or more ID tokens separated by commas, the word already taken.
Result<std::vector<AsmToken>> parseNameList(AsmContext& ctx) {
  std::vector<AsmToken> names;
  for (;;) {
    auto name = expectAsmToken(ctx, AsmTokenKind::ID);
    if (!name) return fail(name.error());
    names.push_back(*name);
    if (!frontIs(ctx, 0, AsmTokenKind::COMMA)) return names;
    // The comma is taken only once it has been seen, so the next round must find a name: "LOCAL
    // a," ends in the error of expectAsmToken.
    if (auto s = nextAsmToken(ctx); !s) return fail(s.error());
  }
}

// An ORG or ALIGN operand, reported when it names undefined labels.
Result<std::optional<std::int64_t>> originOperand(AsmArena& allocator, AsmContext& ctx) {
  auto e = parseAsmExpr(allocator, ctx, 0);
  if (!e) return fail(e.error());
  auto v = evalAsmExpr(allocator, *ctx.sink, *e, false);
  if (!v) return fail(v.error());
  // An empty optional tells ORG and ALIGN to leave the location counter alone; the undefined label
  // has been reported by then.
  if (!v->known) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(v->value);
}

// Moves the location counter up to the next multiple of the operand. With the counter at 32771 and
// ALIGN 256, rest is 3, padding is 253 and the new origin is 33024.
Result<AsmStatementResult> align(AsmArena& allocator, AsmContext& ctx, std::uint32_t line) {
  auto v = originOperand(allocator, ctx);
  if (!v) return fail(v.error());
  if (!*v) return nothing();
  const std::int64_t a = **v;
  // This also keeps zero and negative divisors away from the mod operations below, whose results
  // are dereferenced without a check.
  if (a <= 1) {
    if (auto s = reportAsmError(*ctx.sink, line, "ALIGN value must be greater than 1"); !s) return fail(s.error());
    return nothing();
  }
  const std::int64_t pc = ctx.labels.location_counter;
  const std::int64_t rest = *applyAsmOperator(AsmOperator::mod, pc, a);
  // The second mod covers a counter that is already aligned: rest is 0, a - rest equals a, and the
  // padding becomes 0 instead of a whole extra block.
  const std::int64_t padding = *applyAsmOperator(AsmOperator::mod, a - rest, a);
  if (auto s = setOrigin(ctx.labels, *ctx.sink, *applyAsmOperator(AsmOperator::add, pc, padding), line); !s)
    return fail(s.error());
  return nothing();
}

Result<AsmStatementResult> defs(AsmArena& allocator, AsmContext& ctx, std::uint32_t line) {
  auto list = parseExprList(allocator, ctx);
  if (!list) return fail(list.error());
  // A lone operand gets a second one of zero, so "DEFS 10" is built exactly like "DEFS 10,0".
  if (list->size() == 1) list->push_back(makeNumberExpr(allocator, line, 0));
  if (list->size() > 2) {
    if (auto s = reportAsmError(*ctx.sink, line, "too many arguments for DEFS"); !s) return fail(s.error());
  }
  return placed(makeAsmInstruction(allocator, *ctx.sink, line, "DEFS", std::move(*list)));
}

// The directive named by the front token, or nothing when it names none.
Result<std::optional<AsmStatementResult>> directive(AsmArena& allocator, AsmContext& ctx) {
  using Done = std::optional<AsmStatementResult>;
  // Copied, because w and line are still read after take() has removed the token. The caller must
  // have checked that a front token exists.
  const AsmToken word = *peekAsmToken(ctx, 0);
  const std::string_view w = word.text;
  const std::uint32_t line = word.line;
  DiagnosticSink& sink = *ctx.sink;
  auto take = [&]() -> Status {
    auto t = nextAsmToken(ctx);
    if (!t) return fail(t.error());
    return {};
  };
  auto wrap = [](Result<AsmStatementResult> r) -> Result<Done> {
    if (!r) return fail(r.error());
    return Done(std::move(*r));
  };
  // Turns the Status of a label-state call into a directive that was carried out and places
  // nothing.
  auto done = [&](Status s) -> Result<Done> {
    if (!s) return fail(s.error());
    return Done(nothing());
  };

  // PUSH and POP are also instructions, so the second token decides: "PUSH HL" falls through with
  // nothing taken.
  if ((w == "PUSH" || w == "POP") && frontIs(ctx, 1, AsmTokenKind::ID, "NAMESPACE")) {
    if (auto s = take(); !s) return fail(s.error());
    if (auto s = take(); !s) return fail(s.error());
    if (w == "POP") return done(popNamespace(ctx.labels, sink, line));
    auto name = peekAsmToken(ctx, 0);
    // The name is optional, so it is peeked at first. A reserved word stays in the lookahead and
    // the namespace is pushed without a name.
    if (name && name->kind == AsmTokenKind::ID && !isReservedWord(name->text, ctx.z80n)) {
      if (auto s = take(); !s) return fail(s.error());
      pushNamespace(ctx.labels, name->text);
    } else {
      pushNamespace(ctx.labels, std::nullopt);
    }
    return Done(nothing());
  }
  if (w == "NAMESPACE") {
    if (auto s = take(); !s) return fail(s.error());
    auto name = expectAsmToken(ctx, AsmTokenKind::ID);
    if (!name) return fail(name.error());
    setNamespace(ctx.labels, name->text);
    return Done(nothing());
  }
  if (w == "ORG") {
    if (auto s = take(); !s) return fail(s.error());
    auto v = originOperand(allocator, ctx);
    if (!v) return fail(v.error());
    if (*v) return done(setOrigin(ctx.labels, sink, **v, line));
    return Done(nothing());
  }
  if (w == "ALIGN") {
    if (auto s = take(); !s) return fail(s.error());
    return wrap(align(allocator, ctx, line));
  }
  // The three spellings share one shape, so later steps see only DEFB. DS and DW are folded into
  // DEFS and DEFW in the same way.
  if (w == "DEFB" || w == "DB" || w == "DEFM") {
    if (auto s = take(); !s) return fail(s.error());
    auto list = parseByteList(allocator, ctx);
    if (!list) return fail(list.error());
    return wrap(placed(makeAsmInstruction(allocator, sink, line, "DEFB", std::move(*list))));
  }
  if (w == "DEFS" || w == "DS") {
    if (auto s = take(); !s) return fail(s.error());
    return wrap(defs(allocator, ctx, line));
  }
  if (w == "DEFW" || w == "DW") {
    if (auto s = take(); !s) return fail(s.error());
    auto list = parseExprList(allocator, ctx);
    if (!list) return fail(list.error());
    return wrap(placed(makeAsmInstruction(allocator, sink, line, "DEFW", std::move(*list))));
  }
  if (w == "PROC") {
    if (auto s = take(); !s) return fail(s.error());
    beginProc(ctx.labels, line);
    return Done(nothing());
  }
  if (w == "ENDP") {
    if (auto s = take(); !s) return fail(s.error());
    return done(endProc(ctx.labels, sink, line));
  }
  if (w == "LOCAL" || w == "EXTERN" || w == "PUBLIC") {
    if (auto s = take(); !s) return fail(s.error());
    auto names = parseNameList(ctx);
    if (!names) return fail(names.error());
    for (const auto& n : *names) {
      if (w == "LOCAL") {
        if (auto s = declareLocal(ctx.labels, sink, n.text, line); !s) return fail(s.error());
      } else if (w == "EXTERN") {
        declareExtern(ctx.labels, n.text, line);
      } else {
        // PUBLIC defines nothing: it sets a flag on the entry that referenceLabel returns for the
        // name.
        referenceLabel(ctx.labels, n.text, line)->is_public = true;
      }
    }
    return Done(nothing());
  }
  // No take() here, since parseIncbin expects its own word still in front.
  if (w == "INCBIN") {
    auto r = parseIncbin(allocator, ctx);
    if (!r) return fail(r.error());
    if (!*r) return Done(nothing());
    return Done(AsmStatementResult{Tag::instruction, std::move(*r)});
  }
  // No token has been taken on this path, so asmStatement can pass the same front word to the
  // instruction parser. This empty optional differs from a Done holding Tag::nothing, which means
  // the directive was handled.
  return Done();
}

Result<AsmStatementResult> instruction(AsmArena& allocator, AsmContext& ctx) {
  auto r = parseAsmInstruction(allocator, ctx);
  if (!r) return fail(r.error());
  if (!*r) return nothing();
  return AsmStatementResult{Tag::instruction, std::move(*r)};
}

}  // namespace

Result<AsmStatementResult> asmStatement(AsmArena& allocator, AsmContext& ctx) {
  if (auto s = asmLex(ctx, 1); !s) return fail(s.error());
  auto first = peekAsmToken(ctx, 0);
  if (!first) return nothing();
  ctx.labels.current_file = std::string(ctx.lexer.file_name);
  // Reserved words are kept from becoming labels; otherwise a line holding only "NOP" would define
  // a label called NOP.
  const bool reserved = first->kind == AsmTokenKind::ID && isReservedWord(first->text, ctx.z80n);
  if (!reserved && (first->kind == AsmTokenKind::INTEGER || first->kind == AsmTokenKind::ID)) {
    auto second = peekAsmToken(ctx, 1);
    const bool alone = !second || second->kind == AsmTokenKind::NEWLINE;
    const bool colon = second && second->kind == AsmTokenKind::CO;
    // A name followed by anything else is no label: in "loop NOP" the word loop is treated as the
    // start of a directive or instruction.
    if (alone || colon) {
      if (auto s = nextAsmToken(ctx); !s) return fail(s.error());
      if (colon) {
        if (auto s = expectAsmToken(ctx, AsmTokenKind::CO); !s) return fail(s.error());
      }
      if (auto s = defineAsmLabel(ctx.labels, *ctx.sink, first->text, first->line, std::nullopt); !s)
        return fail(s.error());
      // After a colon the caller may find another statement on the same line. A label standing
      // alone has its newline still ahead, so there is nothing more to report.
      return AsmStatementResult{colon ? Tag::label : Tag::nothing, std::nullopt};
    }
    if (first->kind == AsmTokenKind::INTEGER) return instruction(allocator, ctx);
  }
  if (first->kind == AsmTokenKind::ID) {
    auto d = directive(allocator, ctx);
    if (!d) return fail(d.error());
    // An empty optional means the word was no directive, and the instruction parser below gets its
    // turn.
    if (*d) return std::move(**d);
  }
  return instruction(allocator, ctx);
}

}  // namespace mvn
