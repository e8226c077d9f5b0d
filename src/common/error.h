#pragma once
// ErrorCode: the 16-bit code every fallible operation returns beside its result.
#include <cstdint>
#include <expected>
#include <string_view>

namespace mvn {

enum class ErrorCode : std::uint16_t {
  Ok = 0,
#define MVN_ERROR(name) name,
#include "common/error_names.def"
#undef MVN_ERROR
};

// Number of named entries in the table (codes 1..errorCount()).
std::size_t errorCount();
// The entry's name as messages print it; "Unknown" for a code outside the table.
std::string_view errorName(ErrorCode code);
// Reverse lookup; ErrorCode::Ok when the name is not in the table.
ErrorCode errorFromName(std::string_view name);

template <class T>
using Result = std::expected<T, ErrorCode>;
using Status = std::expected<void, ErrorCode>;

inline std::unexpected<ErrorCode> fail(ErrorCode code) { return std::unexpected(code); }

}  // namespace mvn
