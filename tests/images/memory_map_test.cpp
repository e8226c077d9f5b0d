// The memory map of units assembled from text: which labels show and in which
// order.
#include <gtest/gtest.h>

#include <string>

#include "assembler/assembler.h"
#include "common/diagnostics.h"
#include "images/debug.h"

namespace mvn {
namespace {

// The passes run in order on one context, which goes back to the caller so its label table can be
// queried afterwards. A context that cannot be made gives nullptr, so callers assert on the result
// first.
std::unique_ptr<AsmContext> assembled(const std::string& text, DiagnosticSink& sink) {
  auto ctx = makeAsmContext(text, sink);
  EXPECT_TRUE(ctx.has_value());
  if (!ctx) return nullptr;
  EXPECT_TRUE(asmLex(**ctx, 2).has_value());
  EXPECT_TRUE(asmPass1(**ctx).has_value());
  EXPECT_TRUE(asmPass2(**ctx).has_value());
  return std::move(*ctx);
}

// Formats the map while the context still lives. A failed context returns an empty string, the
// same text the "nothing to show" case expects, so there the EXPECT on the context is what exposes
// the failure.
std::string mapOf(const std::string& text) {
  DiagnosticSink sink;
  auto ctx = makeAsmContext(text, sink);
  EXPECT_TRUE(ctx.has_value());
  if (!ctx) return {};
  EXPECT_TRUE(asmLex(**ctx, 2).has_value());
  EXPECT_TRUE(asmPass1(**ctx).has_value());
  EXPECT_TRUE(asmPass2(**ctx).has_value());
  EXPECT_FALSE(sink.hasErrors()) << ::testing::PrintToString(formatDiagnostics("t.asm", sink));
  return formatMemoryMap((*ctx)->labels);
}

TEST(MemoryMap, LinesAsTheUnitHoldsItsLabels) {
  struct Case {
    const char* what;
    std::string text;
    std::string map;
  };
  // Addresses follow from the bytes before a label: 32768 is $8000 and ds 22 adds $16, so _x lands
  // at $8016; one nop puts _f__leave at $8001.
  const Case cases[] = {
      {"two labels by address", "org 32768\n.core.__START_PROGRAM:\n ds 22\n_x:\n defb 0\n",
       "8000: .core.__START_PROGRAM\n8016: ._x"},
      {"a low address keeps four digits", "org 16\nlow:\n nop\n", "0010: .low"},
      {"same address: by name", "org 40000\nzeta:\nalpha:\n nop\n", "9C40: .alpha\n9C40: .zeta"},
      {"namespaced names keep their dots", "org 49152\nnamespace gfx\ndraw:\n ret\n", "C000: .gfx.draw"},
      {"debug labels and values stay out, the exit label shows",
       "org 32768\n_f:\n_f__DBGBODY:\n.LABEL.__STMT_3:\n nop\n_f__leave:\n_f__DBGEXIT:\n ret\n_f__DBGEND:\n"
       ".LABEL.__DBGCALL_0:\nSIZE equ 12\n",
       "8000: ._f\n8001: ._f__leave"},
      {"nothing to show", "SIZE equ 1\n nop\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mapOf(c.text), c.map) << c.what;
}

// A label just past the last byte of memory has no address to give a debugger.
TEST(MemoryMap, LabelAddressesStayWithinMemory) {
  DiagnosticSink sink;
  // Two one-byte nops from 65534 fill $FFFE and $FFFF, so beyond is 65536, which 16 bits cannot
  // hold: the lookup must give nullopt, not wrap to 0.
  auto ctx = assembled("org 65534\nlast:\n nop\n nop\nbeyond:\n", sink);
  ASSERT_TRUE(ctx);
  EXPECT_EQ(lookupLabelAddress(ctx->labels, "last"), std::optional<std::uint16_t>(0xFFFE));
  EXPECT_EQ(lookupLabelAddress(ctx->labels, "beyond"), std::nullopt);
  EXPECT_EQ(lookupLabelAddress(ctx->labels, "nowhere"), std::nullopt);
}

}  // namespace
}  // namespace mvn
