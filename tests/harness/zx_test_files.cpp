/*
 * Builds the byte strings that tests feed to the harness, bottom up: words and numbers become a
 * BASIC line, lines and code become tape blocks, and two files joined make an autostarting tape.
 * The functions share no state and return or append to plain byte vectors. Assembled programs are
 * read from the build tree, and snapshot data gets its own run-length packer.
 */
#include "harness/zx_test_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/test_support.h"

namespace mvn::zx::testing {

Bytes assembledProgram(std::string_view name) {
  std::ifstream in(mvn::test::binaryPath("tests/harness/programs") + "/" + std::string(name) + ".bin",
                   std::ios::binary);
  // The failure is recorded but does not stop the test; the caller then gets an empty vector.
  if (!in) ADD_FAILURE() << "missing assembled program " << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes tapBlock(const Bytes& flagAndData) {
  Bytes out;
  // The length counts the checksum but not itself: a lone flag $FF gives 02 00 FF FF.
  std::size_t length = flagAndData.size() + 1;
  out.push_back(static_cast<std::uint8_t>(length));
  out.push_back(static_cast<std::uint8_t>(length >> 8));
  std::uint8_t check = 0;
  for (std::uint8_t b : flagAndData) out.push_back(b), check ^= b;
  out.push_back(check);
  return out;
}

namespace {
void putWord(Bytes& out, std::uint16_t w) {
  out.push_back(static_cast<std::uint8_t>(w));
  out.push_back(static_cast<std::uint8_t>(w >> 8));
}

}  // namespace

void appendBasicNumber(Bytes& out, std::uint16_t n) {
  for (char c : std::to_string(n)) out.push_back(static_cast<std::uint8_t>(c));
  // The hidden form of a small integer is 0E 00 00 low high 00, so 32768 ends in 0E 00 00 00 80
  // 00.
  out.insert(out.end(), {0x0E, 0x00, 0x00});
  putWord(out, n);
  out.push_back(0x00);
}

Bytes basicLine(std::uint16_t number, const Bytes& body) {
  // The line number is stored high byte first, unlike the length after it, which counts the final
  // ENTER.
  Bytes line = {static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)};
  putWord(line, static_cast<std::uint16_t>(body.size() + 1));
  line.insert(line.end(), body.begin(), body.end());
  line.push_back(0x0D);
  return line;
}

Bytes tapFile(std::uint8_t type, std::string_view name, const Bytes& data, std::uint16_t param1,
              std::uint16_t param2) {
  Bytes header = {0x00, type};
  std::string padded(name.substr(0, 10));
  padded.resize(10, ' ');
  header.insert(header.end(), padded.begin(), padded.end());
  putWord(header, static_cast<std::uint16_t>(data.size()));
  putWord(header, param1);
  putWord(header, param2);
  Bytes body = {0xFF};
  body.insert(body.end(), data.begin(), data.end());
  Bytes out = tapBlock(header);
  Bytes second = tapBlock(body);
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

Bytes basicLoader(std::uint16_t clear, std::uint16_t entry) {
  Bytes body = {0xFD};  // CLEAR
  appendBasicNumber(body, clear);
  body.insert(body.end(),
              {':', 0xEF, '"', '"', 0xAF, ':', 0xF9, 0xC0});  // LOAD ""CODE : RANDOMIZE USR
  appendBasicNumber(body, entry);
  return basicLine(10, body);
}

Bytes loaderAndCodeTap(const Bytes& code, std::uint16_t address) {
  Bytes loader = basicLoader(static_cast<std::uint16_t>(address - 1), address);
  Bytes out = tapFile(0, "loader", loader, 10, static_cast<std::uint16_t>(loader.size()));
  Bytes codeFile = tapFile(3, "code", code, address, 32768);
  out.insert(out.end(), codeFile.begin(), codeFile.end());
  return out;
}

Bytes compressZ80(const Bytes& raw) {
  Bytes out;
  for (std::size_t i = 0; i < raw.size();) {
    std::size_t run = 1;
    while (i + run < raw.size() && raw[i + run] == raw[i] && run < 255) ++run;
    // Runs under five bytes gain nothing from a four-byte code, but $ED is always coded, even
    // alone, so a literal never looks like a marker. 300 equal bytes become runs of 255 and 45.
    if (run >= 5 || raw[i] == 0xED) {
      out.insert(out.end(), {0xED, 0xED, static_cast<std::uint8_t>(run), raw[i]});
      i += run;
    } else {
      out.push_back(raw[i++]);
    }
  }
  return out;
}

}  // namespace mvn::zx::testing
