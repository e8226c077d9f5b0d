#pragma once
// The preprocessor: directives, macros, includes and modules over BASIC source
// and over generated assembly. This header also holds the small recognisers that
// the BASIC lexer and the assembler's lexer share with the preprocessor lexer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/compile_options.h"
#include "common/error.h"
#include "common/resources.h"

namespace mvn {

// ---------------------------------------------------------------------------
// Recognisers shared by the three lexers. Pure functions of (text, position):
// no allocation, no failure; "no match" is an ordinary result.

struct MatchResult {
  bool matched = false;
  std::uint64_t length = 0;  // bytes from the position
};

struct LineMarkerMatch {
  bool matched = false;
  std::uint64_t length = 0;                // through the marker's newline
  std::optional<std::string_view> file;    // slice of the text; absent when no file is named
  std::uint32_t line = 0;
};

// "#", blanks, "line" (any case), blanks, a u32 decimal number, optionally blanks
// and a double-quoted file name, blanks and a newline.
LineMarkerMatch matchLineMarker(std::string_view text, std::size_t pos);
// "END", blanks, "ASM" (any case) standing as whole words.
MatchResult matchEndAsm(std::string_view text, std::size_t pos);
// Whether the three-letter `word` (given in lower case) stands at `pos` as a whole word.
bool matchShortKeyword(std::string_view text, std::size_t pos, std::string_view word);
// "\n" (length 1) or "\r\n" (length 2).
MatchResult matchNewline(std::string_view text, std::size_t pos);

// Number rules shared with the BASIC lexer; each returns the match length (0: none).
// "$" and hex digits, or a decimal digit, hex digits and "h"/"H".
std::size_t matchHexNumber(std::string_view text, std::size_t pos);
// "%" and binary digits, or binary digits and "b"/"B".
std::size_t matchBinaryNumber(std::string_view text, std::size_t pos);
// Digits with an optional fraction, or "." and digits; an exponent only when a digit follows.
std::size_t matchDecimalNumber(std::string_view text, std::size_t pos);

// "Syntax error. Unexpected token '<text>' [<kind name>]".
std::string ppUnexpectedTokenMessage(std::string_view tokenText, std::string_view kindName);

// ---------------------------------------------------------------------------
// Search roots: where #include, USE and the assembler's INCBIN look for files.

struct SearchRoots {
  std::string lib_root = "lib";
  std::string arch;                       // the target architecture
  std::vector<std::string> include_dirs;  // -I, searched last
  std::vector<std::string> arch_names = {"zx48k", "zxnext", "zx81sd", "zx128k"};
  std::vector<ArchInherit> inherits;
  std::string user_module_dir;  // empty: none
  std::string module_root = "lib/modules";
  std::vector<std::string> module_dirs;  // -m
};

// The roots of one compile: the table's library root, names and inheritance, the
// options' architecture, -I, user module and -m directories.
SearchRoots makeSearchRoots(const ArchTable& table, const CompileOptions& options);

// Appends "<lib root>/<arch>/stdlib" and "<lib root>/<arch>/runtime".
void appendArchLibDirs(std::string_view libRoot, std::string_view arch, std::vector<std::string>& dirs);

// `firstDir` (when given), then the library directories of `arch` (the roots'
// target when `arch` is empty or not an architecture name) and of each
// architecture it inherits from (at most 8 parents), then the -I directories.
std::vector<std::string> buildIncludeDirs(const SearchRoots& roots, std::optional<std::string_view> firstDir,
                                          std::string_view arch);

}  // namespace mvn
