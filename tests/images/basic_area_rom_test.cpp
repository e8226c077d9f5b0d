// Tapes whose program starts right after the room kept for the BASIC loader,
// loaded through the ROM: the CLEAR, each LOAD and the call all work there, for
// every shape of loader.
#include <gtest/gtest.h>

#include <string>

#include "harness/zx_machine.h"
#include "images/image_fixtures.h"
#include "images/images.h"

namespace mvn {
namespace {

TEST(LowestProgramAddress, EveryLoaderShapeLoadsAndRuns) {
  for (bool screen : {false, true}) {
    for (bool autorun : {true, false}) {
      SCOPED_TRACE(std::string(screen ? "screen, " : "") + (autorun ? "autorun" : "no autorun"));
      ImageLayout layout;
      if (screen) layout.blocks.push_back({Bytes(6912, 0x55), std::nullopt, 0x4000});
      layout.blocks.push_back({kStore42, std::nullopt, 0x8000});
      auto reserved = reservedTapeArea(layout.blocks, false, true, autorun);
      ASSERT_TRUE(reserved);
      const auto lowest = static_cast<std::uint16_t>(reserved->end);
      layout.blocks.back().load_address = lowest;
      layout.origin = layout.entry = lowest;
      auto tape = writeBankedImage(ImageFormat::tap, layout, "low", true, autorun);
      ASSERT_TRUE(tape) << errorName(tape.error());
      auto m = zx::Machine::create(zx::Model::Spectrum48K);
      ASSERT_TRUE(m);
      ASSERT_TRUE((*m)->loadTap(*tape)) << (*m)->errorText();
      const zx::RunResult r = (*m)->run({.maxFrames = 1500, .untilText = autorun ? "" : "OK"});
      EXPECT_EQ(zx::stopReasonName(r.reason), autorun ? "returned" : "found") << (*m)->screenDump();
      EXPECT_EQ((*m)->readMemory(lowest, kStore42.size()), kStore42) << (*m)->screenDump();
      EXPECT_EQ((*m)->peekWord(0x5CB2), lowest - 1) << "RAMTOP";
      if (autorun) {
        EXPECT_EQ((*m)->peek(0x9000), 42);
      }
      if (screen) {
        EXPECT_EQ((*m)->peek(0x5000), 0x55) << "the screen's block";
      }
      // No report of a bad CLEAR or of memory run out.
      EXPECT_FALSE((*m)->screenContains("memory")) << (*m)->screenDump();
      EXPECT_FALSE((*m)->screenContains("RAMTOP")) << (*m)->screenDump();
    }
  }
}

}  // namespace
}  // namespace mvn
