/*
 * Builds the context of one unit and serves its tokens. Tokens are pulled from the lexer into the
 * lookahead only as they are asked for, then peeked at by index or taken from the front. Lexer
 * failures are passed on as errors, except by the peek, which answers them as it does the end of
 * the text.
 */
#include "assembler/asm_context.h"

#include <limits>

namespace mvn {

Result<std::unique_ptr<AsmContext>> makeAsmContext(std::string_view text, DiagnosticSink& sink,
                                                   AsmUnitOptions options) {
  // Token offsets are 32-bit.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) return fail(ErrorCode::FileTooBig);
  auto context = std::make_unique<AsmContext>();
  AsmContext& c = *context;
  c.lexer.text = text;
  // The lexer and the label state point at the arena inside this heap object, so its address must
  // hold while the unique_ptr is handed on.
  c.lexer.allocator = &c.allocator;
  c.lexer.sink = &sink;
  c.lexer.z80n = options.z80n;
  c.labels.allocator = &c.allocator;
  c.sink = &sink;
  c.source_directory = std::move(options.source_directory);
  c.include_settings = std::move(options.include_settings);
  c.call_far_size = options.call_far_size;
  c.jp_far_size = options.jp_far_size;
  c.same_bank_prefixes = std::move(options.same_bank_prefixes);
  c.z80n = options.z80n;
  return context;
}

Status asmLex(AsmContext& context, std::size_t n) {
  while (context.tokens.size() < n) {
    auto token = lexAsmToken(context.lexer);
    if (!token) return fail(token.error());
    // The end of the text is a success with fewer than n tokens, so callers check the size
    // afterwards.
    if (!*token) break;
    context.tokens.push_back(**token);
  }
  return {};
}

std::optional<AsmToken> peekAsmToken(AsmContext& context, std::size_t i) {
  if (!asmLex(context, i + 1)) return std::nullopt;
  if (context.tokens.size() <= i) return std::nullopt;
  return context.tokens[i];
}

Result<AsmToken> nextAsmToken(AsmContext& context) {
  if (auto s = asmLex(context, 1); !s) return fail(s.error());
  if (context.tokens.empty()) return fail(ErrorCode::UnexpectedEof);
  AsmToken token = context.tokens.front();
  context.tokens.pop_front();
  // Refilling to two tokens means a lexer failure further on surfaces here, when the token is
  // already off the lookahead.
  if (auto s = asmLex(context, 2); !s) return fail(s.error());
  return token;
}

Result<AsmToken> expectAsmToken(AsmContext& context, AsmTokenKind kind) {
  if (auto s = asmLex(context, 1); !s) return fail(s.error());
  if (context.tokens.empty()) return fail(ErrorCode::UnexpectedEof);
  // Tested before anything is removed, so a mismatch leaves the token for the caller.
  if (context.tokens.front().kind != kind) return fail(ErrorCode::UnexpectedToken);
  return nextAsmToken(context);
}

std::string asmUnexpectedTokenMessage(const AsmToken& token, bool z80n) {
  if (token.kind == AsmTokenKind::NEWLINE) return "Syntax error. Unexpected end of line [NEWLINE]";
  bool reserved = token.kind == AsmTokenKind::ID && isReservedWord(token.text, z80n);
  return ppUnexpectedTokenMessage(token.text, reserved ? token.text : asmTokenKindName(token.kind));
}

Status reportAsmSyntaxError(AsmArena&, DiagnosticSink& sink, std::uint32_t line, std::string_view text) {
  std::string message = "Syntax error. ";
  message += text;
  return reportAsmError(sink, line, message);
}

}  // namespace mvn
