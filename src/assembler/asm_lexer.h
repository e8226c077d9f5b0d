#pragma once
// Assembler tokens and the lexer of one unit's text.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/asm_arena.h"
#include "common/diagnostics.h"
#include "common/error.h"

namespace mvn {

// Numbered as messages print them (asmTokenKindName). INIT is printed "_INIT".
enum class AsmTokenKind : std::uint8_t {
  ID = 0,
  STRING = 1,
  INTEGER = 2,
  NEWLINE = 3,
  INIT = 4,  // the word "init" inside a '#' line
  CO = 5,
  COMMA = 6,
  PLUS = 7,
  MINUS = 8,
  MUL = 9,
  DIV = 10,
  MOD = 11,
  POW = 12,
  APO = 13,
  ADDR = 14,
  LB = 15,
  RB = 16,
  LP = 17,
  RP = 18,
  LPP = 19,  // reserved; never produced
  RPP = 20,  // reserved; never produced
  LSHIFT = 21,
  RSHIFT = 22,
  BAND = 23,
  BOR = 24,
  BXOR = 25,
};

inline constexpr std::size_t kAsmTokenKindCount = 26;

// "ID", "STRING", ..., "_INIT", ... as diagnostics print the kind.
std::string_view asmTokenKindName(AsmTokenKind kind);

struct AsmToken {
  // ID: the source spelling, or an upper-case copy for a reserved word or a
  // temporary-label reference; STRING: the unescaped content; INTEGER: the
  // value in decimal.
  std::string_view text;
  std::uint32_t start = 0;  // byte offsets into the unit text
  std::uint32_t end = 0;
  std::uint32_t line = 0;  // a NEWLINE carries the line it ends
  std::uint32_t column = 1;
  AsmTokenKind kind = AsmTokenKind::ID;
};

struct AsmLexer {
  std::string_view text;  // the whole unit; must outlive the lexer
  std::uint32_t position = 0;
  AsmArena* allocator = nullptr;
  std::vector<std::uint8_t> mode_stack{0};  // top: 0 normal, 1 inside a '#' line
  std::string_view file_name = "(stdin)";
  DiagnosticSink* sink = nullptr;  // none: illegal characters are not reported
  std::uint32_t line = 1;
  bool z80n = false;
  bool parenthesis_mode = false;  // always off
};

// The 112 reserved words and the 20 Z80N words, lower case, in table order.
inline constexpr std::array<std::string_view, 112> kAsmReservedWords = {
    "adc", "add", "and", "bit", "call", "ccf", "cp", "cpd", "cpdr", "cpi", "cpir", "cpl", "daa", "dec",
    "di", "djnz", "ei", "ex", "exx", "halt", "im", "in", "inc", "ind", "indr", "ini", "inir", "jp",
    "jps", "jr", "ld", "ldd", "lddr", "ldi", "ldir", "neg", "nop", "or", "otdr", "otir", "out", "outd",
    "outi", "pop", "push", "res", "ret", "reti", "retn", "rl", "rla", "rlc", "rlca", "rld", "rr", "rra",
    "rrc", "rrca", "rrd", "rst", "sbc", "scf", "set", "sla", "sll", "sra", "srl", "sub", "xor", "align",
    "org", "defb", "defm", "db", "defs", "defw", "ds", "dw", "equ", "proc", "endp", "local", "end",
    "incbin", "namespace", "a", "b", "c", "d", "e", "h", "l", "i", "r", "ixh", "ixl", "iyh", "iyl",
    "af", "bc", "de", "hl", "ix", "iy", "sp", "z", "nz", "nc", "po", "pe", "p", "m"};
inline constexpr std::array<std::string_view, 20> kAsmZ80nReservedWords = {
    "ldix", "ldws",   "ldirx",   "lddx",    "lddrx", "ldpirx", "outinb", "mul",  "swapnib", "mirror",
    "nextreg", "pixeldn", "pixelad", "setae", "test", "bsla",   "bsra",   "bsrl", "bsrf",    "brlc"};

// True when `text` (at most 64 bytes) is a reserved word in any case; the Z80N
// words count only with `z80n`.
bool isReservedWord(std::string_view text, bool z80n);

// A token over text[start, end) with the lexer's current line, column 1.
AsmToken makeAsmToken(const AsmLexer& lexer, AsmTokenKind kind, std::uint32_t start, std::uint32_t end);

// `text` with every doubled double quote replaced by one.
std::string unescapeAsmString(std::string_view text);

struct AsmDigitRun {
  std::uint32_t length = 0;
  std::uint64_t value = 0;
  bool overflow = false;  // the digits do not fit in 64 bits
};
// At `start`: a decimal digit, then digits with single '_' between two digits,
// not followed by a letter, digit or '_'.
std::optional<AsmDigitRun> scanDigitRun(std::string_view text, std::size_t start);

// Lexes one token; nothing at the end of the text. Illegal characters are
// reported and skipped. Fails only with OutOfMemory.
Result<std::optional<AsmToken>> lexAsmToken(AsmLexer& lexer);

}  // namespace mvn
