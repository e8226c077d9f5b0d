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
inline constexpr std::string_view kUnsubstitutedOrigin =
    "Internal error: unsubstituted $ORG marker reached the linker's evaluator";
inline constexpr std::string_view kRelativeJumpOutOfRange = "Relative jump out of range";
inline constexpr std::string_view kTruncationCode = "200";
inline constexpr std::string_view kValueTruncated = "Value will be truncated";
inline constexpr std::string_view kMalformedFarTarget = "Internal error: malformed far-call target";

inline std::string undefinedLabel(std::string_view name) { return fmt::format("Undefined label '{}'", name); }
inline std::string circularLabel(std::string_view name) {
  return fmt::format("Circular label definition involving '{}'", name);
}
inline std::string labelTooDeep(std::string_view name) {
  return fmt::format("Label definitions nested too deeply at '{}'", name);
}
inline std::string duplicatePublic(std::string_view name) { return fmt::format("Duplicate public symbol '{}'", name); }
inline std::string negativeDefsCount(std::int64_t count) { return fmt::format("DEFS count {} is negative", count); }
inline std::string bytesOutsideImage(std::int64_t count, std::uint64_t at, std::uint64_t first, std::uint64_t last) {
  return fmt::format("{} bytes at ${:x} do not fit in the image (${:x}-${:x})", count, at, first, last);
}

inline std::string farCallWithoutPaging(std::string_view target) {
  return fmt::format("CALL FAR/JP FAR '{}' needs a paging config (none was given)", target);
}
inline std::string farTargetWithoutPage(std::string_view target) {
  return fmt::format("CALL FAR/JP FAR target '{}' has no page (not linked from a paged object)", target);
}
inline std::string farTemplateMissing(std::string_view target, std::string_view which) {
  return fmt::format("CALL FAR/JP FAR '{}' needs a configured '{}' template (none given in this paging config)",
                     target, which);
}
inline std::string farTargetInSamePage(std::string_view target) {
  return fmt::format("CALL FAR/JP FAR target '{}' is in the same page as the caller -- use a plain CALL/JP", target);
}
inline std::string farExpansionTooLong(std::size_t needed, std::int64_t reserved) {
  return fmt::format("Internal error: far-call expansion needs {} bytes but only {} were reserved", needed, reserved);
}

}  // namespace mvn::link_messages
