#pragma once
// Helpers shared by the script, image and compiler-output files of the builder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "nex/nex.h"

namespace mvn::nex {

inline constexpr std::size_t kDataFileLimit = 64u << 20;
inline constexpr std::size_t kScriptLimit = 16u << 20;

Result<std::int64_t> readDecimal(std::string_view text);
// "$hex", "hexh"/"hexH" or decimal.
Result<std::int64_t> readAddress(std::string_view text);
// A decimal number that must fit a header byte.
Result<std::uint8_t> readByteField(std::string_view text);
// An address-form number that must fit 16 bits (PC, SP).
Result<std::uint16_t> readWordField(std::string_view text);

// Lower-case hexadecimal, at least four digits.
std::string hex4(std::int64_t value);

void say(NexBuilder& builder, std::string_view text);

// A data file read whole; too large a file is StreamTooLong.
Result<std::string> readDataFile(const std::string& path);

// The bank and address an !MMU line sets, with its message; no data is loaded.
Status placeMmu(NexBuilder& builder, std::string_view file, std::optional<std::string_view> bank8,
                std::optional<std::string_view> address);
// Copies raw bytes from the current bank and address on, as a plain line does.
Status loadRawBytes(NexBuilder& builder, std::string_view data);

// The directive handlers that fill the screens and the header; each takes the
// text after the directive's prefix.
Status loadUlaScreen(NexBuilder& builder, std::string_view arg);
Status loadHiColourScreen(NexBuilder& builder, std::string_view arg);
Status loadHiResScreen(NexBuilder& builder, std::string_view arg);
Status loadLoResBmp(NexBuilder& builder, std::string_view arg);
Status loadLayer2Bmp(NexBuilder& builder, std::string_view arg);
Status setCoreVersion(NexBuilder& builder, std::string_view arg);

}  // namespace mvn::nex
