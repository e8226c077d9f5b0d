/*
 * Classifies one operand by peeking at the lookahead and consuming tokens once the choice is made.
 * parseAsmOperand tries a register name, then a bracketed indirection, then a general expression,
 * and that order decides how ambiguous text is read. A reported syntax error comes back as an
 * empty optional, while a token or expression failure comes back as a failed Result, so a caller
 * has both to check. The remaining functions test finished operands or build expression nodes and
 * lists for the instruction forms.
 */
#include "assembler/operands.h"

#include <algorithm>
#include <string>

#include "assembler/asm_lexer.h"

namespace mvn {
namespace {

// The entry of `names` equal to `text`. Asked of every mnemonic and operand:
// the length and the first letter turn most names away before the bytes are
// compared.
std::optional<std::string_view> findName(NameList names, std::string_view text) {
  // The result views the list's entry, not `text`, so a shape made from it does not depend on how
  // long the token's text lives. The empty check keeps front() from being called on an empty view.
  for (std::string_view name : names)
    if (name.size() == text.size() && (text.empty() || name.front() == text.front()) && name == text) return name;
  return std::nullopt;
}

std::optional<std::string_view> registerName(std::string_view text) { return findName(AsmRegisterNames, text); }

bool isToken(const std::optional<AsmToken>& token, AsmTokenKind kind) { return token && token->kind == kind; }

bool isIdToken(const std::optional<AsmToken>& token, std::string_view text) {
  return isToken(token, AsmTokenKind::ID) && token->text == text;
}

// Whether the bracket at the front closes right before the operand's end (a
// line end, ":" or ","). The walk stops at the end of the line: an expression
// cannot continue over a line break, so this changes nothing for a valid
// program and keeps the lookahead from filling up with the rest of the unit.
bool frontIsIndirection(AsmContext& context, AsmTokenKind opener, AsmTokenKind closer) {
  // The front token has to be `opener`, so depth is 1 before a closer is met. In "(1+2)*3" depth
  // is back at 0 before "*", which gives false; "((1+2)*3)" reaches 0 at its last bracket and
  // gives true.
  int depth = 0;
  for (std::size_t i = 0;; ++i) {
    const auto token = peekAsmToken(context, i);
    if (!token || token->kind == AsmTokenKind::NEWLINE) return false;
    if (token->kind == opener) ++depth;
    if (token->kind == closer && --depth == 0) {
      const auto after = peekAsmToken(context, i + 1);
      return !after || after->kind == AsmTokenKind::NEWLINE || after->kind == AsmTokenKind::CO ||
             after->kind == AsmTokenKind::COMMA;
    }
  }
}

AsmOperand plainOperand(std::string_view shape) { return AsmOperand{shape, nullptr, false}; }
AsmOperand valueOperand(std::string_view shape, AsmExpr* e) { return AsmOperand{shape, e, true}; }

Result<std::optional<AsmOperand>> closeWith(AsmContext& context, AsmTokenKind closer, AsmOperand operand) {
  if (auto t = expectAsmToken(context, closer); !t) return fail(t.error());
  return operand;
}

// Expects the opener still unread. Both bracket kinds give the same round-bracket shapes, so later
// code need not know which one was written.
Result<std::optional<AsmOperand>> parseIndirection(AsmArena& allocator, AsmContext& context, AsmTokenKind closer) {
  auto opener = nextAsmToken(context);
  if (!opener) return fail(opener.error());
  const std::uint32_t line = opener->line;
  const auto front = peekAsmToken(context, 0);
  if (!front) {
    if (auto s = reportAsmSyntaxError(allocator, *context.sink, line, "Expected indirection contents"); !s)
      return fail(s.error());
    return std::nullopt;
  }
  struct Simple {
    std::string_view name;
    std::string_view shape;
  };
  static constexpr Simple simple[] = {{"HL", "(HL)"}, {"C", "(C)"}, {"SP", "(SP)"}, {"BC", "(BC)"}, {"DE", "(DE)"}};
  // A listed name right after the opener commits to its shape: "(HL+1)" consumes HL and then fails
  // on "+", with no way back to the expression path.
  for (const auto& s : simple) {
    if (!isIdToken(front, s.name)) continue;
    if (auto t = nextAsmToken(context); !t) return fail(t.error());
    return closeWith(context, closer, plainOperand(s.shape));
  }
  if (isIdToken(front, "IX") || isIdToken(front, "IY")) {
    const bool ix = front->text == "IX";
    if (auto t = nextAsmToken(context); !t) return fail(t.error());
    const auto next = peekAsmToken(context, 0);
    if (isToken(next, closer)) {
      if (auto t = nextAsmToken(context); !t) return fail(t.error());
      return plainOperand(ix ? "(IX)" : "(IY)");
    }
    // The sign is only peeked at, so the expression parser reads it as part of the value. That is
    // why "(IX-3)" also gets the "(IX+N)" shape: the minus belongs to the expression.
    if (isToken(next, AsmTokenKind::PLUS) || isToken(next, AsmTokenKind::MINUS)) {
      auto e = parseAsmExpr(allocator, context, 0);
      if (!e) return fail(e.error());
      return closeWith(context, closer, valueOperand(ix ? "(IX+N)" : "(IY+N)", *e));
    }
    const std::string text = "Unexpected token '" + std::string(next ? next->text : "EOF") + "'. Expected '+' or '-'";
    if (auto s = reportAsmSyntaxError(allocator, *context.sink, line, text); !s) return fail(s.error());
    return std::nullopt;
  }
  auto e = parseAsmExpr(allocator, context, 0);
  if (!e) return fail(e.error());
  return closeWith(context, closer, valueOperand("(NN)", *e));
}

}  // namespace

Result<std::optional<AsmOperand>> parseAsmOperand(AsmArena& allocator, AsmContext& context) {
  const auto front = peekAsmToken(context, 0);
  if (!front) {
    if (auto s = reportAsmSyntaxError(allocator, *context.sink, context.lexer.line, "Expected operand"); !s)
      return fail(s.error());
    return std::nullopt;
  }
  if (front->kind == AsmTokenKind::ID) {
    // Tested before the expression path, so a label spelled like a register, such as "Z", is read
    // as the register name when it starts an operand.
    if (const auto name = registerName(front->text)) {
      if (auto t = nextAsmToken(context); !t) return fail(t.error());
      return plainOperand(*name);
    }
  }
  if (front->kind == AsmTokenKind::LB && frontIsIndirection(context, AsmTokenKind::LB, AsmTokenKind::RB))
    return parseIndirection(allocator, context, AsmTokenKind::RB);
  // Without the look at the closing bracket, "(1+2)*3" would be taken as "(NN)" and "*3" would be
  // left over.
  if (front->kind == AsmTokenKind::LP && frontIsIndirection(context, AsmTokenKind::LP, AsmTokenKind::RP))
    return parseIndirection(allocator, context, AsmTokenKind::RP);
  auto e = parseAsmExpr(allocator, context, 0);
  if (!e) return fail(e.error());
  return valueOperand("expr", *e);
}

std::string_view operandDisplayName(const std::optional<AsmOperand>& operand) {
  if (!operand) return "None";
  if (operand->hasExpression && operand->shape == "expr") return "N";
  return operand->shape;
}

bool isOneOf(NameList names, std::string_view text) { return findName(names, text).has_value(); }

// Indirections without a value, such as "(HL)", count as register operands here too, so `names`
// may list them beside plain registers.
bool isRegisterOperandIn(const std::optional<AsmOperand>& operand, NameList names) {
  return operand && !operand->hasExpression && isOneOf(names, operand->shape);
}

AsmExpr* operandExprIfShapeIn(const std::optional<AsmOperand>& operand, NameList shapes) {
  if (!operand || !operand->hasExpression || !isOneOf(shapes, operand->shape)) return nullptr;
  return operand->expression;
}

std::vector<AsmExpr*> valueListOf1(AsmExpr* e) { return {e}; }
std::vector<AsmExpr*> valueListOf2(AsmExpr* e1, AsmExpr* e2) { return {e1, e2}; }

// The node lives in the arena and points at the given children, so a child passed to two nodes is
// shared by them.
AsmExpr* makeBinaryExpr(AsmArena& allocator, std::uint32_t line, AsmOperator op, AsmExpr* left, AsmExpr* right) {
  AsmExpr* node = allocator.make<AsmExpr>();
  node->kind = AsmExprKind::binary;
  node->op = op;
  node->left = left;
  node->right = right;
  node->line = line;
  return node;
}

}  // namespace mvn
