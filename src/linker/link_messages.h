/*
 * Supplies the wording of the linker's diagnostics and does no reporting itself: callers pass the
 * text on to a sink or an error. Fixed texts are constants, while those with details are formatted
 * on call and returned as strings the caller owns. Everything is inline, so the header can be
 * included from several sources. Addresses mostly print in hex after a "$" that the format string
 * supplies, and sizes and bank ids print in decimal. Many functions take several integers of the
 * same type in a row, so swapped arguments compile without complaint and give a wrong message.
 */
#pragma once
// Every message the linker reports, in one place.
#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace mvn::link_messages {

inline constexpr std::string_view kOperatorWithoutOperands = "Malformed RPN expression (operator with < 2 operands)";
inline constexpr std::string_view kMalformedExpression = "Malformed RPN expression";
inline constexpr std::string_view kDivisionByZero = "Division by 0";
// The fix-up pass replaces origin markers with the unit's placement before it evaluates an
// operand, so this text points at an expression that skipped that step.
inline constexpr std::string_view kUnsubstitutedOrigin =
    "Internal error: unsubstituted $ORG marker reached the linker's evaluator";
// Applies to JR and DJNZ, whose displacement is one signed byte: 127 and -128 are accepted, 128 is
// not.
inline constexpr std::string_view kRelativeJumpOutOfRange = "Relative jump out of range";
// A warning code handed to the sink as text, next to the message below.
inline constexpr std::string_view kTruncationCode = "200";
inline constexpr std::string_view kValueTruncated = "Value will be truncated";
// Used when the fix-up holds anything but one value made of one label item, such as a label plus
// an offset.
inline constexpr std::string_view kMalformedFarTarget = "Internal error: malformed far-call target";

inline std::string undefinedLabel(std::string_view name) { return fmt::format("Undefined label '{}'", name); }
inline std::string circularLabel(std::string_view name) {
  return fmt::format("Circular label definition involving '{}'", name);
}
inline std::string labelTooDeep(std::string_view name) {
  return fmt::format("Label definitions nested too deeply at '{}'", name);
}
inline std::string duplicatePublic(std::string_view name) { return fmt::format("Duplicate public symbol '{}'", name); }
// Zero is a valid count and writes nothing. A negative one has to be caught before it becomes a
// buffer size, where the conversion to unsigned would make it huge.
inline std::string negativeDefsCount(std::int64_t count) { return fmt::format("DEFS count {} is negative", count); }
// The range is inclusive: a 256-byte image at $8000 prints as $8000-$80ff. The addresses are
// unsigned because the caller computes them with wrapping arithmetic, so a position below zero
// shows up as a very large number.
inline std::string bytesOutsideImage(std::int64_t count, std::uint64_t at, std::uint64_t first, std::uint64_t last) {
  return fmt::format("{} bytes at ${:x} do not fit in the image (${:x}-${:x})", count, at, first, last);
}

// Linking a single object passes no paging config, so a well-formed far call there ends in this
// message.
inline std::string farCallWithoutPaging(std::string_view target) {
  return fmt::format("CALL FAR/JP FAR '{}' needs a paging config (none was given)", target);
}
// The label was found but carries no page, which is a different case from an undefined label.
inline std::string farTargetWithoutPage(std::string_view target) {
  return fmt::format("CALL FAR/JP FAR target '{}' has no page (not linked from a paged object)", target);
}
// The second argument is the name of the missing template, "call_far" or "jp_far", and is printed
// as given.
inline std::string farTemplateMissing(std::string_view target, std::string_view which) {
  return fmt::format("CALL FAR/JP FAR '{}' needs a configured '{}' template (none given in this paging config)",
                     target, which);
}
// Reported when the calling unit has a page of its own, equal to the target's, and the config does
// not allow the short form.
inline std::string farTargetInSamePage(std::string_view target) {
  return fmt::format("CALL FAR/JP FAR target '{}' is in the same page as the caller -- use a plain CALL/JP", target);
}
// Both counts are in bytes; equal counts are no error, since the expansion may fill its space
// exactly.
inline std::string farExpansionTooLong(std::size_t needed, std::int64_t reserved) {
  return fmt::format("Internal error: far-call expansion needs {} bytes but only {} were reserved", needed, reserved);
}

// The bank layout: its document, the packing and the placement.
inline std::string hexAddress(std::int64_t v) {
  // The magnitude through unsigned arithmetic, so that the most negative value prints too.
  return v < 0 ? fmt::format("-{:x}", std::uint64_t{0} - static_cast<std::uint64_t>(v)) : fmt::format("{:x}", v);
}
inline std::string bankIdTwice(std::uint32_t id) { return fmt::format("bank layout names bank id {} more than once", id); }
inline std::string unknownBankId(std::uint32_t id) { return fmt::format("bank layout names unknown bank id {}", id); }
// All numbers here print in decimal, unlike the asset messages, which show addresses in hex. The
// order is address, length, then the size and start of the bank's range.
inline std::string bankRangeOutside(std::uint32_t id, std::int64_t address, std::int64_t length, std::int64_t size,
                                    std::int64_t start) {
  return fmt::format("bank {}: address {}/length {} falls outside its own {}-byte range starting at {}", id, address,
                     length, size, start);
}
inline std::string moduleNamedTwice(std::string_view name) {
  return fmt::format("bank layout names module '{}' more than once", name);
}
inline std::string mainUnitPinned(std::string_view name) {
  return fmt::format("bank layout names '{}', the main program unit, which can never be paged", name);
}
inline std::string unknownModule(std::string_view name) {
  return fmt::format("bank layout names unknown module '{}'", name);
}
inline std::string assetUnreadable(std::string_view path, std::string_view error) {
  return fmt::format("bin_assets: could not read '{}': {}", path, error);
}
// The helper adds no "$" and keeps the sign, so an address of -16 prints as "$-10". The arguments
// alternate between places and sizes: the asset's size and address, the bank id, then the range's
// length and start.
inline std::string assetOutsideBank(std::string_view file, std::size_t n, std::int64_t addr, std::uint32_t id,
                                    std::int64_t length, std::int64_t address) {
  return fmt::format("bin_assets: '{}' ({} bytes at ${}) does not fit bank {}'s {}-byte range starting at ${}", file, n,
                     hexAddress(addr), id, length, hexAddress(address));
}
inline std::string excludeWithRange(std::uint32_t id) {
  return fmt::format("bank {}: exclude cannot be combined with address/length", id);
}
inline std::string excludeWithContents(std::uint32_t id) {
  return fmt::format("bank {}: exclude cannot be combined with modules/bin_assets", id);
}
inline std::string excludeDefaultPage(std::uint32_t id) {
  return fmt::format("bank {} cannot be excluded: it is the architecture's default_page", id);
}
inline std::string assetNeedsFixedRegion(std::string_view file) {
  return fmt::format("bin_assets: '{}' needs a fixed region, but this architecture declares none", file);
}
// Here the range's length comes before its start, and both follow the asset's own size and
// address.
inline std::string assetOutsideFixedRegion(std::string_view file, std::size_t n, std::int64_t addr,
                                           std::int64_t length, std::int64_t start) {
  return fmt::format("bin_assets: '{}' ({} bytes at ${}) does not fit the fixed region's {}-byte range starting at ${}",
                     file, n, hexAddress(addr), length, hexAddress(start));
}
// The names arrive as one string, already joined; the brackets are added here. The total is the
// combined size of the group, not of a single module.
inline std::string mainGroupDoesNotFit(std::string_view names, std::uint32_t defaultPage, std::int64_t total) {
  return fmt::format(
      "modules [{}] share a variable directly with the main program and must all live in bank {} (default_page); "
      "their combined size ({} bytes) does not fit",
      names, defaultPage, total);
}
// The ids are in the same order as the names: the first id belongs to the first module, the second
// to the other.
inline std::string groupPinnedApart(std::string_view first, std::string_view other, std::uint32_t firstId,
                                    std::uint32_t otherId) {
  return fmt::format(
      "modules '{}' and '{}' share a variable and must be in the same bank, but are pinned to different banks ({} and "
      "{})",
      first, other, firstId, otherId);
}
inline std::string pinnedDoNotFit(std::string_view names, std::uint32_t id, std::int64_t total) {
  return fmt::format("modules [{}] are pinned to bank {}; their combined size ({} bytes) does not fit", names, id,
                     total);
}
inline constexpr std::string_view kNeedsMoreBanks = "Program needs more banks than this architecture declares";
// The end is the last byte used, hence the minus one, while the excess is counted from $10000. An
// origin of $8000 with 33000 bytes ends at $100E7 and is 232 bytes too many.
inline std::string mainUnitPastTop(std::int64_t address, std::int64_t size) {
  return fmt::format("the main unit ends at ${:X}, past $FFFF (origin ${:04X}, {} bytes): {} bytes too many",
                     address + size - 1, address, size, address + size - 0x10000);
}
// For a unit whose full size is not known, so the text says "more than". Origin $8000 and a
// reached address of $10010 give 32784 bytes.
inline std::string mainUnitStoppedPastTop(std::int64_t origin, std::int64_t reached) {
  return fmt::format("the main unit runs past $FFFF (origin ${:04X}): it has reached ${:X} before its end, more than "
                     "{} bytes",
                     origin, reached, reached - origin);
}
// The origin prints in decimal and the window in hex: an origin of 49152 would appear next to
// "$c000-$ffff".
inline std::string mainUnitInWindow(std::int64_t address, std::int64_t start, std::int64_t last) {
  return fmt::format("--org {} places the main unit inside the switchable paging window (${}-${}); choose an org "
                     "outside it",
                     address, hexAddress(start), hexAddress(last));
}
inline std::string pagingSwitchPastMemoryEnd(std::int64_t end) {
  return fmt::format("the paging switch routine placed after the main unit (at ${}) does not fit below $10000; "
                     "choose a smaller heap (-H) or a lower org",
                     hexAddress(end));
}
// The first address is the asset's start; the pair at the end is the range of the unit it collides
// with.
inline std::string assetOverlapsUnit(std::size_t n, std::int64_t addr, std::string_view unit, std::int64_t first,
                                     std::int64_t last) {
  return fmt::format("bin_assets: a {}-byte asset at ${} overlaps '{}' (${}-${})", n, hexAddress(addr), unit,
                     hexAddress(first), hexAddress(last));
}
inline std::string assetsOverlap(std::int64_t from, std::int64_t to) {
  return fmt::format("bin_assets: two assets overlap at ${}-${}", hexAddress(from), hexAddress(to));
}
inline constexpr std::string_view kMainProgramName = "the main program";
// The fix-up pass does not need this text for an absent origin, because it places such an object
// at 0.
inline constexpr std::string_view kObjectWithoutOrigin =
    "Object has no fixed origin and no placement address was given (relocation is not implemented yet)";
inline std::string unitPastBankEnd(std::string_view unit, std::uint32_t id, std::int64_t first, std::int64_t last) {
  return fmt::format("'{}' runs past the end of bank {} (${}-${})", unit, id, hexAddress(first), hexAddress(last));
}
// The planned address and size come first, then the actual ones, but the sentence prints size
// before address in both halves. Keep the argument order when changing the wording.
inline std::string unitMovedWhenPlaced(std::string_view unit, std::int64_t plannedAddress, std::int64_t plannedSize,
                                       std::int64_t address, std::int64_t size) {
  return fmt::format("'{}' was laid out as {} bytes at ${}, but assembles to {} bytes at ${}", unit, plannedSize,
                     hexAddress(plannedAddress), size, hexAddress(address));
}

}  // namespace mvn::link_messages
