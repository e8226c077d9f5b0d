// The word-level quads with which the translator builds, resizes and frees
// dynamic arrays: each one a fixed pattern of lines over scratch words, global
// array variables and the frame.
#include "codegen/emit_common.h"

namespace mvn {

namespace {

// The parentheses make this a load from memory, so `word` must be an address expression. Operands
// put in without parentheses, as the offsets below are, load as the immediate they spell.
std::string loadWordLine(std::string_view word) { return "ld hl, (" + std::string(word) + ")"; }

// HL = the value of the base operand; "ix" is the frame pointer itself.
void loadBase(const BackendContext& backend, AsmLines& out, std::string_view base) {
  // The Z80 has no instruction that copies an index register to HL, so the value goes by way of
  // the stack.
  if (base == "ix") {
    out.push_back(formatPushLine(backend.frameRegister));
    out.push_back("pop hl");
  } else {
    out.push_back(loadWordLine(base));
  }
}

// A base word that holds 0 (no storage, or an allocation that failed) is never
// written through: the lines after this skip to `label`.
void skipWhenZero(AsmLines& out, std::string_view label) {
  // OR-ing H with L sets Z only when both are 0, at the cost of A. The caller must add the label
  // line itself, at a point where the stack is as deep as it is here, and near enough for a JR to
  // reach.
  out.insert(out.end(), {"ld a, h", "or l", formatJrZLine(label)});
}

}  // namespace

// Operands are destination, base and offset. The word is read low byte first: with a base of
// 0x8000 and an offset of 4, E comes from 0x8004 and D from 0x8005. The swap then brings the word
// to HL, the register that the store line writes out.
Result<AsmLines> emitDynLoad(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 3); !ok) return fail(ok.error());
    AsmLines out;
    loadBase(backend, out, quad.operands[1]);
    out.insert(out.end(), {"ld de, " + std::string(quad.operands[2]), "add hl, de", "ld e, (hl)", "inc hl",
                           "ld d, (hl)", "ex de, hl", formatStoreHlLine(quad.operands[0])});
    return out;
  });
}

Result<AsmLines> emitDynStore(BackendContext& backend, LabelContext& labels, TextPool& texts, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 3); !ok) return fail(ok.error());
    AsmLines out;
    std::optional<std::string_view> skip;
    loadBase(backend, out, quad.operands[0]);
    // The frame pointer is a live address and not a stored word that may hold 0, so it needs
    // neither the test nor a label.
    if (quad.operands[0] != "ix") {
      auto label = newTempLabel(labels, texts);
      if (!label) return fail(label.error());
      skip = *label;
      skipWhenZero(out, *skip);
    }
    // HL is needed to fetch the value, so the target address waits on the stack and the value ends
    // up in DE. The push and the pop both lie between the zero test and the label, so the stack is
    // level on either path.
    out.insert(out.end(), {"ld de, " + std::string(quad.operands[1]), "add hl, de", "push hl",
                           "ld hl, " + std::string(quad.operands[2]), "ex de, hl", "pop hl", "ld (hl), e", "inc hl",
                           "ld (hl), d"});
    if (skip) out.push_back(formatLabelLine(*skip));
    return out;
  });
}

// Unlike the word store, this one knows no "ix" base. The third operand is pasted into "ld (hl),
// ...", so it must be an 8-bit immediate or a register. By then A, DE and HL have been overwritten
// by the zero test and the address sum.
Result<AsmLines> emitDynStoreByte(BackendContext&, LabelContext& labels, TextPool& texts, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 3); !ok) return fail(ok.error());
    auto label = newTempLabel(labels, texts);
    if (!label) return fail(label.error());
    AsmLines out{loadWordLine(quad.operands[0])};
    skipWhenZero(out, *label);
    out.insert(out.end(), {"ld de, " + std::string(quad.operands[1]), "add hl, de",
                           "ld (hl), " + std::string(quad.operands[2]), formatLabelLine(*label)});
    return out;
  });
}

// Stores the word in operand 1 plus the offset in operand 2 into operand 0. The sum is 16 bits
// wide, so a negative offset works by wrapping: 0x8003 with -2 gives 0x8001.
Result<AsmLines> emitDynDerive(BackendContext&, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 3); !ok) return fail(ok.error());
    return AsmLines{loadWordLine(quad.operands[1]), "ld de, " + std::string(quad.operands[2]), "add hl, de",
                    formatStoreHlLine(quad.operands[0])};
  });
}

// A base of 0 frees nothing: with a negative offset it would free a block at
// the top of memory.
Result<AsmLines> emitDynFree(BackendContext& backend, LabelContext& labels, TextPool& texts, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 2); !ok) return fail(ok.error());
    auto label = newTempLabel(labels, texts);
    if (!label) return fail(label.error());
    AsmLines out{loadWordLine(quad.operands[0])};
    skipWhenZero(out, *label);
    // The offset leads from the stored address back to the one the allocator gave out. With a
    // marker byte in front, a base of 0x8001 and an offset of -1 free the block at 0x8000.
    out.insert(out.end(), {"ld de, " + std::string(quad.operands[1]), "add hl, de"});
    if (auto ok = appendCall(backend, out, ".core.__MEM_FREE"); !ok) return fail(ok.error());
    out.push_back(formatLabelLine(*label));
    return out;
  });
}

// A block that could not be allocated (HL = 0) gets no marker byte; the
// destination word then holds 0.
Result<AsmLines> emitDynAlloc(BackendContext& backend, LabelContext& labels, TextPool& texts, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 3); !ok) return fail(ok.error());
    std::string_view size = quad.operands[1];
    AsmLines out;
    // A size in parentheses is a word in memory, read when the program runs and moved to BC
    // through HL. Other sizes go straight into BC.
    if (size.starts_with('(')) out.insert(out.end(), {"ld hl, " + std::string(size), "ld b, h", "ld c, l"});
    else out.push_back(formatLdBcLine(size));
    if (auto ok = appendCall(backend, out, ".core.__MEM_CALLOC"); !ok) return fail(ok.error());
    // Only the exact text "1" asks for a marker. A block at 0x8000 then gets the byte 1 at 0x8000,
    // and the destination receives 0x8001. The label comes after the increment, so a failed
    // allocation still stores 0 and not 1.
    if (quad.operands[2] == "1") {
      auto label = newTempLabel(labels, texts);
      if (!label) return fail(label.error());
      skipWhenZero(out, *label);
      out.insert(out.end(), {"ld a, 1", "ld (hl), a", "inc hl", formatLabelLine(*label)});
    }
    out.push_back(formatStoreHlLine(quad.operands[0]));
    return out;
  });
}

Result<AsmLines> emitDynAllocND(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 6); !ok) return fail(ok.error());
    constexpr std::string_view routine = ".core.__ALLOC_DYN_ARRAY_WITH_BOUNDS";
    // The routine is entered by a jump, so appendCall does not fit and the requirement is made
    // here. No return address is pushed: the store below runs when control arrives at the label in
    // operand 4, with the result in HL.
    if (auto ok = requireRuntime(backend, routine); !ok) return fail(ok.error());
    return AsmLines{"ld a, " + std::string(quad.operands[3]),
                    formatLdBLine(quad.operands[1]),
                    "ld c, " + std::string(quad.operands[2]),
                    "ld de, " + std::string(quad.operands[5]),
                    formatJumpLine(routine),
                    formatLabelLine(quad.operands[4]),
                    formatStoreHlLine(quad.operands[0])};
  });
}

Result<AsmLines> emitDynCount(BackendContext&, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 3); !ok) return fail(ok.error());
    // Number of elements in a range with both ends included: from 1 to 10 it is 10 - 1 + 1 = 10.
    // SBC also subtracts the carry, so "or a" has to clear it first.
    return AsmLines{loadWordLine(quad.operands[1]), "ld de, (" + std::string(quad.operands[2]) + ")", "or a",
                    "sbc hl, de", "inc hl", formatStoreHlLine(quad.operands[0])};
  });
}

Result<AsmLines> emitDynMul(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 3); !ok) return fail(ok.error());
    std::string_view right = quad.operands[2];
    AsmLines out;
    // A leading "*" marks a factor held in memory. It is loaded first and moved to DE, because the
    // left factor's load then overwrites HL. Without the mark the text goes into DE as it stands.
    if (right.starts_with('*'))
      out.insert(out.end(), {loadWordLine(right.substr(1)), "ex de, hl", loadWordLine(quad.operands[1])});
    else
      out.insert(out.end(), {loadWordLine(quad.operands[1]), "ld de, " + std::string(right)});
    if (auto ok = appendCall(backend, out, ".core.__FMUL16"); !ok) return fail(ok.error());
    out.push_back(formatStoreHlLine(quad.operands[0]));
    return out;
  });
}

Result<AsmLines> emitDynMinSize(BackendContext&, LabelContext& labels, TextPool& texts, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    auto label = newTempLabel(labels, texts);
    if (!label) return fail(label.error());
    if (auto ok = needOperands(quad, 3); !ok) return fail(ok.error());
    // Each array keeps a word just below its data, low byte at base - 2 and high byte at base - 1;
    // the smaller of the two, unsigned, is stored. The ADD undoes the SBC and carries exactly when
    // the SBC borrowed. With 6 and 10 the carry is set and HL is 6 again, so the swap is skipped.
    // With 10 and 6 there is no carry, and the swap brings 6 to HL.
    return AsmLines{loadWordLine(quad.operands[1]),
                    "dec hl",
                    "dec hl",
                    "ld e, (hl)",
                    "inc hl",
                    "ld d, (hl)",
                    "push de",
                    loadWordLine(quad.operands[2]),
                    "dec hl",
                    "dec hl",
                    "ld e, (hl)",
                    "inc hl",
                    "ld d, (hl)",
                    "pop hl",
                    "or a",
                    "sbc hl, de",
                    "add hl, de",
                    "jr c, " + std::string(*label),
                    "ex de, hl",
                    formatLabelLine(*label),
                    formatStoreHlLine(quad.operands[0])};
  });
}

// A count of 0 copies nothing (LDIR would copy 64 KiB), and nothing is copied
// into or out of a block that is not there (address 0).
Result<AsmLines> emitDynCopy(BackendContext&, LabelContext& labels, TextPool& texts, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 3); !ok) return fail(ok.error());
    auto label = newTempLabel(labels, texts);
    if (!label) return fail(label.error());
    // One jump line serves three tests, so the stack must be level at each of them. At the second,
    // "pop bc" takes the source address off between test and jump, which works because POP BC
    // leaves the flags alone. LDIR finally needs the source in HL, the destination in DE and the
    // count in BC, hence the order of the last pops.
    std::string skip = formatJrZLine(*label);
    return AsmLines{loadWordLine(quad.operands[1]),
                    "ld a, h",
                    "or l",
                    skip,
                    "push hl",
                    loadWordLine(quad.operands[0]),
                    "ld a, h",
                    "or l",
                    "pop bc",
                    skip,
                    "push bc",
                    "push hl",
                    loadWordLine(quad.operands[2]),
                    "push hl",
                    "pop bc",
                    "pop de",
                    "pop hl",
                    "ld a, b",
                    "or c",
                    skip,
                    "ldir",
                    formatLabelLine(*label)};
  });
}

}  // namespace mvn
