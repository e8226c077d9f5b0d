/*
 * Translates error codes to names and back through one table built from the same list as the enum,
 * so code n sits at index n - 1 and Ok has no entry.
 */
#include "common/error.h"

#include <array>

namespace mvn {
namespace {

constexpr std::array kErrorNames = {
#define MVN_ERROR(name) std::string_view{#name},
#include "common/error_names.def"
#undef MVN_ERROR
};

}  // namespace

std::size_t errorCount() { return kErrorNames.size(); }

std::string_view errorName(ErrorCode code) {
  auto n = static_cast<std::size_t>(code);
  if (n == 0) return "Ok";
  // The highest valid code equals the table size.
  if (n > kErrorNames.size()) return "Unknown";
  return kErrorNames[n - 1];
}

ErrorCode errorFromName(std::string_view name) {
  for (std::size_t i = 0; i < kErrorNames.size(); ++i)
    if (kErrorNames[i] == name) return static_cast<ErrorCode>(i + 1);
  return ErrorCode::Ok;
}

}  // namespace mvn
