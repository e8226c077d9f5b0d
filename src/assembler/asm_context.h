#pragma once
// The per-unit assembler context and the token-buffer operations every parser
// of the assembler uses.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/asm_arena.h"
#include "assembler/asm_expr.h"
#include "assembler/asm_instruction.h"
#include "assembler/asm_labels.h"
#include "assembler/asm_lexer.h"
#include "common/diagnostics.h"
#include "common/error.h"
#include "preprocessor/preprocessor.h"

namespace mvn {

// Where INCBIN looks after the source directory: the library directories of the
// compile's architecture and its parents, then the -I directories.
using AsmIncludeSettings = SearchRoots;

struct AsmInitEntry {
  std::string_view name;
  std::uint32_t line = 0;
};

// What a caller chooses for one unit.
struct AsmUnitOptions {
  std::string source_directory;  // first INCBIN directory; empty: none
  AsmIncludeSettings include_settings;
  std::uint64_t call_far_size = 16;
  std::uint64_t jp_far_size = 8;
  std::vector<std::string> same_bank_prefixes;
  bool z80n = false;
};

// The lookahead, front token first: a ring that holds the few tokens a
// statement looks at. It is asked its size at every step, which a deque
// answers only after some arithmetic.
class AsmLookahead {
 public:
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  const AsmToken& front() const { return ring_[head_]; }
  const AsmToken& operator[](std::size_t i) const { return ring_[(head_ + i) & (ring_.size() - 1)]; }
  void push_back(const AsmToken& token) {
    makeRoom();
    ring_[(head_ + count_) & (ring_.size() - 1)] = token;
    ++count_;
  }
  void push_front(const AsmToken& token) {
    makeRoom();
    head_ = (head_ + ring_.size() - 1) & (ring_.size() - 1);
    ring_[head_] = token;
    ++count_;
  }
  void pop_front() {
    head_ = (head_ + 1) & (ring_.size() - 1);
    --count_;
  }

 private:
  // Doubles a full ring (its size stays a power of two), front token first.
  void makeRoom() {
    if (count_ < ring_.size()) return;
    std::vector<AsmToken> bigger(ring_.empty() ? 8 : 2 * ring_.size());
    for (std::size_t i = 0; i < count_; ++i) bigger[i] = (*this)[i];
    ring_.swap(bigger);
    head_ = 0;
  }
  std::vector<AsmToken> ring_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

// One unit. Not movable: tokens, symbols and expressions point into its arena.
struct AsmContext {
  AsmContext() = default;
  AsmContext(const AsmContext&) = delete;
  AsmContext& operator=(const AsmContext&) = delete;

  AsmArena allocator;  // first: everything below may point into it
  AsmLexer lexer;
  AsmLookahead tokens;
  AsmLabelState labels;
  DiagnosticSink* sink = nullptr;
  std::optional<std::int64_t> end_entry;
  AsmExpr* end_expression = nullptr;  // END's operand, evaluated again after jumps are shortened
  // In blocks rather than one array: no doubling while pass one reads, and
  // pass two can let each go as it turns it into a fix-up.
  std::deque<AsmPlacedInstruction> instructions;
  std::vector<AsmInitEntry> init_entries;
  std::string source_directory;
  AsmIncludeSettings include_settings;
  std::uint64_t call_far_size = 16;
  std::uint64_t jp_far_size = 8;
  std::vector<std::string> same_bank_prefixes;
  bool z80n = false;
};

// A fresh context over `text` (which must outlive it), reporting to `sink`.
// Fails with FileTooBig when the text does not fit 32-bit offsets. The caller
// then runs asmLex(context, 2).
Result<std::unique_ptr<AsmContext>> makeAsmContext(std::string_view text, DiagnosticSink& sink,
                                                   AsmUnitOptions options = {});

// Lexes until the lookahead holds n tokens or the text ends.
Status asmLex(AsmContext& context, std::size_t n);
// The token at index i of the lookahead (filled as needed); nothing past the end.
std::optional<AsmToken> peekAsmToken(AsmContext& context, std::size_t i);
// Removes the front token; UnexpectedEof when none is left.
Result<AsmToken> nextAsmToken(AsmContext& context);
// Removes the front token when it has `kind`; UnexpectedToken (token kept) or
// UnexpectedEof otherwise.
Result<AsmToken> expectAsmToken(AsmContext& context, AsmTokenKind kind);

// "Syntax error. Unexpected token '<text>' [<kind>]" ("[<WORD>]" for a reserved
// word), or "Syntax error. Unexpected end of line [NEWLINE]".
std::string asmUnexpectedTokenMessage(const AsmToken& token, bool z80n);

// Reports "Syntax error. <text>" at (line, column 1), empty file name.
Status reportAsmSyntaxError(AsmArena& allocator, DiagnosticSink& sink, std::uint32_t line, std::string_view text);

}  // namespace mvn
