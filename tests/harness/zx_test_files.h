#pragma once
// Test inputs for the harness's own tests: the assembled programs and hand-made
// TAP, SNA and Z80 files.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "harness/zx_machine.h"

namespace mvn::zx::testing {

using Bytes = std::vector<std::uint8_t>;

// programs/<name>.s as assembled by binutils-z80 for $8000.
Bytes assembledProgram(std::string_view name);

// One TAP block: length word, the bytes (flag first) and their XOR checksum.
Bytes tapBlock(const Bytes& flagAndData);
// A header block and its data block, as the ROM's SAVE writes them.
Bytes tapFile(std::uint8_t type, std::string_view name, const Bytes& data, std::uint16_t param1,
              std::uint16_t param2);
// A number as a BASIC line holds it: the digits, then the hidden five-byte form.
void appendBasicNumber(Bytes& body, std::uint16_t n);
// One program line; `body` without the final ENTER.
Bytes basicLine(std::uint16_t number, const Bytes& body);
// The tokenized line `10 CLEAR clear: LOAD ""CODE: RANDOMIZE USR entry`.
Bytes basicLoader(std::uint16_t clear, std::uint16_t entry);
// A tape with that loader (autostarting at line 10) and `code` as CODE at `address`.
Bytes loaderAndCodeTap(const Bytes& code, std::uint16_t address);

// Z80 snapshot block compression (runs and every $ED byte as ED ED n b).
Bytes compressZ80(const Bytes& raw);

}  // namespace mvn::zx::testing
