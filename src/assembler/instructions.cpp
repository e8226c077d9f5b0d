/*
 * Turns the tokens of one instruction into a shape text, such as "LD A,N", and a list of
 * expressions for its open slots, from which makeAsmInstruction builds the result.
 * parseAsmInstruction takes the mnemonic, settles operand-free forms, RET and FAR jumps early,
 * reads up to two operands and lets dispatchForms choose a builder. A builder ends in one of three
 * ways: an instruction, an empty optional after a diagnostic, or a failure with an ErrorCode.
 * Expressions stay unevaluated unless their value is part of the shape or is checked early.
 * evaluateInstructionOperands is the separate later step that turns them into numbers and checks
 * the reach of relative jumps.
 */
#include "assembler/instructions.h"

#include <fmt/format.h>

#include <array>
#include <string>

#include "assembler/asm_labels.h"
#include "assembler/asm_lexer.h"
#include "assembler/z80_table.h"
#include "common/text.h"

namespace mvn {
namespace {

// The messages of the instruction forms, written once.
namespace msg {
std::string unrecognized(std::string_view m) {
  return fmt::format("Unrecognized opcode or instruction structure: {}", m);
}
std::string invalidOperands(std::string_view m, std::string_view a, std::string_view b) {
  return fmt::format("Invalid operands for {}: {}, {}", m, a, b);
}
std::string invalidOperand1(std::string_view m, std::string_view a) {
  return fmt::format("Invalid operands for {}: {}", m, a);
}
std::string addNnOnlyNext(std::string_view r) { return fmt::format("ADD {},NN is only available in ZX Next mode", r); }
std::string regAOnlyNext(std::string_view m, std::string_view r) {
  return fmt::format("{} {},A is only available in ZX Next mode", m, r);
}
constexpr std::string_view pushOnlyNext = "PUSH expression is only available in ZX Next mode";
std::string onlyNext(std::string_view m) { return fmt::format("{} is only available in ZX Next mode", m); }
std::string invalidBit(std::int64_t b) { return fmt::format("Invalid bit position {}. Must be in [0..7]", b); }
std::string invalidDjnz(std::string_view a) { return fmt::format("Invalid operand for DJNZ: {}", a); }
std::string invalidFar(std::string_view m, std::string_view a) {
  return fmt::format("Invalid target for {} FAR: {}", m, a);
}
std::string invalidRst(std::int64_t v) { return fmt::format("Invalid RST number {}", v); }
std::string invalidIm(std::int64_t v) { return fmt::format("Invalid IM number {}", v); }
// RST and IM need a value; "RST A" would otherwise vanish without a word.
std::string invalidValueOperand(std::string_view m, std::string_view a) {
  return fmt::format("Invalid operand for {}: {}", m, a);
}
constexpr std::string_view relativeOutOfRange = "Relative jump out of range";
}  // namespace msg

// NOP is not listed because parseAsmInstruction tests for it separately.
constexpr auto noOperandMnemonics = std::to_array<std::string_view>(
    {"EXX",  "CCF", "SCF",  "LDIR", "LDI",  "LDDR", "LDD",  "CPIR", "CPI",  "CPDR", "CPD",
     "DAA",  "NEG", "CPL",  "HALT", "EI",   "DI",   "OUTD", "OUTI", "OTDR", "OTIR", "IND",
     "INDR", "INI", "INIR", "RETI", "RETN", "RLA",  "RLCA", "RRA",  "RRCA", "RLD",  "RRD"});
// Matched only when context.z80n is set. Otherwise these words go through operand parsing and
// dispatch like an unknown mnemonic.
constexpr auto z80nNoOperandMnemonics = std::to_array<std::string_view>(
    {"LDIX", "LDWS", "LDIRX", "LDDX", "LDDRX", "LDPIRX", "OUTINB", "SWAPNIB", "MIRROR", "PIXELDN", "PIXELAD", "SETAE"});
// The full set, used for RET and JPS. JR accepts only Z, NZ, C and NC, listed where
// buildJumpInstruction tests them.
constexpr auto conditionNames = std::to_array<std::string_view>({"Z", "NZ", "NC", "PO", "PE", "P", "M", "C"});
// Decides the slot width of an immediate load: "LD HL,5" becomes "LD HL,NN", while "LD B,5"
// becomes "LD B,N".
constexpr auto load16Targets = std::to_array<std::string_view>({"BC", "DE", "HL", "SP", "IX", "IY"});
constexpr auto arith16Targets = std::to_array<std::string_view>({"HL", "IX", "IY"});
constexpr auto z80n16Targets = std::to_array<std::string_view>({"BC", "DE"});
constexpr auto indexShapes = std::to_array<std::string_view>({"(IX+N)", "(IY+N)"});
// Where this list is used, a number in parentheses counts as an immediate, so "AND (5)" and "AND
// 5" give the same instruction. LD has to tell the two apart and does not use it.
constexpr auto immediateShapes = std::to_array<std::string_view>({"expr", "(NN)"});
// SP is absent, so "PUSH SP" is refused with a message.
constexpr auto stackRegisters = std::to_array<std::string_view>({"AF", "BC", "DE", "HL", "IX", "IY"});
constexpr auto oneOperandLogic = std::to_array<std::string_view>({"AND", "OR", "XOR", "SUB", "CP"});
constexpr auto bitOperations = std::to_array<std::string_view>({"BIT", "RES", "SET"});
constexpr auto rotatesAndShifts =
    std::to_array<std::string_view>({"RL", "RR", "RLC", "RRC", "SLA", "SLL", "SRA", "SRL"});
constexpr auto barrelShifts = std::to_array<std::string_view>({"BSLA", "BSRA", "BSRL", "BSRF", "BRLC"});

using Operand = std::optional<AsmOperand>;

// Both this and shapeIn answer false for an operand that was not written, so builders can call
// them without testing for one first.
bool hasExpr(const Operand& x) { return x && x->hasExpression; }
bool shapeIn(const Operand& x, NameList shapes) { return x && isOneOf(shapes, x->shape); }
bool isRegister(const Operand& x, std::string_view r) { return isRegisterOperandIn(x, {r}); }
std::string_view name(const Operand& x) { return operandDisplayName(x); }

// "M A" and "M A,B": made for every instruction, so built by hand.
std::string joinShape(std::string_view m, std::string_view a) {
  std::string shape;
  shape.reserve(m.size() + 1 + a.size());
  shape.append(m).append(1, ' ').append(a);
  return shape;
}
std::string joinShape(std::string_view m, std::string_view a, std::string_view b) {
  std::string shape;
  // The extra 2 is for the space and the comma: "LD", "A" and "B" need 6 characters for "LD A,B".
  shape.reserve(m.size() + 2 + a.size() + b.size());
  shape.append(m).append(1, ' ').append(a).append(1, ',').append(b);
  return shape;
}

// The values must stand in the same order as the open slots of the shape. An instruction whose
// operands are all named in the shape passes none.
AsmFormResult make(AsmArena& allocator, AsmContext& context, std::uint32_t line, std::string_view shape,
                   std::vector<AsmExpr*> values = {}) {
  auto instruction = makeAsmInstruction(allocator, *context.sink, line, shape, std::move(values));
  if (!instruction) return fail(instruction.error());
  return std::optional(std::move(*instruction));
}

// The empty optional tells the caller that the message is already out, so parsing can go on with
// the next statement. Only a failure to report is passed up as an error.
AsmFormResult syntaxError(AsmArena& allocator, AsmContext& context, std::uint32_t line, std::string_view text) {
  if (auto s = reportAsmSyntaxError(allocator, *context.sink, line, text); !s) return fail(s.error());
  return std::nullopt;
}

// For statements whose form is right but whose value is out of range, such as "BIT 9,A".
AsmFormResult plainError(AsmContext& context, std::uint32_t line, std::string_view text) {
  if (auto s = reportAsmError(*context.sink, line, text); !s) return fail(s.error());
  return std::nullopt;
}

// Target minus the address after the two-byte instruction; pass two adjusts
// the number on the right when it shortens a JPS before the jump.
AsmExpr* displacementOf(AsmArena& allocator, AsmContext& context, std::uint32_t line, AsmExpr* target) {
  // The location counter must still be the address of the jump itself, so this has to run before
  // the counter moves past it. For a jump at 32768 to 32778 the result is 32778 - 32770 = 8. It
  // stays an expression because the target may be a label not yet defined.
  AsmExpr* next = makeNumberExpr(allocator, line, context.labels.location_counter + 2);
  return makeBinaryExpr(allocator, line, AsmOperator::sub, target, next);
}

// ((e & 255) << 8) | ((e >> 8) & 255): PUSH NN stores its value high byte first.
AsmExpr* bytesExchanged(AsmArena& allocator, std::uint32_t line, AsmExpr* e) {
  // With e = 0x1234, low is 0x34 and moves up to 0x3400, high ends as 0x12, and the result is
  // 0x3412. The node e is shared by both halves of the tree.
  auto num = [&](std::int64_t v) { return makeNumberExpr(allocator, line, v); };
  AsmExpr* low = makeBinaryExpr(allocator, line, AsmOperator::band, e, num(255));
  AsmExpr* lowUp = makeBinaryExpr(allocator, line, AsmOperator::shl, low, num(8));
  AsmExpr* high = makeBinaryExpr(allocator, line, AsmOperator::shr, e, num(8));
  AsmExpr* highDown = makeBinaryExpr(allocator, line, AsmOperator::band, high, num(255));
  return makeBinaryExpr(allocator, line, AsmOperator::bor, lowUp, highDown);
}

// Evaluates an operand that must be known now (BIT, RST, IM); undefined
// labels are reported.
Result<std::optional<std::int64_t>> valueNow(AsmArena& allocator, AsmContext& context, AsmExpr* e) {
  auto v = evalAsmExpr(allocator, *context.sink, e, false);
  if (!v) return fail(v.error());
  // Empty means the reason is already in the sink, so callers return without adding a message of
  // their own.
  if (!v->known) return std::optional<std::int64_t>{};
  return std::optional(v->value);
}

// Serves the rotates and shifts too, which take the same forms. "INC (IX+5)" becomes "INC (IX+N)"
// with the value 5; other operands go into the shape by name.
AsmFormResult buildIncDec(AsmArena& a, AsmContext& c, std::uint32_t line, std::string_view m, const Operand& d) {
  if (shapeIn(d, indexShapes)) return make(a, c, line, joinShape(m, d->shape), valueListOf1(d->expression));
  return make(a, c, line, joinShape(m, name(d)));
}

AsmFormResult buildLogic(AsmArena& a, AsmContext& c, std::uint32_t line, std::string_view m, const Operand& d) {
  if (shapeIn(d, indexShapes)) return make(a, c, line, joinShape(m, d->shape), valueListOf1(d->expression));
  // The immediate is always one byte here, so "CP 10" becomes "CP N" with the value 10.
  if (auto* e = operandExprIfShapeIn(d, immediateShapes)) return make(a, c, line, joinShape(m, "N"), valueListOf1(e));
  return make(a, c, line, joinShape(m, name(d)));
}

AsmFormResult buildPushPop(AsmArena& a, AsmContext& c, std::uint32_t line, std::string_view m, const Operand& d) {
  if (m == "PUSH") {
    // Only PUSH takes an expression. "POP 5" skips this block and is refused at the end.
    if (auto* e = operandExprIfShapeIn(d, immediateShapes)) {
      if (!c.z80n) return syntaxError(a, c, line, msg::pushOnlyNext);
      // The exchanged value always fits two bytes, so a value that does not is
      // caught here, while it can still be seen (when it is already known).
      auto v = evalAsmExpr(a, *c.sink, e, true);
      if (!v) return fail(v.error());
      // Signed and unsigned readings are both accepted, so -1 and 65535 pass. 65536 draws a
      // warning, yet the instruction is still made. A value not known yet skips the test.
      if (v->known && (v->value < -32768 || v->value > 65535)) {
        if (auto w = warnOperandDoesNotFit(*c.sink, line, "PUSH NN", v->value); !w) return fail(w.error());
      }
      return make(a, c, line, "PUSH NN", valueListOf1(bytesExchanged(a, line, e)));
    }
  }
  if (isRegisterOperandIn(d, stackRegisters)) return make(a, c, line, joinShape(m, d->shape));
  return syntaxError(a, c, line, msg::invalidOperand1(m, name(d)));
}

AsmFormResult buildEx(AsmArena& a, AsmContext& c, std::uint32_t line, const Operand& d, const Operand& s) {
  if (isRegister(d, "AF") && isRegister(s, "AF")) {
    const auto next = peekAsmToken(c, 0);
    // The apostrophe of AF' comes as a token of its own after the operand. It is taken here so
    // that it is not left in front of the next statement; leaving it out is accepted.
    if (next && next->kind == AsmTokenKind::APO) {
      if (auto t = nextAsmToken(c); !t) return fail(t.error());
    }
    return make(a, c, line, "EX AF,AF'");
  }
  // The operands are matched in this order only: "EX HL,DE" ends in the error below.
  if (isRegister(d, "DE") && isRegister(s, "HL")) return make(a, c, line, "EX DE,HL");
  if (isRegister(d, "(SP)") && isRegisterOperandIn(s, {"HL", "IX", "IY"}))
    return make(a, c, line, joinShape("EX", "(SP)", s->shape));
  return syntaxError(a, c, line, msg::invalidOperands("EX", name(d), name(s)));
}

AsmFormResult buildDjnz(AsmArena& a, AsmContext& c, std::uint32_t line, const Operand& d) {
  // The target becomes a distance here, but whether it is within reach is tested in
  // evaluateInstructionOperands, once the labels have values.
  if (auto* e = operandExprIfShapeIn(d, immediateShapes))
    return make(a, c, line, "DJNZ N", valueListOf1(displacementOf(a, c, line, e)));
  return syntaxError(a, c, line, msg::invalidDjnz(name(d)));
}

AsmFormResult buildBitOperation(AsmArena& a, AsmContext& c, std::uint32_t line, std::string_view m, const Operand& d,
                                const Operand& s) {
  // BIT A,B names no bit number: refused rather than dropped in silence.
  if (!hasExpr(d)) return syntaxError(a, c, line, msg::invalidOperands(m, name(d), name(s)));
  auto b = valueNow(a, c, d->expression);
  if (!b) return fail(b.error());
  if (!*b) return std::nullopt;
  // The cast turns a negative number into a huge one, so a single comparison refuses both -1 and
  // 8.
  if (static_cast<std::uint64_t>(**b) > 7) return plainError(c, line, msg::invalidBit(**b));
  // The bit number becomes part of the shape, which is why it must be known now. "BIT 3,(IX+5)"
  // gives the shape "BIT 3,(IX+N)" and passes only the 5 as a value.
  const std::string bit = std::to_string(**b);
  if (shapeIn(s, indexShapes)) return make(a, c, line, joinShape(m, bit, s->shape), valueListOf1(s->expression));
  return make(a, c, line, joinShape(m, bit, name(s)));
}

AsmFormResult buildRstIm(AsmArena& a, AsmContext& c, std::uint32_t line, std::string_view m, const Operand& d) {
  if (!hasExpr(d)) return syntaxError(a, c, line, msg::invalidValueOperand(m, name(d)));
  auto v = valueNow(a, c, d->expression);
  if (!v) return fail(v.error());
  if (!*v) return std::nullopt;
  const std::int64_t value = **v;
  if (m == "RST") {
    // Only bits 3 to 5 may be set, which leaves 0, 8, 16 and so on up to 56. The value 10 fails
    // because of bit 1, and negative numbers fail because of their high bits.
    if ((value & ~std::int64_t{0x38}) != 0) return plainError(c, line, msg::invalidRst(value));
    // The shape holds the number in hexadecimal without padding: 8 gives "RST 8H" and 24 gives
    // "RST 18H".
    return make(a, c, line, fmt::format("RST {:X}H", value));
  }
  // As for bit numbers, the unsigned comparison also refuses negatives, leaving 0, 1 and 2.
  if (static_cast<std::uint64_t>(value) >= 3) return plainError(c, line, msg::invalidIm(value));
  return make(a, c, line, fmt::format("IM {}", value));
}

// IN, OUT, MUL, NEXTREG and TEST: nothing (not an error) when no form fits, so
// the dispatch goes on.
std::optional<AsmFormResult> tryPortOrZ80n(AsmArena& a, AsmContext& c, std::uint32_t line, std::string_view m,
                                           const Operand& d, const Operand& s) {
  if (m == "IN") {
    // With (C) as the port, the other operand goes into the shape by name, with no check here that
    // it is a register.
    if (isRegister(s, "(C)")) return make(a, c, line, joinShape("IN", name(d), "(C)"));
    if (isRegister(d, "A"))
      if (auto* e = operandExprIfShapeIn(s, immediateShapes)) return make(a, c, line, "IN A,(N)", valueListOf1(e));
    // This is the outer optional being empty: no form matched and nothing was reported. A reported
    // error comes back as a present result holding an empty instruction, and dispatch stops on it.
    return std::nullopt;
  }
  if (m == "OUT") {
    if (isRegister(d, "(C)")) return make(a, c, line, joinShape("OUT", "(C)", name(s)));
    if (auto* e = operandExprIfShapeIn(d, immediateShapes); e && isRegister(s, "A"))
      return make(a, c, line, "OUT (N),A", valueListOf1(e));
    return std::nullopt;
  }
  if (m == "MUL") {
    // The mode is tested before the operands, so outside Next mode the message names the mode and
    // not the operands. NEXTREG and TEST do the same.
    if (!c.z80n) return syntaxError(a, c, line, msg::onlyNext("MUL"));
    if (isRegister(d, "D") && isRegister(s, "E")) return make(a, c, line, "MUL D,E");
    // MUL may be written without operands and then has a shape of its own.
    if (!d) return make(a, c, line, "MUL");
    return std::nullopt;
  }
  if (m == "NEXTREG") {
    if (!c.z80n) return syntaxError(a, c, line, msg::onlyNext("NEXTREG"));
    // Register number first, then value: the two expressions fill the two N slots in the order
    // written.
    if (hasExpr(d) && hasExpr(s)) return make(a, c, line, "NEXTREG N,N", valueListOf2(d->expression, s->expression));
    if (hasExpr(d) && isRegister(s, "A")) return make(a, c, line, "NEXTREG N,A", valueListOf1(d->expression));
    return std::nullopt;
  }
  if (m == "TEST") {
    if (!c.z80n) return syntaxError(a, c, line, msg::onlyNext("TEST"));
    if (auto* e = operandExprIfShapeIn(d, immediateShapes)) return make(a, c, line, "TEST N", valueListOf1(e));
    return std::nullopt;
  }
  return std::nullopt;
}

AsmFormResult buildBarrelShift(AsmArena& a, AsmContext& c, std::uint32_t line, std::string_view m, const Operand& d,
                               const Operand& s) {
  if (!c.z80n) return syntaxError(a, c, line, msg::onlyNext(m));
  // The only operand pair these shifts have, so nothing is left to pass as a value.
  if (isRegister(d, "DE") && isRegister(s, "B")) return make(a, c, line, joinShape(m, "DE", "B"));
  return syntaxError(a, c, line, msg::unrecognized(m));
}

// The mnemonics that take one operand; a second one would be ignored, so it is
// refused ("SUB A,B" is not "SUB A").
bool takesOneOperand(std::string_view m) {
  return isOneOf({"INC", "DEC", "PUSH", "POP", "DJNZ", "RST", "IM"}, m) || isOneOf(oneOperandLogic, m) ||
         isOneOf(rotatesAndShifts, m);
}

AsmFormResult dispatchForms(AsmArena& a, AsmContext& c, std::uint32_t line, std::string_view m, const Operand& d,
                            const Operand& s) {
  // Must come before the builders, because those for one-operand mnemonics are given only d and
  // could not notice a second operand.
  if (s && takesOneOperand(m)) return syntaxError(a, c, line, msg::invalidOperands(m, name(d), name(s)));
  if (m == "LD") return buildLdInstruction(a, c, line, d, s);
  if (m == "INC" || m == "DEC") return buildIncDec(a, c, line, m, d);
  if (isOneOf({"ADD", "ADC", "SBC"}, m)) return buildArithPairInstruction(a, c, line, m, d, s);
  if (isOneOf(oneOperandLogic, m)) return buildLogic(a, c, line, m, d);
  if (m == "PUSH" || m == "POP") return buildPushPop(a, c, line, m, d);
  if (m == "EX") return buildEx(a, c, line, d, s);
  if (isOneOf({"JP", "JR", "CALL", "JPS"}, m)) return buildJumpInstruction(a, c, line, m, d, s);
  if (m == "DJNZ") return buildDjnz(a, c, line, d);
  if (isOneOf(bitOperations, m)) return buildBitOperation(a, c, line, m, d, s);
  if (isOneOf(rotatesAndShifts, m)) return buildIncDec(a, c, line, m, d);
  if (m == "RST" || m == "IM") return buildRstIm(a, c, line, m, d);
  // A present result is final whether it holds an instruction or a reported error. Only when no
  // form fitted does the search go on to the barrel shifts and the message for unknown mnemonics.
  if (auto r = tryPortOrZ80n(a, c, line, m, d, s)) return std::move(*r);
  if (isOneOf(barrelShifts, m)) return buildBarrelShift(a, c, line, m, d, s);
  return syntaxError(a, c, line, msg::unrecognized(m));
}

AsmFormResult buildRet(AsmArena& a, AsmContext& c, std::uint32_t line) {
  const auto next = peekAsmToken(c, 0);
  // The condition is read straight from the token, without operand parsing. It is only peeked at
  // first, since a plain RET must leave the following token alone.
  if (next && next->kind == AsmTokenKind::ID && isOneOf(conditionNames, next->text)) {
    const std::string shape = joinShape("RET", next->text);
    if (auto t = nextAsmToken(c); !t) return fail(t.error());
    return make(a, c, line, shape);
  }
  return make(a, c, line, "RET");
}

AsmFormResult buildFar(AsmArena& a, AsmContext& c, std::uint32_t line, std::string_view m) {
  if (auto t = nextAsmToken(c); !t) return fail(t.error());  // FAR
  // parseAsmOperand can succeed and still have written a message to the sink. Comparing the count
  // shows this, and returning early avoids a second message about the same operand.
  const auto before = c.sink->diagnostics().size();
  auto d = parseAsmOperand(a, c);
  if (!d) return fail(d.error());
  if (c.sink->diagnostics().size() != before) return std::nullopt;
  // FAR forms take a target and no condition; the shape has no slot text, and the target travels
  // as the single value.
  if (auto* e = operandExprIfShapeIn(*d, immediateShapes))
    return make(a, c, line, m == "CALL" ? "CALL FAR" : "JP FAR", valueListOf1(e));
  return syntaxError(a, c, line, msg::invalidFar(m, name(*d)));
}

}  // namespace

// Needs a token in front. The mnemonic is consumed at once, so every later step sees the operands
// first.
AsmFormResult parseAsmInstruction(AsmArena& allocator, AsmContext& context) {
  auto token = nextAsmToken(context);
  if (!token) return fail(token.error());
  const std::string_view m = token->text;
  const std::uint32_t line = token->line;
  // These return without looking for operands, so whatever follows on the line stays in the
  // lookahead.
  if (m == "NOP" || isOneOf(noOperandMnemonics, m) || (context.z80n && isOneOf(z80nNoOperandMnemonics, m)))
    return make(allocator, context, line, m);
  if (m == "RET") return buildRet(allocator, context, line);
  if (m == "CALL" || m == "JP") {
    const auto next = peekAsmToken(context, 0);
    // FAR is recognised in either case and comes before operand parsing. A label of that name
    // therefore cannot be the target of a plain JP or CALL.
    if (next && next->kind == AsmTokenKind::ID && equalsIgnoreCase(next->text, "FAR"))
      return buildFar(allocator, context, line, m);
  }
  // Remembers the message count before both operands are read; if either adds one, the instruction
  // is dropped below without a further complaint.
  const auto before = context.sink->diagnostics().size();
  auto d = parseAsmOperand(allocator, context);
  if (!d) return fail(d.error());
  Operand s;
  const auto next = peekAsmToken(context, 0);
  // Without a comma, s stays empty, which is how the builders tell one operand from two.
  if (next && next->kind == AsmTokenKind::COMMA) {
    if (auto t = nextAsmToken(context); !t) return fail(t.error());
    auto second = parseAsmOperand(allocator, context);
    if (!second) return fail(second.error());
    s = *second;
  }
  if (context.sink->diagnostics().size() != before) return std::nullopt;
  return dispatchForms(allocator, context, line, m, *d, s);
}

AsmFormResult buildLdInstruction(AsmArena& a, AsmContext& c, std::uint32_t line, const Operand& d, const Operand& s) {
  if (d && d->hasExpression) {
    if (shapeIn(d, indexShapes)) {
      // Two values in slot order: "LD (IX+1),5" becomes "LD (IX+N),N" with 1 and 5. The source
      // must be a bare expression, so a memory source such as (5) is refused.
      if (hasExpr(s) && s->shape == "expr")
        return make(a, c, line, joinShape("LD", d->shape, "N"), valueListOf2(d->expression, s->expression));
      if (s && !s->hasExpression)
        return make(a, c, line, joinShape("LD", d->shape, s->shape), valueListOf1(d->expression));
    } else if (s && !s->hasExpression) {
      return make(a, c, line, joinShape("LD", "(NN)", s->shape), valueListOf1(d->expression));
    }
  } else if (d && s) {
    if (shapeIn(s, indexShapes) && s->hasExpression)
      return make(a, c, line, joinShape("LD", d->shape, s->shape), valueListOf1(s->expression));
    // Unlike the arithmetic forms, LD keeps the two apart: "LD A,(5)" reads memory at 5 and "LD
    // A,5" loads the number.
    if (auto* e = operandExprIfShapeIn(s, {"(NN)"}))
      return make(a, c, line, joinShape("LD", d->shape, "(NN)"), valueListOf1(e));
    if (auto* e = operandExprIfShapeIn(s, {"expr"})) {
      const bool wide = isOneOf(load16Targets, d->shape);
      return make(a, c, line, joinShape("LD", d->shape, wide ? "NN" : "N"), valueListOf1(e));
    }
    // Two operands without expressions go into the shape as written; this function does not check
    // that the pair exists.
    if (!s->hasExpression) return make(a, c, line, joinShape("LD", d->shape, s->shape));
  }
  return syntaxError(a, c, line, msg::invalidOperands("LD", name(d), name(s)));
}

AsmFormResult buildArithPairInstruction(AsmArena& a, AsmContext& c, std::uint32_t line, std::string_view m,
                                        const Operand& d, const Operand& s) {
  // Three groups by first operand: HL, IX or IY here, then A, then BC or DE, which only the Next
  // ADD accepts. What fits none of them reaches the error at the end.
  if (isRegisterOperandIn(d, arith16Targets)) {
    if (!s) return syntaxError(a, c, line, msg::invalidOperands(m, name(d), name(s)));
    if (s->hasExpression) {
      // Only ADD has an immediate 16-bit form, and only in Next mode. "ADC HL,5" goes straight to
      // the invalid operands message.
      if (m == "ADD" && shapeIn(s, immediateShapes)) {
        if (!c.z80n) return syntaxError(a, c, line, msg::addNnOnlyNext(d->shape));
        return make(a, c, line, joinShape("ADD", d->shape, "NN"), valueListOf1(s->expression));
      }
      return syntaxError(a, c, line, msg::invalidOperands(m, name(d), name(s)));
    }
    // Tested before the general case so that outside Next mode the message names the mode.
    if (s->shape == "A") {
      if (!c.z80n) return syntaxError(a, c, line, msg::regAOnlyNext(m, d->shape));
      return make(a, c, line, joinShape(m, d->shape, "A"));
    }
    return make(a, c, line, joinShape(m, d->shape, s->shape));
  }
  if (isRegister(d, "A")) {
    if (!s) return syntaxError(a, c, line, msg::invalidOperands(m, name(d), name(s)));
    if (shapeIn(s, indexShapes) && s->hasExpression)
      return make(a, c, line, joinShape(m, "A", s->shape), valueListOf1(s->expression));
    // A parenthesised number counts as an immediate, so "ADD A,(5)" gives "ADD A,N" with the value
    // 5.
    if (auto* e = operandExprIfShapeIn(s, immediateShapes))
      return make(a, c, line, joinShape(m, "A", "N"), valueListOf1(e));
    if (!s->hasExpression) return make(a, c, line, joinShape(m, "A", s->shape));
  }
  // Outside Next mode this block is skipped, and "ADD BC,5" is reported as invalid operands.
  if (c.z80n && m == "ADD" && isRegisterOperandIn(d, z80n16Targets) && s) {
    if (isRegister(s, "A")) return make(a, c, line, joinShape("ADD", d->shape, "A"));
    if (auto* e = operandExprIfShapeIn(s, immediateShapes))
      return make(a, c, line, joinShape("ADD", d->shape, "NN"), valueListOf1(e));
  }
  return syntaxError(a, c, line, msg::invalidOperands(m, name(d), name(s)));
}

AsmFormResult buildJumpInstruction(AsmArena& a, AsmContext& c, std::uint32_t line, std::string_view m, const Operand& d,
                                   const Operand& s) {
  if (s) {
    // The first operand goes into the shape by name without being compared with the condition
    // names here: "JP NZ,32768" becomes "JP NZ,NN".
    if ((m == "JP" || m == "CALL") && s->hasExpression)
      return make(a, c, line, joinShape(m, name(d), "NN"), valueListOf1(s->expression));
    // The condition is part of the shape, so the distance is the only value, just as in a JR
    // without a condition.
    if (m == "JR" && isRegisterOperandIn(d, {"Z", "NZ", "C", "NC"}) && s->hasExpression)
      return make(a, c, line, joinShape("JR", d->shape, "N"), valueListOf1(displacementOf(a, c, line, s->expression)));
    if (m == "JPS" && isRegisterOperandIn(d, conditionNames) && s->hasExpression)
      return make(a, c, line, joinShape("JPS", d->shape, "NN"), valueListOf1(s->expression));
  } else {
    // The target is in the register, so no value is passed. Only JP has this form; other mnemonics
    // fall out of the branch to the error.
    if (isRegisterOperandIn(d, {"(HL)", "(IX)", "(IY)"})) {
      if (m == "JP") return make(a, c, line, joinShape("JP", d->shape));
    } else if (isRegister(d, "(C)") && m == "JP" && c.z80n) {
      return make(a, c, line, "JP (C)");
    } else if (auto* e = operandExprIfShapeIn(d, immediateShapes)) {
      // Only JR needs a distance. JP, CALL and JPS keep the full address, and for JPS the choice
      // of a shorter jump is left to pass two.
      if (m == "JR") return make(a, c, line, "JR N", valueListOf1(displacementOf(a, c, line, e)));
      return make(a, c, line, joinShape(m, "NN"), valueListOf1(e));
    }
  }
  return syntaxError(a, c, line, msg::invalidOperands(m, name(d), name(s)));
}

Result<std::optional<std::vector<std::int64_t>>> evaluateInstructionOperands(const AsmInstruction& instruction,
                                                                             AsmArena& allocator,
                                                                             DiagnosticSink& sink) {
  // One error anywhere in the unit stops evaluation, so no further messages are added. The empty
  // optional means no values, whereas an instruction without operands gives an empty list.
  if (sink.hasErrors()) return std::nullopt;
  std::vector<std::int64_t> values;
  for (const AsmExpr* e : instruction.operands) {
    auto v = evalAsmExpr(allocator, sink, e, false);
    if (!v) return fail(v.error());
    // The first unknown value ends the work; operands after it are not evaluated.
    if (!v->known) return std::nullopt;
    values.push_back(v->value);
  }
  const std::string_view shape = instruction.shape;
  // A shape without a space, such as "EXX", makes find return npos, and substr then yields the
  // whole text.
  const std::string_view mnemonic = shape.substr(0, shape.find(' '));
  // The distance is always values[0], as a condition is held in the shape. A JR at 32768 to 32900
  // gives 32900 - 32770 = 130, which is over 127 and is reported. Other instruction kinds skip
  // this test.
  if (instruction.kind == AsmInstructionKind::instruction && (mnemonic == "JR" || mnemonic == "DJNZ") &&
      !values.empty() && (values[0] < -128 || values[0] > 127)) {
    if (auto s = reportAsmError(sink, instruction.line, msg::relativeOutOfRange); !s) return fail(s.error());
    return std::nullopt;
  }
  return values;
}

}  // namespace mvn
