/*
 * Sets up the preprocessor's state and runs its main loop. Builtin macros and those from the
 * options are entered into the macro table first; the loop then hands the token stream to the
 * directive code one step at a time. When a step fails, the error is reported where needed, the
 * rest of the line is skipped and the output is brought back to the right line number, so one bad
 * line does not end the run. The cursor holds a single look-ahead token, and the include stack
 * decides which file a message names.
 */
#include <string>

#include "common/text.h"
#include "preprocessor/pp_internal.h"

namespace mvn {
namespace {

std::string quoted(std::string_view text) {
  std::string result = "\"";
  result += text;
  result += '"';
  return result;
}

std::string builtinFile(std::string_view file, std::uint32_t) { return quoted(file); }

std::string builtinBaseFile(std::string_view file, std::uint32_t) {
  // Accepts both separators: "lib/sub\x.bas" gives "x.bas".
  std::size_t slash = file.find_last_of("/\\");
  return quoted(slash == std::string_view::npos ? file : file.substr(slash + 1));
}

std::string builtinLine(std::string_view, std::uint32_t line) { return std::to_string(line); }

// A builtin has a callback and no body. The callback is also how storeDefinition recognises a
// builtin that is being redefined.
void defineBuiltin(PpContext& context, std::string_view name, MacroCallback callback) {
  Macro macro;
  macro.name = name;
  macro.callback = callback;
  context.macros.insert_or_assign(std::string(name), std::move(macro));
}

// Control bytes in a token shown in a message: a tab reads |0x9|.
std::string printableTokenText(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string result;
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control bytes
    // without this cast.
    auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x20) {
      result += ch;
      continue;
    }
    result += "|0x";
    // No leading zero: byte 0x09 gives |0x9| and 0x1f gives |0x1f|.
    if (byte >= 16) result += hex[byte >> 4];
    result += hex[byte & 15];
    result += '|';
  }
  return result;
}

// Expects the cursor to rest on the token that caused the failure; directiveLine serves only when
// no token is left.
void reportSyntaxError(PpContext& context, const PpCursor& cursor, std::uint32_t directiveLine) {
  if (!cursor.current) {
    // The input ran out inside the directive: point at the directive, not at line 1.
    pp::errorHere(context, directiveLine, "Syntax error. Unexpected end of file");
    return;
  }
  const PpToken& tok = *cursor.current;
  if (tok.kind == PpTokenKind::NEWLINE) {
    pp::errorHere(context, tok.pos.line, "Syntax error. Unexpected end of line");
  } else if (tok.kind == PpTokenKind::ENDFILE) {
    pp::errorHere(context, tok.pos.line, "Syntax error. Unexpected end of file");
  } else {
    pp::errorHere(context, tok.pos.line,
                  ppUnexpectedTokenMessage(printableTokenText(tok.text), ppTokenKindName(tok.kind)));
  }
}

// After a failed directive: skip the rest of its line, then end the line in the
// output so that later lines keep their numbers. With `keepEndOfFile` an ENDFILE
// that ends the line is left for the caller, whose marker resets the count.
void recoverAfterError(PpContext& context, PpCursor& cursor, std::string& output, std::uint32_t startLine,
                       std::size_t outputSizeAtStart, bool keepEndOfFile) {
  while (cursor.current && cursor.current->kind != PpTokenKind::NEWLINE &&
         cursor.current->kind != PpTokenKind::ENDFILE)
    pp::advance(cursor);
  if (!cursor.current) return;
  if (keepEndOfFile && cursor.current->kind == PpTokenKind::ENDFILE) return;
  // Copied because advance replaces cursor.current, while the kind, line and text of the stopping
  // token are needed below.
  PpToken stop = *cursor.current;
  pp::advance(cursor);
  if (stop.kind == PpTokenKind::ENDFILE) {
    // The included file ended inside the failed line: leave it as its handler would.
    pp::ppLeaveFile(context);
    // The marker must begin on a line of its own, even if the failed directive had written half a
    // line.
    if (!output.empty() && output.back() != '\n') output += '\n';
    output += stop.text;
    return;
  }
  // The failure stayed on one line and wrote nothing, so a plain newline keeps the count right.
  // Otherwise several input lines or partial output are involved, and only a line marker can
  // restore the number.
  if (stop.pos.line == startLine && output.size() == outputSizeAtStart) {
    output += '\n';
    return;
  }
  if (!output.empty() && output.back() != '\n') output += '\n';
  // The next token stands on the next line, also after a #line that failed half-way.
  std::uint32_t next = cursor.current ? cursor.current->pos.line : stop.pos.line + 1;
  output += lineDirectiveText(next, pp::cursorFile(cursor));
  output += '\n';
}

}  // namespace

namespace pp {

// The view refers to the top entry of the include stack and must not be kept beyond the popping of
// that entry.
std::string_view topFile(const PpContext& context) {
  return context.includeStack.empty() ? std::string_view() : std::string_view(context.includeStack.back());
}

// "a/b/c.bi" gives "a/b"; a path without a slash gives an empty string.
std::string directoryOf(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

void errorHere(PpContext& context, std::uint32_t line, std::string_view message) {
  (void)context.sink.error(topFile(context), SourcePos{0, 0, line, 1}, message);
}

void warningHere(PpContext& context, std::uint32_t line, std::string_view message) {
  (void)context.sink.warning(topFile(context), SourcePos{0, 0, line, 1}, message);
}

void insertErrorByLine(PpContext& context, std::string_view file, std::uint32_t line, std::string_view message) {
  // The sink may not record the error, so the count is compared. Without that test an unrelated
  // earlier diagnostic would be the one moved.
  std::size_t before = context.sink.diagnostics().size();
  (void)context.sink.error(file, SourcePos{0, 0, line, 1}, message);
  if (context.sink.diagnostics().size() > before) context.sink.moveLastInLineOrder();
}

void advance(PpCursor& cursor) { cursor.current = ppLex(*cursor.lexer); }

bool currentIs(const PpCursor& cursor, PpTokenKind kind) {
  return cursor.current && cursor.current->kind == kind;
}

// Steps past the token and returns its text only on a match. On a mismatch the cursor stays put,
// so that reportSyntaxError can name the offending token.
Result<std::string_view> expect(PpCursor& cursor, PpTokenKind kind) {
  if (!cursor.current) return fail(ErrorCode::UnexpectedEof);
  if (cursor.current->kind != kind) return fail(ErrorCode::UnexpectedToken);
  std::string_view text = cursor.current->text;
  advance(cursor);
  return text;
}

std::string_view cursorFile(const PpCursor& cursor) { return cursor.lexer->fileName; }

// Goes back to the including file and its directory. When the outermost entry is popped,
// currentDirectory keeps its last value; an empty stack is left alone.
void ppLeaveFile(PpContext& context) {
  if (context.includeStack.empty()) return;
  context.includeStack.pop_back();
  if (!context.includeStack.empty()) context.currentDirectory = directoryOf(context.includeStack.back());
}

}  // namespace pp

// The order of definitions matters, as a later one silently replaces an earlier one of the same
// name.
PpContext initPreprocessor(const ArchTable& table, const CompileOptions& options) {
  PpContext context;
  context.sink = DiagnosticSink(options.disabled_warnings, options.expected_warnings, options.hide_warning_codes);
  context.roots = makeSearchRoots(table, options);
  defineBuiltin(context, "__FILE__", builtinFile);
  defineBuiltin(context, "__ABS_FILE__", builtinFile);
  defineBuiltin(context, "__BASE_FILE__", builtinBaseFile);
  defineBuiltin(context, "__LINE__", builtinLine);
  defineObjectMacro(context, "__TESSALY_BASIC_VERSION__", quoted(kMarvenBasicVersion));
  for (const std::string& entry : options.defines) {
    // Splits at the first "=", so "A=1=2" defines A as "1=2", and a bare "A" is defined with empty
    // text.
    std::size_t eq = entry.find('=');
    if (eq == std::string::npos)
      defineObjectMacro(context, entry, "");
    else
      defineObjectMacro(context, std::string_view(entry).substr(0, eq), std::string_view(entry).substr(eq + 1));
  }
  // Set after the loop, so an entry in options.defines cannot override these two.
  defineObjectMacro(context, "__TESSALY_BASIC_OPT_STRATEGY__", options.opt_strategy);
  defineObjectMacro(context, "__TESSALY_BASIC_ARCH__", options.arch);
  return context;
}

// The body is a single text item, present even for an empty value. It bypasses storeDefinition, so
// no redefinition warning is given.
void defineObjectMacro(PpContext& context, std::string_view name, std::string_view value) {
  Macro macro;
  macro.name = name;
  MacroItem item;
  item.kind = MacroItemKind::TEXT;
  item.text = value;
  macro.body.push_back(std::move(item));
  context.macros.insert_or_assign(std::string(name), std::move(macro));
}

// Turns the lexer's records into errors. These may belong to lines before those already reported,
// which is why they are inserted by line and not just appended.
void ppReportLexErrors(PpContext& context, const PpLexer& lexer) {
  for (const PpIllegalChar& record : lexer.illegalChars) {
    // A quote is illegal only where no closing quote follows on its line.
    std::string message = record.character == '"' ? std::string("string not closed: the string on this line has no closing '\"'")
                                                   : "illegal preprocessor character '" +
                                                         std::string(1, static_cast<char>(record.character)) + "'";
    pp::insertErrorByLine(context, record.file, record.line, message);
  }
  for (const PpInvalidDirective& record : lexer.invalidDirectives)
    pp::insertErrorByLine(context, record.file, record.line,
                          "invalid directive #" + std::string(record.name));
}

namespace pp {

// With stopAtEndOfFile an ENDFILE is left as the current token for the caller; without it, the
// loop reports it as an error and leaves the file itself.
Status ppProcessFile(PpContext& context, PpCursor& cursor, std::string& output, bool stopAtEndOfFile) {
  while (cursor.current) {
    if (stopAtEndOfFile && cursor.current->kind == PpTokenKind::ENDFILE) return {};
    // Line and output size are taken before the step, because recovery compares against them to
    // see whether the step wrote anything.
    const std::uint32_t startLine = cursor.current->pos.line;
    const std::size_t startSize = output.size();
    Status step;
    if (cursor.current->kind == PpTokenKind::ENDFILE) {
      // An included text ended where no directive expected it.
      errorHere(context, cursor.current->pos.line, "Syntax error. Unexpected end of file");
      // Comes after the error, which takes its file name from the top of the include stack.
      ppLeaveFile(context);
      if (!output.empty() && output.back() != '\n') output += '\n';
      output += cursor.current->text;
      advance(cursor);
    } else {
      step = ppDirective(context, cursor, output);
    }
    if (step) continue;
    // Running out of memory is the one failure that ends the loop; the others go through recovery.
    if (step.error() == ErrorCode::OutOfMemory) return step;
    // SyntaxError and LimitExceeded have been reported where they arose.
    if (step.error() != ErrorCode::SyntaxError && step.error() != ErrorCode::LimitExceeded)
      reportSyntaxError(context, cursor, startLine);
    // Recovery consumes the line end, so the loop moves on. An ENDFILE that it leaves in place
    // makes the test at the top of the loop return.
    recoverAfterError(context, cursor, output, startLine, startSize, stopAtEndOfFile);
  }
  return {};
}

}  // namespace pp

Status ppProcess(PpContext& context, PpCursor& cursor, std::string& output) {
  return pp::ppProcessFile(context, cursor, output, false);
}

}  // namespace mvn
