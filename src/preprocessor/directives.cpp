/*
 * Carries out the directive or text line at the cursor, handling definitions and conditionals here
 * and passing the rest on. A conditional collects its branches by running the block loop, which
 * calls the dispatcher again, so nested conditionals recurse. Inactive branches are parsed as
 * well, with context.outputEnabled off, to find the matching end. Line markers go into the output
 * wherever input lines vanish, so later text keeps its numbers. Syntax failures travel up as a
 * Status with the cursor left at the point of failure.
 */
#include <string>

#include "common/text.h"
#include "preprocessor/pp_internal.h"

namespace mvn::pp {
namespace {

using K = PpTokenKind;

std::string markerLine(std::uint32_t line, std::string_view file) { return lineDirectiveText(line, file); }

bool blanksOnly(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

// Called with the cursor on the opening parenthesis, which the first advance skips; on success the
// closing one has been consumed too.
Result<std::vector<std::string>> parseParameters(PpCursor& cursor) {
  advance(cursor);
  if (!cursor.current) return fail(ErrorCode::UnexpectedEof);
  std::vector<std::string> params;
  if (cursor.current->kind == K::RP) {
    advance(cursor);
    // "()" yields one parameter with an empty name, so the list differs from that of a macro
    // without parentheses.
    params.emplace_back();
    return params;
  }
  for (;;) {
    // The name is optional at each position, so "(a,,b)" gives a and b. Two names without a comma,
    // as in "(a b)", fail below.
    if (currentIs(cursor, K::ID)) {
      params.emplace_back(cursor.current->text);
      advance(cursor);
    }
    if (currentIs(cursor, K::COMMA)) {
      advance(cursor);
      if (!cursor.current) return fail(ErrorCode::UnexpectedEof);
      continue;
    }
    if (currentIs(cursor, K::RP)) {
      advance(cursor);
      return params;
    }
    return fail(cursor.current ? ErrorCode::UnexpectedToken : ErrorCode::UnexpectedEof);
  }
}

std::optional<std::string> duplicatedParameter(const std::vector<std::string>& params) {
  for (std::size_t i = 0; i < params.size(); ++i)
    for (std::size_t j = i + 1; j < params.size(); ++j)
      if (params[i] == params[j]) return params[i];
  return std::nullopt;
}

void storeDefinition(PpContext& context, Macro macro, std::uint32_t directiveLine) {
  // The first body item is whatever follows the name or parameter list. Blanks there are just the
  // separator and are emptied; anything else draws the warning, but the macro is stored all the
  // same.
  if (!macro.body.empty()) {
    MacroItem& first = macro.body.front();
    if (first.kind != MacroItemKind::TEXT || !blanksOnly(first.text))
      (void)context.sink.warnWithCode(topFile(context), "520", SourcePos{0, 0, directiveLine, 1},
                                      "missing whitespace after macro name");
    else
      first.text.clear();
  }
  // The table key has no surrounding blanks; ppUndef trims in the same way, so both reach the same
  // entry.
  std::string key(trim(macro.name));
  // Looked up before the replacement below, since the warning quotes the file and line of the old
  // definition.
  if (auto old = context.macros.find(key); old != context.macros.end()) {
    if (old->second.callback)
      (void)context.sink.warnWithCode(topFile(context), "500", SourcePos{0, 0, macro.line, 1},
                                      "builtin macro \"" + key + "\" redefined");
    else
      (void)context.sink.warnWithCode(topFile(context), "510", SourcePos{0, 0, old->second.line, 1},
                                      "\"" + key + "\" redefined (previous definition at " + old->second.file +
                                          ":" + std::to_string(old->second.line) + ")");
  }
  context.macros.insert_or_assign(key, std::move(macro));
}

Status ppDefine(PpContext& context, PpCursor& cursor, std::string& output, bool atStart) {
  const std::uint32_t directiveLine = cursor.current->pos.line;
  advance(cursor);
  if (!cursor.current) return fail(ErrorCode::UnexpectedEof);
  Macro macro;
  macro.line = cursor.current->pos.line;
  auto name = expect(cursor, K::ID);
  if (!name) return fail(name.error());
  macro.name = *name;
  if (currentIs(cursor, K::LP)) {
    auto params = parseParameters(cursor);
    if (!params) return fail(params.error());
    // A repeated name is reported at once but does not fail the directive: the macro is still
    // stored, without its parameters.
    if (auto dup = duplicatedParameter(*params))
      errorHere(context, directiveLine, "Duplicated name parameter \"" + *dup + "\"");
    else
      macro.params = std::move(*params);
  }
  while (cursor.current && cursor.current->kind != K::NEWLINE && cursor.current->kind != K::ENDFILE) {
    if (cursor.current->kind == K::ID || cursor.current->kind == K::STRINGIZING) {
      // parseMacroRef moves the cursor itself, hence the continue past the advance at the end of
      // the loop.
      auto ref = parseMacroRef(context, cursor);
      if (!ref) return fail(ref.error());
      macro.body.push_back(std::move(*ref));
      continue;
    }
    MacroItem item;
    item.text = cursor.current->text;
    macro.body.push_back(std::move(item));
    advance(cursor);
  }
  // In an inactive branch the line is parsed to its end but defines nothing.
  if (context.outputEnabled) {
    macro.file = cursorFile(cursor);
    storeDefinition(context, std::move(macro), directiveLine);
  }
  if (!cursor.current) return fail(ErrorCode::UnexpectedEof);
  if (cursor.current->kind != K::NEWLINE) return fail(ErrorCode::UnexpectedToken);
  const std::uint32_t newlineLine = cursor.current->pos.line;
  advance(cursor);
  if (context.outputEnabled) {
    // A definition continued over several lines needs the marker even at the start.
    if (atStart && newlineLine == directiveLine) {
      output += '\n';
    } else {
      output += markerLine(newlineLine + 1, cursorFile(cursor));
      output += '\n';
    }
  }
  return {};
}

Status ppUndef(PpContext& context, PpCursor& cursor, std::string& output) {
  advance(cursor);
  auto name = expect(cursor, K::ID);
  if (!name) return fail(name.error());
  if (context.outputEnabled) context.macros.erase(std::string(trim(*name)));
  // The newline is optional here; an ENDFILE right after the name is left for the calling loop.
  if (currentIs(cursor, K::NEWLINE)) {
    output += cursor.current->text;
    advance(cursor);
  }
  return {};
}

// A text of digits counts as a number: "0" and "00" are false, "2" is true, and one that cannot be
// parsed is false. Other text is taken as a macro name and is true if that macro is defined.
bool conditionOfText(const PpContext& context, std::string_view text) {
  bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  if (digits) {
    auto value = parseInteger<std::int64_t>(text);
    return value && *value != 0;
  }
  return isMacroDefined(context, text);
}

// Restores the conditional state when a conditional directive fails half-way,
// so the rest of the text is not silently dropped.
class ConditionScope {
 public:
  ConditionScope(PpContext& context, bool enabledBefore) : context_(context), enabledBefore_(enabledBefore) {}
  ~ConditionScope() {
    if (done_) return;
    // Removes the entry that ppConditional pushed just before creating this object.
    if (!context_.conditions.empty()) context_.conditions.pop_back();
    context_.outputEnabled = enabledBefore_;
  }
  ConditionScope(const ConditionScope&) = delete;
  ConditionScope& operator=(const ConditionScope&) = delete;
  void finish() { done_ = true; }

 private:
  PpContext& context_;
  bool enabledBefore_;
  bool done_ = false;
};

// On success the cursor rests on an ELSE or ENDIF token, which is why ppConditional may read the
// kind without testing for a missing token.
Status collectBranch(PpContext& context, PpCursor& cursor, std::string& branch, std::uint32_t ifLine) {
  bool savedAtStart = cursor.atStart;
  // The branch is written to a string of its own, so its first line counts as a start. The old
  // value is put back on failure as well.
  cursor.atStart = true;
  Status status = ppProcessBlock(context, cursor, branch, true, false);
  cursor.atStart = savedAtStart;
  if (!status) return status;
  if (!cursor.current) {
    // Reported at the #if that is left open, not where the input ran out.
    errorHere(context, ifLine, "Syntax error. Unexpected end of file");
    return fail(ErrorCode::SyntaxError);
  }
  return {};
}

Status ppConditional(PpContext& context, PpCursor& cursor, std::string& output) {
  // Copied because the kind and line are needed after the cursor has moved on.
  const PpToken directive = *cursor.current;
  const std::uint32_t ifLine = directive.pos.line;
  const bool enabledBefore = context.outputEnabled;
  bool condition = false;
  advance(cursor);
  if (directive.kind == K::IF) {
    auto text = ppExpandMacro(context, cursor, 0);
    if (!text) return fail(text.error());
    condition = conditionOfText(context, *text);
  } else {
    auto name = expect(cursor, K::ID);
    if (!name) return fail(name.error());
    // Comparing with the directive kind flips the result for IFNDEF: an undefined name gives false
    // == false, which is true.
    condition = isMacroDefined(context, *name) == (directive.kind == K::IFDEF);
  }
  if (context.conditions.size() >= kPpMaxConditionDepth) {
    errorHere(context, ifLine, "Conditional blocks nested too deeply");
    return fail(ErrorCode::LimitExceeded);
  }
  context.conditions.push_back((std::uint64_t{enabledBefore} << 32) | ifLine);
  ConditionScope scope(context, enabledBefore);
  // Inside inactive text the output stays off whatever the condition says.
  if (enabledBefore) context.outputEnabled = condition;

  auto n1 = expect(cursor, K::NEWLINE);
  if (!n1) return fail(n1.error());
  std::string first;
  if (Status s = collectBranch(context, cursor, first, ifLine); !s) return s;

  bool hasElse = false;
  std::uint32_t elseLine = 0;
  std::string_view n2;
  std::string second;
  if (cursor.current->kind == K::ELSE) {
    hasElse = true;
    elseLine = cursor.current->pos.line;
    advance(cursor);
    if (!cursor.current) return fail(ErrorCode::UnexpectedEof);
    auto nl = expect(cursor, K::NEWLINE);
    if (!nl) return fail(nl.error());
    n2 = *nl;
    context.outputEnabled = enabledBefore && !condition;
    if (Status s = collectBranch(context, cursor, second, ifLine); !s) return s;
  }
  // A second #else also stops the branch above and is refused here.
  if (cursor.current->kind != K::ENDIF) return fail(ErrorCode::UnexpectedToken);
  const std::uint32_t endifLine = cursor.current->pos.line;
  advance(cursor);

  // From here the state is restored by hand. Without this call the destructor would pop again and
  // remove the enclosing conditional's entry.
  scope.finish();
  context.conditions.pop_back();
  context.outputEnabled = enabledBefore;
  if (enabledBefore) {
    if (condition) {
      // The newline of the #if line takes that line's place, so the first branch keeps its numbers
      // without a marker.
      output += *n1;
      output += first;
    } else if (hasElse) {
      // The #if line and the dropped branch leave a gap, so a marker gives the number of the line
      // after #else; n2 then ends the marker's line.
      output += markerLine(elseLine + 1, cursorFile(cursor));
      output += n2;
      output += second;
    }
  }
  // No newline is added, as the one that follows #endif in the input is still to be processed and
  // will end the marker.
  output += markerLine(endifLine + 1, cursorFile(cursor));
  return {};
}

}  // namespace

Status ppDirective(PpContext& context, PpCursor& cursor, std::string& output) {
  const bool atStart = cursor.atStart;
  // Cleared before dispatch, so that just the first line of a piece is treated as its start.
  cursor.atStart = false;
  if (!cursor.current) return {};
  switch (cursor.current->kind) {
    case K::NEWLINE:
      advance(cursor);
      output += '\n';
      return {};
    case K::INCLUDE: return ppInclude(context, cursor, output);
    case K::DEFINE: return ppDefine(context, cursor, output, atStart);
    case K::UNDEF: return ppUndef(context, cursor, output);
    case K::IF:
    case K::IFDEF:
    case K::IFNDEF: return ppConditional(context, cursor, output);
    case K::INIT:
    case K::LINE:
    case K::REQUIRE:
    case K::PRAGMA:
    case K::ERROR:
    case K::WARNING: return ppPassThrough(context, cursor, output);
    default: return ppTextLine(context, cursor, output);
  }
}

// Unlike ppProcessFile this returns on the first failure and leaves recovery to its caller; open
// conditionals restore their state on the way up.
Status ppProcessBlock(PpContext& context, PpCursor& cursor, std::string& output, bool stopAtElse,
                      bool stopAtEndOfFile) {
  // The stopping token is not consumed, so the caller can tell ELSE from ENDIF. Those of nested
  // conditionals are consumed by ppConditional and do not show up here.
  auto isStop = [&](K kind) { return stopAtElse && (kind == K::ELSE || kind == K::ENDIF); };
  while (cursor.current) {
    const K kind = cursor.current->kind;
    if (stopAtEndOfFile && kind == K::ENDFILE) return {};
    if (isStop(kind)) return {};
    if (kind == K::ENDFILE) {
      // An included file ended inside this block: report it at the open #if,
      // go back to the including file and carry on there.
      std::uint32_t line = context.conditions.empty()
                               ? cursor.current->pos.line
                               : static_cast<std::uint32_t>(context.conditions.back() & 0xFFFFFFFFu);
      errorHere(context, line, "Syntax error. Unexpected end of file");
      ppLeaveFile(context);
      if (!output.empty() && output.back() != '\n') output += '\n';
      output += cursor.current->text;
      advance(cursor);
      continue;
    }
    if (Status s = ppDirective(context, cursor, output); !s) return s;
  }
  // Running out of input counts as success here; collectBranch turns it into an error for an open
  // #if.
  return {};
}

}  // namespace mvn::pp
