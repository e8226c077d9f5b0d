/*
 * Builds the machine code for one CALL FAR or JP FAR once pages and addresses are known. The
 * fix-up names a single label, whose page comes from the unit's own or the public labels.
 * Depending on the two pages, the result is a filled-in template that goes through the paging
 * switch routine or a plain three-byte CALL or JP. The finished bytes must fit the space reserved
 * at assembly, because nothing after them can move.
 */
#include "assembler/asm_labels.h"
#include "linker/link_messages.h"
#include "linker/linker.h"

namespace mvn {

namespace {

using Expansion = std::optional<std::vector<std::uint8_t>>;

void putValue(std::vector<std::uint8_t>& bytes, const FarSlot& slot, std::int64_t value) {
  const std::size_t width = farSlotWidth(slot.kind);
  // A slot that would run past the template is skipped whole. Values go in low byte first: $1234
  // in two bytes becomes 34 12.
  if (slot.offset + width > bytes.size()) return;
  for (std::size_t k = 0; k < width; ++k)
    bytes[slot.offset + k] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * k));
}

// The space the assembler reserved: up to the unit's next fixup, or its end.
std::int64_t reservedSpace(const AsmObject& unit, std::size_t fixupIndex) {
  const std::int64_t offset = unit.fixups[fixupIndex].offset;
  const std::int64_t next = fixupIndex + 1 < unit.fixups.size() ? unit.fixups[fixupIndex + 1].offset
                                                                  : static_cast<std::int64_t>(unit.unit_size);
  std::int64_t space = 0;
  // Fix-ups at offsets 10 and 17 leave 7 bytes for the first. A negative or overflowing distance
  // counts as 0, which refuses a non-empty expansion.
  if (__builtin_sub_overflow(next, offset, &space) || space < 0) return 0;
  return space;
}

}  // namespace

Result<Expansion> expandFarCall(const LinkContext& context, const AsmObject& unit, std::size_t fixupIndex,
                                const PagingConfig* paging) {
  if (fixupIndex >= unit.fixups.size()) return fail(ErrorCode::InvalidArgument);
  const AsmFixup& fixup = unit.fixups[fixupIndex];
  auto skip = [&](std::string_view text) -> Result<Expansion> {
    // Once the error is reported, the empty expansion tells the fix-up pass to write nothing and
    // go on; a failure is returned only when reporting itself fails.
    if (auto s = reportAsmError(context.sink(), fixup.file.view(), fixup.line, text); !s) return fail(s.error());
    return Expansion{};
  };

  if (fixup.values.size() != 1 || fixup.values[0].size() != 1 || fixup.values[0][0].tag != RpnTag::label)
    return skip(link_messages::kMalformedFarTarget);
  const std::string_view target = fixup.values[0][0].label;
  if (!paging) return skip(link_messages::farCallWithoutPaging(target));

  const LinkLabel* entry = nullptr;
  // The unit's own label hides a public one of the same name.
  if (auto own = context.labels().find(target); own != context.labels().end())
    entry = &own->second;
  else if (auto pub = context.publicLabels().find(target); pub != context.publicLabels().end())
    entry = &pub->second;
  if (!entry) return skip(undefinedLabelMessage(target));
  if (!entry->page) return skip(link_messages::farTargetWithoutPage(target));
  const std::uint32_t targetPage = *entry->page;
  const std::uint32_t callerPage = unit.page.value_or(paging->default_page);

  auto address = resolveLabel(context, target, fixup.line);
  if (!address) return fail(address.error());
  if (!*address) return Expansion{};

  const bool isCall = fixup.kind == AsmInstructionKind::call_far;
  std::vector<std::uint8_t> bytes;
  // A caller without a page uses the template even if its assumed default page equals the
  // target's.
  if (!unit.page || callerPage != targetPage) {
    const auto& farTemplate = isCall ? paging->call_far : paging->jp_far;
    if (!farTemplate)
      return skip(link_messages::farTemplateMissing(target, isCall ? "call_far" : "jp_far"));
    auto mmu = resolveLabel(context, paging->mmu_switch_label, fixup.line);
    if (!mmu) return fail(mmu.error());
    if (!*mmu) return Expansion{};
    bytes = farTemplate->bytes;
    for (const auto& slot : farTemplate->slots) {
      switch (slot.kind) {
        case FarSlotKind::target_page: putValue(bytes, slot, targetPage); break;
        // The page after the target's, for templates that map two consecutive pages.
        case FarSlotKind::target_page_hi: putValue(bytes, slot, std::int64_t{targetPage} + 1); break;
        case FarSlotKind::target_addr: putValue(bytes, slot, **address); break;
        case FarSlotKind::caller_page: putValue(bytes, slot, callerPage); break;
        case FarSlotKind::mmu_switch_addr: putValue(bytes, slot, **mmu); break;
      }
    }
  } else if (paging->relax_same_page) {
    const auto value = static_cast<std::uint64_t>(**address);
    // CD is CALL and C3 is JP, followed by the address low byte first: a call to $8123 gives CD 23
    // 81.
    bytes = {static_cast<std::uint8_t>(isCall ? 0xCD : 0xC3), static_cast<std::uint8_t>(value),
             static_cast<std::uint8_t>(value >> 8)};
  } else {
    return skip(link_messages::farTargetInSamePage(target));
  }

  const std::int64_t reserved = reservedSpace(unit, fixupIndex);
  // Shorter code is accepted and the rest of the space is not written: a 3-byte call in 7 reserved
  // bytes leaves 4 bytes of the image's zero fill, which the Z80 runs as NOP.
  if (static_cast<std::int64_t>(bytes.size()) > reserved)
    return skip(link_messages::farExpansionTooLong(bytes.size(), reserved));
  return Expansion{std::move(bytes)};
}

}  // namespace mvn
