/*
 * Builds expression nodes in the compile context's arena, or a plain constant when the operand is
 * already known. Folding is tried first, and only what can't be folded goes on to the conversions
 * and a node of its own. Each builder result has three outcomes to tell apart: a failure to pass
 * up, a null pointer meaning no node was made, and a usable node.
 */
#include "frontend/builders.h"

#include <vector>

#include "frontend/messages.h"
#include "semantic/expr.h"
#include "semantic/fold.h"
#include "semantic/types.h"

namespace mvn {
namespace {

// Accepts literals and named constants alike, but a numeric type alone isn't enough: the value
// must also be known now. `value` is written only once the token and type checks pass, so callers
// read it only after a true result.
bool isFoldableConstant(const AstNode* node, std::optional<NumberValue>& value) {
  std::string_view token = nodeTokenName(node);
  if (token != "NUMBER" && token != "CONST") return false;
  auto type = nodeType(node);
  if (!type || !isNumericType(*type)) return false;
  value = constNumberValue(node);
  return value.has_value();
}

Result<AstNode*> foldedNumber(CompileContext& ctx, double value, std::uint32_t line, std::optional<TypeCode> type) {
  return newNode(ctx.arena, normalizeNumber(NumberValue::ofFloat(value), line, type));
}

// Folds VAL of a literal string. The whole text must be used up: if evaluation of "12x" stops at
// index 2, the leftover x rejects it, while "12" followed by blanks folds normally. Without a
// result type the number is a float.
Result<AstNode*> foldVal(CompileContext& ctx, std::uint32_t line, std::string_view text,
                         std::optional<TypeCode> resultType) {
  TypeCode type = resultType.value_or(TypeCode::float_);
  NumericStringValue r = evalConstNumericString(text);
  bool onlyBlanks = true;
  for (std::size_t i = r.stop; i < text.size(); ++i)
    if (text[i] != ' ' && text[i] != '\t') onlyBlanks = false;
  if (r.value && onlyBlanks) return foldedNumber(ctx, *r.value, line, type);
  std::string message = r.fault == NumericStringFault::divisionByZero ? msg::numericStringDivisionByZero(text)
                                                                       : msg::invalidNumericString(text);
  // Bad text costs only a warning, and the expression goes on as 0. The early return is for a
  // diagnostic that could not be recorded.
  if (auto st = warnAt(ctx, line, message); !st) return fail(st.error());
  return newNode(ctx.arena, normalizeNumber(NumberValue::ofInt(0), line, type));
}

}  // namespace

Result<AstNode*> makeStringNode(CompileContext& ctx, std::string_view text, std::uint32_t line) {
  // Both text fields of the node share this one arena copy, so the node doesn't depend on how long
  // the caller's buffer lives.
  auto copy = ctx.arena.texts.copy(text);
  if (!copy) return fail(copy.error());
  return newNode(ctx.arena, StringNode{*copy, *copy, line});
}

std::string formatNumberText(const AstNode& number) {
  const NumberValue& v = number.as<NumberNode>().value;
  return v.isFloat() ? formatNumberText(v.floatValue()) : formatNumberText(v.intValue());
}

// Folds, or converts the operand to a type the operator can work on and wraps it. Null and poison
// operands come straight back, so an earlier error isn't reported again here.
Result<AstNode*> makeUnary(CompileContext& ctx, std::uint32_t line, UnaryOp op, AstNode* operand, UnaryFold fold,
                           TypeCode forcedType, bool useForcedType) {
  if (!operand || operand->is(NodeKind::poison)) return operand;
  auto operandType = nodeType(operand);
  // Tested before folding and casting, since a whole record has no single value for either to use.
  if (operandType == TypeCode::record) {
    auto st = ctx.sink.errorWithCode(line, ctx.currentFile, "258", msg::WholeRecordInExpression);
    if (!st) return fail(st.error());
    return nullptr;
  }
  std::optional<NumberValue> value;
  if (fold && isFoldableConstant(operand, value)) {
    double v = value->toDouble();
    // Bitwise NOT has no meaning outside the 64-bit range; such an operand stays unfolded.
    if (fold != foldBitwiseNot || floatToInt(v)) return foldedNumber(ctx, fold(v), line, std::nullopt);
  }
  TypeCode type = useForcedType ? forcedType : operandType.value_or(TypeCode::unknown);
  switch (op) {
    case UnaryOp::MINUS:
      // These types can hold a negative result and pass unchanged. Others, such as ubyte, are
      // converted before the negation, so that the operand and the node agree on a signed type.
      if (type != TypeCode::byte && type != TypeCode::integer && type != TypeCode::long_ &&
          type != TypeCode::fixed && type != TypeCode::float_) {
        type = signedTypeOf(type);
        auto cast = makeTypecast(ctx.sink, ctx.arena, operand, type, line, ctx.currentFile);
        if (!cast) return cast;
        if (!*cast) return nullptr;
        operand = *cast;
      }
      break;
    case UnaryOp::NOT:
    case UnaryOp::BNOT:
      // A string has no truth value and no bits: the conversion reports it.
      if (type == TypeCode::string) {
        auto cast = makeTypecast(ctx.sink, ctx.arena, operand, TypeCode::ubyte, line, ctx.currentFile);
        if (!cast) return cast;
        if (!*cast) return nullptr;
        operand = *cast;
        type = TypeCode::ubyte;
      }
      // NOT yields a boolean whatever its operand's type, so the operand needs no further cast;
      // only BNOT goes on to the conversion below.
      if (op == UnaryOp::NOT) {
        type = TypeCode::boolean;
        break;
      }
      // The bits of a fraction or a truth value are those of its whole-number
      // form, as the binary bitwise operators take them.
      if (type == TypeCode::fixed || type == TypeCode::float_ || type == TypeCode::boolean) {
        TypeCode whole = type == TypeCode::boolean ? TypeCode::ubyte : TypeCode::long_;
        auto cast = makeTypecast(ctx.sink, ctx.arena, operand, whole, line, ctx.currentFile);
        if (!cast) return cast;
        if (!*cast) return nullptr;
        operand = *cast;
        type = whole;
      }
      break;
    case UnaryOp::ADDRESSOF: break;
  }
  return newNode(ctx.arena, UnaryNode{operand, line, op, type});
}

Result<AstNode*> makeConstExpr(CompileContext& ctx, std::uint32_t line, AstNode* expression) {
  if (!expression) return nullptr;
  return newNode(ctx.arena, ConstExprNode{expression, line});
}

// Only a single non-null operand can be folded. Everything else keeps its operand list, null
// entries included, in a builtin node.
Result<AstNode*> makeBuiltin(CompileContext& ctx, std::uint32_t line, BuiltinFunction function, UnaryFold fold,
                             std::optional<TypeCode> resultType, std::span<AstNode* const> operands) {
  if (operands.size() == 1 && operands[0]) {
    AstNode* a = operands[0];
    std::optional<NumberValue> value;
    if (fold && isFoldableConstant(a, value)) return foldedNumber(ctx, fold(value->toDouble()), line, resultType);
    if (a->is(NodeKind::string) && function == BuiltinFunction::CODE) {
      std::string_view text = a->as<StringNode>().text;
      // The code of an empty string is 0. Going through unsigned char keeps bytes above 127
      // positive: 0xE9 gives 233 even where char is signed.
      auto code = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
      return newNode(ctx.arena, normalizeNumber(NumberValue::ofInt(code), line, TypeCode::ubyte));
    }
    if (a->is(NodeKind::string) && function == BuiltinFunction::VAL)
      return foldVal(ctx, line, a->as<StringNode>().text, resultType);
  }
  BuiltinNode node;
  node.args.assign(operands.begin(), operands.end());
  node.line = line;
  node.function = static_cast<std::uint8_t>(function);
  node.type = resultType;
  return newNode(ctx.arena, std::move(node));
}

}  // namespace mvn
