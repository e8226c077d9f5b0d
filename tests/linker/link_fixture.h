/*
 * Supplies linker tests with objects in two ways and turns the results into comparable text.
 * Objects are put together by hand from postfix items, labels and fixups, which gives a test
 * direct control over the linker's input, or assembled from text by running the lexer and both
 * passes on one context. The linker's image and sink are then rendered as hex and as lines. The
 * functions are inline because several test sources include this header.
 */
#pragma once
// Helpers for linker tests: relocation items and hand-made objects, units
// assembled from text, and the diagnostics of a sink as text lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/assembler.h"
#include "common/diagnostics.h"
#include "linker/linker.h"

namespace mvn::test {

// Items form postfix expressions: origin + 5 is {Org(), V(5), Op(AsmOperator::add)}. In the items
// that are not operators, add is a mere filler.
inline RpnItem V(std::int64_t v) { return RpnItem{RpnTag::value, v, AsmOperator::add, {}}; }
inline RpnItem Op(AsmOperator op) { return RpnItem{RpnTag::op, 0, op, {}}; }
inline RpnItem L(std::string name) { return RpnItem{RpnTag::label, 0, AsmOperator::add, std::move(name)}; }
inline RpnItem Org() { return RpnItem{RpnTag::unit_origin, 0, AsmOperator::add, {}}; }

using Items = std::vector<RpnItem>;

// A label of namespace "." (its full name is "." + name).
inline AsmLabel label(std::string name, std::optional<Items> value, std::uint32_t line, bool isPublic = false) {
  AsmLabel l;
  l.name = std::move(name);
  l.value = std::move(value);
  l.line = line;
  l.is_public = isPublic;
  return l;
}

inline AsmObject objectWith(std::vector<AsmLabel> labels, std::uint64_t origin = 0) {
  AsmObject o;
  o.origin = origin;
  // No labels means no namespace entry at all, not an empty one.
  if (!labels.empty()) o.namespaces.push_back(AsmNamespace{".", std::move(labels)});
  return o;
}

inline AsmFixup instructionFixup(std::int64_t offset, std::string shape, std::string pattern,
                                 std::vector<std::uint8_t> widths, std::vector<Items> values, std::uint32_t line = 1) {
  AsmFixup f;
  // Counted from the start of the unit, not an address.
  f.offset = offset;
  f.shape = std::move(shape);
  // XX marks an operand byte, and widths gives the operand sizes in bytes: {1, 1} for DD 36 XX XX.
  f.pattern = std::move(pattern);
  f.widths = std::move(widths);
  f.values = std::move(values);
  f.line = line;
  f.kind = AsmInstructionKind::instruction;
  return f;
}

inline AsmFixup dataFixup(AsmInstructionKind kind, std::int64_t offset, std::vector<Items> values,
                          std::uint32_t line = 1) {
  AsmFixup f;
  f.offset = offset;
  // A kind not named in this chain gets the shape JP FAR.
  f.shape = kind == AsmInstructionKind::defb   ? "DEFB"
            : kind == AsmInstructionKind::defs ? "DEFS"
            : kind == AsmInstructionKind::defw ? "DEFW"
            : kind == AsmInstructionKind::call_far ? "CALL FAR"
                                                   : "JP FAR";
  f.values = std::move(values);
  f.line = line;
  f.kind = kind;
  return f;
}

inline std::vector<std::string> lines(const DiagnosticSink& sink) { return formatDiagnostics("t.asm", sink); }

// Assembles `text` as one unit; the test fails on any assembler error.
inline AsmObject assembleObject(const std::string& text, AsmUnitOptions options = {}) {
  DiagnosticSink sink;
  auto ctx = makeAsmContext(text, sink, std::move(options));
  EXPECT_TRUE(ctx.has_value());
  // EXPECT does not end the function, so this return keeps a missing context from being
  // dereferenced.
  if (!ctx) return {};
  EXPECT_TRUE(asmLex(**ctx, 2).has_value());
  EXPECT_TRUE(asmPass1(**ctx).has_value());
  auto object = asmPass2(**ctx);
  EXPECT_TRUE(object.has_value());
  // Warnings do not fail the test, and they are dropped with this local sink.
  EXPECT_FALSE(sink.hasErrors()) << ::testing::PrintToString(lines(sink));
  return object ? std::move(*object) : AsmObject{};
}

// {0x3E, 0x07} gives "3E 07"; no bytes give an empty string.
inline std::string hexBytes(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string r;
  for (auto b : bytes) {
    if (!r.empty()) r += ' ';
    r += digits[b >> 4];
    r += digits[b & 15];
  }
  return r;
}

// The texts of the sink's diagnostics, in order.
inline std::vector<std::string> messages(const DiagnosticSink& sink) {
  std::vector<std::string> out;
  for (const auto& d : sink.diagnostics()) out.push_back(d.text);
  return out;
}

}  // namespace mvn::test
