#pragma once
// Operations shared by the preprocessor's own files.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "preprocessor/preprocessor.h"

namespace mvn::pp {

// The file on top of the include stack; empty when the stack is empty.
std::string_view topFile(const PpContext& context);
// The directory part of a path ("" when it has none).
std::string directoryOf(std::string_view path);

// An error (or warning) at `line`, column 1, in the file on top of the include stack.
void errorHere(PpContext& context, std::uint32_t line, std::string_view message);
void warningHere(PpContext& context, std::uint32_t line, std::string_view message);
// An error placed in line order among the diagnostics already reported.
void insertErrorByLine(PpContext& context, std::string_view file, std::uint32_t line, std::string_view message);

// Cursor steps.
void advance(PpCursor& cursor);
bool currentIs(const PpCursor& cursor, PpTokenKind kind);
// Takes a token of `kind`: UnexpectedEof without a token, UnexpectedToken for another kind.
Result<std::string_view> expect(PpCursor& cursor, PpTokenKind kind);
// The lexer's current file name.
std::string_view cursorFile(const PpCursor& cursor);

// One directive or text line.
Status ppDirective(PpContext& context, PpCursor& cursor, std::string& output);
// Directives up to the stop token (ELSE/ENDIF with `stopAtElse`, ENDFILE with `stopAtEndOfFile`).
Status ppProcessBlock(PpContext& context, PpCursor& cursor, std::string& output, bool stopAtElse,
                      bool stopAtEndOfFile);

// The main loop: directives with syntax errors reported and skipped line by
// line; with `stopAtEndOfFile` it stops before the ENDFILE of an included file,
// so a fault inside that file is recovered from inside it.
Status ppProcessFile(PpContext& context, PpCursor& cursor, std::string& output, bool stopAtEndOfFile);

// Macro references.
struct MacroBindings {
  const MacroBindings* enclosing = nullptr;
  std::vector<std::pair<std::string, std::string>> pairs;
};
Result<MacroItem> parseMacroRef(PpContext& context, PpCursor& cursor);
// The rest of a reference whose first name, just read, is the last of `items`:
// a paste or a call replaces it with the whole reference.
Status continueMacroRef(PpContext& context, PpCursor& cursor, std::vector<MacroItem>& items);
Result<std::string> expandMacroItem(PpContext& context, const MacroItem& item, const MacroBindings* bindings,
                                    std::string_view file, std::uint32_t line);
// A top-level expansion: resets the expansion bounds first.
Result<std::string> expandReference(PpContext& context, const MacroItem& item, std::string_view file,
                                    std::uint32_t line);
bool isMacroDefined(const PpContext& context, std::string_view name);
void reportMacroArgCount(PpContext& context, std::uint32_t line);
// The operand evaluator of #if and #include.
Result<std::string> ppExpandMacro(PpContext& context, PpCursor& cursor, int minPrecedence);

// Handlers in other files.
Status ppInclude(PpContext& context, PpCursor& cursor, std::string& output);
Status ppPassThrough(PpContext& context, PpCursor& cursor, std::string& output);
Status ppTextLine(PpContext& context, PpCursor& cursor, std::string& output);

// Files.
// The spelling under which a file is known to the recursion check and the included-files map.
std::string fileKey(PpContext& context, std::string_view path);
void ppLeaveFile(PpContext& context);
struct UseReference {
  std::string name;
  std::size_t firstItem = 0;
  std::size_t lastItem = 0;
  std::uint32_t line = 0;
};
// Finds and loads the USEd modules; blanks the leading name parts of found ones.
Status loadModules(PpContext& context, const std::vector<UseReference>& refs, std::vector<MacroItem>& items);

}  // namespace mvn::pp
