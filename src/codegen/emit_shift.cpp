// Shifts of 8, 16 and 32 bits: constant counts unrolled up to a limit, larger
// ones and variable counts looped on B with djnz.
#include "codegen/emit_common.h"

namespace mvn {

namespace {

// Generates assembly for shifts by a constant or variable count, with the result left on the
// stack. emitShift takes direction, sign and width from the quad's name and picks the single-bit
// step: a runtime call for 32 bits, one or two instructions for the rest. The width's helper then
// repeats that step, written out for small constant counts at 8 and 16 bits, or in a loop that
// counts B down. djnz lowers B before testing it, so B = 0 would run 256 times; each helper must
// keep a zero count out of the loop.
std::string formatDjnz(std::string_view label) { return "djnz " + std::string(label); }
std::string formatLdBByte(std::uint64_t n) { return "ld b, " + std::to_string(n & 0xFF); }

Result<AsmLines> emitShift32(BackendContext& backend, LabelContext& labels, TextPool& texts, const Quad& quad,
                             std::string_view routine) {
  std::string_view value = quad.operands[1], count = quad.operands[2];
  if (auto c = readIntegerOperand(count)) {
    auto out = loadOperand32(backend, value);
    if (!out) return out;
    if (*c == 0) {
      out->insert(out->end(), {"push de", "push hl"});
      return out;
    }
    if (*c == 1 || *c < 0) {
      if (auto ok = appendCall(backend, *out, routine); !ok) return fail(ok.error());
      out->insert(out->end(), {"push de", "push hl"});
      return out;
    }
    auto l1 = newTempLabel(labels, texts);
    if (!l1) return fail(l1.error());
    // B holds at most 255; every count from 32 on gives the same result as 32.
    out->push_back(*c > 255 ? formatLdBLine("32") : formatLdBLine(count));
    // The loop needs the routine to leave B untouched, since djnz counts on it after each call.
    out->push_back(formatLabelLine(*l1));
    if (auto ok = appendCall(backend, *out, routine); !ok) return fail(ok.error());
    out->insert(out->end(), {formatDjnz(*l1), "push de", "push hl"});
    return out;
  }
  auto out = loadOperand8(backend, count);
  if (!out) return out;
  out->push_back("ld b, a");
  auto v = loadOperand32(backend, value);
  if (!v) return v;
  appendLines(*out, *v);
  auto l1 = newTempLabel(labels, texts);
  if (!l1) return fail(l1.error());
  auto l2 = newTempLabel(labels, texts);
  if (!l2) return fail(l2.error());
  out->insert(out->end(), {"or a", formatJrZLine(*l2), formatLabelLine(*l1)});
  if (auto ok = appendCall(backend, *out, routine); !ok) return fail(ok.error());
  out->insert(out->end(), {formatDjnz(*l1), formatLabelLine(*l2), "push de", "push hl"});
  return out;
}

Result<AsmLines> emitShift16(BackendContext& backend, LabelContext& labels, TextPool& texts, const Quad& quad,
                             std::uint64_t threshold, std::string_view step) {
  std::string_view value = quad.operands[1], count = quad.operands[2];
  // The direction is read from the text of the step, so a left shift has to pass exactly "add hl,
  // hl"; any other step gets the "rr l" for the low byte.
  bool right = step != "add hl, hl";
  auto l1 = newTempLabel(labels, texts);
  if (!l1) return fail(l1.error());
  auto l2 = newTempLabel(labels, texts);
  if (!l2) return fail(l2.error());
  AsmLines out;
  if (auto c = readIntegerOperand(count)) {
    auto n = static_cast<std::uint64_t>(*c) & 0xFFFF;
    // A temporary is its own result; any other value still has to reach the stack.
    if (n == 0 && isTemp(value)) return out;
    auto v = loadOperand16(backend, value);
    if (!v) return v;
    out = std::move(*v);
    if (n == 0) {
      out.push_back("push hl");
      return out;
    }
    // The step shifts H and drops its low bit into the carry, and rr l brings it into L. 259 is 1
    // and 3 in bytes: H becomes 0 and L becomes 129.
    if (n == 1 && right) {
      out.insert(out.end(), {std::string(step), "rr l", "push hl"});
      return out;
    }
    // The threshold is exclusive: a left shift passes 6 and is written out up to 5, a right shift
    // passes 0 and so loops from a count of 2 on.
    if (n < threshold) {
      out.insert(out.end(), n, std::string(step));
      out.push_back("push hl");
      return out;
    }
    // B holds at most 255; every count from 16 on gives the same result as 16.
    out.push_back("ld b, " + std::to_string(n > 255 ? 16 : n));
  } else {
    auto cl = loadOperand8(backend, count);
    if (!cl) return cl;
    out = std::move(*cl);
    out.push_back("ld b, a");
    auto v = loadOperand16(backend, value);
    if (!v) return v;
    appendLines(out, *v);
    // An indirect value is read through A: test the count kept in B instead.
    if (value.starts_with('*')) out.push_back("ld a, b");
    out.insert(out.end(), {"or a", formatJrZLine(*l2)});
  }
  out.push_back(formatLabelLine(*l1));
  out.emplace_back(step);
  if (right) out.push_back("rr l");
  out.insert(out.end(), {formatDjnz(*l1), formatLabelLine(*l2), "push hl"});
  return out;
}

Result<AsmLines> emitShift8(BackendContext& backend, LabelContext& labels, TextPool& texts, const Quad& quad,
                            std::uint64_t limit, std::string_view step) {
  std::string_view value = quad.operands[1], count = quad.operands[2];
  if (auto c = readIntegerOperand(count)) {
    auto n = static_cast<std::uint64_t>(*c) & 0xFF;
    auto out = loadOperand8(backend, value);
    if (!out) return out;
    // The limit is inclusive, unlike the threshold in emitShift16, and a count of 0 adds no steps.
    if (n <= limit) {
      out->insert(out->end(), n, std::string(step));
      out->push_back("push af");
      return out;
    }
    auto l1 = newTempLabel(labels, texts);
    if (!l1) return fail(l1.error());
    out->insert(out->end(), {formatLdBByte(n), formatLabelLine(*l1), std::string(step), formatDjnz(*l1), "push af"});
    return out;
  }
  // Zero shifted by anything is zero, but the count is still loaded in case it waits on the stack.
  if (auto v = readIntegerOperand(value); v && *v == 0) {
    auto out = loadOperand8(backend, count);
    if (!out) return out;
    out->insert(out->end(), {"xor a", "push af"});
    return out;
  }
  auto out = loadOperand8(backend, value, count, true);
  if (!out) return out;
  auto l1 = newTempLabel(labels, texts);
  if (!l1) return fail(l1.error());
  auto l2 = newTempLabel(labels, texts);
  if (!l2) return fail(l2.error());
  // The count arrives in A and the value in H. or a sets the zero flag from the count, and the two
  // loads leave the flags alone, so the jump still tests the count after A has taken the value.
  out->insert(out->end(), {"or a", "ld b, a", "ld a, h", formatJrZLine(*l2), formatLabelLine(*l1), std::string(step),
                           formatDjnz(*l1), formatLabelLine(*l2), "push af"});
  return out;
}

}  // namespace

Result<AsmLines> emitShift(BackendContext& backend, LabelContext& labels, TextPool& texts, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (quad.operands.size() < 3 || quad.name.size() < 4) return fail(ErrorCode::InvalidArgument);
    // "shri16" splits into a right shift, sign i and width 16. The sign matters only to the right:
    // i keeps the sign bit, any other letter shifts in zeros.
    bool left = quad.name.starts_with("shl");
    char sign = quad.name[3];
    std::string_view width = quad.name.substr(4);
    if (width == "32") {
      std::string_view routine = left ? ".core.__SHL32" : sign == 'i' ? ".core.__SHRA32" : ".core.__SHRL32";
      return emitShift32(backend, labels, texts, quad, routine);
    }
    if (width == "16") {
      if (left) return emitShift16(backend, labels, texts, quad, 6, "add hl, hl");
      return emitShift16(backend, labels, texts, quad, 0, sign == 'i' ? "sra h" : "srl h");
    }
    if (width == "8") {
      if (left) return emitShift8(backend, labels, texts, quad, 5, "add a, a");
      return emitShift8(backend, labels, texts, quad, 3, sign == 'i' ? "sra a" : "srl a");
    }
    return fail(ErrorCode::InvalidArgument);
  });
}

}  // namespace mvn
