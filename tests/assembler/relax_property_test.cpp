// Random programs of JPS, JR, data and labels over several ORG sections: after
// shortening, every label must sit on its own instruction and every jump must
// land on the label it names, whatever was shortened around it.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "asm_image.h"

namespace mvn {
namespace {

// Lines count from 1, as in the assembler's own positions. A line that holds no jump has no key.
struct Generated {
  std::string text;
  std::map<std::uint32_t, std::string> jumpTarget;  // line -> label
};

Generated generate(std::mt19937& rng) {
  Generated g;
  int org = static_cast<int>(rng() % 4000);
  g.text = " org " + std::to_string(org) + "\n";
  std::uint32_t line = 2;
  const int labels = 4 + static_cast<int>(rng() % 12);
  for (int l = 0; l < labels; ++l) {
    if (rng() % 8 == 0) {
      org += 1200 + static_cast<int>(rng() % 300);  // sections never overlap
      g.text += " org " + std::to_string(org) + "\n";
      ++line;
    }
    for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k, ++line) {
      // The label is drawn from the whole range, so jumps go backward as well as forward. Each
      // drawn name gets defined by the end of the outer loop, so no jump is left with an undefined
      // target.
      const std::string target = "L" + std::to_string(rng() % labels);
      switch (rng() % 7) {
        case 0: g.text += " ds " + std::to_string(rng() % 120) + "\n"; break;
        case 1:
        case 2: g.text += " jps " + target + "\n", g.jumpTarget[line] = target; break;
        case 3: g.text += " jps nz," + target + "\n", g.jumpTarget[line] = target; break;
        case 4: g.text += " jr " + target + "\n", g.jumpTarget[line] = target; break;
        case 5: g.text += " dw $\n"; break;
        default: g.text += " nop\n"; break;
      }
    }
    // The nop gives the label's line an instruction of its own, and its fixup offset is what the
    // test compares the label's address with.
    g.text += "L" + std::to_string(l) + ": nop\n";
    ++line;
  }
  return g;
}

std::string lineOf(const std::string& text, std::uint32_t line) {
  std::size_t start = 0;
  for (std::uint32_t l = 1; l < line; ++l) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

TEST(RelaxPropertyTest, LabelsAndJumpsStayConsistent) {
  // The seed is fixed and the draws use plain remainders rather than library distributions, so a
  // failing round comes back on the next run.
  std::mt19937 rng(20261221);
  int shortened = 0;
  for (int round = 0; round < 400; ++round) {
    const Generated g = generate(rng);
    test::AsmRun run;
    test::assembleText(g.text, run);
    if (run.sink.hasErrors()) {
      // Only a JR written too far may fail, never one made from a JPS.
      for (const auto& d : run.sink.diagnostics()) {
        ASSERT_EQ(d.text, "Relative jump out of range") << g.text;
        ASSERT_TRUE(g.jumpTarget.contains(d.pos.line));
        // jumpTarget holds only jps and jr lines, so the absence of "jps" proves that the failing
        // line is a written jr.
        ASSERT_EQ(lineOf(g.text, d.pos.line).find("jps"), std::string::npos) << g.text;
      }
      continue;
    }
    const test::AsmImage& image = run.image;
    std::map<std::uint32_t, const AsmFixup*> byLine;
    // One fixup is kept per line, which is enough because the generator puts one statement on
    // each.
    for (const auto& f : run.object.fixups) byLine[f.line] = &f;
    for (const auto& ns : run.object.namespaces)
      for (const auto& label : ns.labels) {
        // at() throws when the line has no fixup, so a lost nop fails the test instead of being
        // passed over.
        const AsmFixup* nop = byLine.at(label.line);
        ASSERT_EQ(image.base + nop->offset, image.labels.at("." + label.name)) << label.name << "\n" << g.text;
      }
    for (const auto& [line, target] : g.jumpTarget) {
      const AsmFixup& f = *byLine.at(line);
      const auto at = static_cast<std::size_t>(f.offset);
      std::int64_t dest;
      if (f.shape.starts_with("JR")) {
        // The displacement is a signed byte counted from the end of the two-byte instruction. A
        // byte of 0xFE is -2, which makes the jump land on itself.
        dest = image.base + f.offset + 2 + static_cast<std::int8_t>(image.bytes.at(at + 1));
        ++shortened;
      } else {
        // A long jump is an opcode byte followed by the address with its low byte first, so 0x34
        // 0x12 gives 0x1234.
        dest = image.bytes.at(at + 1) | (image.bytes.at(at + 2) << 8);
      }
      // Both sides are cut to 16 bits because Z80 addresses wrap at 64K.
      ASSERT_EQ(dest & 0xFFFF, image.labels.at("." + target) & 0xFFFF) << "line " << line << "\n" << g.text;
    }
  }
  // Guards against a vacuous pass in which nearly every program was skipped or held no relative
  // jumps.
  EXPECT_GT(shortened, 100);
}

}  // namespace
}  // namespace mvn
