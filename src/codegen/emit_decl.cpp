// Data declarations: labelled zero bytes, initial bytes and words, typed initial
// values; for locals the data goes behind the program and code copies it into
// the frame (or has the runtime build the local array from it). Also "nop" and
// "exchg".
#include <cctype>

#include "codegen/emit_common.h"

namespace mvn {

namespace {

// Empty text is refused here, which lets dataItemLine read item[0] without a check of its own.
bool isHexDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// One data item: "#e" a byte, "##e" a word, 1-2 hex digits a byte, 3+ a word.
Result<std::string> dataItemLine(std::string_view item) {
  if (item.starts_with('#')) {
    char width = item.size() > 1 && item[1] == '#' ? 'W' : 'B';
    while (item.starts_with('#')) item.remove_prefix(1);
    // What follows the # marks is passed on as an expression without being checked for hex digits.
    return formatDefLine(width, item);
  }
  if (!isHexDigits(item)) return fail(ErrorCode::InvalidArgument);
  std::string digits;
  // A literal that starts with a letter needs a leading 0 to be read as a number: "ff" becomes
  // 0FFh. The width below is chosen from the item's own length, so this extra digit does not turn
  // a byte into a word.
  if (!std::isdigit(static_cast<unsigned char>(item[0]))) digits = "0";
  for (char c : item) digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return formatDefLine(item.size() <= 2 ? 'B' : 'W', digits + "h");
}

// Must give the same widths as dataItemLine, because emitLocalVard adds these sizes up to get the
// number of bytes its copy moves. "0a" counts 1, "1234" counts 2 and "##x" counts 2.
std::size_t dataItemSize(std::string_view item) {
  if (item.starts_with("##")) return 2;
  if (item.starts_with('#')) return 1;
  return item.size() <= 2 ? 1 : 2;
}

// The label line and one line per item of a bracket list.
Result<AsmLines> dataBlock(std::string_view label, std::span<const std::string_view> items) {
  AsmLines out{formatLabelLine(label)};
  for (auto item : items) {
    auto line = dataItemLine(item);
    if (!line) return fail(line.error());
    out.push_back(std::move(*line));
  }
  return out;
}

// Bytes per value; 0 marks a type that typedBlock refuses, which includes strings and floats.
int typedWidth(std::string_view type) {
  if (type == "i8" || type == "u8") return 1;
  if (type == "i16" || type == "u16") return 2;
  if (type == "i32" || type == "u32") return 4;
  return 0;
}

// The type is checked before any value, so an unknown one fails even with an empty list. A
// four-byte value takes two DEFW lines, low word first.
Result<AsmLines> typedBlock(std::string_view label, std::string_view type, std::span<const std::string_view> values) {
  int width = typedWidth(type);
  if (width == 0) return fail(ErrorCode::InvalidArgument);
  AsmLines out{formatLabelLine(label)};
  for (auto v : values) {
    if (width == 4) {
      out.push_back(formatDefLine('W', formatLowWordExpr(v)));
      out.push_back(formatDefLine('W', formatHighWordExpr(v)));
    } else {
      out.push_back(formatDefLine(width == 1 ? 'B' : 'W', v));
    }
  }
  return out;
}

// Puts the lines behind the program instead of into the emitter's result. Each is copied into the
// text pool first, because `lines` belongs to the caller and is gone once the emitter returns.
Status defer(BackendContext& backend, TextPool& texts, const AsmLines& lines) {
  for (const auto& l : lines) {
    auto t = texts.copy(l);
    if (!t) return fail(t.error());
    backend.deferredDataLines.push_back(*t);
  }
  return {};
}

// The frame address IX - n into DE, the data label into HL, the count into BC.
AsmLines copyIntoFrame(const BackendContext& backend, std::int64_t n, std::string_view label, std::uint32_t bytes) {
  // The address is worked out in HL, since "add hl, bc" needs it there, and then moved to DE,
  // which frees HL for the source label. With n = 4 the copy starts at IX - 4 and runs upwards.
  // BC, DE and HL are all overwritten.
  return {formatPushLine(backend.frameRegister),
          "pop hl",
          formatLdBcNumberLine(-n),
          "add hl, bc",
          "ex de, hl",
          "ld hl, " + std::string(label),
          formatLdBcUnsignedLine(bytes),
          "ldir"};
}

}  // namespace

// Operand 0 is the label and operand 1 the number of bytes. The first 00 is written before the
// loop, so a count of 3 gives "DEFB 00, 00, 00" and a count of 1 or less still gives one byte.
Result<AsmLines> emitVar(BackendContext&, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 2); !ok) return fail(ok.error());
    auto n = readIntegerOperand(quad.operands[1]);
    if (!n) return fail(ErrorCode::InvalidArgument);
    std::string line = "DEFB 00";
    for (std::int64_t i = 1; i < *n; ++i) line += ", 00";
    return AsmLines{formatLabelLine(quad.operands[0]), std::move(line)};
  });
}

// The data lines are the result itself and so stay where the quad stands; emitLocalVard builds the
// same block but defers it.
Result<AsmLines> emitVard(BackendContext&, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 2); !ok) return fail(ok.error());
    auto items = parseValueList(quad.operands[1]);
    if (!items) return fail(items.error());
    return dataBlock(quad.operands[0], *items);
  });
}

// Operands are the label, the type and the value list; the type sets the width, not the length of
// each item's text as in emitVard.
Result<AsmLines> emitVarx(BackendContext&, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 3); !ok) return fail(ok.error());
    auto values = parseValueList(quad.operands[2]);
    if (!values) return fail(values.error());
    return typedBlock(quad.operands[0], quad.operands[1], *values);
  });
}

// Operand 0 is the distance below the frame register and operand 1 the item list. The block goes
// to the deferred lines under a new label, and only the code that copies it into the frame is
// returned.
Result<AsmLines> emitLocalVard(BackendContext& backend, LabelContext& labels, TextPool& texts, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    auto label = newTempLabel(labels, texts);
    if (!label) return fail(label.error());
    if (auto ok = needOperands(quad, 2); !ok) return fail(ok.error());
    auto n = readIntegerOperand(quad.operands[0]);
    auto items = parseValueList(quad.operands[1]);
    if (!n || !items) return fail(ErrorCode::InvalidArgument);
    auto block = dataBlock(*label, *items);
    if (!block) return fail(block.error());
    if (auto ok = defer(backend, texts, *block); !ok) return fail(ok.error());
    std::uint32_t bytes = 0;
    // The block mixes bytes and words, so the count is a sum over the items: "0a", "1234" and
    // "##x" give 1 + 2 + 2 = 5.
    for (auto item : *items) bytes += static_cast<std::uint32_t>(dataItemSize(item));
    return copyIntoFrame(backend, *n, *label, bytes);
  });
}

Result<AsmLines> emitLocalVarx(BackendContext& backend, LabelContext& labels, TextPool& texts, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 3); !ok) return fail(ok.error());
    auto values = parseValueList(quad.operands[2]);
    if (!values) return fail(values.error());
    auto label = newTempLabel(labels, texts);
    if (!label) return fail(label.error());
    auto n = readIntegerOperand(quad.operands[0]);
    if (!n) return fail(ErrorCode::InvalidArgument);
    auto block = typedBlock(*label, quad.operands[1], *values);
    if (!block) return fail(block.error());
    if (auto ok = defer(backend, texts, *block); !ok) return fail(ok.error());
    // All values share one width, so three u16 values give 6 bytes. The width cannot be 0 here, as
    // typedBlock has already refused such types.
    auto bytes = static_cast<std::uint32_t>(typedWidth(quad.operands[1]) * values->size());
    return copyIntoFrame(backend, *n, *label, bytes);
  });
}

// Unlike the other two local forms, this copies nothing itself: it defers the descriptor and any
// initial data, then passes their labels to a runtime routine. Operands are the frame distance,
// the descriptor list, the value for BC, the initial items and the bounds list.
Result<AsmLines> emitLocalArray(BackendContext& backend, LabelContext& labels, TextPool& texts, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    auto descriptorLabel = newTempLabel(labels, texts);
    if (!descriptorLabel) return fail(descriptorLabel.error());
    if (auto ok = needOperands(quad, 5); !ok) return fail(ok.error());
    auto n = readIntegerOperand(quad.operands[0]);
    auto descriptor = parseValueList(quad.operands[1]);
    auto initial = parseValueList(quad.operands[3]);
    auto bounds = parseValueList(quad.operands[4]);
    // The bounds list holds either nothing or exactly two entries, which the indexing below relies
    // on.
    if (!n || !descriptor || !initial || !bounds || (bounds->size() != 0 && bounds->size() != 2))
      return fail(ErrorCode::InvalidArgument);
    auto block = dataBlock(*descriptorLabel, *descriptor);
    if (!block) return fail(block.error());
    if (auto ok = defer(backend, texts, *block); !ok) return fail(ok.error());
    AsmLines out;
    // Bounds are compared as text, and a pair of "0" entries is treated like an empty list.
    bool withBounds = bounds->size() == 2 && ((*bounds)[0] != "0" || (*bounds)[1] != "0");
    // The second bound is pushed before the first, so the first lies nearer the top of the stack.
    // The data label, if there is one, is pushed after both and ends up on top; this order is part
    // of the call's interface.
    if (withBounds)
      out.insert(out.end(), {"ld hl, " + std::string((*bounds)[1]), "push hl", "ld hl, " + std::string((*bounds)[0]),
                             "push hl"});
    bool withData = quad.operands[3] != "[]";
    if (withData) {
      auto dataLabel = newTempLabel(labels, texts);
      if (!dataLabel) return fail(dataLabel.error());
      auto data = dataBlock(*dataLabel, *initial);
      if (!data) return fail(data.error());
      if (auto ok = defer(backend, texts, *data); !ok) return fail(ok.error());
      out.insert(out.end(), {"ld hl, " + std::string(*dataLabel), "push hl"});
    }
    // HL gets only the offset -n, not an address; no frame register is added here. These loads
    // come after the pushes because those use HL as well.
    out.insert(out.end(),
               {formatLdHlNumberLine(-*n), "ld de, " + std::string(*descriptorLabel), formatLdBcLine(quad.operands[2])});
    // The routine must match what was pushed: with data and bounds there are three words on the
    // stack, with bounds alone two, with data alone one, otherwise none.
    std::string_view routine = withData ? (withBounds ? ".core.__ALLOC_INITIALIZED_LOCAL_ARRAY_WITH_BOUNDS"
                                                      : ".core.__ALLOC_INITIALIZED_LOCAL_ARRAY")
                                        : (withBounds ? ".core.__ALLOC_LOCAL_ARRAY_WITH_BOUNDS"
                                                      : ".core.__ALLOC_LOCAL_ARRAY");
    if (auto ok = appendCall(backend, out, routine); !ok) return fail(ok.error());
    return out;
  });
}

// Succeeds with an empty list, so the quad adds no code.
Result<AsmLines> emitNop(BackendContext&, LabelContext&, TextPool&, const Quad&) { return AsmLines{}; }

// Swaps AF, BC, DE and HL with the shadow set; IX and IY are not affected, and a second exchange
// brings the first set back.
Result<AsmLines> emitExchange(BackendContext&, LabelContext&, TextPool&, const Quad&) {
  return guardResult([&]() -> Result<AsmLines> { return AsmLines{"ex af, af'", "exx"}; });
}

}  // namespace mvn
