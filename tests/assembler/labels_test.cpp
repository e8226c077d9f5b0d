/*
 * Drives the label operations directly, without source text, and checks names, namespaces, PROC
 * scopes, externs and temporary labels. The state they share is the unit's AsmLabelState: its
 * current namespace, open scopes, location counter and current file decide what a name means at
 * the moment of a call. The order of calls in a test therefore stands for the order of lines in a
 * source. Line numbers are passed in by hand and come back in the messages.
 */
#include <gtest/gtest.h>

#include <string>

#include "asm_fixture.h"

namespace mvn {
namespace {

using test::AsmUnit;
using test::joinLines;

// Qualifying leaves one dot in front and drops empty parts, so "..a..b." becomes ".a.b" and an
// empty name becomes ".". A temporary name is digits with at most one capital B or F behind them.
// Lower-case "1b" is refused because the lexer already turns it into "1B".
TEST(LabelNamesTest, QualifiedAndTemporaryNames) {
  struct Case {
    const char* name;
    const char* qualified;
  };
  for (const auto& c : {Case{"a", ".a"}, Case{".a", ".a"}, Case{"..a..b.", ".a.b"}, Case{"", "."}, Case{".", "."},
                        Case{"gfx.draw", ".gfx.draw"}})
    EXPECT_EQ(qualifyAsmLabel(c.name), c.qualified) << c.name;
  for (const char* t : {"1", "23", "1B", "1F", "007F"}) EXPECT_TRUE(isTempLabelName(t)) << t;
  for (const char* t : {"B", "F", "1b", "1BF", "1X", "", "x1"}) EXPECT_FALSE(isTempLabelName(t)) << t;
}

// A leading dot makes a name absolute; without it the current namespace goes in front, even if the
// name contains dots itself. Temporary names are stored bare, since they are found by number.
TEST(LabelNamesTest, StoredNamesFollowTheNamespace) {
  AsmLabelState s;
  setNamespace(s, "gfx");
  EXPECT_EQ(s.current_namespace, ".gfx");
  EXPECT_EQ(storedLabelName(s, "init"), ".gfx.init");
  EXPECT_EQ(storedLabelName(s, ".init"), ".init");
  EXPECT_EQ(storedLabelName(s, "sub.x"), ".gfx.sub.x");
  EXPECT_EQ(storedLabelName(s, "1B"), "1B");
  setNamespace(s, "a.b");  // absolute, not relative to .gfx
  EXPECT_EQ(s.current_namespace, ".a.b");
  setNamespace(s, ".");
  EXPECT_EQ(storedLabelName(s, "x"), ".x");
}

// A fixture over the label operations of one unit.
class LabelsTest : public ::testing::Test {
 protected:
  LabelsTest() : u("") {}
  AsmLabelState& labels() { return u.ctx->labels; }
  // Defines an address label: with no value given, the definition takes the location counter. A
  // failed ASSERT in here ends this helper but not the test that called it.
  void define(const char* name, std::uint32_t line, std::int64_t at) {
    labels().location_counter = at;
    ASSERT_TRUE(defineAsmLabel(labels(), u.sink, name, line, std::nullopt).has_value());
  }
  AsmSymbol* ref(const char* name, std::uint32_t line = 1) { return referenceLabel(labels(), name, line); }
  std::string messages() { return joinLines(u.messages()); }
  AsmUnit u;
};

// Compares symbol pointers, not just names. The reference made before the definition must be the
// very object that is defined later, or expressions already holding it would never see the value.
TEST_F(LabelsTest, NamespacedLabelIsReachedByEitherSpelling) {
  setNamespace(labels(), "gfx");
  AsmSymbol* inside = ref("draw");
  define("draw", 2, 0x8000);
  setNamespace(labels(), ".");
  EXPECT_EQ(ref("gfx.draw"), inside);
  EXPECT_EQ(ref(".gfx.draw"), inside);
  EXPECT_EQ(inside->name, ".gfx.draw");
  EXPECT_TRUE(inside->defined);
  EXPECT_TRUE(inside->address_label);
  EXPECT_EQ(inside->value, 0x8000);
  EXPECT_EQ(inside->name_space, ".gfx");
}

TEST_F(LabelsTest, NamespaceStack) {
  pushNamespace(labels(), "a");
  pushNamespace(labels(), "b");
  EXPECT_EQ(labels().current_namespace, ".b");
  pushNamespace(labels(), std::nullopt);
  EXPECT_EQ(labels().current_namespace, ".b");
  for (std::uint32_t line = 4; line <= 7; ++line) ASSERT_TRUE(popNamespace(labels(), u.sink, line).has_value());
  EXPECT_EQ(labels().current_namespace, ".");
  EXPECT_EQ(messages(), "u.asm:7: error: Stack underflow. No more Namespaces to pop. Current namespace is .");
}

TEST_F(LabelsTest, DefinitionMarksTheAddressOnce) {
  define("a", 1, 0x8000);
  // Stands in for an instruction placed at 0x8001, with mark 1 where a label definition leaves
  // mark 0.
  labels().address_marks.emplace_back(0x8001, 1);
  labels().empty_instructions.insert(0x8001);  // an instruction that laid no byte
  define("b", 2, 0x8001);
  // An EQU notes the current address too, so c adds the second (0x8001, 0) although its value is
  // 9.
  ASSERT_TRUE(defineAsmLabel(labels(), u.sink, "c", 3, AsmLabelValue{9, nullptr, false}).has_value());
  using Mark = std::pair<std::int64_t, std::uint8_t>;
  // Every definition notes its address; pass two keeps one mark per address.
  EXPECT_EQ(labels().address_marks, (std::vector<Mark>{{0x8000, 0}, {0x8001, 1}, {0x8001, 0}, {0x8001, 0}}));
  EXPECT_TRUE(labels().byte_image.contains(0x8000));
  EXPECT_FALSE(labels().byte_image.contains(0x8001));  // the instruction came first
  EXPECT_FALSE(ref("c")->address_label);  // an EQU
  EXPECT_EQ(labels().symbols.size(), 3u);
}

TEST_F(LabelsTest, DoubleDefinitionReportsTheFirstLineAndTakesTheNewValue) {
  define("x", 3, 0x8000);
  define("x", 9, 0x9000);
  EXPECT_EQ(messages(), "u.asm:9: error: label '.x' already defined at line 3");
  EXPECT_EQ(ref("x")->value, 0x9000);
  EXPECT_EQ(ref("x")->line, 9u);
}

// endProc passes the ordinary labels of the PROC on to the enclosing scope and keeps those
// declared LOCAL to itself.
TEST_F(LabelsTest, ProcLabelsBecomeVisibleAtEndpButLocalsDoNot) {
  beginProc(labels(), 1);
  ASSERT_TRUE(declareLocal(labels(), u.sink, "tmp", 2).has_value());
  AsmSymbol* forward = ref("later", 3);
  define("tmp", 4, 0x8000);
  define("later", 5, 0x8003);
  ASSERT_TRUE(endProc(labels(), u.sink, 6).has_value());
  EXPECT_EQ(forward->value, 0x8003);  // the forward reference met the later definition
  EXPECT_EQ(ref("later"), forward);   // and is visible outside the PROC now
  // Outside the PROC the name is unknown again, so this creates a fresh global symbol.
  AsmSymbol* outside = ref("tmp", 7);
  EXPECT_FALSE(outside->defined);  // the LOCAL stayed inside
  // A second PROC may use the same LOCAL name again.
  beginProc(labels(), 8);
  ASSERT_TRUE(declareLocal(labels(), u.sink, "tmp", 8).has_value());
  define("tmp", 9, 0x8010);
  ASSERT_TRUE(endProc(labels(), u.sink, 10).has_value());
  EXPECT_EQ(messages(), "");
}

TEST_F(LabelsTest, ProcLabelDefinedTwiceIsReportedAtTheGlobalDefinition) {
  beginProc(labels(), 1);
  define("x", 2, 0x8000);
  ASSERT_TRUE(endProc(labels(), u.sink, 3).has_value());
  define("x", 4, 0x8005);
  EXPECT_EQ(messages(), "u.asm:4: error: label '.x' already defined at line 2");
}

// The global symbol exists before the PROC defines its own x. endProc has to copy value, defined
// flag and address flag into that older object, because earlier expressions hold a pointer to it.
TEST_F(LabelsTest, ProcLabelHandsItsValueToAnEarlierGlobalReference) {
  AsmSymbol* global = ref("x", 1);
  beginProc(labels(), 2);
  define("x", 3, 0x8004);
  ASSERT_TRUE(endProc(labels(), u.sink, 4).has_value());
  EXPECT_TRUE(global->defined);
  EXPECT_EQ(global->value, 0x8004);
  EXPECT_TRUE(global->address_label);
  EXPECT_EQ(messages(), "");
}

TEST_F(LabelsTest, ProcMessages) {
  ASSERT_TRUE(endProc(labels(), u.sink, 1).has_value());
  beginProc(labels(), 2);
  ASSERT_TRUE(declareLocal(labels(), u.sink, "a", 3).has_value());
  ASSERT_TRUE(declareLocal(labels(), u.sink, "a", 3).has_value());
  ASSERT_TRUE(declareLocal(labels(), u.sink, "tmp", 4).has_value());
  ASSERT_TRUE(endProc(labels(), u.sink, 5).has_value());
  EXPECT_EQ(messages(),
            "u.asm:1: error: ENDP in global scope (with no PROC)\n"
            "u.asm:3: warning: label 'a' already declared as LOCAL\n"
            "u.asm:5: error: Undefined LOCAL label '.a'\n"
            "u.asm:5: error: Undefined LOCAL label '.tmp'");
}

// The extern list takes the qualified name, and the symbol returned is the one a later plain "far"
// finds. Declaring it doesn't define it.
TEST_F(LabelsTest, ExternAndPublicUseTheReferencedSymbol) {
  setNamespace(labels(), "lib");
  AsmSymbol* e = declareExtern(labels(), "far", 3);
  ASSERT_EQ(labels().externs.size(), 1u);
  EXPECT_EQ(labels().externs[0].name, ".lib.far");
  EXPECT_EQ(labels().externs[0].line, 3u);
  EXPECT_EQ(ref("far"), e);
  EXPECT_FALSE(e->defined);
}

// Ordinary names share one symbol, but the meaning of "1B" depends on where it stands, so two uses
// on the same line must be two symbols, each resolved by itself.
TEST_F(LabelsTest, TemporaryLabelsArePerFileAndEveryReferenceIsNew) {
  define("1", 2, 0x8000);
  define("1", 5, 0x8003);
  define("2", 5, 0x8003);
  AsmSymbol* r1 = ref("1B", 6);
  AsmSymbol* r2 = ref("1B", 6);
  EXPECT_NE(r1, r2);
  labels().current_file = "lib.asm";
  define("1", 1, 0x9000);
  ref("1F", 1);
  const AsmTempLabelSet& main = labels().temp_labels.at("(stdin)");
  EXPECT_EQ(main.definition_lines, (std::vector<std::uint32_t>{2, 5}));
  EXPECT_EQ(main.definitions.at(5).size(), 2u);
  EXPECT_EQ(main.references.size(), 2u);
  const AsmTempLabelSet& lib = labels().temp_labels.at("lib.asm");
  EXPECT_EQ(lib.definition_lines, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(lib.references.size(), 1u);
  // Temporary definitions touch neither the scopes nor the address marks.
  EXPECT_TRUE(labels().scopes[0].empty());
  EXPECT_TRUE(labels().address_marks.empty());
}

}  // namespace
}  // namespace mvn
