#pragma once
// The --bank-layout document, read through the program's strict JSON reader.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/compile_options.h"
#include "common/error.h"

namespace mvn::driver {

inline constexpr std::size_t kBankLayoutFileLimit = 1048576;

// Parses the document into banks and assets (`present` and `dir` are left to the
// caller). Fails with the reader's SyntaxError, UnexpectedEndOfInput, InvalidUtf8,
// DuplicateField or LimitExceeded (not a strict JSON document), UnknownField,
// MissingField, UnexpectedToken (a value of the wrong kind), Overflow or
// InvalidNumber (a number that does not fit).
Result<BankLayout> parseBankLayout(std::string_view text);

// The directory part of the document's path as given; absent without one.
std::optional<std::string> bankLayoutDir(std::string_view path);

}  // namespace mvn::driver
