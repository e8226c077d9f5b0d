/*
 * Tests the translator's building blocks without a tree: the quad list, the spelling of opcodes
 * and operands, label generation and the listing writer. A quad copies its operand array but
 * shares the texts, so the pool or arena behind a text has to outlive the reading of the list.
 * Label numbers follow from the order of calls on one context, which the label tests spell out
 * exactly.
 */
#include <gtest/gtest.h>

#include "translator/translator.h"

namespace mvn {
namespace {

std::vector<std::string_view> ops(const Quad& q) { return {q.operands.begin(), q.operands.end()}; }

TEST(QuadList, OperandArraysAreCopiedAndTextsShared) {
  QuadList list;
  std::string_view held = "_x";
  {
    std::vector<std::string_view> temp = {held, "t0"};
    ASSERT_TRUE(emitQuad(list, "storei16", temp).has_value());
    // The array belongs to the caller and may change or die after the call; the quad must still
    // say t0.
    temp[0] = "changed";
  }
  ASSERT_TRUE(emitQuad(list, "exchg", {}).has_value());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "storei16");
  EXPECT_EQ(ops(list[0]), (std::vector<std::string_view>{"_x", "t0"}));
  // Comparing pointers proves that the text was not copied, so whoever emits a quad must keep its
  // characters alive.
  EXPECT_EQ(list[0].operands[0].data(), held.data());
  EXPECT_TRUE(list[1].operands.empty());
}

TEST(QuadList, ManyQuadsKeepOrderAndOperands) {
  QuadList list;
  Arena arena;
  UniqueNameGenerator gen{"t", 0};
  // Enough quads to make the list grow well past a small first allocation. The generator counts
  // from 0 in step with i, so quad i must name t followed by i.
  for (int i = 0; i < 20000; ++i) {
    auto t = nextUniqueName(gen, arena.texts);
    ASSERT_TRUE(emitQuad(list, "addu8", {*t, "1", "2"}).has_value());
  }
  ASSERT_EQ(list.size(), 20000u);
  // The stride samples positions across the list, 0, 997, 1994 and so on up to 19940.
  for (int i = 0; i < 20000; i += 997) EXPECT_EQ(list[i].operands[0], "t" + std::to_string(i));
  list.clear();
  EXPECT_EQ(list.size(), 0u);
}

TEST(Quads, BracketLists) {
  TextPool texts;
  struct Case {
    std::vector<std::string_view> items;
    std::string_view text;
  };
  // Items are wrapped in quotes without escaping, so the apostrophe in it's stays bare. Quoting a
  // whole operand safely for output is left to the listing writer.
  const Case cases[] = {
      {{}, "[]"},
      {{"x"}, "['x']"},
      {{"a", "b", "c"}, "['a', 'b', 'c']"},
      {{"it's"}, "['it's']"},
  };
  for (const auto& c : cases) EXPECT_EQ(*formatBracketList(texts, c.items), c.text);
}

TEST(Quads, TypedDataQuad) {
  QuadList list;
  TextPool texts;
  std::vector<std::string_view> items = {"01", "02"};
  ASSERT_TRUE(emitTypedDataQuad(list, texts, TypeCode::ubyte, items).has_value());
  EXPECT_EQ(list[0].name, "data");
  EXPECT_EQ(ops(list[0]), (std::vector<std::string_view>{"u8", "['01', '02']"}));
}

TEST(Quads, SuffixesAndDataCodes) {
  struct Case {
    TypeCode type;
    std::string_view suffix;
    std::string_view logical;
    std::optional<int> code;
  };
  // The two suffixes differ for boolean alone: bool for data, u8 for logical use. Boolean, record,
  // nil and unknown have no data code.
  const Case cases[] = {
      {TypeCode::unknown, "", "", std::nullopt},   {TypeCode::byte, "i8", "i8", 2},
      {TypeCode::ubyte, "u8", "u8", 3},            {TypeCode::integer, "i16", "i16", 4},
      {TypeCode::uinteger, "u16", "u16", 5},       {TypeCode::long_, "i32", "i32", 6},
      {TypeCode::ulong, "u32", "u32", 7},          {TypeCode::fixed, "f16", "f16", 8},
      {TypeCode::float_, "f", "f", 9},             {TypeCode::string, "str", "str", 1},
      {TypeCode::boolean, "bool", "u8", std::nullopt}, {TypeCode::nil, "", "", std::nullopt},
      {TypeCode::record, "record", "record", std::nullopt},
  };
  // Ties the table to the enum's size, so a new type code fails here until it gets a row.
  ASSERT_EQ(std::size(cases), static_cast<std::size_t>(kTypeCodeCount));
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    EXPECT_EQ(typeSuffix(c.type), c.suffix);
    EXPECT_EQ(logicalTypeSuffix(c.type), c.logical);
    EXPECT_EQ(dataTypeCode(c.suffix), c.code);
  }
}

TEST(Quads, HexWord) {
  TextPool texts;
  EXPECT_EQ(*formatHexWord(texts, 0), "0x0000");
  EXPECT_EQ(*formatHexWord(texts, 0xBEEF), "0xBEEF");
  EXPECT_EQ(*formatHexWord(texts, 10), "0x000A");
}

TEST(Labels, TemporaryLabelsCountUpPerUnit) {
  TextPool texts;
  LabelContext main;
  EXPECT_EQ(*newTempLabel(main, texts), ".LABEL.__LABEL0");
  EXPECT_EQ(*newTempLabel(main, texts), ".LABEL.__LABEL1");
  // A unit has its own prefix and counter, so numbering starts again at 0 without clashing with
  // the main program.
  LabelContext unit{".LABEL.mymod", 0, {}};
  EXPECT_EQ(*newTempLabel(unit, texts), ".LABEL.mymod.__LABEL0");
}

// A label counts as made by newTempLabel exactly when it was: by its prefix
// at the time and its number, spelt as the generator spells it.
TEST(Labels, MadeLabelsAreKnownBySpelling) {
  TextPool texts;
  LabelContext labels;
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(newTempLabel(labels, texts));
  // Changing the prefix does not restart the counter: the next label is number 12, under the new
  // prefix.
  labels.prefix = ".LABEL.m";
  ASSERT_TRUE(newTempLabel(labels, texts));  // .LABEL.m.__LABEL12
  // Setting the counter by hand leaves a gap, so .LABEL.m has 12 and 3 but not 4. A check of the
  // number against the current counter would get this wrong.
  labels.counter = 3;
  ASSERT_TRUE(newTempLabel(labels, texts));  // .LABEL.m.__LABEL3
  labels.prefix = ".LABEL";
  labels.counter = 4294967295u;
  ASSERT_TRUE(newTempLabel(labels, texts));  // .LABEL.__LABEL4294967295, then 0 again
  // The counter has wrapped, so this spells .LABEL.__LABEL0 a second time; the repeat must not
  // upset the lookup.
  ASSERT_TRUE(newTempLabel(labels, texts));
  // Near misses matter as much as hits. 12 was made under .LABEL.m but not under .LABEL, 011 has a
  // leading zero the generator does not write, and 4294967296 must not wrap round to the known 0.
  // Text before or after the label also rules it out.
  const struct {
    std::string_view label;
    bool made;
  } cases[] = {
      {".LABEL.__LABEL0", true},        {".LABEL.__LABEL11", true},         {".LABEL.__LABEL12", false},
      {".LABEL.m.__LABEL12", true},     {".LABEL.m.__LABEL3", true},        {".LABEL.m.__LABEL4", false},
      {".LABEL.m.__LABEL0", false},     {".LABEL.__LABEL4294967295", true}, {".LABEL.__LABEL4294967296", false},
      {".LABEL.__LABEL011", false},     {".LABEL.__LABEL", false},          {".LABEL__LABEL1", false},
      {"x.LABEL.__LABEL1", false},      {".LABEL.__LABEL1:", false},        {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(labels.isGenerated(c.label), c.made) << c.label;
}

TEST(Labels, OneLabelPerLiteralText) {
  TextPool texts;
  LabelContext labels;
  LabelMemo memo(labels);
  auto a = labelForName(memo, texts, "hello");
  // Built at run time, so the match has to go by characters and not by address.
  auto b = labelForName(memo, texts, std::string("hel") + "lo");
  auto c = labelForName(memo, texts, "world");
  EXPECT_EQ(*a, ".LABEL.__LABEL0");
  EXPECT_EQ(*b, *a);
  EXPECT_EQ(*c, ".LABEL.__LABEL1");
  // A repeated text adds no entry, and names keep the order in which they were first seen.
  EXPECT_EQ(memo.names, (std::vector<std::string_view>{"hello", "world"}));
}

TEST(Labels, ModuleInit) {
  TextPool texts;
  EXPECT_EQ(*moduleInitLabel(texts, "m"), "m.__MODULE_INIT__");
}

TEST(Listing, LinesAndQuoting) {
  QuadList list;
  ASSERT_TRUE(emitQuad(list, "label", {".LABEL.__LABEL0"}).has_value());
  ASSERT_TRUE(emitQuad(list, "exchg", {}).has_value());
  ASSERT_TRUE(emitQuad(list, "call", {".core.__MEM_FREE", "0"}).has_value());
  ASSERT_TRUE(emitQuad(list, "inline", {"ld a,'x'"}).has_value());
  ASSERT_TRUE(emitQuad(list, "inline", {"'a' \"b\""}).has_value());
  // Tab, newline, return and backslash get short escapes, 01 and 7f are written in hex, and the
  // byte c3 passes through unchanged.
  ASSERT_TRUE(emitQuad(list, "inline", {"\t\n\r\\\x01\x7f\xc3"}).has_value());
  ASSERT_TRUE(emitQuad(list, "data", {""}).has_value());
  std::string out;
  ASSERT_TRUE(writeIrListing(out, list.quads()).has_value());
  // Single quotes are the default. Text with only single quotes inside switches to double quotes;
  // text with both kinds keeps single ones and escapes them. A quad without operands ends in a
  // comma.
  EXPECT_EQ(out,
            "('label', '.LABEL.__LABEL0')\n"
            "('exchg',)\n"
            "('call', '.core.__MEM_FREE', '0')\n"
            "('inline', \"ld a,'x'\")\n"
            "('inline', '\\'a\\' \"b\"')\n"
            "('inline', '\\t\\n\\r\\\\\\x01\\x7f\xc3')\n"
            "('data', '')\n");
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

TEST(Quads, TypedOpcodeNames) {
  TextPool texts;
  EXPECT_EQ(*typedOpcodeName(texts, "add", TypeCode::integer, false), "addi16");
  EXPECT_EQ(*typedOpcodeName(texts, "add", TypeCode::float_, false), "addf");
  // The last argument asks for the logical suffix, which turns boolean into u8; without it, load
  // below gives loadbool.
  EXPECT_EQ(*typedOpcodeName(texts, "jzero", TypeCode::boolean, true), "jzerou8");
  EXPECT_EQ(*typedOpcodeName(texts, "load", TypeCode::boolean, false), "loadbool");
  EXPECT_EQ(*typedOpcodeName(texts, "ret", TypeCode::record, false), "retrecord");
}

TEST(Quads, OperandForms) {
  struct Case {
    std::string_view text;
    OperandForm form;
  };
  // The form is read from the spelling alone. A temporary needs digits after its t, so tx falls to
  // other, and a lone minus or dot is no number. The leading underscore makes _score a global
  // label.
  const Case cases[] = {
      {"t0", OperandForm::temporary},          {"t123", OperandForm::temporary},
      {"$t4", OperandForm::refTemporary},      {"$1:2:0:_a", OperandForm::arrayShape},
      {"$2:1:0:0:3:-6", OperandForm::arrayShape}, {"#.LABEL.__LABEL0", OperandForm::immediate},
      {"*#.core.__RECORD_SCRATCH", OperandForm::indirect}, {"*4", OperandForm::indirect},
      {"_score", OperandForm::globalLabel},    {"42", OperandForm::integer},
      {"-6", OperandForm::integer},            {"1.5", OperandForm::decimal},
      {"-0.25", OperandForm::decimal},         {"['01', '02']", OperandForm::bracketList},
      {"u8", OperandForm::typeSuffix},         {"record", OperandForm::typeSuffix},
      {".core.__MEM_FREE", OperandForm::other}, {"ix", OperandForm::other},
      {"tx", OperandForm::other},              {"", OperandForm::other},
      {"-", OperandForm::other},               {".", OperandForm::other},
  };
  for (const auto& c : cases) EXPECT_EQ(operandForm(c.text), c.form) << c.text;
}

}  // namespace
}  // namespace mvn
