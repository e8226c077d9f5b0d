#include <algorithm>
#include <limits>

#include "assembler/asm_labels.h"
#include "assembler/z80_table.h"
#include "common/text.h"
#include "linker/link_messages.h"
#include "linker/linker.h"

namespace mvn {

namespace {

// No Z80 image comes near this; a larger span means the placements are wrong,
// and allocating it would only exhaust memory.
constexpr std::int64_t kMaxImageBytes = std::int64_t{16} << 20;

using Bytes = std::vector<std::uint8_t>;
using Values = std::vector<std::optional<std::int64_t>>;

bool allKnown(const Values& values) {
  for (const auto& v : values)
    if (!v) return false;
  return true;
}

std::string_view firstWord(std::string_view shape) { return shape.substr(0, shape.find(' ')); }

std::uint8_t hexByte(std::string_view token) {
  unsigned value = 0;
  if (token.empty() || token.size() > 2) return 0;
  for (char c : token) {
    int d = digitValue(c, 16);
    if (d < 0) return 0;
    value = value * 16 + static_cast<unsigned>(d);
  }
  return static_cast<std::uint8_t>(value);
}

// Walks the pattern: "XX" starts the next operand, which takes as many tokens
// as its width; every other token is a literal byte.
Bytes encodePattern(const AsmFixup& fixup, const Values& values) {
  Bytes bytes;
  // Views, not copies: a pattern is cut for every instruction placed.
  const auto tokens = splitViews(fixup.pattern.view(), ' ', true);
  std::size_t operand = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] != "XX") {
      bytes.push_back(hexByte(tokens[i]));
      continue;
    }
    std::size_t width = operand < fixup.widths.size() ? fixup.widths[operand] : 1;
    width = std::clamp<std::size_t>(width, 1, 8);
    const auto bits = operand < values.size() ? static_cast<std::uint64_t>(*values[operand]) : 0;
    for (std::size_t k = 0; k < width; ++k) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
    i += width - 1;
    ++operand;
  }
  return bytes;
}

class FixupPass {
 public:
  FixupPass(DiagnosticSink& sink, std::span<const LinkContext> contexts, std::span<const AsmObject> units,
            const PagingConfig* paging)
      : sink_(sink), contexts_(contexts), units_(units), paging_(paging) {}

  Result<LinkedImage> run(std::span<const std::size_t> selection) {
    for (std::size_t u : selection)
      if (u >= units_.size() || u >= contexts_.size()) return fail(ErrorCode::InvalidArgument);
    LinkedImage out;
    out.base = std::numeric_limits<std::int64_t>::max();
    std::int64_t end = std::numeric_limits<std::int64_t>::min();
    for (std::size_t u : selection) {
      std::int64_t unitEnd = 0;
      if (units_[u].unit_size > static_cast<std::uint64_t>(kMaxImageBytes) ||
          __builtin_add_overflow(placement(u), static_cast<std::int64_t>(units_[u].unit_size), &unitEnd))
        return fail(ErrorCode::LimitExceeded);
      out.base = std::min(out.base, placement(u));
      end = std::max(end, unitEnd);
    }
    if (selection.empty() || end <= out.base) return out;
    if (static_cast<__int128>(end) - out.base > kMaxImageBytes) return fail(ErrorCode::LimitExceeded);
    image_.assign(static_cast<std::size_t>(end - out.base), 0);
    base_ = out.base;

    for (std::size_t u : selection) {
      const AsmObject& unit = units_[u];
      for (std::size_t f = 0; f < unit.fixups.size(); ++f)
        if (auto s = fixup(u, f); !s) return fail(s.error());
    }
    out.image = std::move(image_);
    return out;
  }

 private:
  std::int64_t placement(std::size_t u) const { return static_cast<std::int64_t>(units_[u].origin.value_or(0)); }

  Status fixup(std::size_t u, std::size_t f) {
    const AsmFixup& fixup = units_[u].fixups[f];
    std::int64_t at = -1;  // a position that overflows is outside the image
    if (__builtin_add_overflow(placement(u) - base_, fixup.offset, &at)) at = -1;
    if (fixup.kind == AsmInstructionKind::call_far || fixup.kind == AsmInstructionKind::jp_far) {
      auto bytes = expandFarCall(contexts_[u], units_[u], f, paging_);
      if (!bytes) return fail(bytes.error());
      if (!*bytes) return {};
      return write(fixup, at, **bytes);
    }

    Values values;
    for (const auto& items : fixup.values) {
      // Most operands never name the unit's origin: those are read as they are.
      const bool naming = std::any_of(items.begin(), items.end(),
                                      [](const RpnItem& item) { return item.tag == RpnTag::unit_origin; });
      auto v = naming ? evalRpn(contexts_[u], substituteUnitOrigin(items, placement(u)), fixup.line)
                      : evalRpn(contexts_[u], items, fixup.line);
      if (!v) return fail(v.error());
      values.push_back(*v);
    }
    switch (fixup.kind) {
      case AsmInstructionKind::instruction: return instruction(fixup, at, values);
      case AsmInstructionKind::defb: return defb(fixup, at, values);
      case AsmInstructionKind::defs: return defs(fixup, at, values);
      case AsmInstructionKind::defw: return defw(fixup, at, values);
      default: return {};  // JPS never reaches an object
    }
  }

  Status instruction(const AsmFixup& fixup, std::int64_t at, const Values& values) {
    if (!allKnown(values)) return {};
    const auto mnemonic = firstWord(fixup.shape);
    if ((mnemonic == "JR" || mnemonic == "DJNZ") && !values.empty() && (*values[0] < -128 || *values[0] > 127))
      return reportAsmError(sink_, fixup.file.view(), fixup.line, link_messages::kRelativeJumpOutOfRange);
    // An operand known only now gets the check the assembler gives one known at
    // once, with the warning a DEFB gets.
    const AsmTableEntry entry{fixup.shape, fixup.pattern, fixup.widths, 0, 0};
    for (std::size_t slot = 0; slot < values.size(); ++slot)
      if (!operandValueFits(entry, slot, *values[slot])) {
        if (auto s = warnTruncated(fixup); !s) return s;
        break;
      }
    return write(fixup, at, encodePattern(fixup, values));
  }

  Status defb(const AsmFixup& fixup, std::int64_t at, const Values& values) {
    if (!allKnown(values)) return {};
    Bytes bytes;
    bool truncated = false;
    for (const auto& v : values) {
      truncated = truncated || *v >= 256;
      bytes.push_back(static_cast<std::uint8_t>(*v));
    }
    if (truncated)
      if (auto s = warnTruncated(fixup); !s) return s;
    return write(fixup, at, bytes);
  }

  Status defs(const AsmFixup& fixup, std::int64_t at, const Values& values) {
    if (values.size() < 2 || !values[0] || !values[1]) return {};
    const std::int64_t count = *values[0], fill = *values[1];
    if (fill > 255)
      if (auto s = warnTruncated(fixup); !s) return s;
    // The count can differ from pass one's when it depends on where the unit
    // was placed; check it before making the bytes.
    if (count < 0) return reportAsmError(sink_, fixup.file.view(), fixup.line, link_messages::negativeDefsCount(count));
    if (!fits(at, count)) return reportUnwritable(fixup, at, count);
    return write(fixup, at, Bytes(static_cast<std::size_t>(count), static_cast<std::uint8_t>(fill)));
  }

  Status defw(const AsmFixup& fixup, std::int64_t at, const Values& values) {
    if (!allKnown(values)) return {};
    Bytes bytes;
    for (const auto& v : values) {
      bytes.push_back(static_cast<std::uint8_t>(*v));
      bytes.push_back(static_cast<std::uint8_t>(*v >> 8));
    }
    return write(fixup, at, bytes);
  }

  Status warnTruncated(const AsmFixup& fixup) {
    return sink_.warnWithCode(fixup.file.view(), link_messages::kTruncationCode, SourcePos{0, 0, fixup.line, 1},
                              link_messages::kValueTruncated);
  }

  bool fits(std::int64_t at, std::int64_t count) const {
    const auto size = static_cast<std::int64_t>(image_.size());
    return at >= 0 && at <= size && count <= size - at;
  }

  // Bytes that fall outside the image would otherwise vanish without a word.
  Status reportUnwritable(const AsmFixup& fixup, std::int64_t at, std::int64_t count) {
    return reportAsmError(sink_, fixup.file.view(), fixup.line,
                          link_messages::bytesOutsideImage(count, address(at), address(0),
                                                           address(static_cast<std::int64_t>(image_.size()) - 1)));
  }

  // Wrapping arithmetic: the position may be far outside the image.
  std::uint64_t address(std::int64_t at) const {
    return static_cast<std::uint64_t>(base_) + static_cast<std::uint64_t>(at);
  }

  Status write(const AsmFixup& fixup, std::int64_t at, const Bytes& bytes) {
    const auto count = static_cast<std::int64_t>(bytes.size());
    if (!fits(at, count)) return reportUnwritable(fixup, at, count);
    std::copy(bytes.begin(), bytes.end(), image_.begin() + at);
    return {};
  }

  DiagnosticSink& sink_;
  std::span<const LinkContext> contexts_;
  std::span<const AsmObject> units_;
  const PagingConfig* paging_;
  Bytes image_;
  std::int64_t base_ = 0;
};

}  // namespace

Result<LinkedImage> applyFixups(DiagnosticSink& sink, std::span<const LinkContext> contexts,
                                std::span<const AsmObject> units, std::span<const std::size_t> selection,
                                const PagingConfig* paging) {
  return FixupPass(sink, contexts, units, paging).run(selection);
}

// Placed at its origin, or at 0 without one: the merge and the fix-ups both
// read an absent origin as 0, so the object is linked as it is.
Result<LinkedImage> linkSingleObject(DiagnosticSink& sink, const AsmObject& object) {
  auto contexts = mergeObjects(sink, std::span<const AsmObject>(&object, 1));
  if (!contexts) return fail(contexts.error());
  const std::size_t selection[] = {0};
  return applyFixups(sink, *contexts, std::span<const AsmObject>(&object, 1), selection, nullptr);
}

}  // namespace mvn
