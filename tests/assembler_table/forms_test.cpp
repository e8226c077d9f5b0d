// The operand parser and the instruction forms, driven through the
// instruction statement entry on one line of text.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assembler/asm_context.h"
#include "assembler/asm_labels.h"
#include "assembler/instructions.h"
#include "assembler/operands.h"
#include "assembler/z80_table.h"

namespace mvn {
namespace {

// One unit over `text`; the sink and the text outlive the context.
struct Unit {
  // The order of the members matters. They are destroyed in reverse, so the context goes before
  // the sink and the text it was built over.
  std::string text;
  DiagnosticSink sink;
  std::unique_ptr<AsmContext> context;

  // The context is built from the member text, not from the parameter, which has been moved from
  // by then. A Unit starts at address 0 unless told otherwise, and that address is the base for
  // relative jumps.
  explicit Unit(std::string source, bool z80n = false, std::int64_t address = 0) : text(std::move(source)) {
    AsmUnitOptions options;
    options.z80n = z80n;
    auto made = makeAsmContext(text, sink, options);
    EXPECT_TRUE(made);
    context = std::move(*made);
    // Set before any parsing, because the jump forms work out their displacement from the current
    // address. At 0 the next instruction starts at 2, so "JR 2" has the value 0.
    context->labels.location_counter = address;
    // Lexing happens here, so a new Unit is ready to be handed to the parser.
    EXPECT_TRUE(asmLex(*context, 2));
  }

  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& d : sink.diagnostics()) out.push_back(d.text);
    return out;
  }

  // The values of the instruction's operands; nullopt for an unknown one.
  std::vector<std::optional<std::int64_t>> values(const AsmInstruction& instruction) {
    std::vector<std::optional<std::int64_t>> out;
    // Evaluation gets a sink of its own, so whatever it reports stays out of messages() and the
    // tests see only what parsing said.
    DiagnosticSink quiet;
    for (const AsmExpr* e : instruction.operands) {
      auto v = evalAsmExpr(context->allocator, quiet, e, true);
      // A failed evaluation and a value that is not yet known both become nullopt; the callers
      // cannot tell them apart.
      out.push_back(v && v->known ? std::optional(v->value) : std::nullopt);
    }
    return out;
  }
};

struct FormCase {
  std::string text;
  bool z80n;
  // The normalised spelling that the table is searched with: upper case, round brackets for square
  // ones, N for a byte and NN for a word. Bit positions, RST addresses and IM modes belong to the
  // shape and not to the values, so "BIT 7,(IX+5)" becomes "BIT 7,(IX+N)" with the single value 5.
  std::string shape;
  // One value for each N or NN, from left to right. Relative jumps hold the displacement, so "DJNZ
  // (12)" at address 0 gives 12 - 2 = 10. PUSH NN holds its word with the bytes swapped: $1234
  // becomes 0x3412.
  std::vector<std::optional<std::int64_t>> values;
};

// Shapes and operand values of the forms, table entry present.
TEST(AsmForms, ShapesAndValues) {
  // Several cases turn on what brackets mean. "LD A,(2+3)*4" is the number 20, since the text goes
  // on after the closing bracket. "ADD A,(5)" and "CP (5)" take the immediate form, while "LD
  // HL,(5)" reads memory and "LD HL,5" does not. A bare number as the target of a load, as in "LD
  // 5,A", counts as an address. "RST 56" and "RST 38H" end in the same shape.
  const std::vector<FormCase> cases = {
      {"ld a,(ix-2)", false, "LD A,(IX+N)", {-2}},
      {"LD (IX+4),7", false, "LD (IX+N),N", {4, 7}},
      {"LD (IY+4),A", false, "LD (IY+N),A", {4}},
      {"LD HL,5", false, "LD HL,NN", {5}},
      {"LD (HL),5", false, "LD (HL),N", {5}},
      {"LD HL,(5)", false, "LD HL,(NN)", {5}},
      {"LD 5,A", false, "LD (NN),A", {5}},
      {"LD (1234),A", false, "LD (NN),A", {1234}},
      {"ld [1234],hl", false, "LD (NN),HL", {1234}},
      {"LD A,[IX+3]", false, "LD A,(IX+N)", {3}},
      {"LD A,(2+3)*4", false, "LD A,N", {20}},
      {"LD SP,HL", false, "LD SP,HL", {}},
      {"LD A,I", false, "LD A,I", {}},
      {"LD (BC),A", false, "LD (BC),A", {}},
      {"ld ixh,b", false, "LD IXH,B", {}},
      {"INC (IX+1)", false, "INC (IX+N)", {1}},
      {"DEC HL", false, "DEC HL", {}},
      {"INC IXH", false, "INC IXH", {}},
      {"ADD HL,BC", false, "ADD HL,BC", {}},
      {"ADC HL,SP", false, "ADC HL,SP", {}},
      {"ADD IX,IX", false, "ADD IX,IX", {}},
      {"ADD A,(5)", false, "ADD A,N", {5}},
      {"SBC A,(HL)", false, "SBC A,(HL)", {}},
      {"ADC A,IXL", false, "ADC A,IXL", {}},
      {"ADD A,(IY-1)", false, "ADD A,(IY+N)", {-1}},
      {"ADD HL,A", true, "ADD HL,A", {}},
      {"ADD BC,A", true, "ADD BC,A", {}},
      {"ADD DE,1000", true, "ADD DE,NN", {1000}},
      {"ADD HL,1000", true, "ADD HL,NN", {1000}},
      {"CP (5)", false, "CP N", {5}},
      {"AND B", false, "AND B", {}},
      {"XOR (HL)", false, "XOR (HL)", {}},
      {"CP IXH", false, "CP IXH", {}},
      {"SUB (IX+2)", false, "SUB (IX+N)", {2}},
      {"PUSH $1234", true, "PUSH NN", {0x3412}},
      {"PUSH AF", false, "PUSH AF", {}},
      {"POP IY", false, "POP IY", {}},
      {"BIT 7,(IX+5)", false, "BIT 7,(IX+N)", {5}},
      {"SET 7,(IY-1)", false, "SET 7,(IY+N)", {-1}},
      {"SET 3,A", false, "SET 3,A", {}},
      {"RES 0,(HL)", false, "RES 0,(HL)", {}},
      {"RL B", false, "RL B", {}},
      {"SRL (HL)", false, "SRL (HL)", {}},
      {"SLL A", false, "SLL A", {}},
      {"RLC (IY+3)", false, "RLC (IY+N)", {3}},
      {"INI", false, "INI", {}},
      {"INIR", false, "INIR", {}},
      {"IND", false, "IND", {}},
      {"INDR", false, "INDR", {}},
      {"NOP", false, "NOP", {}},
      {"LDIX", true, "LDIX", {}},
      {"nextreg 7,a", true, "NEXTREG N,A", {7}},
      {"NEXTREG $07,3", true, "NEXTREG N,N", {7, 3}},
      {"NEXTREG (5),(6)", true, "NEXTREG N,N", {5, 6}},
      {"mul d,e", true, "MUL D,E", {}},
      {"TEST (3)", true, "TEST N", {3}},
      {"BSLA DE,B", true, "BSLA DE,B", {}},
      {"JP (C)", true, "JP (C)", {}},
      {"JP (HL)", false, "JP (HL)", {}},
      {"jp (ix)", false, "JP (IX)", {}},
      {"JP [IY]", false, "JP (IY)", {}},
      {"JP (1234)", false, "JP NN", {1234}},
      {"JP Z,1234", false, "JP Z,NN", {1234}},
      {"CALL Z,(1234)", false, "CALL Z,NN", {1234}},
      {"CALL 1234", false, "CALL NN", {1234}},
      {"JR 2", false, "JR N", {0}},
      {"JR NZ,0", false, "JR NZ,N", {-2}},
      {"DJNZ (12)", false, "DJNZ N", {10}},
      {"RET", false, "RET", {}},
      {"RET z", false, "RET Z", {}},
      {"RST 38H", false, "RST 38H", {}},
      {"RST 56", false, "RST 38H", {}},
      {"RST 0", false, "RST 0H", {}},
      {"IM 2", false, "IM 2", {}},
      {"EX AF,AF", false, "EX AF,AF'", {}},
      {"EX AF,AF'", false, "EX AF,AF'", {}},
      {"EX DE,HL", false, "EX DE,HL", {}},
      {"EX (SP),IX", false, "EX (SP),IX", {}},
      {"IN A,(254)", false, "IN A,(N)", {254}},
      {"IN A,254", false, "IN A,(N)", {254}},
      {"IN B,(C)", false, "IN B,(C)", {}},
      {"OUT (C),E", false, "OUT (C),E", {}},
      {"OUT (254),A", false, "OUT (N),A", {254}},
  };
  for (const auto& c : cases) {
    Unit unit(c.text, c.z80n);
    // The result has two layers. The outer one fails with an error code. The inner one is empty
    // when the statement made no instruction and the reason went to the sink.
    auto result = parseAsmInstruction(unit.context->allocator, *unit.context);
    ASSERT_TRUE(result) << c.text;
    ASSERT_TRUE(result->has_value()) << c.text << ": " << ::testing::PrintToString(unit.messages());
    const auto& instruction = **result;
    EXPECT_EQ(instruction.shape, c.shape) << c.text;
    EXPECT_TRUE(instruction.entry != nullptr) << c.text;
    EXPECT_EQ(instruction.kind, AsmInstructionKind::instruction) << c.text;
    EXPECT_EQ(unit.values(instruction), c.values) << c.text;
    // An exact form must parse without even a warning, so the whole message list has to be empty.
    EXPECT_TRUE(unit.messages().empty()) << c.text << ": " << ::testing::PrintToString(unit.messages());
  }
}

// Shapes that the forms build but the table refuses, and the kinds of the
// shapes that are not looked up.
TEST(AsmForms, ShapesOutsideTheTable) {
  struct Case {
    std::string text;
    bool z80n;
    std::string shape;
    AsmInstructionKind kind;
    // A refused shape gives one message, yet the instruction is still returned, with a null entry.
    // Whoever encodes it must check the entry first.
    std::vector<std::string> messages;
  };
  // The far calls, far jumps and JPS have no table entry by design, so for them a null entry comes
  // without a message. A missing second operand shows up in the shape as the word None, as "BIT 3"
  // does.
  const std::vector<Case> cases = {
      {"LD A,(IX)", false, "LD A,(IX)", AsmInstructionKind::instruction, {"Invalid mnemonic 'LD A,(IX)'"}},
      {"INC 5", false, "INC N", AsmInstructionKind::instruction, {"Invalid mnemonic 'INC N'"}},
      {"LD A,(C)", false, "LD A,(C)", AsmInstructionKind::instruction, {"Invalid mnemonic 'LD A,(C)'"}},
      {"CALL HL,5", false, "CALL HL,NN", AsmInstructionKind::instruction, {"Invalid mnemonic 'CALL HL,NN'"}},
      {"OUT (C),0", false, "OUT (C),N", AsmInstructionKind::instruction, {"Invalid mnemonic 'OUT (C),N'"}},
      {"ADC HL,A", true, "ADC HL,A", AsmInstructionKind::instruction, {"Invalid mnemonic 'ADC HL,A'"}},
      {"ADD IX,5", true, "ADD IX,NN", AsmInstructionKind::instruction, {"Invalid mnemonic 'ADD IX,NN'"}},
      {"BIT 3,5", false, "BIT 3,N", AsmInstructionKind::instruction, {"Invalid mnemonic 'BIT 3,N'"}},
      {"BIT 3", false, "BIT 3,None", AsmInstructionKind::instruction, {"Invalid mnemonic 'BIT 3,None'"}},
      {"call far Routine", false, "CALL FAR", AsmInstructionKind::call_far, {}},
      {"JP FAR (x)", false, "JP FAR", AsmInstructionKind::jp_far, {}},
      {"JPS PO,x", false, "JPS PO,NN", AsmInstructionKind::jps, {}},
      {"JPS x", false, "JPS NN", AsmInstructionKind::jps, {}},
  };
  for (const auto& c : cases) {
    Unit unit(c.text, c.z80n);
    auto result = parseAsmInstruction(unit.context->allocator, *unit.context);
    ASSERT_TRUE(result && result->has_value()) << c.text;
    EXPECT_EQ((*result)->shape, c.shape) << c.text;
    EXPECT_TRUE((*result)->entry == nullptr) << c.text;
    EXPECT_EQ((*result)->kind, c.kind) << c.text;
    // Kinds that are not looked up are put off until later. A plain instruction that the table
    // refused is not, even though its entry is null as well.
    EXPECT_EQ((*result)->deferred, c.kind != AsmInstructionKind::instruction) << c.text;
    EXPECT_EQ(unit.messages(), c.messages) << c.text;
  }
}

// Every message of the operand parser and the forms: the statement makes no
// instruction and reports exactly this text (syntax errors with their prefix).
TEST(AsmForms, ErrorTexts) {
  struct Case {
    std::string text;
    bool z80n;
    std::string message;
  };
  // Each form is tried with the Next mode that brings out its message. Letter case matters when
  // the mode is off: "MUL D,E" is told that it needs Next mode, while "mul d,e" is an unrecognised
  // opcode. Operands are quoted by kind and not by value, so "LD (5),6" reads "(NN), N". Bit, RST
  // and IM numbers are needed to choose the shape, so they are evaluated while parsing, and their
  // range errors carry no "Syntax error." prefix.
  const std::vector<Case> cases = {
      // operand parser
      {"LD A,", false, "Syntax error. Expected operand"},
      {"LD A,(IX,5)", false, "Syntax error. Unexpected token ','. Expected '+' or '-'"},
      // load, arithmetic and bit forms
      {"FOO A,B", false, "Syntax error. Unrecognized opcode or instruction structure: FOO"},
      {"mul d,e", false, "Syntax error. Unrecognized opcode or instruction structure: mul"},
      {"IN B,(254)", false, "Syntax error. Unrecognized opcode or instruction structure: IN"},
      {"OUT (254),B", false, "Syntax error. Unrecognized opcode or instruction structure: OUT"},
      {"MUL D,A", true, "Syntax error. Unrecognized opcode or instruction structure: MUL"},
      {"NEXTREG A,A", true, "Syntax error. Unrecognized opcode or instruction structure: NEXTREG"},
      {"TEST A", true, "Syntax error. Unrecognized opcode or instruction structure: TEST"},
      {"BSRA HL,B", true, "Syntax error. Unrecognized opcode or instruction structure: BSRA"},
      {"LD (IX+4),(IX+5)", false, "Syntax error. Invalid operands for LD: (IX+N), (IX+N)"},
      {"LD A", false, "Syntax error. Invalid operands for LD: A, None"},
      {"LD (5),6", false, "Syntax error. Invalid operands for LD: (NN), N"},
      {"ADD BC,A", false, "Syntax error. Invalid operands for ADD: BC, A"},
      {"ADC HL", false, "Syntax error. Invalid operands for ADC: HL, None"},
      {"SBC HL,5", false, "Syntax error. Invalid operands for SBC: HL, N"},
      {"ADD DE,HL", true, "Syntax error. Invalid operands for ADD: DE, HL"},
      {"POP 5", false, "Syntax error. Invalid operands for POP: N"},
      {"PUSH (HL)", false, "Syntax error. Invalid operands for PUSH: (HL)"},
      {"ADD HL,1000", false, "Syntax error. ADD HL,NN is only available in ZX Next mode"},
      {"ADD HL,A", false, "Syntax error. ADD HL,A is only available in ZX Next mode"},
      {"SBC IX,A", false, "Syntax error. SBC IX,A is only available in ZX Next mode"},
      {"PUSH $1234", false, "Syntax error. PUSH expression is only available in ZX Next mode"},
      {"MUL D,E", false, "Syntax error. MUL is only available in ZX Next mode"},
      {"NEXTREG 7,A", false, "Syntax error. NEXTREG is only available in ZX Next mode"},
      {"TEST 5", false, "Syntax error. TEST is only available in ZX Next mode"},
      {"BSLA DE,B", false, "Syntax error. BSLA is only available in ZX Next mode"},
      {"BIT 8,A", false, "Invalid bit position 8. Must be in [0..7]"},
      {"BIT -1,A", false, "Invalid bit position -1. Must be in [0..7]"},
      // jump, call, exchange and port forms
      {"JR PO,0", false, "Syntax error. Invalid operands for JR: PO, N"},
      {"JR (HL)", false, "Syntax error. Invalid operands for JR: (HL), None"},
      {"JP (C)", false, "Syntax error. Invalid operands for JP: (C), None"},
      {"CALL (HL)", false, "Syntax error. Invalid operands for CALL: (HL), None"},
      {"JPS A,5", false, "Syntax error. Invalid operands for JPS: A, N"},
      {"DJNZ B", false, "Syntax error. Invalid operand for DJNZ: B"},
      {"JP FAR (HL)", false, "Syntax error. Invalid target for JP FAR: (HL)"},
      {"CALL FAR A", false, "Syntax error. Invalid target for CALL FAR: A"},
      {"EX HL,DE", false, "Syntax error. Invalid operands for EX: HL, DE"},
      {"EX (SP),DE", false, "Syntax error. Invalid operands for EX: (SP), DE"},
      {"RST 7", false, "Invalid RST number 7"},
      {"RST -8", false, "Invalid RST number -8"},
      {"IM 3", false, "Invalid IM number 3"},
      {"IM -1", false, "Invalid IM number -1"},
      // mended: forms that would otherwise produce nothing or drop an operand
      {"BIT A,B", false, "Syntax error. Invalid operands for BIT: A, B"},
      {"SET (HL),1", false, "Syntax error. Invalid operands for SET: (HL), N"},
      {"RST A", false, "Syntax error. Invalid operand for RST: A"},
      {"IM (HL)", false, "Syntax error. Invalid operand for IM: (HL)"},
      {"SUB A,B", false, "Syntax error. Invalid operands for SUB: A, B"},
      {"AND A,5", false, "Syntax error. Invalid operands for AND: A, N"},
      {"INC A,B", false, "Syntax error. Invalid operands for INC: A, B"},
      {"RL B,C", false, "Syntax error. Invalid operands for RL: B, C"},
      {"PUSH HL,DE", false, "Syntax error. Invalid operands for PUSH: HL, DE"},
      {"DJNZ 5,5", false, "Syntax error. Invalid operands for DJNZ: N, N"},
      {"RST 8,1", false, "Syntax error. Invalid operands for RST: N, N"},
      {"IM 1,2", false, "Syntax error. Invalid operands for IM: N, N"},
      // evaluated at once: an undefined label is reported
      {"BIT nowhere,A", false, "Undefined label '.nowhere'"},
      {"RST nowhere", false, "Undefined label '.nowhere'"},
  };
  for (const auto& c : cases) {
    Unit unit(c.text, c.z80n);
    auto result = parseAsmInstruction(unit.context->allocator, *unit.context);
    // A reported error is still a success of the outer layer. Only the inner value is missing.
    ASSERT_TRUE(result) << c.text;
    EXPECT_FALSE(result->has_value()) << c.text;
    // The whole list is compared, so a second message that follows from the first would fail the
    // case too.
    EXPECT_EQ(unit.messages(), std::vector<std::string>{c.message}) << c.text;
    ASSERT_FALSE(unit.sink.diagnostics().empty());
    const auto& d = unit.sink.diagnostics()[0];
    EXPECT_EQ(d.kind, DiagnosticKind::error) << c.text;
    EXPECT_EQ(d.pos.line, 1u) << c.text;
    // The position is the start of the statement even when the offending token comes later, as the
    // second comma does in "LD A,(IX,5)".
    EXPECT_EQ(d.pos.column, 1u) << c.text;
    EXPECT_TRUE(d.file.empty()) << c.text;
  }
}

// A register indirection without its closer ends the statement with a code.
TEST(AsmForms, UnclosedIndirectionFails) {
  // In each text something other than the matching closer follows the register or offset: a plus
  // sign, the end of the input or a bracket of the other kind.
  for (std::string text : {"LD A,(HL+1)", "LD A,(IX+1", "JP (HL", "LD A,(HL]"}) {
    Unit unit(text);
    auto result = parseAsmInstruction(unit.context->allocator, *unit.context);
    ASSERT_FALSE(result) << text;
    // Which of the two codes comes back depends on whether a wrong token or the end of the input
    // was met, and either one is accepted.
    EXPECT_TRUE(result.error() == ErrorCode::UnexpectedToken || result.error() == ErrorCode::UnexpectedEof) << text;
  }
}

TEST(AsmOperands, Shapes) {
  struct Case {
    std::string text;
    std::string shape;
    // True when the operand carries a number to evaluate. The checks below also hold the
    // expression pointer to it: set when this is true and null otherwise.
    bool hasExpression;
  };
  // A bracketed expression is an address only if the closing bracket ends it: "(q+2)" is "(NN)",
  // but "(q)-1" is a plain expression. A minus sign does not change the shape, so "(ix-3)" is
  // still "(IX+N)" and the sign goes into the value. F is no operand register and is read as an
  // expression. "A+1" stops after the register.
  const std::vector<Case> cases = {
      {"a", "A", false},         {"ixh", "IXH", false},      {"(hl)", "(HL)", false},    {"[HL]", "(HL)", false},
      {"( HL )", "(HL)", false}, {"(IX+5)", "(IX+N)", true}, {"(ix-3)", "(IX+N)", true}, {"[IY+q]", "(IY+N)", true},
      {"(IX)", "(IX)", false},   {"(1234)", "(NN)", true},   {"(q+2)", "(NN)", true},    {"[$]", "(NN)", true},
      {"(2+3)*4", "expr", true}, {"(q)-1", "expr", true},    {"(C)", "(C)", false},      {"(sp)", "(SP)", false},
      {"(de)", "(DE)", false},   {"F", "expr", true},        {"AF'", "AF", false},       {"A+1", "A", false},
  };
  for (const auto& c : cases) {
    Unit unit(c.text);
    auto operand = parseAsmOperand(unit.context->allocator, *unit.context);
    ASSERT_TRUE(operand && operand->has_value()) << c.text;
    EXPECT_EQ((*operand)->shape, c.shape) << c.text;
    EXPECT_EQ((*operand)->hasExpression, c.hasExpression) << c.text;
    EXPECT_EQ((*operand)->expression != nullptr, c.hasExpression) << c.text;
  }
  // What follows a register is left for the caller.
  Unit apostrophe("AF'");
  // The apostrophe of AF' stays in the queue, so it is up to the exchange form to take it. That
  // form accepts both "EX AF,AF" and "EX AF,AF'".
  ASSERT_TRUE(parseAsmOperand(apostrophe.context->allocator, *apostrophe.context));
  ASSERT_FALSE(apostrophe.context->tokens.empty());
  EXPECT_EQ(apostrophe.context->tokens.front().kind, AsmTokenKind::APO);
}

TEST(AsmOperands, DisplayNames) {
  Unit unit("x");
  AsmExpr* e = makeNumberExpr(unit.context->allocator, 1, 5);
  EXPECT_EQ(operandDisplayName(std::nullopt), "None");
  // Only the plain expression is renamed, to N. The other operands are shown by their shape, and a
  // missing one as None. These are the names that the "Invalid operands" messages print.
  EXPECT_EQ(operandDisplayName(AsmOperand{"expr", e, true}), "N");
  EXPECT_EQ(operandDisplayName(AsmOperand{"(NN)", e, true}), "(NN)");
  EXPECT_EQ(operandDisplayName(AsmOperand{"(IY+N)", e, true}), "(IY+N)");
  EXPECT_EQ(operandDisplayName(AsmOperand{"HL", nullptr, false}), "HL");
}

// Relative jumps: the target minus the address after the instruction, with the
// range checked when the operands are evaluated.
TEST(AsmForms, RelativeJumpRange) {
  struct Case {
    std::int64_t target;
    // The displacement expected, or nullopt where the jump cannot reach.
    std::optional<std::int64_t> value;
  };
  // The jump sits at 0x8000 and the next instruction at 0x8002, so the reach is 0x8002 - 128 to
  // 0x8002 + 127. The target 0x8000 - 10 gives -12. The targets 0x8000 + 130 and 0x8002 - 129 give
  // 128 and -129, each one step too far.
  for (const auto& c : std::vector<Case>{{0x8000 - 10, -12},
                                         {0x8002, 0},
                                         {0x8002 + 127, 127},
                                         {0x8002 - 128, -128},
                                         {0x8000 + 130, std::nullopt},
                                         {0x8002 - 129, std::nullopt}}) {
    Unit unit("jr nz,target", false, 0x8000);
    // The label is defined before the parse, so its value is known by the time the operands are
    // evaluated.
    ASSERT_TRUE(defineAsmLabel(unit.context->labels, unit.sink, "target", 1, AsmLabelValue{c.target, nullptr, false}));
    auto result = parseAsmInstruction(unit.context->allocator, *unit.context);
    // Parsing succeeds for the unreachable targets too. The range error appears only in the
    // evaluation that follows.
    ASSERT_TRUE(result && result->has_value());
    EXPECT_EQ((*result)->shape, "JR NZ,N");
    auto values = evaluateInstructionOperands(**result, unit.context->allocator, unit.sink);
    ASSERT_TRUE(values);
    if (c.value) {
      ASSERT_TRUE(values->has_value()) << c.target;
      EXPECT_EQ(**values, std::vector<std::int64_t>{*c.value});
      EXPECT_TRUE(unit.messages().empty());
    } else {
      // Out of range is a reported error, so the call itself succeeds and only the list of values
      // is missing.
      EXPECT_FALSE(values->has_value()) << c.target;
      EXPECT_EQ(unit.messages(), std::vector<std::string>{"Relative jump out of range"});
    }
  }
}

// Forms that read no operands leave what follows for the statement parser.
TEST(AsmForms, NoOperandFormsLeaveTheRest) {
  struct Case {
    std::string text;
    std::string shape;
    // The text of the first token that the form did not take.
    std::string_view left;
  };
  // RET takes a following word only if it is a condition: "loop" is not one and stays, while NZ is
  // taken and the colon stays. NEG takes nothing at all, so the A after it is left.
  for (const auto& c :
       std::vector<Case>{{"RET loop", "RET", "loop"}, {"NEG A", "NEG", "A"}, {"RET NZ : NOP", "RET NZ", ":"}}) {
    Unit unit(c.text);
    auto result = parseAsmInstruction(unit.context->allocator, *unit.context);
    ASSERT_TRUE(result && result->has_value()) << c.text;
    EXPECT_EQ((*result)->shape, c.shape);
    const auto next = peekAsmToken(*unit.context, 0);
    ASSERT_TRUE(next) << c.text;
    EXPECT_EQ(next->text, c.left) << c.text;
  }
}

// Values too wide for their slot are warned about at the line, whichever road
// they take to the encoder.
TEST(AsmForms, ValuesThatDoNotFitWarn) {
  struct Case {
    std::string text;
    bool z80n;
    std::string message;
  };
  // Each value is past the limit of its slot. A byte keeps 300 as 0x2C, and a word keeps 70000 as
  // 0x1170. An index offset is signed, so 200 is too large for it although it would fit an
  // unsigned byte. PUSH swaps its bytes, but the message still names the number as written.
  for (const auto& c : std::vector<Case>{
           {"LD A,300", false, "Value 300 does not fit its operand of [LD A,N]; only its low bytes are kept"},
           {"LD (IX+200),A", false, "Value 200 does not fit its operand of [LD (IX+N),A]; only its low bytes are kept"},
           {"LD BC,70000", false, "Value 70000 does not fit its operand of [LD BC,NN]; only its low bytes are kept"},
           {"PUSH 70000", true, "Value 70000 does not fit its operand of [PUSH NN]; only its low bytes are kept"},
       }) {
    Unit unit(c.text, c.z80n);
    auto result = parseAsmInstruction(unit.context->allocator, *unit.context);
    ASSERT_TRUE(result && result->has_value()) << c.text;
    auto values = evaluateInstructionOperands(**result, unit.context->allocator, unit.sink);
    // A value that is too wide does not stop the instruction: the operands are handed on and
    // encoding still gives bytes.
    ASSERT_TRUE(values && values->has_value()) << c.text;
    auto bytes = encodeInstruction(unit.context->allocator, *(*result)->entry, **values, 1, unit.sink);
    ASSERT_TRUE(bytes && !bytes->empty()) << c.text;
    // The list is read after both evaluation and encoding, so it also proves that the two steps
    // together warn once and not twice.
    EXPECT_EQ(unit.messages(), std::vector<std::string>{c.message}) << c.text;
    ASSERT_FALSE(unit.sink.diagnostics().empty());
    EXPECT_EQ(unit.sink.diagnostics()[0].kind, DiagnosticKind::warning);
    EXPECT_EQ(unit.sink.diagnostics()[0].pos.line, 1u);
  }
}

TEST(AsmForms, EvaluationStopsAfterAnError) {
  Unit unit("LD A,5");
  auto result = parseAsmInstruction(unit.context->allocator, *unit.context);
  ASSERT_TRUE(result && result->has_value());
  // The error is put into the sink after the parse, so only the evaluation can react to it. The
  // operand 5 is valid, and the values are held back purely because the sink already has an error.
  ASSERT_TRUE(reportAsmError(unit.sink, 1, "earlier"));
  auto values = evaluateInstructionOperands(**result, unit.context->allocator, unit.sink);
  ASSERT_TRUE(values);
  EXPECT_FALSE(values->has_value());
}

// An operand that names a label not yet defined defers the instruction.
TEST(AsmForms, UnknownOperandDefers) {
  Unit unit("LD A,later");
  auto result = parseAsmInstruction(unit.context->allocator, *unit.context);
  ASSERT_TRUE(result && result->has_value());
  // An unknown label in an ordinary operand is no error at this stage, since it may be defined
  // further down. The bit and RST forms differ: they need the number at once and report the label
  // as undefined.
  EXPECT_TRUE((*result)->deferred);
  EXPECT_TRUE(unit.messages().empty());
  Unit known("LD A,5");
  auto r2 = parseAsmInstruction(known.context->allocator, *known.context);
  ASSERT_TRUE(r2 && r2->has_value());
  EXPECT_FALSE((*r2)->deferred);
}

TEST(AsmForms, MakeInstructionKinds) {
  struct Case {
    std::string shape;
    AsmInstructionKind kind;
    bool entry;
  };
  // The kind follows from the text of the shape. For JPS the condition is not checked here, which
  // is why "JPS anything,NN" passes. Only the plain instruction is looked up and gets an entry.
  for (const auto& c : std::vector<Case>{{"DEFB", AsmInstructionKind::defb, false},
                                         {"DEFS", AsmInstructionKind::defs, false},
                                         {"DEFW", AsmInstructionKind::defw, false},
                                         {"CALL FAR", AsmInstructionKind::call_far, false},
                                         {"JP FAR", AsmInstructionKind::jp_far, false},
                                         {"JPS C,NN", AsmInstructionKind::jps, false},
                                         {"JPS anything,NN", AsmInstructionKind::jps, false},
                                         {"JP NN", AsmInstructionKind::instruction, true}}) {
    DiagnosticSink sink;
    AsmArena arena;
    auto made = makeAsmInstruction(arena, sink, 3, c.shape, {});
    ASSERT_TRUE(made) << c.shape;
    EXPECT_EQ(made->kind, c.kind) << c.shape;
    EXPECT_EQ(made->entry != nullptr, c.entry) << c.shape;
    EXPECT_EQ(made->line, 3u);
    EXPECT_TRUE(sink.diagnostics().empty()) << c.shape;
  }
  // The lookup wants the whole shape in upper case. A bare "L", a valid shape with something added
  // and a lower-case spelling all miss, and each gives one message.
  for (std::string shape : {"L", "LD A,(IX+N),B", "ld a,n"}) {
    DiagnosticSink sink;
    AsmArena arena;
    auto made = makeAsmInstruction(arena, sink, 3, shape, {});
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->entry == nullptr);
    // The instruction is still made when the lookup fails, but it is not marked for later, because
    // waiting would not bring an entry.
    EXPECT_FALSE(made->deferred);
    ASSERT_EQ(sink.diagnostics().size(), 1u);
    EXPECT_EQ(sink.diagnostics()[0].text, "Invalid mnemonic '" + shape + "'");
  }
}

// Arbitrary token soup never crashes or stalls the forms: every call either
// consumes a token or fails, and the caller moves on.
TEST(AsmForms, ArbitraryLinesAreSurvived) {
  const std::vector<std::string_view> pieces = {
      "LD",  "A",  ",",   "(",   "IX",   "+",   "5",   ")",    "[",   "]",    "HL",  "$",    "'",   "-",
      "FAR", "AF", "7",   "lbl", ":",    "JP",  "JR",  "BIT",  "RST", "IM",   "EX",  "PUSH", "(C)", "NEXTREG",
      "MUL", "\n", "OUT", "IN",  "DJNZ", "SET", "ADD", "CALL", "IY",  "-200", "300", "*"};
  std::uint32_t seed = 12345;
  // A small generator with a fixed seed, so the texts are the same on each run. The unsigned
  // product wraps at 32 bits, which is well defined. The result takes 15 of the upper bits, which
  // vary more than the lowest ones, and lies in 0 to 32767.
  auto next = [&] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7FFF; };
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const int length = 1 + static_cast<int>(next() % 9);
    for (int k = 0; k < length; ++k) {
      const auto piece = pieces[next() % pieces.size()];
      text += piece == "\\n" ? std::string("\n") : std::string(piece) + " ";
    }
    // Odd rounds turn Next mode on, so the soup goes through both sets of forms.
    Unit unit(text, round % 2 == 1);
    // One text may hold several statements, so parsing goes on until the queue is empty. The cap
    // keeps the loop finite if it never empties.
    for (int guard = 0; guard < 100 && !unit.context->tokens.empty(); ++guard) {
      // The start of the front token and the queue length are noted together. Only if both are
      // unchanged after the call was nothing consumed.
      const auto before = unit.context->tokens.front().start;
      const auto left = unit.context->tokens.size();
      auto result = parseAsmInstruction(unit.context->allocator, *unit.context);
      // A failed parse or a refused shape is an acceptable outcome here. Instructions with an
      // entry go one step further, to evaluation.
      if (result && result->has_value() && (*result)->entry) {
        auto values = evaluateInstructionOperands(**result, unit.context->allocator, unit.sink);
        // Errors from earlier statements may already be in the sink, and then the values are
        // missing. The call itself must still succeed.
        ASSERT_TRUE(values) << text;
      }
      if (!unit.context->tokens.empty() && unit.context->tokens.front().start == before &&
          unit.context->tokens.size() == left) {
        // When the parser stood still, one token is dropped by hand, as the caller would do.
        // Without this the same failure would repeat until the cap.
        ASSERT_TRUE(nextAsmToken(*unit.context)) << text;
      }
    }
  }
}

}  // namespace
}  // namespace mvn
