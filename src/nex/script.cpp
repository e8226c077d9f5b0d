// Script lines: dispatch, numbers, paths and the loading of files into banks.
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "common/fs.h"
#include "common/text.h"
#include "nex/nex.h"
#include "nex/nex_internal.h"

namespace mvn {
namespace nex {

namespace {
constexpr std::string_view kNumberBlanks = " \t\r\n";
}

Result<std::int64_t> readDecimal(std::string_view text) {
  return parseInteger<std::int64_t>(trim(text, kNumberBlanks), 10);
}

// A leading "$" is tested before a trailing "h", and plain digits are decimal: "$4000" and "4000h"
// both give 16384, while "4000" gives 4000. Range checks are left to the caller.
Result<std::int64_t> readAddress(std::string_view text) {
  std::string_view t = trim(text, kNumberBlanks);
  if (!t.empty() && t.front() == '$') return parseInteger<std::int64_t>(t.substr(1), 16);
  if (!t.empty() && (t.back() == 'h' || t.back() == 'H'))
    return parseInteger<std::int64_t>(t.substr(0, t.size() - 1), 16);
  return parseInteger<std::int64_t>(t, 10);
}

Result<std::uint8_t> readByteField(std::string_view text) {
  auto v = readDecimal(text);
  if (!v) return fail(v.error());
  if (*v < 0 || *v > 255) return fail(ErrorCode::NumberOutOfRange);
  return static_cast<std::uint8_t>(*v);
}

Result<std::uint16_t> readWordField(std::string_view text) {
  auto v = readAddress(text);
  if (!v) return fail(v.error());
  if (*v < 0 || *v > 0xFFFF) return fail(ErrorCode::NumberOutOfRange);
  return static_cast<std::uint16_t>(*v);
}

std::string hex4(std::int64_t value) { return fmt::format("{:04x}", value); }

void say(NexBuilder& builder, std::string_view text) {
  if (builder.writer) builder.writer->append(text);
}

Result<std::string> readDataFile(const std::string& path) {
  auto data = readFile(path, kDataFileLimit);
  if (!data && data.error() == ErrorCode::FileTooBig) return fail(ErrorCode::StreamTooLong);
  return data;
}

}  // namespace nex

using namespace nex;

namespace {

// Indexed by bank number and giving the slot in bankMemory: bank 5 lies in slot 0, bank 2 in slot
// 1 and bank 0 in slot 2.
constexpr std::array<std::int64_t, 8> kRealBankLow{2, 3, 1, 4, 5, 0, 6, 7};
// Must stay in step with kRealBankLow: going from 5 through 2, 0, 1, 3, 4, 6 and 7 to 8 raises the
// slot by one at each step, so data that runs on stays contiguous in bankMemory.
constexpr std::array<std::int64_t, 8> kSuccessorLow{1, 3, 0, 4, 6, 2, 7, 8};
constexpr std::size_t kSnaHeaderSize = 27;
constexpr std::size_t kSnaFlagCount = 8;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The entry of the file's directory whose name equals the last component when
// A to Z are compared without case, so a script written on a case-blind file
// system still finds its files.
Result<std::string> resolveScriptFile(std::string_view given) {
  auto norm = normalizeScriptPath(given);
  if (!norm) return fail(norm.error());
  std::string path = *norm;
  auto slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::error_code ec;
  std::filesystem::directory_iterator it(dir.empty() ? std::filesystem::path(".") : std::filesystem::path(dir), ec);
  if (ec) return fail(errorFromErrno(ec.value()));
  // An entry spelled exactly as given wins over ones that differ only in case.
  std::optional<std::string> match;
  for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (entry == name) {
      match.reset();
      break;
    }
    if (!match && equalsIgnoreCase(entry, name)) match = entry;
  }
  // A failed increment also ends the loop, because it leaves the iterator equal to the end; ec
  // tells that apart from a directory read to its last entry.
  if (ec) return fail(errorFromErrno(ec.value()));
  if (match) name = *match;
  if (dir.empty()) return name;
  return dir == "/" ? dir + name : dir + "/" + name;
}

// flags[k] belongs to slot k rather than to bank k, so the first flag governs bank 5 and the third
// bank 0. Zero clears the bank's presence byte in the header; other values keep it set.
struct SnapshotLoad {
  std::array<std::int64_t, kSnaFlagCount> flags{};
};

// The 48K snapshot keeps its PC on the stack; restarting it pops that word.
void popSnapshotPc(const NexBuilder& b, std::uint16_t& sp, std::uint16_t& pc) {
  pc = 0;
  // Below $4000 the stack would lie in ROM, which bankMemory does not hold, and at $FFFF the
  // word's high byte would fall outside the address space. Both cases give PC 0 and leave SP
  // alone.
  if (sp < 0x4000 || sp == 0xFFFF) return;
  std::size_t at = sp - 0x4000u;  // slots 0 to 2 hold $4000 to $FFFF in order
  pc = static_cast<std::uint16_t>(b.bankMemory[at] | (b.bankMemory[at + 1] << 8));
  sp = static_cast<std::uint16_t>(sp + 2);
}

// Each pass fills the current bank to its end at most, then moves the builder to the start of the
// successor bank. This happens even when the data stops early: 100 bytes at $4000 in bank 5 leave
// the builder at bank 2, $8000.
Status copyIntoBanks(NexBuilder& b, std::string_view data, std::size_t pos, const SnapshotLoad* sna) {
  for (int cycle = 0;; ++cycle) {
    if (b.bank < 0) return fail(ErrorCode::NegativeBank);
    std::int64_t r = realBank(b.bank);
    if (b.address < 0) return fail(ErrorCode::NumberOutOfRange);
    // The sign checks above apply to empty data too, but the upper bank limit only while bytes
    // remain, so data that ends exactly with bank 111 succeeds.
    if (pos >= data.size()) return {};
    // A NEX image holds banks 0 to 111; data beyond them would be lost.
    if (b.bank >= static_cast<std::int64_t>(kNexBankCount)) return fail(ErrorCode::InvalidBankNumber);
    std::size_t offset = static_cast<std::size_t>(b.address & 0x3FFF);
    // At $7F00 in bank 5 the offset is $3F00 and 256 bytes fit; of 1000 bytes, the other 744 go to
    // the start of bank 2.
    std::size_t n = std::min(kNexBankSize - offset, data.size() - pos);
    std::memcpy(b.bankMemory.data() + static_cast<std::size_t>(r) * kNexBankSize + offset, data.data() + pos, n);
    b.headerFields.bankPresent[static_cast<std::size_t>(b.bank)] = 1;
    // The bytes are copied before the flag is looked at, because popSnapshotPc may need a stack
    // that lies in a bank the flags leave out.
    if (sna && r < 8 && sna->flags[static_cast<std::size_t>(r)] == 0) {
      b.headerFields.bankPresent[static_cast<std::size_t>(b.bank)] = 0;
      say(b, fmt::format("Skipping SNA bank {}\n", b.bank));
    } else {
      say(b, fmt::format("bank={},addr={},realbank={},{}\n", b.bank, hex4(b.address), r, n));
    }
    b.highestRealBank = std::max(b.highestRealBank, r);
    pos += n;
    // loadSnapshot starts at bank 5 and $4000, so after the third pass banks 5, 2 and 0 are done.
    // A 128K file goes on with its PC; when nothing is left, PC comes from the stack. SP is read
    // from bytes 23 and 24 of the snapshot either way.
    if (sna && cycle == 2) {
      std::size_t left = data.size() - pos;
      std::size_t h = std::min<std::size_t>(4, left);
      say(b, fmt::format("128KHeader len = {}\n", h));
      auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(data[i]); };
      std::uint16_t sp = static_cast<std::uint16_t>(byteAt(23) | (byteAt(24) << 8));
      std::uint16_t pc = 0;
      if (left >= 2)
        pc = static_cast<std::uint16_t>(byteAt(pos) | (byteAt(pos + 1) << 8));
      else if (left == 1)
        pc = byteAt(pos);
      else
        popSnapshotPc(b, sp, pc);
      b.headerFields.sp = sp;
      b.headerFields.pc = pc;
      say(b, fmt::format("SP={},PC={}\n", hex4(sp), hex4(pc)));
      pos += h;
    }
    // Moves to the start of the next 16K window and wraps at 64K: $5C00 becomes $8000, and $C000
    // becomes 0. The copy uses only the low 14 bits, so the wrap does not move the data.
    b.address = static_cast<std::int64_t>((static_cast<std::uint32_t>(b.address) + 0x4000u) & 0xC000u);
    b.bank = successorBank(b.bank);
  }
}

// The test is case-sensitive, so a name ending in "SNA" is loaded as raw bytes, header included.
bool endsWithLowerSna(std::string_view name) { return name.size() >= 3 && name.substr(name.size() - 3) == "sna"; }

Status loadSnapshot(NexBuilder& b, std::span<const std::string> parts, std::string_view data) {
  if (data.size() < kSnaHeaderSize) return fail(ErrorCode::FileTooShort);
  b.bank = 5;
  b.address = 0x4000;
  // Exactly 11 parts are required: file, bank, address and eight flags. The bank and address of
  // the line have just been replaced by the fixed start of a snapshot.
  if (parts.size() != 3 + kSnaFlagCount) return fail(ErrorCode::WrongSnaBanks);
  SnapshotLoad sna;
  for (std::size_t k = 0; k < kSnaFlagCount; ++k) {
    auto flag = readDecimal(parts[3 + k]);
    if (!flag) return fail(flag.error());
    sna.flags[k] = *flag;
  }
  return copyIntoBanks(b, data, kSnaHeaderSize, &sna);
}

Status runDirective(NexBuilder& b, std::string_view line);

}  // namespace

namespace nex {

Status loadRawBytes(NexBuilder& builder, std::string_view data) { return copyIntoBanks(builder, data, 0, nullptr); }

Status placeMmu(NexBuilder& b, std::string_view file, std::optional<std::string_view> bank8,
                std::optional<std::string_view> address) {
  std::optional<std::int64_t> b8;
  if (bank8) {
    auto v = readDecimal(*bank8);
    if (!v) return fail(v.error());
    b8 = *v;
    b.bank = *v >> 1;
  }
  if (address) {
    auto a = readAddress(*address);
    if (!a) return fail(a.error());
    b.address = *a;
    // 8K bank 11 with $C000 becomes 16K bank 5 with $E000, whose offset in the bank is $2000.
    // Without an address text the current address stays as it is, with no such step.
    if (!b8 || (*b8 & 1) != 0) {
      if (*a > std::numeric_limits<std::int64_t>::max() - 0x2000) return fail(ErrorCode::Overflow);
      b.address += 0x2000;  // an odd 8K bank is the upper half of its 16K bank
    }
  }
  if (b.address < 0) return fail(ErrorCode::NumberOutOfRange);
  say(b, fmt::format("File '{}' 8K bank {}(16K bank {}, {})\n", file, b8 ? std::to_string(*b8) : "None", b.bank,
                     hex4(b.address)));
  return {};
}

}  // namespace nex

std::int64_t realBank(std::int64_t bank) {
  return bank >= 0 && bank < 8 ? kRealBankLow[static_cast<std::size_t>(bank)] : bank;
}

std::int64_t successorBank(std::int64_t bank) {
  return bank >= 0 && bank < 8 ? kSuccessorLow[static_cast<std::size_t>(bank)] : bank + 1;
}

std::vector<std::string> splitOnComma(std::string_view text) { return split(text, ','); }

Result<std::string> normalizeScriptPath(std::string_view path) {
  if (path == "/") return std::string(path);
  std::string out;
  if (!path.empty() && isSeparator(path.front())) out = "/";
  bool first = true;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    if (end > start) {
      // `first` is tracked apart from `out`, which may already hold the leading "/"; testing `out`
      // for emptiness would turn "/a" into "//a".
      if (!first) out += '/';
      out.append(path.substr(start, end - start));
      first = false;
    }
    start = end + 1;
  }
  return out;
}

// Bank and address are stored before the file is looked up and stay set for later lines, so a line
// with only a name loads at the builder's current position. A failing line can leave them changed.
Status loadFileLine(NexBuilder& b, std::span<const std::string> parts) {
  if (parts.empty() || parts[0].size() < 4) return fail(ErrorCode::FilenameTooShort);
  if (parts.size() >= 2) {
    auto bank = readDecimal(parts[1]);
    if (!bank) return fail(bank.error());
    b.bank = *bank;
  }
  if (parts.size() >= 3) {
    auto address = readAddress(parts[2]);
    if (!address) return fail(address.error());
    b.address = *address;
  }
  auto path = resolveScriptFile(parts[0]);
  if (!path) return fail(path.error());
  auto data = readDataFile(*path);
  if (!data) return fail(data.error());
  if (endsWithLowerSna(parts[0])) return loadSnapshot(b, parts, *data);
  return copyIntoBanks(b, *data, 0, nullptr);
}

Status handleMmuDirective(NexBuilder& b, std::string_view file, std::optional<std::string_view> bank8,
                          std::optional<std::string_view> address) {
  if (auto placed = placeMmu(b, file, bank8, address); !placed) return placed;
  std::string only[1] = {std::string(file)};
  // Only the name is passed on, so the position set by placeMmu stands. A snapshot cannot be
  // loaded this way, as loadSnapshot refuses a line without the flags.
  return loadFileLine(b, only);
}

Status runScriptLine(NexBuilder& b, const ScriptLine& line) {
  std::string_view t = trim(line.text, " \t\r");
  if (t.empty() || t.front() == ';') return {};
  // runDirective cuts four characters off the line, so shorter directives are dropped here.
  if (t.front() == '!') return t.size() < 4 ? Status{} : runDirective(b, t);
  std::vector<std::string> parts = split(t, ',');
  for (auto& p : parts) p = std::string(trim(p, kNumberBlanks));
  return loadFileLine(b, parts);
}

namespace {

// A field left empty after a comma is present, as an empty text. The views point into `parts`,
// which must outlive their use.
std::optional<std::string_view> partOrAbsent(const std::vector<std::string>& parts, std::size_t i) {
  if (i < parts.size()) return std::string_view(parts[i]);
  return std::nullopt;
}

Status runDirective(NexBuilder& b, std::string_view line) {
  if (line.starts_with("!PCSP") || line.starts_with("!BANK")) {
    std::string_view arg = line.substr(5);
    if (line.starts_with("!BANK")) return setEntryBank(b, arg);
    auto parts = splitOnComma(arg);
    return setPcSp(b, parts[0], partOrAbsent(parts, 1), partOrAbsent(parts, 2));
  }
  std::string_view prefix = line.substr(0, 4);
  std::string_view arg = line.substr(4);
  if (prefix == "!SCR") return loadUlaScreen(b, arg);
  if (prefix == "!SHC") return loadHiColourScreen(b, arg);
  if (prefix == "!SHR") return loadHiResScreen(b, arg);
  if (prefix == "!SLR") return loadLoResBmp(b, arg);
  if (prefix == "!BMP") return loadLayer2Bmp(b, arg);
  if (prefix == "!COR") return setCoreVersion(b, arg);
  if (prefix == "!MMU") {
    auto parts = splitOnComma(arg);
    return handleMmuDirective(b, parts[0], partOrAbsent(parts, 1), partOrAbsent(parts, 2));
  }
  return {};  // an unknown directive is ignored
}

}  // namespace

}  // namespace mvn
