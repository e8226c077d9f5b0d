// zxrun: runs a TAP, TZX, SNA, Z80, NEX or raw binary on the headless Spectrum (or
// Next) and prints what is on the screen, how long it ran and why it stopped.
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs.h"
#include "common/text.h"
#include "harness/zx_machine.h"

namespace {

constexpr std::string_view kUsage =
    "usage: zxrun [--until TEXT] [--max-frames N] [--128k|--next] FILE.tap|FILE.tzx|FILE.sna|FILE.z80|FILE.nex\n"
    "       zxrun [--until TEXT] [--max-frames N] [--128k|--next] --bin FILE ADDR [ENTRY]\n"
    "A .nex file runs on the Next, a 128K snapshot on the 128K machine, anything else\n"
    "on the 48K machine unless --128k or --next says otherwise.\n";

// For mistakes on the command line: the message is followed by the usage text. Files and machines
// that fail go through fatal, which leaves the usage out; both give exit status 2.
int usageError(std::string_view message) {
  std::fprintf(stderr, "zxrun: error: %.*s\n%.*s", static_cast<int>(message.size()), message.data(),
               static_cast<int>(kUsage.size()), kUsage.data());
  return 2;
}

int fatal(std::string_view message) {
  std::fprintf(stderr, "zxrun: error: %.*s\n", static_cast<int>(message.size()), message.data());
  return 2;
}

// Decimal, or hexadecimal after "0x" or "$".
mvn::Result<std::uint16_t> parseAddress(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X"))
    text.remove_prefix(2), base = 16;
  else if (text.starts_with("$"))
    text.remove_prefix(1), base = 16;
  // Checked after the prefix is gone, so "$-1" is refused just as "-1" is.
  if (text.starts_with("-") || text.starts_with("+"))
    return mvn::fail(mvn::ErrorCode::InvalidCharacter);
  return mvn::parseInteger<std::uint16_t>(text, base);
}

// The screen's character codes for a terminal: the ROM font has £ at $60 and © at $7F.
std::string displayText(std::string_view line) {
  std::string out;
  for (char c : line) {
    if (c == 0x60)
      out += "\u00A3";
    else if (c == 0x7F)
      out += "\u00A9";
    else
      out += c;
  }
  return out;
}

struct Options {
  std::string until;
  // About 20 seconds of Spectrum time at some 50 frames a second.
  std::uint32_t maxFrames = 1000;
  bool force128k = false;
  bool forceNext = false;
  bool bin = false;
  // FILE, or with --bin FILE ADDR [ENTRY]. Options may stand before, between or after them.
  std::vector<std::string> positional;
};

}  // namespace

// Exit status 0 means the program stopped for some reason other than the frame limit, or that help
// was asked for; 1 means the limit was reached; 2 means nothing was run.
int main(int argc, char** argv) {
  using namespace mvn;
  Options opt;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage.data(), stdout);
      return 0;
    }
    if (a == "--until" || a == "--max-frames") {
      if (i + 1 >= args.size()) return usageError(std::string(a) + " needs a value");
      // The next argument is taken whatever it looks like, so "--until --next" waits for the text
      // "--next" and does not select the Next.
      std::string_view value = args[++i];
      if (a == "--until") {
        opt.until = value;
      } else {
        auto n = parseInteger<std::uint32_t>(value);
        if (!n || *n == 0)
          return usageError("--max-frames needs a positive number, not '" + std::string(value) +
                            "'");
        opt.maxFrames = *n;
      }
    } else if (a == "--128k") {
      opt.force128k = true;
    } else if (a == "--next") {
      opt.forceNext = true;
    } else if (a == "--bin") {
      opt.bin = true;
    } else if (a.starts_with("-") && a.size() > 1) {
      return usageError("unknown option '" + std::string(a) + "'");
    } else {
      opt.positional.emplace_back(a);
    }
  }
  if (opt.force128k && opt.forceNext) return usageError("--128k and --next exclude each other");
  // The count is checked after the loop because --bin may come after the file name it applies to.
  const std::size_t minArgs = opt.bin ? 2 : 1, maxArgs = opt.bin ? 3 : 1;
  if (opt.positional.size() < minArgs || opt.positional.size() > maxArgs)
    return usageError(opt.bin ? "--bin needs FILE ADDR [ENTRY]" : "one FILE to run is needed");

  const std::string& path = opt.positional[0];
  auto file = readFile(path, 1 << 20);
  if (!file) return fatal(path + ": cannot read (" + std::string(errorName(file.error())) + ")");
  // A view into the buffer that file owns, so file has to stay alive until loading is done.
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file->data()),
                                      file->size());

  // A raw binary tells nothing about its machine, so it defaults to the 48K. The two options are
  // applied afterwards and therefore override what the file suggests.
  zx::Model model = opt.bin ? zx::Model::Spectrum48K : zx::modelForFile(path, bytes);
  if (opt.force128k) model = zx::Model::Spectrum128K;
  if (opt.forceNext) model = zx::Model::Next;
  auto machine = zx::Machine::create(model);
  if (!machine)
    return fatal("cannot start the machine: " + std::string(errorName(machine.error())));
  zx::Machine& m = **machine;

  if (opt.bin) {
    auto address = parseAddress(opt.positional[1]);
    if (!address)
      return usageError("ADDR must be an address from 0 to 65535, not '" + opt.positional[1] + "'");
    // Without ENTRY the program is started at its load address.
    std::uint16_t entry = *address;
    if (opt.positional.size() == 3) {
      auto e = parseAddress(opt.positional[2]);
      if (!e)
        return usageError("ENTRY must be an address from 0 to 65535, not '" + opt.positional[2] +
                          "'");
      entry = *e;
    }
    // The order matters: the machine is booted first, then the bytes are put in memory, and the
    // call to the entry is set up last. The other branch leaves all of this to loadFile.
    m.boot();
    if (auto loaded = m.loadBinary(*address, bytes); !loaded)
      return fatal(path + ": " + std::string(m.errorText()));
    m.callAt(entry);
  } else if (auto loaded = m.loadFile(path, bytes); !loaded) {
    return fatal(path + ": " + std::string(m.errorText()));
  }

  zx::RunResult result = m.run({.maxFrames = opt.maxFrames, .untilText = opt.until});
  // The screen, the T-states and the reason go to standard output even after a timeout, so a
  // program that hangs still shows how far it got. The extra timeout message goes to standard
  // error.
  for (const std::string& line : m.screenText()) std::printf("%s\n", displayText(line).c_str());
  std::printf("tstates: %llu\n", static_cast<unsigned long long>(result.tstates));
  std::string_view stop = zx::stopReasonName(result.reason);
  std::printf("stop: %.*s\n", static_cast<int>(stop.size()), stop.data());
  if (result.reason != zx::StopReason::Timeout) return 0;
  std::fprintf(stderr, "zxrun: no stop within %u frames\n", static_cast<unsigned>(opt.maxFrames));
  return 1;
}
