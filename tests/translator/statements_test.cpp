/*
 * Builds small syntax trees by hand, translates each one, and compares the emitted quads, the
 * messages and the backend or context flags with exact expected values. Helpers such as var, num,
 * stmt and block make the nodes, translate returns the listing as text, and reset clears the way
 * for the next tree within a test. Temporary numbers run on across reset, so a later case may
 * expect t1 where the previous one ended at t0, and reordering cases changes their listings. Nodes
 * made before a reset are translated after it. The fixture alias gives the tests their suite name.
 */
#include "fixture.h"

namespace mvn {
namespace {

using Statements = TranslatorFixture;

// Wraps the arguments in a function node placed in the fixture's arena. It is a free function, so
// tests pass *this for the fixture. The numeric id selects the code path: the listings below show
// 0 ending in .core.RND and 15 in .core.SIN.
AstNode* builtin(TranslatorFixture& f, std::uint8_t id, std::vector<AstNode*> args, std::optional<TypeCode> type) {
  BuiltinNode b;
  b.args = std::move(args);
  b.line = 1;
  b.function = id;
  b.type = type;
  return *newNode(f.arena, std::move(b));
}

// COPY_ATTR leads each listing, even for an empty PRINT. PRINT_EOL appears only when the node's
// newline flag is set, which is why the first listing ends at the string. A boolean is printed
// through the unsigned byte routine.
TEST_F(Statements, PrintItemsAndNewline) {
  AstNode* semicolon = stmt(SentenceKind::PRINT, {str("hi")});
  EXPECT_EQ(translate(semicolon),
            "('call', '.core.COPY_ATTR', '0')\n"
            "('fparamstr', '#.LABEL.__LABEL0')\n"
            "('call', '.core.__PRINTSTR', '0')\n");
  EXPECT_TRUE(backend.printUsed);
  reset(2);
  AstNode* empty = stmt(SentenceKind::PRINT);
  empty->as<SentenceNode>().newline = true;
  EXPECT_EQ(translate(empty), "('call', '.core.COPY_ATTR', '0')\n('call', '.core.PRINT_EOL', '0')\n");
  reset(2);
  AstNode* flag = stmt(SentenceKind::PRINT, {var("b", TypeCode::boolean), stmt(SentenceKind::PRINT_COMMA)});
  EXPECT_EQ(translate(flag),
            "('call', '.core.COPY_ATTR', '0')\n"
            "('fparamu8', '_b')\n"
            "('call', '.core.__PRINTU8', '0')\n"
            "('call', '.core.PRINT_COMMA', '0')\n");
}

// Translation stops at the failing item: the quad emitted before it stays in the listing, and
// nothing appears for the string after it.
TEST_F(Statements, BorderAsStreamAttributeStopsThePrint) {
  AstNode* border = stmt(SentenceKind::BORDER_TMP, {num(1, TypeCode::ubyte)}, 7);
  AstNode* print = stmt(SentenceKind::PRINT, {border, str("after")}, 7);
  EXPECT_EQ(translate(print, ErrorCode::NotImplemented), "('call', '.core.COPY_ATTR', '0')\n");
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "[E001] Internal compiler error: not implemented: BORDER as a PRINT stream attribute"}));
}

// Constant duration and pitch are folded at compile time into two integers for __BEEPER. A
// variable duration can't be folded, so the last check expects both values as floats for
// .core.BEEP, with pitch pushed first and duration last.
TEST_F(Statements, ConstantBeep) {
  EXPECT_EQ(translate(stmt(SentenceKind::BEEP, {num(1), num(0)})),
            "('paramu16', '1642')\n('fparamu16', '261')\n('call', '.core.__BEEPER', '0')\n");
  // Constants out of range are the program's mistake: an error at its line, and
  // a code that lets the front end go on.
  struct Case {
    AstNode* duration;
    AstNode* pitch;
    std::string message;
  };
  // The boundary values matter here: -60 is accepted and -61 refused, while the fractional -60.5
  // still passes. An empty message marks a case that must translate without an error code.
  const Case cases[] = {
      {num(1), num(128), "[E390] BEEP pitch out of range (-60 to 127)"},
      {num(1), num(-61), "[E390] BEEP pitch out of range (-60 to 127)"},
      {flt(10.5), num(0), "[E391] BEEP duration out of range (0 to 10)"},
      {num(1), num(-60), ""},
      {num(1), flt(-60.5), ""},
  };
  for (const auto& c : cases) {
    reset(2);
    translate(stmt(SentenceKind::BEEP, {c.duration, c.pitch}),
              c.message.empty() ? ErrorCode{} : ErrorCode::CantConvertToType);
    if (!c.message.empty()) {
      // Has to be an ASSERT, because it leaves the test before back() is called on an empty
      // vector.
      ASSERT_FALSE(messages().empty());
      EXPECT_EQ(messages().back(), c.message);
    }
  }
  reset(2);
  EXPECT_EQ(translate(stmt(SentenceKind::BEEP, {var("d", TypeCode::float_), num(0)})),
            "('paramf', '0')\n('fparamf', '_d')\n('call', '.core.BEEP', '0')\n");
}

// The attribute block is the last child of PLOT but is translated first, between COPY_ATTR and the
// coordinates. The first coordinate is pushed, and the second goes last as the fparam.
TEST_F(Statements, GraphicsWithTemporaryAttributes) {
  AstNode* ink = stmt(SentenceKind::INK_TMP, {num(2, TypeCode::ubyte)});
  AstNode* plot = stmt(SentenceKind::PLOT, {num(10, TypeCode::ubyte), num(20, TypeCode::ubyte), block({ink})});
  EXPECT_EQ(translate(plot),
            "('call', '.core.COPY_ATTR', '0')\n"
            "('fparamu8', '2')\n"
            "('call', '.core.INK_TMP', '0')\n"
            "('paramu8', '10')\n"
            "('fparamu8', '20')\n"
            "('call', '.core.PLOT', '0')\n");
}

TEST_F(Statements, FixedArgumentStatements) {
  struct Case {
    AstNode* node;
    std::string listing;
  };
  // Some arguments come from the translator rather than the tree: VERIFY gains a trailing zero
  // byte before LOAD_CODE. INK narrows its integer constant to a byte. CHKBREAK pushes HL before
  // its 16-bit argument is loaded. STOP calls its routine and then also emits end, whereas END
  // emits end alone.
  const Case cases[] = {
      {stmt(SentenceKind::VERIFY, {str("x"), num(1), num(2)}),
       "('paramstr', '#.LABEL.__LABEL0')\n('paramu16', '1')\n('paramu16', '2')\n('paramu8', '0')\n"
       "('call', '.core.LOAD_CODE', '0')\n"},
      {stmt(SentenceKind::CHKBREAK, {num(10)}),
       "('inline', 'push hl')\n('fparamu16', '10')\n('call', '.core.CHECK_BREAK', '0')\n"},
      {stmt(SentenceKind::OUT, {num(254), num(1)}), "('out', '254', '1')\n"},
      {stmt(SentenceKind::INK, {num(3, TypeCode::integer)}), "('fparamu8', '3')\n('call', '.core.INK', '0')\n"},
      {stmt(SentenceKind::STOP, {num(0, TypeCode::ubyte)}),
       "('fparamu8', '0')\n('call', '.core.__STOP', '0')\n('end', '0')\n"},
      {stmt(SentenceKind::END, {num(5, TypeCode::ubyte)}), "('end', '5')\n"},
      {stmt(SentenceKind::RANDOMIZE, {num(7, TypeCode::ulong)}),
       "('fparamu32', '7')\n('call', '.core.RANDOMIZE', '0')\n"},
  };
  for (const auto& c : cases) {
    reset(2);
    EXPECT_EQ(translate(c.node), c.listing);
  }
}

// READ passes the target's type as an immediate code, 3 for ubyte and 4 for integer here, and
// stores the call's result. The last field of a call quad is the result size in bytes: 1 for the
// ubyte, 2 for the integer, 0 where nothing is returned.
TEST_F(Statements, ReadAndRestore) {
  AstNode* a = var("a", TypeCode::ubyte);
  translate(stmt(SentenceKind::READ, {a}, 4));
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E380] No DATA defined"}));
  EXPECT_EQ(backend.quads.size(), 0u);
  // The label outlives the reset below, so every later READ and RESTORE in this test finds data.
  ctx.dataLabels.push_back(".DATA.__DATA__0");
  reset(2);
  EXPECT_EQ(translate(stmt(SentenceKind::READ, {a})),
            "('fparamu8', '#3')\n('call', '.core.__READ', '1')\n('storeu8', '_a', 't0')\n");
  reset(2);
  // The element address is folded: index 2 with lower bound 0 and 2-byte elements gives offset 4.
  AstNode* arr = array("v", TypeCode::integer, {{0, 9}});
  EXPECT_EQ(translate(stmt(SentenceKind::READ, {access(arr, {num(2)})})),
            "('fparamu8', '#4')\n('call', '.core.__READ', '2')\n('storei16', '_v.__DATA__ + 4', 't1')\n");
  reset(2);
  EXPECT_EQ(translate(stmt(SentenceKind::RESTORE)), "");
  // RESTORE emits nothing until this flag is set. Afterwards it passes the data label and records
  // it in restoreTargets.
  ctx.readUsed = true;
  EXPECT_EQ(translate(stmt(SentenceKind::RESTORE)),
            "('fparamu16', '#.DATA.__DATA__0')\n('call', '.core.__RESTORE', '0')\n");
  EXPECT_EQ(ctx.restoreTargets, (std::vector<std::string_view>{".DATA.__DATA__0"}));
}

TEST_F(Statements, BuiltinFunctions) {
  struct Case {
    AstNode* node;
    std::string listing;
  };
  AstNode* m = array("m", TypeCode::ubyte, {{0, 3}});
  AstNode* cat = bin(BinaryOp::PLUS, var("s", TypeCode::string), var("u", TypeCode::string), TypeCode::string);
  // CHR pushes its characters in reverse, 105 before 72, and then passes the count 2. A constant
  // address is read as *#16384, a variable one as *_p. ASC gets flag 0 for a named string and 1
  // for the temporary made by the concatenation. ABS of an integer is a quad of its own and needs
  // no call.
  const Case cases[] = {
      {builtin(*this, 0, {}, TypeCode::float_), "('call', '.core.RND', '5')\n"},
      {builtin(*this, 2, {num(72, TypeCode::ubyte), num(105, TypeCode::ubyte)}, TypeCode::string),
       "('paramu8', '105')\n('paramu8', '72')\n('fparamu16', '2')\n('call', '.core.CHR', '2')\n"},
      {builtin(*this, 4, {num(16384, TypeCode::uinteger)}, TypeCode::ubyte), "('loadu8', 't0', '*#16384')\n"},
      {builtin(*this, 4, {var("p", TypeCode::uinteger)}, TypeCode::ubyte), "('loadu8', 't1', '*_p')\n"},
      {builtin(*this, 12, {var("s", TypeCode::string)}, TypeCode::ubyte),
       "('fparamu16', '_s')\n('fparamu8', '0')\n('call', '.core.__ASC', '1')\n"},
      {builtin(*this, 12, {cat}, TypeCode::ubyte),
       "('addstr', 't2', '_s', '_u')\n('fparamu16', 't2')\n('fparamu8', '1')\n('call', '.core.__ASC', '1')\n"},
      {builtin(*this, 8, {m, num(1, TypeCode::uinteger)}, TypeCode::uinteger),
       "('paramu16', '1')\n('fparamu16', '#_m')\n('call', '.core.__LBOUND', '2')\n"},
      {builtin(*this, 14, {var("i", TypeCode::integer)}, TypeCode::integer), "('absi16', 't3', '_i')\n"},
      {builtin(*this, 15, {var("f", TypeCode::float_)}, TypeCode::float_),
       "('fparamf', '_f')\n('call', '.core.SIN', '5')\n"},
      {builtin(*this, 13, {var("f", TypeCode::float_)}, TypeCode::byte),
       "('fparamf', '_f')\n('call', '.core.__SGNF', '1')\n"},
  };
  for (const auto& c : cases) {
    reset(2);
    EXPECT_EQ(translate(c.node), c.listing);
  }
  reset(2);
  translate(builtin(*this, 13, {var("s", TypeCode::string)}, TypeCode::byte), ErrorCode::CantConvertToType);
  EXPECT_EQ(messages().back(), "[E392] SGN needs a number, not a value of type string");
  reset(2);
  translate(builtin(*this, 13, {var("b", TypeCode::boolean)}, TypeCode::byte), ErrorCode::CantConvertToType);
  EXPECT_EQ(messages().back(), "[E392] SGN needs a number, not a value of type boolean");
}

// The new text is pushed first, then a flag byte and the two bounds, and the destination goes
// last. Normally the destination is the string pointer held in the variable.
TEST_F(Statements, SubstringAssignments) {
  AstNode* a = var("a", TypeCode::string);
  EXPECT_EQ(translate(stmt(SentenceKind::LETSUBSTR, {a, num(2, TypeCode::uinteger), num(3, TypeCode::uinteger), str("xy")})),
            "('paramu16', '#.LABEL.__LABEL0')\n('paramu8', '0')\n('paramu16', '2')\n('paramu16', '3')\n"
            "('fparamu16', '_a')\n('call', '.core.__LETSUBSTR', '0')\n");
  reset(2);
  // With this option the routine receives the variable's address, #_a, instead of its content.
  ctx.options.cow_strings = true;
  std::string cow = translate(stmt(SentenceKind::LETSUBSTR, {a, num(2), num(3), str("xy")}));
  EXPECT_NE(cow.find("('fparamu16', '#_a')"), std::string::npos);
  reset(2);
  // Switched back by hand, since the local case below expects the pointer value loaded from frame
  // offset -4.
  ctx.options.cow_strings = false;
  AstNode* local = var("l", TypeCode::string, SymbolStorage::local, 4);
  std::string out = translate(stmt(SentenceKind::LETSUBSTR, {local, num(1), num(1), str("z")}));
  EXPECT_NE(out.find("('ploadu16', '$t0', '-4')\n('fparamu16', '$t0')\n"), std::string::npos) << out;
  reset(2);
  AstNode* arr = array("w", TypeCode::string, {{0, 3}});
  // An assignment into an array marked unused is dropped entirely, so the listing must be empty.
  arr->symbol().used = false;
  EXPECT_EQ(translate(stmt(SentenceKind::LETARRAYSUBSTR, {access(arr, {num(1)}), num(1), num(1), str("z")})), "");
}

TEST_F(Statements, ByReferenceArguments) {
  AstNode* sub = function("s", SymbolKind::sub, TypeCode::unknown, 2);
  // Builds a one-argument call whose argument is marked as passed by reference, so the listing
  // shows how the address of the value is obtained.
  auto byRefCall = [&](AstNode* value) {
    ArgListNode list;
    list.args.push_back(*newNode(arena, ArgumentNode{value, {}, {}, 1, true}));
    return *newNode(arena, CallNode{{sub, *newNode(arena, std::move(list)), {}, 1}});
  };
  struct Case {
    AstNode* value;
    std::string listing;
  };
  AstNode* forwarded = var("r", TypeCode::integer, SymbolStorage::parameter, 7);
  // The slot of such a parameter already holds an address. It is therefore loaded with ploadu16
  // and passed on; paddr would give the address of the slot instead.
  forwarded->symbol().var().byRef = true;
  const Case cases[] = {
      {var("g", TypeCode::integer), "('loadu16', 't0', '#_g')\n('paramu16', 't0')\n"},
      {var("l", TypeCode::integer, SymbolStorage::local, 4), "('paddr', '-4', 't1')\n('paramu16', 't1')\n"},
      {var("p", TypeCode::ubyte, SymbolStorage::parameter, 5), "('paddr', '6', 't2')\n('paramu16', 't2')\n"},
      {forwarded, "('ploadu16', 't3', '7')\n('paramu16', 't3')\n"},
      {access(array("a", TypeCode::ubyte, {{0, 9}}), {num(3)}),
       "('loadu16', 't4', '#_a.__DATA__')\n('addu16', 't5', 't4', '3')\n"},
      // Byte, boolean and float parameters lie one byte above their slot.
      {var("f", TypeCode::float_, SymbolStorage::parameter, 5), "('paddr', '6', 't6')\n('paramu16', 't6')\n"},
      {var("b", TypeCode::boolean, SymbolStorage::parameter, 5), "('paddr', '6', 't7')\n('paramu16', 't7')\n"},
      {var("w", TypeCode::long_, SymbolStorage::parameter, 5), "('paddr', '5', 't8')\n('paramu16', 't8')\n"},
  };
  for (const auto& c : cases) {
    reset(2);
    EXPECT_EQ(translate(byRefCall(c.value)), c.listing + "('call', '_s', '0')\n");
  }
}

// The reference count is the byte just below the block. If r1 has count 1, 1 - 1 = 0 falls through
// and frees the string at offset 0; count 2 leaves 1 and jumps past that. When a record is copied
// to itself, the earlier retain raises 1 to 2, so the string survives.
TEST_F(Statements, RecordCopyAndFieldStore) {
  RecordType* type = *arena.records.make();
  type->name = "t";
  type->size = 4;
  type->fields = {RecordField{"s", nullptr, TypeCode::string, 0, false, 0},
                  RecordField{"b", nullptr, TypeCode::ubyte, 0, false, 2}};
  // The record type is attached after the variable is made, because var takes only the type code.
  auto recordVar = [&](std::string_view name, SymbolStorage storage, std::uint64_t offset) {
    AstNode* v = var(name, TypeCode::record, storage, offset);
    v->symbol().type.record = type;
    return v;
  };
  AstNode* r1 = recordVar("r1", SymbolStorage::global, 0);
  AstNode* r2 = recordVar("r2", SymbolStorage::global, 0);
  // The source is retained before the destination lets go of its block (r = r
  // keeps its block and strings); each routine gets its block in HL.
  EXPECT_EQ(translate(stmt(SentenceKind::RECORDCOPY, {r1, r2})),
            "('loadu16', 't0', '_r2')\n('fparamu16', 't0')\n('call', '.core.__COW_RETAIN', '0')\n"
            "('loadu16', 't1', '_r1')\n('subu16', 't2', 't1', '1')\n('loadu8', 't3', '*t2')\n"
            "('subu8', 't4', 't3', '1')\n('jnzerou8', 't4', '.LABEL.__LABEL0')\n"
            "('loadu16', 't5', '_r1')\n('loadu16', 't6', '*t5')\n('fparamu16', 't6')\n"
            "('call', '.core.__MEM_FREE', '0')\n('label', '.LABEL.__LABEL0')\n"
            "('loadu16', 't7', '_r1')\n('fparamu16', 't7')\n('call', '.core.__COW_FREE', '0')\n"
            "('loadu16', 't8', '_r2')\n('storeu16', '_r1', 't8')\n");
  reset(2);
  AstNode* local = recordVar("r", SymbolStorage::local, 4);
  // The 2 is the byte field's offset, and it returns as the addu16 operand in the expected ending.
  AstNode* field = *newNode(arena, FieldAccessNode{local, nullptr, nullptr, {}, 2, 0, false, 1, TypeCode::ubyte});
  std::string out = translate(stmt(SentenceKind::LETFIELD, {field, num(5, TypeCode::ubyte)}));
  EXPECT_NE(out.find("('cowcalloc', "), std::string::npos) << out;
  EXPECT_NE(out.find("('storeu16', '.core.__RECORD_SCRATCH', "), std::string::npos) << out;
  // The pointer is loaded again after the label, because the code before it may have put a fresh
  // block in the variable. Only then is offset 2 added and the 5 stored.
  EXPECT_TRUE(out.ends_with("('label', '.LABEL.__LABEL1')\n('ploadu16', 't22', '-4')\n('addu16', 't23', 't22', '2')\n"
                           "('storeu8', 't23', '5')\n")) << out;
  EXPECT_TRUE(backend.recordScratchUsed);
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

TEST_F(Statements, RuntimeLabelsCountTheirFiles) {
  // Maps a single label to a file. PRINT_COMMA gets nullopt, so it must show up among the used
  // labels without adding a required file.
  backend.runtimeFileOf = [](std::string_view label) -> std::optional<std::string_view> {
    if (label == ".core.CLS") return "cls.asm";
    return std::nullopt;
  };
  translate(block({stmt(SentenceKind::CLS), stmt(SentenceKind::CLS), stmt(SentenceKind::PRINT_COMMA)}));
  // The size is checked before the lookup below, since operator[] would insert a missing key. The
  // count rises per use, so two CLS statements give 2.
  EXPECT_EQ(backend.requiredFiles.size(), 1u);
  EXPECT_EQ(backend.requiredFiles["cls.asm"], 2u);
  EXPECT_EQ(backend.usedRuntimeLabels, (std::set<std::string_view>{".core.CLS", ".core.PRINT_COMMA"}));
}

}  // namespace
}  // namespace mvn
