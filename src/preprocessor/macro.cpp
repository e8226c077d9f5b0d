/*
 * Parses macro references into trees of MacroItem, expands those trees to text, and evaluates
 * conditional expressions over the results. In an expression, ppExpandMacro reads operands through
 * operandPrimary, which parses a reference with parseMacroRef, expands it with expandReference and
 * combines the texts by operator precedence. The PpContext carries the shared state: the macro
 * table, separate depth counters for parsing and expansion, a step budget, and the details of a
 * pending failure. Expansion errors are only recorded there, and reportMacroArgCount later turns
 * them into a message and clears them, so it has to run after a failed expansion.
 */
#include <string>

#include "common/text.h"
#include "preprocessor/pp_internal.h"

namespace mvn::pp {
namespace {

using K = PpTokenKind;

// Keeps a nesting counter raised for the lifetime of one recursive step.
class DepthGuard {
 public:
  // The counter goes up before exceeded() is asked, so exactly kPpMaxMacroDepth levels are
  // allowed. Callers build the guard first and then test it; the destructor lowers the counter on
  // early returns too.
  explicit DepthGuard(std::uint32_t& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  bool exceeded() const { return depth_ > kPpMaxMacroDepth; }

 private:
  std::uint32_t& depth_;
};

std::unexpected<ErrorCode> parseTooDeep(PpContext& context, const PpCursor& cursor) {
  errorHere(context, cursor.current ? cursor.current->pos.line : 1, "Macro reference nested too deeply");
  return fail(ErrorCode::LimitExceeded);
}

std::unexpected<ErrorCode> expansionLimit(PpContext& context, std::string_view message) {
  // The first message wins, so a later limit failure cannot replace the original cause before it
  // is reported.
  if (context.pendingLimitMessage.empty()) context.pendingLimitMessage = message;
  return fail(ErrorCode::LimitExceeded);
}

// Reads an identifier, or a stringizing token applied to the primary after it. Suffixes are not
// read here, so a paste or call that follows a stringized operand applies to the quoted result,
// not to the name inside it.
Result<MacroItem> parseMacroPrimary(PpContext& context, PpCursor& cursor) {
  DepthGuard guard(context.parseDepth);
  if (guard.exceeded()) return parseTooDeep(context, cursor);
  if (!cursor.current) return fail(ErrorCode::UnexpectedEof);
  MacroItem item;
  if (cursor.current->kind == K::ID) {
    item.kind = MacroItemKind::ID;
    item.text = cursor.current->text;
    advance(cursor);
    return item;
  }
  if (cursor.current->kind != K::STRINGIZING) return fail(ErrorCode::UnexpectedToken);
  advance(cursor);
  auto operand = parseMacroPrimary(context, cursor);
  if (!operand) return operand;
  item.kind = MacroItemKind::STRINGIZE;
  item.operands.push_back(std::move(*operand));
  return item;
}

Result<MacroItemList> parseMacroArgument(PpContext& context, PpCursor& cursor);

// The comma-separated arguments after an opening parenthesis, through the
// closing one; `closeLine` receives the closing parenthesis's line.
Result<MacroArgumentList> parseArgumentsToClose(PpContext& context, PpCursor& cursor, std::uint32_t& closeLine) {
  MacroArgumentList arguments;
  for (;;) {
    auto argument = parseMacroArgument(context, cursor);
    if (!argument) return fail(argument.error());
    // An argument may be empty: `(a,,b)` yields three lists, the middle one with no items.
    arguments.push_back(std::move(*argument));
    if (!cursor.current) return fail(ErrorCode::UnexpectedEof);
    if (cursor.current->kind == K::COMMA) {
      advance(cursor);
      continue;
    }
    if (cursor.current->kind != K::RRP) return fail(ErrorCode::UnexpectedToken);
    closeLine = cursor.current->pos.line;
    advance(cursor);
    return arguments;
  }
}

// Collects items up to a comma, closing parenthesis, newline or end of file and leaves that token
// for the caller to judge. parseArgumentsToClose accepts only the first two, so an argument list
// cannot run over a line end.
Result<MacroItemList> parseMacroArgument(PpContext& context, PpCursor& cursor) {
  DepthGuard guard(context.parseDepth);
  if (guard.exceeded()) return parseTooDeep(context, cursor);
  MacroItemList items;
  while (cursor.current) {
    K kind = cursor.current->kind;
    if (kind == K::COMMA || kind == K::RRP || kind == K::NEWLINE || kind == K::ENDFILE) break;
    if (kind == K::ID || kind == K::STRINGIZING) {
      auto ref = parseMacroRef(context, cursor);
      if (!ref) return fail(ref.error());
      items.push_back(std::move(*ref));
      continue;
    }
    // A nested parenthesis becomes one GROUP item, which keeps its commas from splitting the outer
    // argument: `f((a,b),c)` has two arguments.
    if (kind == K::LLP) {
      advance(cursor);
      std::uint32_t closeLine = 0;
      auto group = parseArgumentsToClose(context, cursor, closeLine);
      if (!group) return fail(group.error());
      MacroItem item;
      item.kind = MacroItemKind::GROUP;
      item.arguments = std::move(*group);
      items.push_back(std::move(item));
      continue;
    }
    MacroItem item;
    item.text = cursor.current->text;
    items.push_back(std::move(item));
    advance(cursor);
  }
  return items;
}

// Joins the expanded items with nothing between them, so any spacing in the result comes from the
// items themselves.
Result<std::string> expandItemList(PpContext& context, const MacroItemList& items, const MacroBindings* bindings,
                                   std::string_view file, std::uint32_t line) {
  std::string result;
  for (const MacroItem& item : items) {
    auto text = expandMacroItem(context, item, bindings, file, line);
    if (!text) return text;
    result += *text;
    // Checked after each append, so doubling macros are stopped while the text grows and not only
    // once it is complete.
    if (result.size() > kPpMaxExpansionSize) return expansionLimit(context, "Macro expansion too large");
  }
  return result;
}

Result<std::string> expandArgumentList(PpContext& context, const MacroArgumentList& arguments,
                                       const MacroBindings* bindings, std::string_view file, std::uint32_t line) {
  std::string result;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    auto text = expandItemList(context, arguments[i], bindings, file, line);
    if (!text) return text;
    if (i > 0) result += ", ";
    result += trim(*text);
    if (result.size() > kPpMaxExpansionSize) return expansionLimit(context, "Macro expansion too large");
  }
  return result;
}

// Searches from the innermost frame outwards, so an inner parameter hides an outer one of the same
// name. The pointer refers into the frame and is good only while that frame lives.
const std::string* findBinding(const MacroBindings* bindings, std::string_view name) {
  for (const MacroBindings* frame = bindings; frame; frame = frame->enclosing)
    for (const auto& [param, value] : frame->pairs)
      if (param == name) return &value;
  return nullptr;
}

// Writes a call that is not expanded further back out as text, with its arguments still expanded.
Result<std::string> callText(PpContext& context, std::string_view name, const MacroArgumentList& arguments,
                             const MacroBindings* bindings, std::string_view file, std::uint32_t line) {
  auto args = expandArgumentList(context, arguments, bindings, file, line);
  if (!args) return args;
  return formatCallText(name, *args);
}

// Resolves a name in a fixed order: bound parameters, then the macro table, then the name itself
// as plain text. A null arguments pointer means the name was used without parentheses, which
// differs from a call with an empty argument.
Result<std::string> expandMacroName(PpContext& context, std::string_view name, const MacroArgumentList* arguments,
                                    const MacroBindings* bindings, std::string_view file, std::uint32_t line) {
  if (const std::string* bound = findBinding(bindings, name)) {
    // A bound value was expanded when it was bound, so it is returned as it is and not looked up
    // again as a macro.
    if (!arguments) return *bound;
    return callText(context, *bound, *arguments, bindings, file, line);
  }
  // The name may be expanded text from a pasted or computed callee, so blanks around it are
  // dropped for the lookup.
  auto found = context.macros.find(trim(name));
  if (found == context.macros.end()) {
    if (!arguments) return std::string(name);
    return callText(context, name, *arguments, bindings, file, line);
  }
  Macro& macro = found->second;
  // A macro with parameters stays a bare name when used without arguments. Expanding a CALL relies
  // on this: the callee is expanded first and must come back as a name.
  if (macro.params && !arguments) return std::string(name);
  // Stops self-reference. With X defined as `X+1`, the inner X is met while the flag is set and
  // stays a name, so the result is `X+1` and not endless recursion.
  if (macro.expanding) {
    if (!macro.params) return std::string(name);
    std::vector<std::string> shown;
    for (const std::string& param : *macro.params) {
      const std::string* bound = findBinding(bindings, param);
      shown.push_back(bound ? *bound : param);
    }
    return std::string(name) + "(" + join(shown, ", ") + ")";
  }
  if (macro.callback) return macro.callback(file, line);

  const MacroBindings* chain = bindings;
  MacroBindings frame;
  if (macro.params && arguments) {
    if (macro.params->size() != arguments->size()) {
      // The details are parked in the context because the error code alone cannot carry the name,
      // the two counts and the line of the call.
      context.pendingArgCount = {true, std::string(name), macro.params->size(), arguments->size(), line};
      return fail(ErrorCode::ArgCountMismatch);
    }
    // Arguments are expanded under the caller's bindings and before the expanding flag is set.
    // That order lets `f(f(1))` expand the inner call; with the flag already up, it would be taken
    // for self-reference.
    for (std::size_t i = 0; i < arguments->size(); ++i) {
      auto value = expandItemList(context, (*arguments)[i], bindings, file, line);
      if (!value) return value;
      frame.pairs.emplace_back((*macro.params)[i], std::string(trim(*value)));
    }
    chain = &frame;
  }
  macro.expanding = true;
  auto body = expandItemList(context, macro.body, chain, file, line);
  // Cleared before the result is checked, so a failed body does not leave the macro marked as
  // expanding and dead to later references.
  macro.expanding = false;
  if (!body) return body;
  // Reached when the callee text names a macro without parameters, as when A pasted to B gives AB
  // and AB is defined as G. The call is then written out with G as its name, without looking G up
  // again.
  if (!macro.params && arguments) return callText(context, *body, *arguments, bindings, file, line);
  return body;
}

// Wraps the text in double quotes and doubles the quotes inside it, so `a"b` becomes `"a""b"`.
std::string stringized(std::string_view text) {
  std::string result = "\"";
  for (char c : text) {
    if (c == '"') result += '"';
    result += c;
  }
  result += '"';
  return result;
}

}  // namespace

namespace {

// The pastes and calls that follow the first operand of a reference.
Result<MacroItem> parseMacroSuffixes(PpContext& context, PpCursor& cursor, MacroItem first) {
  Result<MacroItem> item = std::move(first);
  while (currentIs(cursor, K::PASTE)) {
    advance(cursor);
    auto right = parseMacroPrimary(context, cursor);
    if (!right) return right;
    MacroItem paste;
    paste.kind = MacroItemKind::PASTE;
    paste.operands.push_back(std::move(*item));
    paste.operands.push_back(std::move(*right));
    *item = std::move(paste);
  }
  while (currentIs(cursor, K::LLP)) {
    advance(cursor);
    MacroItem call;
    call.kind = MacroItemKind::CALL;
    if (currentIs(cursor, K::RRP)) {
      call.line = cursor.current->pos.line;
      advance(cursor);
      // Empty parentheses count as one empty argument, so `f()` satisfies a macro with one
      // parameter and binds it to empty text.
      call.arguments.emplace_back();
    } else {
      auto arguments = parseArgumentsToClose(context, cursor, call.line);
      if (!arguments) return fail(arguments.error());
      call.arguments = std::move(*arguments);
    }
    call.file = cursorFile(cursor);
    call.operands.push_back(std::move(*item));
    *item = std::move(call);
  }
  return item;
}

}  // namespace

Result<MacroItem> parseMacroRef(PpContext& context, PpCursor& cursor) {
  DepthGuard guard(context.parseDepth);
  if (guard.exceeded()) return parseTooDeep(context, cursor);
  auto item = parseMacroPrimary(context, cursor);
  if (!item) return item;
  return parseMacroSuffixes(context, cursor, std::move(*item));
}

// Extends a reference whose first operand was already parsed and sits last in items. When a paste
// or opening parenthesis comes next, items must not be empty; with any other token nothing
// changes. If parsing the suffixes fails, the last item has already been removed.
Status continueMacroRef(PpContext& context, PpCursor& cursor, std::vector<MacroItem>& items) {
  if (!currentIs(cursor, K::PASTE) && !currentIs(cursor, K::LLP)) return {};
  DepthGuard guard(context.parseDepth);  // the level parseMacroRef reads these at
  if (guard.exceeded()) return parseTooDeep(context, cursor);
  MacroItem first = std::move(items.back());
  items.pop_back();
  auto ref = parseMacroSuffixes(context, cursor, std::move(first));
  if (!ref) return fail(ref.error());
  items.push_back(std::move(*ref));
  return {};
}

Result<std::string> expandMacroItem(PpContext& context, const MacroItem& item, const MacroBindings* bindings,
                                    std::string_view file, std::uint32_t line) {
  // Steps bound the total work of one reference, while the guard below bounds its nesting. A wide
  // expansion can exhaust the first without ever getting deep.
  if (++context.expandSteps > kPpMaxExpansionSteps) return expansionLimit(context, "Macro expansion too large");
  DepthGuard guard(context.expandDepth);
  if (guard.exceeded()) return expansionLimit(context, "Macro expansion nested too deeply");
  switch (item.kind) {
    case MacroItemKind::TEXT: return item.text;
    case MacroItemKind::ID: return expandMacroName(context, item.text, nullptr, bindings, file, line);
    case MacroItemKind::CALL: {
      // The callee is expanded without arguments first, so an alias works: with F defined as G and
      // G taking one parameter, `F(1)` turns F into `G` and then expands G with 1.
      auto callee = expandMacroItem(context, item.operands[0], bindings, file, line);
      if (!callee) return callee;
      // The position recorded when the call was parsed takes precedence; only a missing file or
      // line falls back to that of the surrounding expansion.
      std::string_view callFile = item.file.empty() ? file : std::string_view(item.file);
      std::uint32_t callLine = item.line != 0 ? item.line : line;
      return expandMacroName(context, *callee, &item.arguments, bindings, callFile, callLine);
    }
    case MacroItemKind::PASTE: {
      auto left = expandMacroItem(context, item.operands[0], bindings, file, line);
      if (!left) return left;
      auto right = expandMacroItem(context, item.operands[1], bindings, file, line);
      if (!right) return right;
      // Only blanks at the seam go: `foo ` and ` bar` give `foobar`, while blanks on the outer
      // ends stay. The joined text is not looked up as a macro here; that happens only if it
      // serves as a callee.
      std::string_view l = *left, r = *right;
      while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
      while (!r.empty() && (r.front() == ' ' || r.front() == '\t')) r.remove_prefix(1);
      std::string joined(l);
      joined += r;
      return joined;
    }
    case MacroItemKind::STRINGIZE: {
      // The operand is expanded before quoting, so the string holds a macro's value and not its
      // name.
      auto operand = expandMacroItem(context, item.operands[0], bindings, file, line);
      if (!operand) return operand;
      return stringized(*operand);
    }
    case MacroItemKind::GROUP: {
      std::string result = "(";
      for (std::size_t i = 0; i < item.arguments.size(); ++i) {
        auto text = expandItemList(context, item.arguments[i], bindings, file, line);
        if (!text) return text;
        // A bare comma and untrimmed pieces keep the group close to its source, unlike
        // expandArgumentList, which trims and joins with a comma and a space.
        if (i > 0) result += ',';
        result += *text;
        if (result.size() > kPpMaxExpansionSize) return expansionLimit(context, "Macro expansion too large");
      }
      result += ')';
      return result;
    }
  }
  return std::string();
}

Result<std::string> expandReference(PpContext& context, const MacroItem& item, std::string_view file,
                                    std::uint32_t line) {
  // Starts a fresh step budget for a whole reference. Nested items go through expandMacroItem
  // directly; resetting there would defeat the limit.
  context.expandSteps = 0;
  return expandMacroItem(context, item, nullptr, file, line);
}

bool isMacroDefined(const PpContext& context, std::string_view name) {
  // Asked for every name of every line; a lexed name has no blanks to trim.
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (!name.empty() && !blank(name.front()) && !blank(name.back())) return context.macros.contains(name);
  return context.macros.contains(trim(name));
}

// Consumes the pending failure and reports it once. A limit message takes priority and discards
// any argument count details, so neither can surface again with a later, unrelated failure.
void reportMacroArgCount(PpContext& context, std::uint32_t line) {
  if (!context.pendingLimitMessage.empty()) {
    errorHere(context, line, context.pendingLimitMessage);
    context.pendingLimitMessage.clear();
    context.pendingArgCount = {};
    return;
  }
  if (context.pendingArgCount.present) {
    // A reference into the context, so the message must be built before pendingArgCount is
    // cleared. The line reported is the one stored with the mismatch, not the parameter.
    const PendingArgCountError& e = context.pendingArgCount;
    errorHere(context, e.line,
              "Macro \"" + e.name + "\" expected " + std::to_string(e.expected) + " params, got " +
                  std::to_string(e.given));
    context.pendingArgCount = {};
    return;
  }
  errorHere(context, line, "macro argument count mismatch");
}

namespace {

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Text that is not purely digits counts as 0 in ordering comparisons. This includes `-5`, since a
// sign is not a digit.
std::int64_t asNumber(std::string_view s) {
  if (!allDigits(s)) return 0;
  auto value = parseInteger<std::int64_t>(s);
  return value ? *value : 0;
}

// Empty text and any run of zeros are false, and other text is true, so `abc` is true here
// although asNumber gives 0 for it. Digits that parseInteger cannot convert also count as true.
bool isTrue(std::string_view s) {
  if (s.empty()) return false;
  if (!allDigits(s)) return true;
  auto value = parseInteger<std::int64_t>(s);
  return !value || *value != 0;
}

int precedenceOf(const PpCursor& cursor) {
  if (!cursor.current) return -1;
  switch (cursor.current->kind) {
    case K::EQ:
    case K::NE:
    case K::GT:
    case K::GE:
    case K::LT:
    case K::LE: return 3;
    case K::AND: return 2;
    case K::OR: return 1;
    // Lower than any minimum used here, so a closing parenthesis, line end or other token ends the
    // operator loop.
    default: return -1;
  }
}

std::string combine(K op, std::string_view left, std::string_view right) {
  bool value = false;
  switch (op) {
    // Equality compares text while the ordering operators compare numbers: `1` and `01` are
    // unequal, yet both GE and LE hold for them.
    case K::EQ: value = left == right; break;
    case K::NE: value = left != right; break;
    case K::GT: value = asNumber(left) > asNumber(right); break;
    case K::GE: value = asNumber(left) >= asNumber(right); break;
    case K::LT: value = asNumber(left) < asNumber(right); break;
    case K::LE: value = asNumber(left) <= asNumber(right); break;
    case K::AND: value = isTrue(left) && isTrue(right); break;
    case K::OR: value = isTrue(left) || isTrue(right); break;
    default: break;
  }
  return value ? "1" : "0";
}

Result<std::string> operandPrimary(PpContext& context, PpCursor& cursor) {
  if (!cursor.current) return fail(ErrorCode::UnexpectedEof);
  // Copied because parsing the reference moves the cursor on, while the line of this first token
  // is still needed for expansion and error messages.
  const PpToken tok = *cursor.current;
  switch (tok.kind) {
    case K::ID:
    case K::STRINGIZING: {
      auto ref = parseMacroRef(context, cursor);
      if (!ref) return fail(ref.error());
      auto value = expandReference(context, *ref, cursorFile(cursor), tok.pos.line);
      if (!value) {
        // Running out of memory is passed up. Other expansion failures are reported and the
        // operand becomes `0`, so the rest of the expression is still parsed.
        if (value.error() == ErrorCode::OutOfMemory) return value;
        reportMacroArgCount(context, tok.pos.line);
        return std::string("0");
      }
      return std::string(trim(*value));
    }
    case K::NUMBER:
    case K::STRING: advance(cursor); return std::string(tok.text);
    case K::LLP: {
      advance(cursor);
      // A minimum of 0 admits every operator again inside the parentheses, whatever precedence
      // applies outside.
      auto inner = ppExpandMacro(context, cursor, 0);
      if (!inner) return inner;
      auto close = expect(cursor, K::RRP);
      if (!close) return fail(close.error());
      return inner;
    }
    default: return fail(ErrorCode::UnexpectedToken);
  }
}

}  // namespace

// Precedence climbing: the loop takes operators that bind tighter than minPrecedence and recurses
// for the right side with the operator's own level. The strict comparison makes equal levels group
// to the left, so `1 < 2 == 1` becomes `1 == 1` and gives `1`. Both sides are expanded before
// combining, so AND and OR do not skip their right side. A single operand comes back as its own
// text, not reduced to 0 or 1.
Result<std::string> ppExpandMacro(PpContext& context, PpCursor& cursor, int minPrecedence) {
  DepthGuard guard(context.parseDepth);
  if (guard.exceeded()) return parseTooDeep(context, cursor);
  auto left = operandPrimary(context, cursor);
  if (!left) return left;
  for (int prec = precedenceOf(cursor); prec > minPrecedence; prec = precedenceOf(cursor)) {
    K op = cursor.current->kind;
    advance(cursor);
    auto right = ppExpandMacro(context, cursor, prec);
    if (!right) return right;
    *left = combine(op, *left, *right);
  }
  return left;
}

}  // namespace mvn::pp
