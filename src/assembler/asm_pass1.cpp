/*
 * Walks the token queue of an AsmContext line by line and turns statements into instructions
 * placed at an address in a section. run() hands the front token to line(), which takes the init,
 * END, EQU or ordinary statement path; place() then advances the location counter in the shared
 * label state. Syntax mistakes go to the diagnostic sink and reading goes on, while a returned
 * failure stops the pass. Jumps of kind jps get their longest size here; asmPass2 may shorten
 * them, so it runs second on the same context.
 */
#include <string>
#include <vector>

#include "assembler/asm_statement.h"
#include "assembler/assembler.h"
#include "assembler/instructions.h"
#include "assembler/z80_table.h"

namespace mvn {

namespace {

// DEFS counts beyond a 64K address space are refused rather than laid down.
constexpr std::int64_t kMaxDefsCount = 65536;

// Separates mistakes in the source, which recover() turns into diagnostics, from failures such as
// OutOfMemory, which have to reach the caller.
bool isParseFailure(ErrorCode code) { return code == ErrorCode::UnexpectedToken || code == ErrorCode::UnexpectedEof; }

class PassOne {
 public:
  // The sink is dereferenced here, so the context must carry one.
  explicit PassOne(AsmContext& ctx) : ctx_(ctx), arena_(ctx.allocator), sink_(*ctx.sink) {}

  Status run() {
    for (;;) {
      if (auto s = asmLex(ctx_, 1); !s) return s;
      auto first = peekAsmToken(ctx_, 0);
      if (!first) return {};
      // Messages name the file of the line's #line mark (an included file's
      // inline assembly); without one they stay the main file's.
      const std::size_t before = sink_.diagnostics().size();
      // "(stdin)" is the lexer's default name and becomes an empty view, which pass two takes as
      // "no file to record".
      const std::string_view file = ctx_.lexer.file_name == "(stdin)" ? std::string_view() : ctx_.lexer.file_name;
      lineFile_ = file;
      auto outcome = line(*first);
      // Runs before the outcome is checked, so diagnostics of a line that failed get their file
      // name too.
      if (!file.empty()) sink_.nameFileFrom(before, file);
      if (!outcome) return fail(outcome.error());
      if (*outcome == Outcome::end) return {};
    }
  }

 private:
  enum class Outcome { next, end };

  Result<Outcome> line(const AsmToken& first) {
    if (first.kind == AsmTokenKind::NEWLINE) {
      ctx_.tokens.pop_front();
      return Outcome::next;
    }
    if (first.kind == AsmTokenKind::INIT) {
      ctx_.tokens.pop_front();
      const std::size_t before = sink_.diagnostics().size();
      auto name = expectAsmToken(ctx_, AsmTokenKind::STRING);
      if (!name) return recover(name.error(), before);
      ctx_.init_entries.push_back(AsmInitEntry{name->text, name->line});
      return endOfLine();
    }
    // Reserved words arrive in upper case, so this one comparison also matches "end" and "End".
    if (first.kind == AsmTokenKind::ID && first.text == "END") return end();
    // A reserved word cannot be named by EQU; such a line goes to statements() instead.
    if (first.kind == AsmTokenKind::ID && !isReservedWord(first.text, ctx_.z80n)) {
      auto second = peekAsmToken(ctx_, 1);
      if (second && second->kind == AsmTokenKind::ID && second->text == "EQU") return equ(first);
    }
    return statements();
  }

  Result<Outcome> end() {
    ctx_.tokens.pop_front();
    if (auto s = asmLex(ctx_, 1); !s) return fail(s.error());
    auto next = peekAsmToken(ctx_, 0);
    if (next && next->kind != AsmTokenKind::NEWLINE) {
      const std::size_t before = sink_.diagnostics().size();
      auto e = parseAsmExpr(arena_, ctx_, 0);
      if (!e) {
        // A malformed entry expression is reported, yet END still ends the unit.
        if (auto s = recover(e.error(), before); !s) return fail(s.error());
        return Outcome::end;
      }
      auto v = evalAsmExpr(arena_, sink_, *e, false);
      if (!v) return fail(v.error());
      // The expression is kept beside its value because shrinking jumps in pass two can move the
      // labels it names.
      ctx_.end_entry = v->known ? std::optional<std::int64_t>(v->value) : std::nullopt;
      ctx_.end_expression = *e;
    }
    return Outcome::end;
  }

  Result<Outcome> equ(const AsmToken& name) {
    ctx_.tokens.pop_front();
    ctx_.tokens.pop_front();
    const std::size_t before = sink_.diagnostics().size();
    auto e = parseAsmExpr(arena_, ctx_, 0);
    if (!e) return recover(e.error(), before);
    ctx_.labels.current_file = std::string(ctx_.lexer.file_name);
    // The expression is handed over unevaluated, so an EQU can refer to labels that come later in
    // the text.
    if (auto s = defineAsmLabel(ctx_.labels, sink_, name.text, name.line, AsmLabelValue{0, *e, true}); !s)
      return fail(s.error());
    return endOfLine();
  }

  Result<Outcome> statements() {
    // True where a statement may begin: at the start, after a ':' and after a label. "LD A,B :
    // RET" is accepted, while "LD A,B RET" is an error at RET.
    bool expected = true;
    for (;;) {
      if (auto s = asmLex(ctx_, 1); !s) return fail(s.error());
      auto t = peekAsmToken(ctx_, 0);
      if (!t || t->kind == AsmTokenKind::NEWLINE) return endOfLine();
      if (t->kind == AsmTokenKind::CO) {
        ctx_.tokens.pop_front();
        expected = true;
        continue;
      }
      if (!expected) {
        std::string message = "Syntax error. Unexpected token '" + std::string(t->text) + "'";
        if (auto s = reportAsmError(sink_, t->line, message); !s) return fail(s.error());
        return endOfLine();
      }
      const std::size_t before = sink_.diagnostics().size();
      // The front token's start and the lexer position together show whether asmStatement consumed
      // anything. If neither changed, the token is dropped below; otherwise run() would meet it
      // again forever.
      const std::uint32_t frontStart = t->start;
      const std::uint32_t position = ctx_.lexer.position;
      auto r = asmStatement(arena_, ctx_);
      if (!r) return recover(r.error(), before);
      using Tag = AsmStatementResult::Tag;
      if (r->tag == Tag::nothing) {
        // New diagnostics mean the statement was already reported, so its leftover tokens are
        // dropped rather than reported a second time.
        if (sink_.diagnostics().size() != before) skipRestOfLine();
        // A statement always takes at least its first token; make sure of it.
        auto now = peekAsmToken(ctx_, 0);
        if (now && now->start == frontStart && ctx_.lexer.position == position) ctx_.tokens.pop_front();
        return endOfLine();
      }
      if (r->tag == Tag::label) {
        expected = true;
        continue;
      }
      if (auto s = place(std::move(*r->instruction)); !s) return fail(s.error());
      expected = false;
    }
  }

  // A statement that could not be read (a missing name, an unclosed
  // parenthesis, a register indirection without its closer) is the user's
  // mistake: it is reported at its line, unless it already was, and the rest
  // of the line is skipped.
  Result<Outcome> recover(ErrorCode code, std::size_t before) {
    if (!isParseFailure(code)) return fail(code);
    // An unchanged count means nobody has described the mistake yet. The front token is then
    // blamed, or the lexer's current line when no token is left.
    if (sink_.diagnostics().size() == before) {
      auto t = peekAsmToken(ctx_, 0);
      Status s = t ? reportAsmError(sink_, t->line, asmUnexpectedTokenMessage(*t, ctx_.z80n))
                   : reportAsmError(sink_, ctx_.lexer.line, "Syntax error. Unexpected end of file");
      if (!s) return fail(s.error());
    }
    skipRestOfLine();
    return endOfLine();
  }

  // Stops in front of the NEWLINE, which endOfLine() takes. A ':' does not stop it, so later
  // statements on the same line are skipped as well.
  void skipRestOfLine() {
    for (;;) {
      auto t = peekAsmToken(ctx_, 0);
      if (!t || t->kind == AsmTokenKind::NEWLINE) return;
      ctx_.tokens.pop_front();
    }
  }

  // Takes a whole run of NEWLINE tokens, blank lines included, and leaves any other token in front
  // for the next round.
  Result<Outcome> endOfLine() {
    for (;;) {
      auto t = peekAsmToken(ctx_, 0);
      if (!t || t->kind != AsmTokenKind::NEWLINE) return Outcome::next;
      ctx_.tokens.pop_front();
    }
  }

  // Holds only for a single operand that is a bare label; a sum such as label+1 gives false. One
  // leading dot is ignored, so with the prefix "lib" the label ".lib.print" matches.
  bool sameBank(const AsmInstruction& ins) const {
    if (ctx_.same_bank_prefixes.empty() || ins.operands.size() != 1) return false;
    const AsmExpr* e = ins.operands[0];
    if (e->kind != AsmExprKind::label) return false;
    std::string_view name = e->symbol->name;
    if (!name.empty() && name[0] == '.') name.remove_prefix(1);
    for (const auto& prefix : ctx_.same_bank_prefixes)
      if (name.starts_with(prefix)) return true;
    return false;
  }

  // The number of bytes the instruction lays; their values are the linker's.
  Result<std::uint64_t> sizeOf(const AsmInstruction& ins) {
    using Kind = AsmInstructionKind;
    switch (ins.kind) {
      case Kind::instruction: {
        if (!ins.entry) return 0;
        // A deferred instruction is sized from its table entry alone, without evaluating its
        // operands yet.
        if (ins.deferred) return encodedSize(*ins.entry, ins.line, sink_);
        auto values = evaluateInstructionOperands(ins, arena_, sink_);
        if (!values) return fail(values.error());
        if (!*values) return 0;
        return encodedSize(*ins.entry, std::span<const std::int64_t>(**values), ins.line, sink_);
      }
      case Kind::defb: return ins.operands.size();
      case Kind::defw: return ins.operands.size() * 2;
      // The count is needed now because it moves every address after it; an unknown count lays
      // nothing. 0 and 65536 are accepted, -1 and 65537 are reported.
      case Kind::defs: {
        if (ins.operands.empty()) return 0;
        auto count = evalAsmExpr(arena_, sink_, ins.operands[0], false);
        if (!count) return fail(count.error());
        if (!count->known) return 0;
        if (count->value < 0 || count->value > kMaxDefsCount) {
          std::string message = "DEFS size out of range [0 .. 65536]. Current value: " + std::to_string(count->value);
          if (auto s = reportAsmError(sink_, ins.line, message); !s) return fail(s.error());
          return 0;
        }
        return static_cast<std::uint64_t>(count->value);
      }
      // A target in the same bank needs just a plain three-byte CALL or JP; otherwise the size
      // configured in the context applies.
      case Kind::call_far: return sameBank(ins) ? 3 : ctx_.call_far_size;
      case Kind::jp_far: return sameBank(ins) ? 3 : ctx_.jp_far_size;
      case Kind::jps: return 3;
    }
    return 0;
  }

  Status place(AsmInstruction ins) {
    // After the first error nothing more is placed, but the rest of the unit is still parsed so
    // that its syntax errors show up too.
    if (sink_.hasErrors()) return {};
    AsmLabelState& labels = ctx_.labels;
    const std::int64_t at = labels.location_counter;
    // Marked before the size is known, so an instruction that lays no bytes is marked as well.
    labels.address_marks.emplace_back(at, 1);
    auto size = sizeOf(ins);
    if (!size) return fail(size.error());
    ins.file = lineFile_;
    // The section number is stored because shrinking a jump in pass two moves only the
    // instructions of the same section.
    ctx_.instructions.push_back(AsmPlacedInstruction{static_cast<std::uint64_t>(at), std::move(ins), labels.current_section});
    if (*size == 0) {
      labels.empty_instructions.insert(at);
      return {};
    }
    // A three-byte instruction at 32768 covers 32768 to 32770 and leaves the counter at 32771.
    labels.byte_image.add(at, *size);
    // Wraps, never overflows.
    labels.location_counter = static_cast<std::int64_t>(static_cast<std::uint64_t>(at) + *size);
    return {};
  }

  AsmContext& ctx_;
  std::string_view lineFile_;  // the file of the line being read (kept in the arena)
  AsmArena& arena_;
  DiagnosticSink& sink_;
};

}  // namespace

// The results stay in the context. Success does not mean the source had no errors: the caller has
// to ask the sink.
Status asmPass1(AsmContext& context) { return PassOne(context).run(); }

}  // namespace mvn
