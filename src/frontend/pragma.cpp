#include <array>

#include "common/text.h"
#include "frontend/messages.h"
#include "frontend/statements.h"
#include "frontend/stmt_support.h"
#include "semantic/declare.h"
#include "semantic/types.h"

namespace mvn {
namespace {

// The underscore in explicit_ is needed because explicit is a C++ keyword. A new option needs a
// row in kOptions to be found, and a case in setOption, without which its values are refused as
// invalid.
enum class PragmaOption : std::uint8_t {
  explicit_, strict, default_implicit_type, default_type, default_byref, string_base, array_base, enable_break,
  headerless, autorun, array_check, memory_check, cow_strings, bool_short_circuit, case_insensitive, org,
  heap_size, heap_address,
};

struct OptionRow {
  std::string_view name;
  PragmaOption id;
};

// The size must match the rows. Too many rows fail to compile, while too few leave blank entries
// at the end, which findOption cannot match because it rejects names shorter than three
// characters.
constexpr std::array<OptionRow, 18> kOptions{{
    {"explicit", PragmaOption::explicit_},
    {"strict", PragmaOption::strict},
    {"default_implicit_type", PragmaOption::default_implicit_type},
    {"default_type", PragmaOption::default_type},
    {"default_byref", PragmaOption::default_byref},
    {"string_base", PragmaOption::string_base},
    {"array_base", PragmaOption::array_base},
    {"enable_break", PragmaOption::enable_break},
    {"headerless", PragmaOption::headerless},
    {"autorun", PragmaOption::autorun},
    {"array_check", PragmaOption::array_check},
    {"memory_check", PragmaOption::memory_check},
    {"cow_strings", PragmaOption::cow_strings},
    {"bool_short_circuit", PragmaOption::bool_short_circuit},
    {"case_insensitive", PragmaOption::case_insensitive},
    {"org", PragmaOption::org},
    {"heap_size", PragmaOption::heap_size},
    {"heap_address", PragmaOption::heap_address},
}};

constexpr std::array<std::string_view, 25> kCliOnly{{
    "sinclair", "zxnext", "architecture", "include_path", "output_file_type", "memory_map", "use_basic_loader",
    "expected_warnings", "hide_warning_codes", "opt_strategy", "force_asm_brackets", "emit_backend",
    "max_syntax_errors", "__DEFINES", "debug_level", "optimization_level", "project_filename", "output_filename",
    "input_filename", "stderr_filename", "stdin", "heap_start_label", "heap_size_label", "stdout", "stderr",
}};

// Matches the exact spelling, case included, and returns a pointer into the constant table, or
// null when the name is not there.
const OptionRow* findOption(std::string_view name) {
  // The limits are the lengths of the shortest and longest names, "org" with 3 and
  // "default_implicit_type" with 21. An option with a longer name would not be found until the
  // upper limit is raised.
  if (name.size() < 3 || name.size() > 21) return nullptr;
  for (const OptionRow& row : kOptions)
    if (row.name.size() == name.size() && row.name == name) return &row;
  return nullptr;
}

// Returns the address of the option's live value and points *stack at the stack that saves it. On
// null, *stack is left as it was, so callers test the result first.
bool* boolStackTarget(CompileContext& ctx, PragmaOption id, std::vector<bool>** stack) {
  PragmaOptions& o = ctx.options;
  PragmaStacks& s = ctx.pragmaStacks;
  switch (id) {
    case PragmaOption::explicit_: *stack = &s.explicit_; return &o.explicit_;
    case PragmaOption::strict: *stack = &s.strict; return &o.strict;
    case PragmaOption::default_byref: *stack = &s.default_byref; return &o.default_byref;
    case PragmaOption::enable_break: *stack = &s.enable_break; return &o.enable_break;
    case PragmaOption::bool_short_circuit: *stack = &s.bool_short_circuit; return &o.bool_short_circuit;
    case PragmaOption::case_insensitive: *stack = &s.case_insensitive; return &o.case_insensitive;
    // Options such as headerless or org can be assigned but have no stack, so push and pop cannot
    // apply to them.
    default: return nullptr;
  }
}

std::int64_t* intStackTarget(CompileContext& ctx, PragmaOption id, std::vector<std::int64_t>** stack) {
  if (id == PragmaOption::string_base) {
    *stack = &ctx.pragmaStacks.string_base;
    return &ctx.options.string_base;
  }
  if (id == PragmaOption::array_base) {
    *stack = &ctx.pragmaStacks.array_base;
    return &ctx.options.array_base;
  }
  return nullptr;
}

// A push saves the current value and leaves it in force; a pop puts the last saved value back.
// With string_base at 0, a push, an assignment of 1 and a pop leave it at 0 again. Each option has
// its own stack, so pushes of different options need not be popped in reverse order.
PragmaOutcome moveOption(CompileContext& ctx, std::string_view name, bool push) {
  const OptionRow* row = findOption(name);
  if (!row) return cliOnlyOption(name) ? PragmaOutcome::cliOnly : PragmaOutcome::unknown;
  std::vector<bool>* bools = nullptr;
  std::vector<std::int64_t>* ints = nullptr;
  if (bool* b = boolStackTarget(ctx, row->id, &bools)) {
    if (push) {
      bools->push_back(*b);
    } else {
      // Popping an empty stack changes nothing and is left to the caller to report.
      if (bools->empty()) return PragmaOutcome::stackEmpty;
      *b = bools->back();
      bools->pop_back();
    }
    return PragmaOutcome::done;
  }
  if (std::int64_t* i = intStackTarget(ctx, row->id, &ints)) {
    if (push) {
      ints->push_back(*i);
    } else {
      if (ints->empty()) return PragmaOutcome::stackEmpty;
      *i = ints->back();
      ints->pop_back();
    }
    return PragmaOutcome::done;
  }
  // The option exists, but neither lookup gave it a stack.
  return PragmaOutcome::notPushable;
}

// Compares the exact spelling, unlike resolveTypeCode in primary.cpp, which ignores case. The loop
// relies on type codes being numbered from 0 without gaps up to kTypeCodeCount.
std::optional<TypeCode> typeFromName(std::string_view text) {
  for (int i = 0; i < kTypeCodeCount; ++i)
    if (typeName(static_cast<TypeCode>(i)) == text) return static_cast<TypeCode>(i);
  return std::nullopt;
}

// Stores the value; false when the text does not read as the option's kind.
bool setOption(CompileContext& ctx, PragmaOption id, std::string_view text) {
  PragmaOptions& o = ctx.options;
  switch (id) {
    case PragmaOption::string_base:
    case PragmaOption::array_base: {
      auto v = parseInteger<std::int64_t>(text);
      if (!v) return false;
      (id == PragmaOption::string_base ? o.string_base : o.array_base) = *v;
      return true;
    }
    case PragmaOption::org:
    case PragmaOption::heap_size:
    case PragmaOption::heap_address: {
      // These three are held as unsigned 16-bit values, so the text is parsed at that width
      // instead of being narrowed afterwards.
      auto v = parseInteger<std::uint16_t>(text);
      if (!v) return false;
      if (id == PragmaOption::org) o.org = *v;
      if (id == PragmaOption::heap_size) o.heap_size = *v;
      if (id == PragmaOption::heap_address) {
        o.heap_address = *v;
        // The flag records that an address was given at all, which the number alone cannot tell
        // when it equals the default.
        o.heap_address_set = true;
      }
      return true;
    }
    case PragmaOption::default_implicit_type:
    case PragmaOption::default_type: {
      auto t = typeFromName(text);
      if (!t) return false;
      (id == PragmaOption::default_type ? o.default_type : o.default_implicit_type) = *t;
      return true;
    }
    default: break;
  }
  // The options left are booleans. The text is read before a target is chosen, so an unreadable
  // value leaves the option unchanged.
  auto b = parseBoolValue(text);
  if (!b) return false;
  bool* target = nullptr;
  switch (id) {
    case PragmaOption::explicit_: target = &o.explicit_; break;
    case PragmaOption::strict: target = &o.strict; break;
    case PragmaOption::default_byref: target = &o.default_byref; break;
    case PragmaOption::enable_break: target = &o.enable_break; break;
    case PragmaOption::headerless: target = &o.headerless; break;
    case PragmaOption::autorun: target = &o.autorun; break;
    case PragmaOption::array_check: target = &o.array_check; break;
    case PragmaOption::memory_check: target = &o.memory_check; break;
    case PragmaOption::cow_strings: target = &o.cow_strings; break;
    case PragmaOption::bool_short_circuit: target = &o.bool_short_circuit; break;
    case PragmaOption::case_insensitive: target = &o.case_insensitive; break;
    default: return false;
  }
  *target = *b;
  return true;
}

// Only the line is known here, so the offsets and the column of the position are passed as 0.
Status ignoredWarning(ParserState& p, std::string_view name, std::uint32_t line) {
  if (cliOnlyOption(name)) return p.sink.warnWithCode("", "301", SourcePos{0, 0, line, 0}, msg::cliOnlyPragma(name));
  return p.sink.warnWithCode("", "300", SourcePos{0, 0, line, 0}, msg::unknownPragma(name));
}

// "(" name ")" after keep, push and pop.
Result<Token> parenthesisedName(ParserState& p) {
  if (auto lp = expectToken(p, TokenKind::LP); !lp) return fail(lp.error());
  auto name = expectToken(p, TokenKind::ID);
  if (!name) return name;
  // The name is a copy of the token, so its text survives the consumption of the closing
  // parenthesis.
  if (auto rp = expectToken(p, TokenKind::RP); !rp) return fail(rp.error());
  return name;
}

}  // namespace

bool cliOnlyOption(std::string_view name) {
  for (std::string_view n : kCliOnly)
    if (n == name) return true;
  return false;
}

// Words are tried first, ignoring case, and then an integer, where nonzero means true: "Yes" and
// "2" give true, "OFF" and "0" give false. Other text gives nullopt, which is distinct from false.
std::optional<bool> parseBoolValue(std::string_view text) {
  for (std::string_view w : {"true", "on", "yes", "+"})
    if (equalsIgnoreCase(text, w)) return true;
  for (std::string_view w : {"false", "off", "no", "-"})
    if (equalsIgnoreCase(text, w)) return false;
  auto v = parseInteger<std::int64_t>(text);
  if (!v) return std::nullopt;
  return *v != 0;
}

// Only the push is guarded, since growing a stack may allocate while a pop only shrinks one.
PragmaOutcome pushPragmaOption(CompileContext& ctx, std::string_view name) {
  auto r = guardAlloc([&] { return moveOption(ctx, name, true); });
  return r ? *r : PragmaOutcome::unknown;
}

PragmaOutcome popPragmaOption(CompileContext& ctx, std::string_view name) { return moveOption(ctx, name, false); }

Result<AstNode*> parsePragma(ParserState& p) {
  // Just the kind is checked, so the leading identifier is accepted whatever its text.
  if (auto w = expectToken(p, TokenKind::ID); !w) return fail(w.error());
  const Token* t = peekToken(p);
  if (!t) return fail(ErrorCode::SyntaxError);
  // The words keep, push and pop are recognised in either case and before option names, so an
  // option could not be given one of these names and still be assigned.
  if (t->kind == TokenKind::ID && equalsIgnoreCase(t->text, "keep")) {
    if (auto st = consumeToken(p); !st) return fail(st.error());
    auto name = parenthesisedName(p);
    if (!name) return fail(name.error());
    // The token is local to this branch, so its text is copied into the arena for the symbol that
    // may be declared from it.
    auto text = p.ctx.arena.texts.copy(name->text);
    if (!text) return fail(text.error());
    auto symbol = getOrDeclareVariable(p.ctx, *text, name->line, std::nullopt, SymbolKind::unknown, true);
    if (!symbol) return symbol;
    if (!*symbol) return fail(ErrorCode::SyntaxError);
    (*symbol)->symbol().kept = true;
    return nullptr;
  }
  if (t->kind == TokenKind::ID && (equalsIgnoreCase(t->text, "push") || equalsIgnoreCase(t->text, "pop"))) {
    // Read before consumeToken, which destroys the token that t points at.
    bool push = equalsIgnoreCase(t->text, "push");
    if (auto st = consumeToken(p); !st) return fail(st.error());
    auto name = parenthesisedName(p);
    if (!name) return fail(name.error());
    PragmaOutcome outcome = push ? pushPragmaOption(p.ctx, name->text) : popPragmaOption(p.ctx, name->text);
    switch (outcome) {
      case PragmaOutcome::done: return nullptr;
      case PragmaOutcome::stackEmpty:
        if (auto st = errorAt(p, name->line, "005", msg::pragmaStackEmpty(name->text)); !st) return fail(st.error());
        return nullptr;
      case PragmaOutcome::cliOnly:
        if (auto st = p.sink.warnWithCode("", "301", SourcePos{0, 0, name->line, 0}, msg::cliOnlyPragma(name->text)); !st)
          return fail(st.error());
        return nullptr;
      // Options that exist but have no stack arrive here together with unknown names.
      default:
        if (auto st = p.sink.warnWithCode("", "300", SourcePos{0, 0, name->line, 0}, msg::unknownPragma(name->text)); !st)
          return fail(st.error());
        return nullptr;
    }
  }
  auto name = expectToken(p, TokenKind::ID);
  if (!name) return fail(name.error());
  if (auto eq = expectToken(p, TokenKind::EQ); !eq) return fail(eq.error());
  // Only the text is passed on, so a number and a string with the same digits set the same value.
  // A PLUS or MINUS token is not accepted, so the "+" and "-" forms of a boolean have to be
  // written as strings.
  auto value = expectOneOfTokens(p, {TokenKind::ID, TokenKind::STRC, TokenKind::NUMBER});
  if (!value) return fail(value.error());
  const OptionRow* row = findOption(name->text);
  if (!row) {
    if (auto st = ignoredWarning(p, name->text, name->line); !st) return fail(st.error());
    return nullptr;
  }
  if (!setOption(p.ctx, row->id, value->text))
    if (auto st = errorAt(p, name->line, "004", msg::invalidPragmaValue(value->text, name->text)); !st)
      return fail(st.error());
  return nullptr;
}

}  // namespace mvn
