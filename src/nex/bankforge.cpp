// bankforge: runs a script against one builder and writes the .nex file.
#include <fmt/format.h>

#include <cerrno>
#include <cstdio>

#include "common/fs.h"
#include "common/text.h"
#include "nex/nex.h"
#include "nex/nex_internal.h"

namespace mvn {

namespace {

constexpr std::string_view kUsage =
    "usage: bankforge FILEIN FILEOUT [--ram-required N]\n"
    "\n"
    "Builds a ZX Next .nex file from a small line-based DSL (FILEIN)\n"
    "describing which files/loading-screens go into which banks.\n"
    "\n"
    "  FILEIN             the DSL script: one command per line, the directives\n"
    "                     !COR/!BMP/!SCR/!SLR/!SHR/!SHC/!PCSP/!MMU/!BANK and plain\n"
    "                     \"file,bank,address[,SNA banks...]\" lines\n"
    "  FILEOUT            output .nex path\n"
    "  --ram-required N   RAM required in MB (optional; defaults to\n"
    "                     auto-detecting from which banks were used)\n"
    "  -h, --help          show this message\n";

struct CommandLine {
  std::optional<std::string> fileIn;
  std::optional<std::string> fileOut;
  std::optional<std::int64_t> ramSize;
};

// Returns 2, so that a bad command line can be told from the failures that end with status 1.
int commandLineError(ToolOutput& io, std::string_view message) {
  io.err += fmt::format("bankforge: error: {}\n", message);
  return 2;
}

int commonEnd(ToolOutput& io, ErrorCode code) {
  io.err += fmt::format("error: {}\n", errorName(code));
  return 1;
}

// The parsed command line, or the exit status of a command-line error.
std::expected<CommandLine, int> parseCommandLine(std::span<const std::string> args, ToolOutput& io) {
  CommandLine cmd;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--ram-required") {
      if (i + 1 == args.size())
        return std::unexpected(commandLineError(io, "argument --ram-required: expected one argument"));
      // The pre-increment consumes the value, so the loop does not take it for a file name. A
      // repeated option overwrites the earlier value.
      auto value = nex::readDecimal(args[++i]);
      if (!value) return std::unexpected(commandLineError(io, "argument --ram-required: invalid int value"));
      // The header byte holds N - 1.
      if (*value < 1 || *value > 256)
        return std::unexpected(commandLineError(io, "argument --ram-required: N must be from 1 to 256"));
      cmd.ramSize = *value;
    } else if (!cmd.fileIn) {
      cmd.fileIn = arg;
    } else if (!cmd.fileOut) {
      cmd.fileOut = arg;
    } else {
      return std::unexpected(commandLineError(io, "unrecognized argument: " + arg));
    }
  }
  // Checked after the loop because the option may stand before, between or after the two file
  // names.
  if (!cmd.fileIn)
    return std::unexpected(commandLineError(io, "the following arguments are required: FILEIN, FILEOUT"));
  if (!cmd.fileOut) return std::unexpected(commandLineError(io, "the following arguments are required: FILEOUT"));
  return cmd;
}

}  // namespace

// Runs parse, script, assembly and write in that order and stops at the first failure, so the
// output file is not touched unless the whole script succeeded. Text is collected in io and
// printed later by printToolOutput.
int bankforgeMain(std::span<const std::string> args, ToolOutput& io) {
  if (args.empty() || args[0] == "-h" || args[0] == "--help") {
    io.out += kUsage;
    return 0;
  }
  auto cmd = parseCommandLine(args, io);
  if (!cmd) return cmd.error();
  io.out += cmd->ramSize ? fmt::format("{}\n", *cmd->ramSize) : std::string("None\n");

  // The builder keeps this pointer and adds its messages to the same text, so io has to outlive
  // it.
  auto builder = initNexBuilder(&io.out);
  if (!builder) return commonEnd(io, builder.error());
  auto script = readFile(*cmd->fileIn, nex::kScriptLimit);
  if (!script) {
    // An oversized script is reported as StreamTooLong; other read errors keep their own code.
    ErrorCode code = script.error() == ErrorCode::FileTooBig ? ErrorCode::StreamTooLong : script.error();
    io.err += fmt::format("bankforge: error: cannot read the script '{}': {}\n", *cmd->fileIn, errorName(code));
    return 1;
  }

  // A view into script, which must stay alive and unchanged while the lines are run.
  std::string_view text = *script;
  std::uint32_t number = 1;
  for (std::size_t start = 0;; ++number) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (auto ran = runScriptLine(*builder, ScriptLine{line, number}); !ran) {
      io.err += fmt::format("bankforge: error at line {}: {}\n", number, errorName(ran.error()));
      return 1;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  auto image = assembleNexImage(*builder, cmd->ramSize);
  if (!image) return commonEnd(io, image.error());
  // An empty optional means the script placed no bank and no screen; that counts as success and
  // leaves no file.
  if (!*image) return 0;
  auto outPath = normalizeScriptPath(*cmd->fileOut);
  if (!outPath) return commonEnd(io, outPath.error());
  const NexBytes& bytes = **image;
  std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto written = writeFileAtomic(*outPath, data); !written) {
    io.err += fmt::format("bankforge: error: cannot write '{}': {}; nothing written\n", *cmd->fileOut,
                          errorName(written.error()));
    return 1;
  }
  return 0;
}

// Prints both texts and returns the exit status. A failed write to out turns status 0 into 1, but
// a status that already reports an error is kept.
int printToolOutput(const ToolOutput& io, int status, std::FILE* out, std::FILE* err) {
  // Cleared so that a value left by an earlier call is not taken for the cause of a write failure
  // below.
  errno = 0;
  bool written = std::fwrite(io.out.data(), 1, io.out.size(), out) == io.out.size();
  // The flush stands first in the condition so that it runs even after a short write; buffered
  // output may fail only at this point.
  written = std::fflush(out) == 0 && written;
  // Saved before the write to err, which could change errno.
  const int cause = errno;
  std::fwrite(io.err.data(), 1, io.err.size(), err);
  if (!written) {
    ErrorCode code = cause == 0 ? ErrorCode::WriteFailed : errorFromErrno(cause);
    // Keeps the message about writing when errno has no more specific code.
    if (code == ErrorCode::Unexpected) code = ErrorCode::WriteFailed;
    std::fputs(fmt::format("error: {}\n", errorName(code)).c_str(), err);
    if (status == 0) status = 1;
  }
  std::fflush(err);
  return status;
}

}  // namespace mvn
