/*
 * Turns a textual condition into a result in three stages: the parser groups tokens into nested
 * item lists, buildConditionTree converts those lists into typed nodes, and evalPatternCondition
 * walks the nodes with variable bindings and an environment. Grouping and tree building share the
 * operator table, whose ids also drive the evaluation switches. Values are texts, truths or lists,
 * and most operators answer "True" or an empty text, so truth usually means non-empty. Syntax
 * errors surface as an empty parse result, while failures in tree building and evaluation travel
 * upwards as error codes. The environment supplies optional callbacks and the counter used for
 * fresh unknown values.
 */
#include <algorithm>
#include <array>

#include "common/text.h"
#include "optimizer/asm_line.h"
#include "optimizer/asm_values.h"
#include "optimizer/optimizer.h"

namespace mvn {
namespace {

constexpr std::string_view blanks = " \t\r\n\v\f";

// One table row. A lower non-zero priority binds tighter: ".*" (3) groups before "==" (10), which
// groups before "&&" (15).
struct PatternOperator {
  std::string_view name;
  int id;
  int priority;  // 0: unary, written before its argument
};

// The operators and functions in id order.
constexpr std::array<PatternOperator, 31> PatternOperators = {{
    {"!", 0, 0},          {"+", 1, 5},          {"==", 2, 10},      {"<>", 3, 10},     {"&&", 4, 15},
    {"||", 5, 20},        {"IN", 6, 25},        {",", 7, 30},       {".+", 8, 5},      {".-", 9, 5},
    {".*", 10, 3},        {"./", 11, 3},        {"IS_ASM", 12, 0},  {"IS_INDIR", 13, 0}, {"IS_REG16", 14, 0},
    {"IS_REG8", 15, 0},   {"IS_LABEL", 16, 0},  {"IS_IMMED", 17, 0}, {"LEN", 18, 0},    {"INSTR", 19, 0},
    {"HIREG", 20, 0},     {"LOREG", 21, 0},     {"HIVAL", 22, 0},   {"LOVAL", 23, 0},  {"GVAL", 24, 0},
    {"IS_REQUIRED", 25, 0}, {"CTEST", 26, 0},   {"NEEDS", 27, 0},   {"FLAGVAL", 28, 0}, {"OP1", 29, 0},
    {"OP2", 30, 0},
}};

// The tokenizer's order: longest names first, so the first prefix found is the longest.
constexpr std::array<int, 31> operatorsByLength = {25, 13, 14, 16, 17, 28, 15, 12, 20, 21, 22, 23, 19, 27, 26, 24,
                                                   18, 29, 30, 6,  2,  3,  4,  5,  8,  9,  10, 11, 0,  1,  7};

// The values must match both the id and the position of each table row, because priorityOf uses
// the id as an index. Order matters too: the range opConcat to opDiv means binary, and everything
// from opIsAsm on means function.
enum OperatorId : int {
  opNot = 0, opConcat = 1, opEqual = 2, opNotEqual = 3, opAnd = 4, opOr = 5, opIn = 6, opComma = 7,
  opAdd = 8, opSub = 9, opMul = 10, opDiv = 11, opIsAsm = 12, opIsIndir, opIsReg16, opIsReg8, opIsLabel,
  opIsImmed, opLen, opInstr, opHiReg, opLoReg, opHiVal, opLoVal, opGval, opIsRequired, opCtest, opNeeds,
  opFlagval, opOp1, opOp2
};

// Deeper expressions are refused, so building and evaluating a tree stays
// within a small, fixed stack depth.
constexpr std::uint32_t maxConditionDepth = 200;

bool isLetterOrUnderscore(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// Quoting turns an operator name into plain data: "IN" in quotes is an ordinary word here. Lists
// have no operator either.
std::optional<int> operatorOf(const ConditionItem& item) {
  if (!item.isWord || item.quoted) return std::nullopt;
  return lookupPatternOperator(item.word);
}
bool namesUnaryOrFunction(const ConditionItem& item) {
  auto id = operatorOf(item);
  return id && (*id == opNot || *id >= opIsAsm);
}
// Binary operators including the list separator.
bool namesBinary(const ConditionItem& item) {
  auto id = operatorOf(item);
  return id && *id >= opConcat && *id <= opDiv;
}
bool namesBinaryNotComma(const ConditionItem& item) { return namesBinary(item) && *operatorOf(item) != opComma; }
bool isCommaWord(const ConditionItem& item) { return operatorOf(item) == opComma; }
// Dereferences the lookup without a check, so call it only after namesBinary or a similar test has
// accepted the item.
int priorityOf(const ConditionItem& item) { return PatternOperators[static_cast<std::size_t>(*operatorOf(item))].priority; }

ConditionItem makeWord(std::string word, bool quoted) {
  ConditionItem item;
  item.isWord = true;
  item.quoted = quoted;
  item.word = std::move(word);
  return item;
}

// The depth is one more than that of the deepest item, so even an empty list has depth 1. It is
// computed before the items are moved away.
ConditionItem makeList(std::vector<ConditionItem> items) {
  ConditionItem item;
  std::uint32_t depth = 0;
  for (const auto& i : items) depth = std::max(depth, i.depth);
  item.depth = depth + 1;
  item.items = std::move(items);
  return item;
}

struct ConditionToken {
  std::string text;
  bool quoted = false;
};

// Cuts the next token from `rest`; nullopt for an unterminated quoted string.
std::optional<ConditionToken> nextToken(std::string_view& rest) {
  // Needs a non-empty `rest` that does not start with a blank; parsePatternCondition trims before
  // each call.
  char c = rest[0];
  auto cutAt = [&](std::size_t n) {
    ConditionToken t{std::string(rest.substr(0, n)), false};
    rest.remove_prefix(n);
    return t;
  };
  if (c == '(' || c == ')' || c == ',') return cutAt(1);
  if (c == '"') {
    for (std::size_t i = 1; i < rest.size(); ++i) {
      if (rest[i] != '"') continue;
      // A doubled quote does not end the string, and both characters stay in the token: "a""b"
      // yields a""b.
      if (i + 1 < rest.size() && rest[i + 1] == '"') {
        ++i;
        continue;
      }
      ConditionToken t{std::string(rest.substr(1, i - 1)), true};
      rest.remove_prefix(i + 1);
      return t;
    }
    return std::nullopt;
  }
  auto untilDelimiter = [&] {
    auto end = rest.find_first_of(" \t\"(),");
    return end == std::string_view::npos ? rest.size() : end;
  };
  std::size_t length;
  if (isLetterOrUnderscore(c)) {
    length = 0;
    while (length < rest.size() && isLetterOrUnderscore(rest[length])) ++length;
    // A digit after the letters extends the token to the next delimiter, which keeps IS_REG16 in
    // one piece: the letters stop after IS_REG, then the whole name is taken. By the same rule
    // a==b splits after a, but a1==b is a single token unless blanks separate it.
    if (length < rest.size() && isDigit(rest[length])) length = untilDelimiter();
  } else {
    length = untilDelimiter();
  }
  std::string_view candidate = rest.substr(0, length);
  // Words made only of letters and underscores are kept whole, so INSTR is not cut after its first
  // two letters, IN. Other candidates are shortened to a leading operator: "==b" gives "==" and
  // leaves b for the next call.
  bool lettersOnly = std::all_of(candidate.begin(), candidate.end(), isLetterOrUnderscore);
  if (!lettersOnly) {
    for (int id : operatorsByLength) {
      auto name = PatternOperators[static_cast<std::size_t>(id)].name;
      if (candidate.starts_with(name)) {
        length = name.size();
        break;
      }
    }
  }
  return cutAt(length);
}

// A shift-and-reduce parser. Tokens are appended to the current list, and an opening parenthesis
// or a unary operator puts that list aside and starts a new one. As soon as a list forms a
// complete operation it is folded into one item, so usually few items are pending. Call feed for
// each token, stop at the first false, then call finish once.
class ConditionParser {
 public:
  bool feed(const ConditionToken& token) {
    if (!token.quoted && token.text == "(") {
      ++parenDepth_;
      saved_.push_back(std::move(current_));
      current_.clear();
      return saved_.size() <= maxConditionDepth;
    }
    ConditionItem word = makeWord(token.text, token.quoted);
    if (namesUnaryOrFunction(word)) {
      // A unary operator or function opens its own list without a parenthesis. reduce closes that
      // list once the argument has arrived, so LEN(a) becomes the two-item list LEN, (a).
      saved_.push_back(std::move(current_));
      current_.clear();
      current_.push_back(std::move(word));
      return saved_.size() <= maxConditionDepth;
    }
    if (!token.quoted && token.text == ")") {
      // After the close, control falls through to reduce, because the finished group may complete
      // an operation in the outer list, as in a == (b).
      if (--parenDepth_ < 0 || !closeList()) return false;
    } else {
      current_.push_back(std::move(word));
    }
    if (!token.quoted && token.text == ",") {
      // The comma has already been appended here, so the item before it is the second to last.
      // This refuses a leading comma and two commas in a row.
      if (current_.size() < 2 || isCommaWord(current_[current_.size() - 2])) return false;
    }
    return reduce();
  }

  std::optional<ConditionItem> finish() {
    // Open parentheses are an error, whereas lists left behind by unary operators may still be
    // pending and are folded below.
    if (parenDepth_ != 0) return std::nullopt;
    while (!saved_.empty()) {
      if (!popInto()) return std::nullopt;
      if (current_.size() == 2 && !namesUnaryOrFunction(current_[0])) return std::nullopt;
      if (current_.size() == 3 && !namesBinary(current_[1])) return std::nullopt;
    }
    return flattenConditionList(makeList(std::move(current_)));
  }

 private:
  std::vector<ConditionItem> current_;
  // Holds the outer lists, innermost last. Both parentheses and unary operators add entries, so
  // its size can exceed parenDepth_.
  std::vector<std::vector<ConditionItem>> saved_;
  // Counts explicit parentheses only. Dropping below zero means a closing one without a partner.
  int parenDepth_ = 0;

  // The current list becomes the last item of the list saved before it.
  bool popInto() {
    if (saved_.empty()) return false;
    auto outer = std::move(saved_.back());
    saved_.pop_back();
    outer.push_back(makeList(std::move(current_)));
    // Checked at every fold, since nesting also grows through chains of operators and not just
    // through parentheses.
    if (outer.back().depth > maxConditionDepth) return false;
    current_ = std::move(outer);
    return true;
  }

  // Accepts an empty pair, a single item, or items separated by commas; a trailing comma is
  // refused. In (a, b == c) the list arrives with five items and "==" at index 3, so it fails,
  // while (a, (b == c)) passes because the inner group is already one item.
  bool closeList() {
    if (!current_.empty()) {
      if (isCommaWord(current_.back())) return false;
      if (current_.size() > 1)
        for (std::size_t i = 1; i < current_.size(); i += 2)
          if (!isCommaWord(current_[i])) return false;
    }
    return popInto();
  }

  // Folds unary operations first, then at most one binary operation. For a && !b the list "!", b
  // is closed into the outer list, which then holds three items and is folded in the same call.
  bool reduce() {
    while (current_.size() == 2 && namesUnaryOrFunction(current_[0]))
      if (!popInto()) return false;
    if (current_.size() != 3) return true;
    const ConditionItem& middle = current_[1];
    if (!middle.isWord) return false;
    // Comma lists stay flat, so further elements can follow; closeList checks their shape at the
    // end.
    if (isCommaWord(middle)) return true;
    if (!namesBinaryNotComma(middle)) return false;
    ConditionItem wrapped;
    ConditionItem& first = current_[0];
    // Operators are folded from left to right, so the left operand may already contain a looser
    // one. For a && b == c the list is (a && b), ==, c; since 15 > 10 it is regrouped as (a), &&,
    // (b == c). In (a && b) == c the parentheses add a further one-item list around the operation,
    // so the size test fails and the grouping is kept.
    if (!first.isWord && first.items.size() == 3) {
      ConditionItem& inner = first.items[1];
      if (!namesBinary(inner)) return false;
      if (priorityOf(inner) > priorityOf(middle)) {
        // a inner (b outer c): the looser inner operator moves to the top. The
        // items are moved out, as the current list is cleared below.
        std::vector<ConditionItem> right;
        right.reserve(3);
        right.push_back(std::move(first.items[2]));
        right.push_back(std::move(current_[1]));
        right.push_back(std::move(current_[2]));
        std::vector<ConditionItem> left;
        left.push_back(std::move(first.items[0]));
        std::vector<ConditionItem> regrouped;
        regrouped.reserve(3);
        regrouped.push_back(makeList(std::move(left)));
        regrouped.push_back(std::move(inner));
        regrouped.push_back(makeList(std::move(right)));
        wrapped = makeList(std::move(regrouped));
      }
    }
    // makeList never returns depth 0, so a zero here means that no regrouping took place and the
    // three items are wrapped as they stand.
    if (wrapped.depth == 0) wrapped = makeList(std::move(current_));
    if (wrapped.depth > maxConditionDepth) return false;
    current_.clear();
    current_.push_back(std::move(wrapped));
    return true;
  }
};

// Refuses a dangling operator such as "a &&" and a bare comma list at the top. An empty list
// passes and later becomes a constant true.
bool isWellFormedTop(const ConditionItem& item) {
  if (item.isWord) return true;
  if (item.items.size() < 3) return item.items.size() < 2 || !namesBinary(item.items[1]);
  return item.items.size() == 3 && namesBinaryNotComma(item.items[1]);
}

// Accepts names such as $1 and $$2. A text like $FF is not a variable and can therefore still
// serve as a hexadecimal number.
bool isVariableWord(std::string_view w) { return w.size() >= 2 && w[0] == '$' && (w[1] == '$' || isDigit(w[1])); }

PatternValue text(std::string t) { return PatternValue::ofText(std::move(t)); }
PatternValue trueText(bool b) { return text(b ? "True" : ""); }

// How a value leaves a binary operator.
Result<PatternValue> binaryResult(PatternValue v) {
  switch (v.kind) {
    case PatternValue::Kind::text: return v;
    case PatternValue::Kind::truth: return trueText(v.truth);
    case PatternValue::Kind::list:
      // An empty list becomes an empty text, but a non-empty one cannot be the result of "&&" or
      // "||" and is an error.
      if (v.list.empty()) return text("");
      return fail(ErrorCode::Invalid);
  }
  return fail(ErrorCode::Invalid);
}

// Number texts of the arithmetic operators.
std::optional<std::int64_t> conditionNumber(std::string_view s) {
  // The prefix and suffix tests run in a fixed order, and the first match decides the base. With
  // $1B the "$" is seen before the final B, giving hexadecimal 27; 10B has no prefix and gives
  // binary 2.
  s = trim(s, blanks);
  if (s.empty() || s.size() > 64) return std::nullopt;
  std::string t = asciiUpper(s);
  std::string_view v = t;
  int base = 10;
  if (v.starts_with("0X")) {
    base = 16;
    v.remove_prefix(2);
  } else if (v.ends_with("H")) {
    // A trailing H counts only after a leading digit: 0FFh is 255, while ffh is not a number.
    if (!isDigit(v[0])) return std::nullopt;
    base = 16;
    v.remove_suffix(1);
  } else if (v.starts_with("$")) {
    base = 16;
    v.remove_prefix(1);
  } else if (v.starts_with("%")) {
    base = 2;
    v.remove_prefix(1);
  } else if (v.ends_with("B")) {
    if (v[0] != '0' && v[0] != '1') return std::nullopt;
    base = 2;
    v.remove_suffix(1);
  }
  auto n = parseInteger<std::int64_t>(v, base);
  if (!n) return std::nullopt;
  return *n;
}

std::string_view trimmed(std::string_view s) { return trim(s, blanks); }

// Matches forms such as (ix+5) or ( iy - n ), in lower case only. Something must follow the sign,
// but its content is not examined.
bool isIndexWithOffset(std::string_view t) {
  if (t.size() < 2 || t.front() != '(' || t.back() != ')') return false;
  std::size_t p = 1, end = t.size() - 1;
  auto skip = [&] {
    while (p < end && (t[p] == ' ' || t[p] == '\t')) ++p;
  };
  skip();
  // The bound is tested first so that both register letters lie inside the parentheses before they
  // are read.
  if (p + 1 >= end || t[p] != 'i' || (t[p + 1] != 'x' && t[p + 1] != 'y')) return false;
  p += 2;
  skip();
  if (p >= end || (t[p] != '+' && t[p] != '-')) return false;
  ++p;
  skip();
  return p < end;
}

// Fields of an instruction text: cut at blanks and at the first comma only.
std::string operandField(std::string_view s, std::size_t wanted) {
  s = trimmed(s);
  std::vector<std::string_view> fields;
  bool commaUsed = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    bool separator = i == s.size() || blanks.find(s[i]) != std::string_view::npos || (s[i] == ',' && !commaUsed);
    if (!separator) continue;
    if (i < s.size() && s[i] == ',') commaUsed = true;
    // Adjacent separators produce no empty field. "ld a, (hl)" gives ld, a and (hl), so index 0 is
    // the mnemonic, and the operands follow at 1 and 2.
    if (i > start) fields.push_back(s.substr(start, i - start));
    start = i + 1;
  }
  return wanted < fields.size() ? std::string(fields[wanted]) : std::string();
}

// Matching ignores case, but the result is lower case: "HL" gives "h" or "l". Anything other than
// the six listed pairs gives an empty text.
std::string registerHalf(std::string_view s, bool high) {
  s = trimmed(s);
  if (s.size() != 2) return "";
  static constexpr std::array<std::array<std::string_view, 3>, 6> halves = {{{"af", "a", "f"},
                                                                             {"bc", "b", "c"},
                                                                             {"de", "d", "e"},
                                                                             {"hl", "h", "l"},
                                                                             {"ix", "ixh", "ixl"},
                                                                             {"iy", "iyh", "iyl"}}};
  auto lower = asciiLower(s);
  for (const auto& h : halves)
    if (h[0] == lower) return std::string(high ? h[1] : h[2]);
  return "";
}

bool isOneOfIgnoringCase(std::string_view s, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (equalsIgnoreCase(s, n)) return true;
  return false;
}

// For a number, the result is bits 8 to 15 in decimal: 4660 is 0x1234, so the answer is "18". The
// conversion to unsigned keeps the shift well defined for negative values. An unknown composite
// yields the part before its "|", other texts with an unknown part yield "0", and the rest get a
// fresh unknown value.
std::string highByteValue(std::string_view s, std::uint32_t& counter) {
  if (auto n = numericValue(s)) return std::to_string((static_cast<std::uint64_t>(*n) >> 8) & 0xFF);
  if (hasUnknownPart(s)) return isUnknownComposite(s) ? std::string(s.substr(0, s.find('|'))) : "0";
  return newUnknownValue(counter);
}

// Expects a list of an instruction text and either one register text or a list of them. The answer
// is "True" as soon as one of the named registers is among those the instruction reads; an empty
// instruction reads nothing.
Result<PatternValue> evalNeeds(const PatternValue& arg) {
  if (arg.kind != PatternValue::Kind::list || arg.list.size() < 2) return fail(ErrorCode::Invalid);
  const PatternValue& instruction = arg.list[0];
  const PatternValue& registers = arg.list[1];
  if (instruction.kind != PatternValue::Kind::text) return fail(ErrorCode::Invalid);
  std::vector<std::string> names;
  if (registers.kind == PatternValue::Kind::text) {
    names.push_back(registers.text);
  } else if (registers.kind == PatternValue::Kind::list) {
    for (const auto& r : registers.list) {
      if (r.kind != PatternValue::Kind::text) return fail(ErrorCode::Invalid);
      names.push_back(r.text);
    }
  } else {
    return fail(ErrorCode::Invalid);
  }
  if (trim(instruction.text, " \t\r\n").empty()) return text("");
  ParsedInstruction line = buildParsedInstruction(instruction.text);
  const auto& read = registersRead(line);
  for (const auto& name : registerNamesOf(names))
    if (std::find(read.begin(), read.end(), name) != read.end()) return text("True");
  return text("");
}

Result<PatternValue> evalFunction(int op, const PatternValue& arg, PatternEnvironment& env) {
  // Negation and NEEDS come before the text check because they also accept other kinds; the
  // remaining functions work on a single text.
  if (op == opNot) return trueText(!isTrue(arg));
  if (op == opNeeds) return evalNeeds(arg);
  if (arg.kind != PatternValue::Kind::text) return fail(ErrorCode::Invalid);
  std::string_view s = arg.text;
  switch (op) {
    case opIsAsm: return trueText(s.starts_with("##ASM"));
    case opIsIndir: return trueText(isIndexWithOffset(s));
    case opIsReg16: return trueText(isOneOfIgnoringCase(trimmed(s), {"af", "bc", "de", "hl", "ix", "iy"}));
    case opIsReg8:
      return trueText(
          isOneOfIgnoringCase(trimmed(s), {"a", "b", "c", "d", "e", "h", "l", "ixh", "ixl", "iyh", "iyl"}));
    case opIsLabel: return trueText(trimmed(s).ends_with(":"));
    // Decided solely by the absence of a leading parenthesis, so register names and empty texts
    // count as well.
    case opIsImmed: return trueText(trimmed(s).empty() || !trimmed(s).starts_with("("));
    // Counts words separated by blanks, not characters: "ld a,b" gives "2".
    case opLen: return text(std::to_string(splitWords(s, blanks).size()));
    case opInstr: {
      auto words = splitWords(trimmed(s), blanks);
      return text(words.empty() ? "" : std::string(words[0]));
    }
    case opHiReg: return text(registerHalf(s, true));
    case opLoReg: return text(registerHalf(s, false));
    case opHiVal: return text(highByteValue(s, env.unknownCounter));
    case opLoVal: return text(takeLowByte(s, env.unknownCounter));
    case opGval:
    case opFlagval: {
      PatternTextCallback callback = op == opGval ? env.gval : env.flagval;
      // Without a callback the value is simply not known, so a fresh unknown stands in for it and
      // evaluation can go on.
      if (callback == nullptr) return text(newUnknownValue(env.unknownCounter));
      auto r = callback(env.callbackContext, env, s);
      if (!r) return fail(r.error());
      return text(std::move(*r));
    }
    case opIsRequired: {
      // Without a callback everything is reported as required, so a condition negating this
      // function does not hold by default.
      if (env.isRequired == nullptr) return text("True");
      auto r = env.isRequired(env.callbackContext, env, s);
      if (!r) return fail(r.error());
      return trueText(*r);
    }
    case opCtest: {
      if (trim(s, " \t\r\n").empty()) return text("");
      auto line = buildParsedInstruction(s);
      return text(line.condition.value_or(""));
    }
    case opOp1: return text(operandField(s, 1));
    case opOp2: return text(operandField(s, 2));
    default: return fail(ErrorCode::InvalidOperator);
  }
}

// Works on numeric texts, in contrast to "+", which joins: "1" + "2" is "12", but "1" .+ "2" is
// "3". An operand that is not a number gives an empty, hence false, text and not an error.
Result<PatternValue> evalArithmetic(int op, const PatternValue& a, const PatternValue& b) {
  if (a.kind != PatternValue::Kind::text || b.kind != PatternValue::Kind::text) return fail(ErrorCode::Invalid);
  auto x = conditionNumber(a.text);
  auto y = conditionNumber(b.text);
  if (!x || !y) return text("");
  if (op == opDiv) return text(*y == 0 ? "None" : "");
  std::int64_t r;
  bool overflow = op == opAdd   ? __builtin_add_overflow(*x, *y, &r)
                  : op == opSub ? __builtin_sub_overflow(*x, *y, &r)
                                : __builtin_mul_overflow(*x, *y, &r);
  // The builtins report results that do not fit in 64 signed bits, and these become an error
  // instead of a wrapped number.
  if (overflow) return fail(ErrorCode::Invalid);
  return text(std::to_string(r));
}

// "&&" and "||" return the deciding operand itself, not "True": "a" && "b" gives "b", and "" ||
// "x" gives "x".
Result<PatternValue> evalBinary(const ConditionNode& node, PatternEnvironment& env, const PatternBindings& bindings) {
  auto left = evalPatternCondition(node.children[0], env, bindings);
  if (!left) return left;
  // The right side must not be evaluated before these two tests. When the left side decides, an
  // unbound variable or a failing callback on the right has no effect.
  if (node.op == opAnd && !isTrue(*left)) return binaryResult(std::move(*left));
  if (node.op == opOr && isTrue(*left)) return binaryResult(std::move(*left));
  auto right = evalPatternCondition(node.children[1], env, bindings);
  if (!right) return right;
  switch (node.op) {
    case opAnd:
    case opOr: return binaryResult(std::move(*right));
    case opConcat:
      if (left->kind != PatternValue::Kind::text || right->kind != PatternValue::Kind::text)
        return fail(ErrorCode::Invalid);
      return text(left->text + right->text);
    case opEqual: return trueText(*left == *right);
    case opNotEqual: return trueText(!(*left == *right));
    case opIn: {
      // Only a comma-separated group evaluates to a list. (a) collapses to a plain text during
      // tree building, so using it on the right of IN is an error.
      if (right->kind != PatternValue::Kind::list) return fail(ErrorCode::Invalid);
      return trueText(std::find(right->list.begin(), right->list.end(), *left) != right->list.end());
    }
    case opAdd:
    case opSub:
    case opMul:
    case opDiv: return evalArithmetic(node.op, *left, *right);
    default: return fail(ErrorCode::InvalidOperator);
  }
}

}  // namespace

// The comparison is exact, so operator names are case-sensitive: "len" is an ordinary word.
std::optional<int> lookupPatternOperator(std::string_view name) {
  for (const auto& op : PatternOperators)
    if (op.name == name) return op.id;
  return std::nullopt;
}

bool isTrue(const PatternValue& value) {
  switch (value.kind) {
    case PatternValue::Kind::truth: return value.truth;
    // Any non-empty text is true, including "0".
    case PatternValue::Kind::text: return !value.text.empty();
    case PatternValue::Kind::list: return !value.list.empty();
  }
  return false;
}

// Failure at any stage returns a default-constructed result; the flag is set explicitly only on
// success. Success covers the grouping alone, and buildConditionTree may still refuse the item: "a
// b" passes here but fails there, since a is no unary operator.
ParsedCondition parsePatternCondition(std::string_view textIn) {
  std::string_view rest = trim(textIn, blanks);
  ConditionParser parser;
  for (;;) {
    rest = trim(rest, blanks);
    if (rest.empty()) break;
    auto token = nextToken(rest);
    if (!token || !parser.feed(*token)) return {};
  }
  auto item = parser.finish();
  if (!item || !isWellFormedTop(*item)) return {};
  return {std::move(*item), true};
}

// Strips lists that merely wrap another list, so ((a == b)) becomes a == b. A list around a single
// word is kept and is resolved by buildConditionTree. This must run after grouping is complete,
// because reduce relies on the extra layers to recognise parentheses.
ConditionItem flattenConditionList(const ConditionItem& item) {
  if (item.isWord) return item;
  if (item.items.size() == 1 && !item.items[0].isWord) return flattenConditionList(item.items[0]);
  std::vector<ConditionItem> flat;
  flat.reserve(item.items.size());
  for (const auto& i : item.items) flat.push_back(flattenConditionList(i));
  return makeList(std::move(flat));
}

// The item count selects the node: none is constant true, one is a value, two a unary operation,
// three a binary one unless the middle is a comma, and longer odd counts a list. Only the word is
// copied, not its quoted mark, so a quoted "$1" is still looked up as a variable during
// evaluation.
Result<ConditionNode> buildConditionTree(const ConditionItem& item) {
  ConditionNode node;
  if (item.isWord) {
    node.word = item.word;
    return node;
  }
  const auto& items = item.items;
  if (items.empty()) {
    node.constantTrue = true;
    return node;
  }
  if (items.size() == 1) {
    if (!items[0].isWord) return buildConditionTree(items[0]);
    node.word = items[0].word;
    return node;
  }
  auto childOf = [&](const ConditionItem& i) -> Status {
    auto child = buildConditionTree(i);
    if (!child) return fail(child.error());
    node.children.push_back(std::move(*child));
    return {};
  };
  if (items.size() == 2) {
    if (!namesUnaryOrFunction(items[0])) return fail(ErrorCode::InvalidOperator);
    node.kind = ConditionNode::Kind::unary;
    node.op = *operatorOf(items[0]);
    if (auto s = childOf(items[1]); !s) return fail(s.error());
    return node;
  }
  if (items.size() == 3 && !isCommaWord(items[1])) {
    if (!namesBinaryNotComma(items[1])) return fail(ErrorCode::InvalidOperator);
    node.kind = ConditionNode::Kind::binary;
    node.op = *operatorOf(items[1]);
    if (auto s = childOf(items[0]); !s) return fail(s.error());
    if (auto s = childOf(items[2]); !s) return fail(s.error());
    return node;
  }
  // A well-formed list of n elements has n - 1 commas, so its item count is odd. Elements sit at
  // even indexes and commas at odd ones.
  if (items.size() % 2 == 0) return fail(ErrorCode::Invalid);
  node.kind = ConditionNode::Kind::list;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i % 2 == 1) {
      if (!isCommaWord(items[i])) return fail(ErrorCode::Invalid);
      continue;
    }
    if (auto s = childOf(items[i]); !s) return fail(s.error());
  }
  return node;
}

// Recurses through the children and hands the first error back unchanged. List elements are
// evaluated from left to right, which fixes the order of callbacks and of newly created unknown
// values.
Result<PatternValue> evalPatternCondition(const ConditionNode& node, PatternEnvironment& env,
                                          const PatternBindings& bindings) {
  switch (node.kind) {
    case ConditionNode::Kind::value: {
      if (node.constantTrue) return PatternValue::ofTruth(true);
      if (!isVariableWord(node.word)) return text(node.word);
      auto it = bindings.find(node.word);
      // A variable without a binding is an error, not an empty text, so a condition cannot quietly
      // become false because of a missing name.
      if (it == bindings.end()) return fail(ErrorCode::UnboundVar);
      return text(it->second);
    }
    case ConditionNode::Kind::list: {
      PatternValue list;
      list.kind = PatternValue::Kind::list;
      for (const auto& child : node.children) {
        auto v = evalPatternCondition(child, env, bindings);
        if (!v) return v;
        list.list.push_back(std::move(*v));
      }
      return list;
    }
    case ConditionNode::Kind::unary: {
      // The child count and operator range are checked before children[0] is read, so a malformed
      // node ends in an error and not in an access out of bounds.
      if (node.children.size() != 1 || !(node.op == opNot || (node.op >= opIsAsm && node.op <= opOp2)))
        return fail(ErrorCode::InvalidOperator);
      auto arg = evalPatternCondition(node.children[0], env, bindings);
      if (!arg) return arg;
      return evalFunction(node.op, *arg, env);
    }
    case ConditionNode::Kind::binary:
      // Comma is excluded although it lies within the binary id range, since buildConditionTree
      // represents it by list nodes.
      if (node.children.size() != 2 || node.op < opConcat || node.op > opDiv || node.op == opComma)
        return fail(ErrorCode::InvalidOperator);
      return evalBinary(node, env, bindings);
  }
  return fail(ErrorCode::InvalidOperator);
}

}  // namespace mvn
