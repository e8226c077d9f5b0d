#include <gtest/gtest.h>

#include "optimizer/optimizer.h"

namespace mvn {
namespace {

using Lines = std::vector<std::string>;

const PatternSet& starterSet() {
  static const PatternSet set = [] {
    PatternSet s;
    EXPECT_TRUE(loadPeepholePatterns(s, std::filesystem::path(MVN_SOURCE_ROOT) / "arch/z80/peephole/opts"));
    return s;
  }();
  return set;
}

Lines optimize(const Lines& input) {
  Lines out;
  EXPECT_TRUE(appendLinesWithPeephole(2, out, input, starterSet(), true));
  return out;
}

TEST(StarterPatterns, EveryFileLoads) {
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(MVN_SOURCE_ROOT) / "arch/z80/peephole/opts"))
    if (e.path().extension() == ".opt") ++files;
  EXPECT_EQ(starterSet().patterns.size(), files);
}

TEST(StarterPatterns, RewriteOnlyWhatIsProvablySafe) {
  struct Case {
    std::string_view what;
    Lines input, expected;
  };
  const Case cases[] = {
      {"load copied back", {"ld a, b", "ld b, a", "ret"}, {"ld a, b", "ret"}},
      {"load copied back, index halves", {"ld ixh, a", "ld a, ixh"}, {"ld ixh, a"}},
      {"memory is not a register", {"ld (hl), a", "ld a, (hl)"}, {"ld (hl), a", "ld a, (hl)"}},
      {"i and r set flags", {"ld a, i", "ld i, a"}, {"ld a, i", "ld i, a"}},
      {"different registers", {"ld a, b", "ld c, a"}, {"ld a, b", "ld c, a"}},
      {"jump to the next line", {"jp .LABEL1", ".LABEL1:", "ret"}, {".LABEL1:", "ret"}},
      {"relative jump to the next line", {"jr loop", "loop:"}, {"loop:"}},
      {"jps to the next line", {"jps loop", "loop:"}, {"loop:"}},
      {"conditional jump to the next line", {"jp nz, next", "next:"}, {"jp nz, next", "next:"}},
      {"label with an instruction", {"jp next", "next: ld a, 1"}, {"jp next", "next: ld a, 1"}},
      {"label defined by EQU", {"jp next", "next: EQU 1234"}, {"jp next", "next: EQU 1234"}},
      {"jump elsewhere", {"jp other", "next:"}, {"jp other", "next:"}},
      {"label sharing a prefix", {"jp lab", "label:"}, {"jp lab", "label:"}},
      {"push then pop", {"push hl", "pop hl", "ret"}, {"ret"}},
      {"push then pop of another pair", {"push hl", "pop de"}, {"push hl", "pop de"}},
      {"push of a label", {"push foo", "pop foo"}, {"push foo", "pop foo"}},
      {"exchange twice", {"ex de, hl", "ex de, hl", "ret"}, {"ret"}},
      {"exchange with the stack twice", {"ex (sp), hl", "ex (sp), hl"}, {"ex (sp), hl", "ex (sp), hl"}},
      {"overwritten load", {"ld a, 5", "ld a, (hl)"}, {"ld a, (hl)"}},
      {"overwritten load reading itself", {"ld h, 5", "ld h, (hl)"}, {"ld h, 5", "ld h, (hl)"}},
      {"overwritten load from itself", {"ld a, 5", "ld a, a"}, {"ld a, 5", "ld a, a"}},
      {"overwritten load of i", {"ld a, r", "ld a, 3"}, {"ld a, r", "ld a, 3"}},
      {"overwritten pair load", {"ld hl, 5", "ld hl, 6"}, {"ld hl, 5", "ld hl, 6"}},
      {"chain of rewrites", {"push de", "ld a, 1", "ld a, 2", "pop de"}, {"push de", "ld a, 2", "pop de"}},
  };
  for (const auto& c : cases) EXPECT_EQ(optimize(c.input), c.expected) << c.what;
}

}  // namespace
}  // namespace mvn
