#include "driver/roads.h"

#include <gtest/gtest.h>

namespace mvn::driver {
namespace {

TEST(Roads, UnbuiltStagesSayNotBuiltYet) {
  CompileOptions options;
  EXPECT_EQ(asmOutputMode("10 REM", "p.bas", options).error(), ErrorCode::NotBuiltYet);
  EXPECT_EQ(buildFlat("10 REM", "p.bas", options).error(), ErrorCode::NotBuiltYet);
  EXPECT_EQ(buildSplitModules("10 REM", "p.bas", options).error(), ErrorCode::NotBuiltYet);
}

TEST(Roads, ListingRoadListsTheProgramThenItsDeclarations) {
  auto r = irOutputMode("x = 1\nPRINT x\n", "p.bas", CompileOptions{});
  ASSERT_TRUE(r.has_value()) << errorName(r.error());
  EXPECT_FALSE(r->has_errors);
  EXPECT_EQ(r->lines, std::vector<std::string>{"p.bas:1: warning: [W100] Using default implicit type 'ubyte' for 'x'"});
  // The program's quads end with the end-of-user-code marker; the global x follows.
  auto marker = r->text.find("('inline', ';; --- end of user code ---')\n");
  ASSERT_NE(marker, std::string::npos) << r->text;
  EXPECT_EQ(r->text.substr(marker), "('inline', ';; --- end of user code ---')\n('var', '_x', '1')\n");
}

// A program with errors gets its diagnostics and no listing from either road.
TEST(Roads, ErrorsGiveLinesAndNoText) {
  CompileOptions options;
  auto ir = irOutputMode("10 GOTO 100\n", "p.bas", options);
  ASSERT_TRUE(ir.has_value());
  EXPECT_TRUE(ir->has_errors);
  EXPECT_EQ(ir->text, "");
  const std::vector<std::string> lines{"p.bas:1: error: [E302] Undeclared label \"100\""};
  EXPECT_EQ(ir->lines, lines);
  auto flat = buildFlat("10 GOTO 100\n", "p.bas", options);
  ASSERT_TRUE(flat.has_value());
  EXPECT_TRUE(flat->has_errors);
  EXPECT_TRUE(flat->image.empty());
  EXPECT_EQ(flat->diagnostic_lines, lines);
}

// The NEX road reaches the real writer: an origin below RAM is its refusal.
TEST(Roads, NexRoadReachesTheWriter) {
  EXPECT_EQ(writeNex(ImageLayout{}, 0, false).error(), ErrorCode::OrgBelowRam);
  ImageLayout layout;
  layout.origin = 0x8000;
  layout.entry = 0x8000;
  layout.blocks.push_back(PlacedBlock{{0xC9}, std::nullopt, 0x8000});
  auto nex = writeNex(layout, 0, false);
  ASSERT_TRUE(nex.has_value());
  EXPECT_EQ(std::string(nex->begin(), nex->begin() + 4), "Next");
}

// When the image writers are linked, the driver's entry reaches them with the
// program name it was given.
TEST(Roads, FlatTapeCarriesTheProgramName) {
  FlatBuildResult build;
  build.origin = 0x8000;
  build.image = {0xC9};
  auto tape = writeFlatImage(ImageFormat::tap, build, "hello.tap", false, false, {}, {});
  if (!tape) {
    EXPECT_EQ(tape.error(), ErrorCode::NotBuiltYet);
    return;
  }
  // A 19-byte CODE header first: length word, flag 0, type 3, ten name characters.
  ASSERT_GE(tape->size(), 14u);
  EXPECT_EQ((*tape)[0], 19);
  EXPECT_EQ((*tape)[1], 0);
  EXPECT_EQ((*tape)[2], 0);
  EXPECT_EQ((*tape)[3], 3);
  EXPECT_EQ(std::string(tape->begin() + 4, tape->begin() + 14), "hello.tap ");
}

}  // namespace
}  // namespace mvn::driver
