#pragma once
// The preprocessor: directives, macros, includes and modules over BASIC source
// and over generated assembly. This header also holds the small recognisers that
// the BASIC lexer and the assembler's lexer share with the preprocessor lexer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "common/compile_options.h"
#include "common/diagnostics.h"
#include "common/error.h"
#include "common/resources.h"
#include "common/text.h"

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

// ---------------------------------------------------------------------------
// The preprocessor lexer, over BASIC text or assembly text.

enum class PpTokenKind : std::uint8_t {
  ID, NUMBER, STRING, FILENAME, TEXT, NEWLINE, CONTINUE, ENDFILE, CO, COMMA, LB, RB, LP, RP, LLP, RRP,
  TOKEN, SEPARATOR, EQ, PASTE, STRINGIZING, GT, GE, LT, LE, NE, AND, OR, PRAGMA_ONCE, PUSH, POP,
  INCLUDE, ONCE, DEFINE, UNDEF, IF, IFDEF, IFNDEF, ELSE, ELIF, ENDIF, INIT, LINE, REQUIRE, PRAGMA,
  ERROR, WARNING,
};
inline constexpr std::size_t kPpTokenKindCount = 47;
// The name that messages print for a kind (PRAGMA_ONCE prints as "ONCE").
std::string_view ppTokenKindName(PpTokenKind kind);

struct PpToken {
  std::string_view text;  // slice of the lexer's texts
  SourcePos pos;          // column always 1
  PpTokenKind kind = PpTokenKind::ID;
};

enum class PpLexState : std::uint8_t {
  sourceText, directiveLine, lineArguments, defineName, afterMacroName, macroParameters, macroBody,
  pragmaArguments, lineComment, nestedComment, asmBlock, ifExpression, messageText, asmComment,
};

struct PpSavedInput {
  std::string_view fileName;
  std::string_view inputName;
  std::string_view text;
  std::uint64_t pos = 0;
  std::vector<std::uint8_t> states;
  std::uint32_t line = 0;
};

// Records carry the input they were found in, so a fault in an included file is
// reported in that file.
struct PpIllegalChar {
  std::uint32_t line = 0;
  std::uint8_t character = 0;
  std::string_view file;
};

struct PpInvalidDirective {
  std::string_view name;
  std::uint32_t line = 0;
  std::string_view file;
};

// Binary or hostile input could otherwise produce one record per byte; the
// first ones are what a user can act on.
inline constexpr std::size_t kPpMaxLexErrorRecords = 1000;

struct PpLexer {
  std::string_view text;
  std::uint64_t pos = 0;
  std::vector<std::uint8_t> states;
  std::uint8_t baseState = 0;
  std::string_view fileName;
  std::string_view inputName;  // the name the input was opened under; #line does not change it
  std::vector<PpSavedInput> savedInputs;
  std::vector<PpIllegalChar> illegalChars;
  std::vector<PpInvalidDirective> invalidDirectives;
  std::uint32_t line = 1;
  std::uint32_t commentDepth = 0;
  bool atDirectiveStart = false;
  bool asmMode = false;
  // A #line number makes the directive's own newline keep the count, so the
  // following line has the number itself, as every other reader of markers has it.
  bool lineSetByDirective = false;
  // Texts the token slices point into (inputs, marker texts, file names); held
  // by pointer so they stay in place when the lexer moves.
  std::vector<std::unique_ptr<const std::string>> storage;
  // Offset from which no ">" follows in the current text (a "<" there cannot
  // open a file name); avoids rescanning the text for every "<".
  std::uint64_t noCloseAngleFrom = UINT64_MAX;
};

// A lexer over a copy of `text` (byte-order mark dropped, final "\n" added).
PpLexer ppLexerInit(std::string_view fileName, std::string_view text, bool asmMode);
// The next token, or none at the end of all input.
std::optional<PpToken> ppLex(PpLexer& lexer);
// Suspends the current input and continues with `text` of `fileName`; its end
// gives an ENDFILE token carrying the marker back to the outer input.
void ppPushInput(PpLexer& lexer, std::string_view fileName, std::string_view text);
// The text followed by "\n".
std::string appendNewline(std::string_view text);

// ---------------------------------------------------------------------------
// Macros and the context of one preprocessing pass.

enum class MacroItemKind : std::uint8_t { TEXT, ID, CALL, PASTE, STRINGIZE, GROUP };

struct MacroItem;
using MacroItemList = std::vector<MacroItem>;
using MacroArgumentList = std::vector<MacroItemList>;

struct MacroItem {
  MacroItemKind kind = MacroItemKind::TEXT;
  std::string text;                 // TEXT: the text; ID: the name
  std::vector<MacroItem> operands;  // CALL: callee; PASTE: left, right; STRINGIZE: operand
  MacroArgumentList arguments;      // CALL and GROUP
  std::string file;                 // CALL: file at the closing parenthesis
  std::uint32_t line = 0;           // CALL: line of the closing parenthesis
};

// A builtin macro's replacement at the place of use.
using MacroCallback = std::string (*)(std::string_view file, std::uint32_t line);

struct Macro {
  std::string name;
  std::optional<std::vector<std::string>> params;  // absent: object-like
  MacroItemList body;
  std::string file;  // empty for predefined and -D macros
  MacroCallback callback = nullptr;
  std::uint32_t line = 0;
  bool expanding = false;  // recursion guard
};

struct PendingArgCountError {
  bool present = false;
  std::string name;
  std::uint64_t expected = 0;
  std::uint64_t given = 0;
  std::uint32_t line = 0;
};

struct IncludedFileInfo {
  std::string firstPlace;
  std::uint32_t count = 0;
  std::uint32_t line = 0;
  bool once = false;
};

struct ModuleEntry {
  std::string name;  // dotted, as written after USE
  std::string path;
};

inline constexpr std::string_view kMarvenBasicVersion = "2.0.0-beta25";

// Bounds that keep hostile input from exhausting the stack, memory or time.
inline constexpr std::size_t kPpMaxIncludeDepth = 64;        // include stack entries
inline constexpr std::size_t kPpMaxConditionDepth = 256;     // open #if blocks
inline constexpr std::uint32_t kPpMaxMacroDepth = 256;       // nested references and expansions
inline constexpr std::size_t kPpMaxExpansionSize = 1 << 20;  // bytes of one expansion
inline constexpr std::uint64_t kPpMaxExpansionSteps = 1'000'000;
inline constexpr std::size_t kPpMaxOutputSize = 64u << 20;   // bytes of one pass's output
inline constexpr std::size_t kPpMaxFileSize = 4u << 20;      // an included file or module
inline constexpr std::size_t kPpMaxIncludedBytes = 256u << 20;  // all included text of one pass

struct PpContext {
  std::unordered_map<std::string, Macro, TextHash, std::equal_to<>> macros;  // looked up by slices too
  PendingArgCountError pendingArgCount;
  std::string pendingLimitMessage;  // an expansion that ran into a bound
  DiagnosticSink sink;
  std::vector<std::uint64_t> conditions;  // enabled-before flag << 32 | line
  bool outputEnabled = true;
  std::string currentDirectory;
  std::vector<std::string> includeStack;
  std::unordered_map<std::string, IncludedFileInfo> includedFiles;
  // Canonical forms of the directories that file keys were made in, so that a
  // directory is resolved once per pass rather than once per include; nullopt
  // where it could not be.
  std::unordered_map<std::string, std::optional<std::string>, TextHash, std::equal_to<>> canonicalDirs;
  SearchRoots roots;
  std::vector<ModuleEntry> modules;
  std::vector<std::string> moduleTexts;
  // Libraries the compiler brings in by itself, not the program (-Z's Sinclair library).
  std::vector<std::string> libraryFiles;
  // Expansion bookkeeping of the running top-level expansion.
  std::uint32_t expandDepth = 0;
  std::uint64_t expandSteps = 0;
  std::uint32_t parseDepth = 0;
  std::size_t outputBytes = 0;    // text lines written so far in this pass
  std::size_t includedBytes = 0;  // included and module text read so far in this pass
  bool outputLimitReported = false;
};

struct PpCursor {
  PpLexer* lexer = nullptr;
  std::optional<PpToken> current;
  bool atStart = false;
};

// A fresh context: the search roots of the compile, a sink following the
// options' warning switches, and the predefined macros.
PpContext initPreprocessor(const ArchTable& table, const CompileOptions& options);
// Stores an object-like macro whose body is the one text `value`.
void defineObjectMacro(PpContext& context, std::string_view name, std::string_view value);

// Runs the directive processor over the cursor's tokens until the input ends.
Status ppProcess(PpContext& context, PpCursor& cursor, std::string& output);
// Reports the lexer's illegal characters and invalid directives in line order.
void ppReportLexErrors(PpContext& context, const PpLexer& lexer);

// The BASIC pass: the Sinclair library (with `sinclair`), the USEd modules and
// the main file as one text with line markers.
Result<std::string> preprocessMainFile(PpContext& context, std::string_view text, std::string_view path,
                                       bool sinclair);
// The assembly pass over generated text: no marker is written for the text itself.
Result<std::string> preprocessAsmText(PpContext& context, std::string_view text, std::string_view path);

}  // namespace mvn
