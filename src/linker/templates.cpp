/*
 * Finds where a far-call template holds its variable operands by assembling it several times and
 * comparing the bytes. fillTemplateSlots assembles a reference with one probe value per operand,
 * then swaps one operand at a time for its alternate; the offsets that change become that
 * operand's slot. farCallTemplateSource puts the values ahead of the template as EQU lines, and
 * assembleTemplate takes that text through assembler and linker to raw bytes. The returned bytes
 * still hold the probe values at the slots.
 */
#include <fmt/format.h>

#include <array>

#include "linker/linker.h"

namespace mvn {

namespace {

struct SlotProbe {
  FarSlotKind kind;
  std::int64_t probe;
  std::int64_t alternate;  // the probe complemented within the slot's width
};

// The order matters: row i supplies v[i] in fillTemplateSlots, and mmu_switch_addr has to stay
// last because the non-symbol form drops the final row. Complementing changes all bits, so 0x2233
// against 0xDDCC differs in both bytes and a word slot shows up whole.
constexpr std::array<SlotProbe, 5> kSlotProbes = {{
    {FarSlotKind::target_page, 17, 238},
    {FarSlotKind::target_page_hi, 18, 237},
    {FarSlotKind::target_addr, 0x2233, 0xDDCC},
    {FarSlotKind::caller_page, 0x44, 0xBB},
    {FarSlotKind::mmu_switch_addr, 0x5566, 0xAA99},
}};

}  // namespace

std::string_view farSlotName(FarSlotKind kind) {
  switch (kind) {
    case FarSlotKind::target_page: return "target_page";
    case FarSlotKind::target_page_hi: return "target_page_hi";
    case FarSlotKind::target_addr: return "target_addr";
    case FarSlotKind::caller_page: return "caller_page";
    case FarSlotKind::mmu_switch_addr: return "mmu_switch_addr";
  }
  return "";
}

std::size_t farSlotWidth(FarSlotKind kind) {
  return kind == FarSlotKind::target_addr || kind == FarSlotKind::mmu_switch_addr ? 2 : 1;
}

std::string farCallTemplateSource(std::int64_t origin, std::int64_t targetPage, std::int64_t targetPageHi,
                                  std::int64_t targetAddr, std::int64_t callerPage, std::string_view mmuLabel,
                                  std::int64_t mmuAddr, std::string_view templateText) {
  return fmt::format(
      "    ORG {}\nTARGET_PAGE EQU {}\nTARGET_PAGE_HI EQU {}\nTARGET_ADDR EQU {}\nCALLER_PAGE EQU {}\n{} EQU {}\n{}\n",
      origin, targetPage, targetPageHi, targetAddr, callerPage, mmuLabel, mmuAddr, templateText);
}

// Diagnostics go to local sinks and are dropped, so a caller sees TemplateAssembleError whichever
// stage failed.
Result<std::vector<std::uint8_t>> assembleTemplate(std::string_view source, bool z80n) {
  DiagnosticSink asmSink;
  AsmUnitOptions options;
  options.z80n = z80n;
  auto context = makeAsmContext(source, asmSink, std::move(options));
  if (!context) return fail(ErrorCode::TemplateAssembleError);
  if (!asmLex(**context, 2) || !asmPass1(**context) || asmSink.hasErrors())
    return fail(ErrorCode::TemplateAssembleError);
  auto object = asmPass2(**context);
  if (!object || asmSink.hasErrors()) return fail(ErrorCode::TemplateAssembleError);
  DiagnosticSink linkSink;
  auto linked = linkSingleObject(linkSink, *object);
  if (!linked || linkSink.hasErrors()) return fail(ErrorCode::TemplateAssembleError);
  return std::move(linked->image);
}

Result<FarTemplate> fillTemplateSlots(std::string_view templateText, std::int64_t origin, std::string_view mmuLabel,
                                      std::int64_t mmuAddress, bool symbolForm, bool z80n) {
  std::array<std::int64_t, kSlotProbes.size()> values{};
  for (std::size_t i = 0; i < kSlotProbes.size(); ++i) values[i] = kSlotProbes[i].probe;
  // With a known address the real value goes into the bytes here and is never varied below.
  if (!symbolForm) values[4] = mmuAddress;
  auto assemble = [&](const std::array<std::int64_t, kSlotProbes.size()>& v) {
    return assembleTemplate(
        farCallTemplateSource(origin, v[0], v[1], v[2], v[3], mmuLabel, v[4], templateText), z80n);
  };

  auto reference = assemble(values);
  if (!reference) return fail(reference.error());
  FarTemplate result;
  result.bytes = *reference;
  // The routine's address is only unknown, and so only a slot, in the symbol form.
  const std::size_t rows = symbolForm ? kSlotProbes.size() : kSlotProbes.size() - 1;
  for (std::size_t i = 0; i < rows; ++i) {
    auto changed = values;
    changed[i] = kSlotProbes[i].alternate;
    auto bytes = assemble(changed);
    if (!bytes) return fail(bytes.error());
    // Offsets can be compared only while both images have the same length.
    if (bytes->size() != reference->size()) return fail(ErrorCode::TemplateSizeMismatch);
    std::vector<std::uint32_t> differ;
    for (std::size_t k = 0; k < bytes->size(); ++k)
      if ((*bytes)[k] != (*reference)[k]) differ.push_back(static_cast<std::uint32_t>(k));
    // The template does not use this operand, so it gets no slot.
    if (differ.empty()) continue;
    const FarSlotKind kind = kSlotProbes[i].kind;
    // A word changing offsets 5 and 6 passes, while 5 and 9 fails. A one-byte operand used twice
    // gives two offsets and is rejected too.
    const bool shaped = farSlotWidth(kind) == 1 ? differ.size() == 1
                                                 : differ.size() == 2 && differ[1] == differ[0] + 1;
    if (!shaped) return fail(ErrorCode::TemplateSlotShapeMismatch);
    result.slots.push_back(FarSlot{differ[0], kind});
  }
  return result;
}

}  // namespace mvn
