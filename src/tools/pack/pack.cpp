// mvnpack's run: command line, job and block files, the writer for the format,
// and the container written to a file or standard output.
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "common/compile_options.h"
#include "common/fs.h"
#include "images/images.h"
#include "tools/pack/pack.h"

namespace mvn {
namespace {

// Passed to fputs through data(), which needs the terminating NUL that a string literal has.
constexpr std::string_view kUsage =
    "Usage: mvnpack [job.json] [-o output]\n"
    "\n"
    "Wraps a program's blocks in a ZX Spectrum container (bin, sna, z80,\n"
    "tap, tzx) as described by a JSON job document. Reads the job from\n"
    "stdin if no file is given, and writes the container to stdout\n"
    "unless -o names a file.\n"
    "\n"
    "A job document looks like this:\n"
    "\n"
    "  {\n"
    "    \"format\": \"tap\",\n"
    "    \"org\": 32768,\n"
    "    \"entry\": 32768,\n"
    "    \"name\": \"myprog\",\n"
    "    \"loader\": { \"basic\": true, \"autorun\": true },\n"
    "    \"blocks\": [\n"
    "      { \"addr\": 32768, \"file\": \"main.bin\" },\n"
    "      { \"page\": 0, \"addr\": 49152, \"file\": \"bank0.bin\" },\n"
    "      { \"page\": 3, \"addr\": 49152, \"file\": \"bank3.bin\" }\n"
    "    ]\n"
    "  }\n"
    "\n"
    "A block with no \"page\" belongs to the always-mapped fixed region;\n"
    "one with a \"page\" is loaded into that RAM bank through the window\n"
    "at $C000. \"file\" paths resolve relative to the job document's own\n"
    "directory, or to the current directory when the job comes in on\n"
    "stdin.\n"
    "\n"
    "Options:\n"
    "  -o <file>     write the container here instead of to stdout\n"
    "  -h, --help    show this message\n";

// A failure outside the tool's own messages: "error: " and the error's name.
int genericFailure(const PackStreams& io, ErrorCode code) {
  // Output goes out before the message so that the two keep their order when both streams lead to
  // the same place.
  std::fflush(io.out);
  std::fputs("error: ", io.err);
  std::fputs(std::string(errorName(code)).c_str(), io.err);
  std::fputc('\n', io.err);
  std::fflush(io.err);
  return 1;
}

// A closed pipe is recognised first. An errno that errorFromErrno reports as Unexpected becomes
// InputOutput, since it came from a stream operation.
ErrorCode streamError(int err) {
  if (err == EPIPE) return ErrorCode::BrokenPipe;
  const ErrorCode code = errorFromErrno(err);
  return code == ErrorCode::Unexpected ? ErrorCode::InputOutput : code;
}

// Reads in pieces of 64 KiB until the end of the input. The limit is tested before each piece is
// appended, so data never grows beyond it; input of exactly limit bytes is accepted.
Result<std::string> readStream(std::FILE* in, std::size_t limit) {
  std::string data;
  char buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, in);
    if (data.size() + n > limit) return fail(ErrorCode::StreamTooLong);
    data.append(buffer, n);
    // A short count from fread means either the end of the input or an error, and ferror after the
    // loop tells which.
    if (n < sizeof buffer) break;
  }
  if (std::ferror(in)) return fail(streamError(errno));
  return data;
}

// Flushes even when there are no bytes, because stdio buffers its output and a full disk or closed
// pipe may show up only then. A plain InputOutput is reported as WriteFailed, while more precise
// codes such as BrokenPipe are kept.
Status writeStream(std::FILE* out, std::span<const std::uint8_t> bytes) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
    const ErrorCode code = streamError(errno);
    return fail(code == ErrorCode::InputOutput ? ErrorCode::WriteFailed : code);
  }
  if (std::fflush(out) != 0) {
    const ErrorCode code = streamError(errno);
    return fail(code == ErrorCode::InputOutput ? ErrorCode::WriteFailed : code);
  }
  return {};
}

// The flattened blocks as one raw image (flattening refuses blocks past $FFFF).
Result<std::vector<std::uint8_t>> buildRawBinary(const ImageLayout& layout) {
  auto flat = flattenBanks(layout.blocks);
  if (!flat) return fail(flat.error());
  // flat->bytes is a member of a local result, so without std::move the vector would be copied.
  return std::move(flat->bytes);
}

// Runs the steps in a fixed order: arguments, job text, job, block files, container, output. No
// container byte is written until the whole container has been built, so an earlier failure leaves
// the output untouched. Failures on the standard streams go through genericFailure, the others
// through fatalExit with a message of their own.
int runPack(std::span<const std::string> args, const PackStreams& io) {
  auto command = parsePackCommandLine(args);
  if (!command) return fatalExit(io.err, command.error());
  if (command->help) {
    std::fputs(kUsage.data(), io.out);
    // The flush is checked so that help text which could not be delivered ends with status 1.
    if (std::fflush(io.out) != 0) return genericFailure(io, streamError(errno));
    return 0;
  }

  std::string jobText;
  if (command->jobPath) {
    auto text = readFile(*command->jobPath, kJobSizeLimit);
    if (!text)
      return fatalExit(io.err, fmt::format("cannot read job file: {}: {}", *command->jobPath, errorName(text.error())));
    jobText = std::move(*text);
  } else {
    auto text = readStream(io.in, kJobSizeLimit);
    if (!text) return genericFailure(io, text.error());
    jobText = std::move(*text);
  }

  auto job = parseJobDocument(jobText);
  if (!job) return fatalExit(io.err, "invalid job document: " + std::string(errorName(job.error())));

  // Paths of block files are resolved against the job file's directory, which is empty when the
  // job came from standard input.
  auto layout = readJobLayout(*job, jobDirectory(command->jobPath));
  if (!layout) return fatalExit(io.err, reportBlockFileFailure(layout.error()));

  auto container = buildContainer(*job, *layout);
  // This code is taken out first because its message needs the reserved tape area, which
  // reportBuildFailure does not work out.
  if (!container && container.error() == ErrorCode::BlockOverBasicArea)
    return fatalExit(io.err, reportBasicAreaFailure(*job, *layout));
  if (!container) return fatalExit(io.err, reportBuildFailure(*job, *layout, container.error()));

  if (command->outputPath) {
    // Only a view of the container's bytes, so container must stay alive until the write is done.
    const std::string_view data(reinterpret_cast<const char*>(container->data()), container->size());
    if (auto written = writeFileAtomic(*command->outputPath, data); !written)
      return fatalExit(io.err, reportWriteFailure(*command->outputPath, written.error()));
    return 0;
  }
  if (auto st = writeStream(io.out, *container); !st) return genericFailure(io, st.error());
  return 0;
}

}  // namespace

// Works in two passes. The first splits a long option with a value, so "--name=value" becomes
// "--name" and "value"; the second walks the resulting list. Short options are not split: "-o=x"
// stays one argument.
std::expected<PackCommand, std::string> parsePackCommandLine(std::span<const std::string> given) {
  std::vector<std::string> args;
  for (const std::string& arg : given) {
    const std::size_t eq = arg.find('=');
    if (arg.size() > 2 && arg.starts_with("--") && eq != std::string::npos) {
      args.push_back(arg.substr(0, eq));
      args.push_back(arg.substr(eq + 1));
    } else {
      args.push_back(arg);
    }
  }
  PackCommand command;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Help ends the parsing at once, so later arguments are not examined; a mistake before it is
    // still reported.
    if (arg == "-h" || arg == "--help") {
      command.help = true;
      return command;
    }
    if (arg == "-o") {
      // The argument after -o is taken as it stands, even if it looks like an option: "-o -h"
      // names an output file "-h". When -o is repeated, the last one counts.
      if (i + 1 == args.size()) return std::unexpected(std::string("argument -o: expected one argument"));
      command.outputPath = args[++i];
    } else if (arg == "-") {
      // Selects standard input by dropping a path given earlier, which also makes room for a later
      // one: "a.json - b.json" reads b.json.
      command.jobPath.reset();
    } else if (!command.jobPath) {
      command.jobPath = arg;
    } else {
      return std::unexpected("unrecognized argument: " + arg);
    }
  }
  return command;
}

// parent_path turns "jobs/a.json" into "jobs" and a bare "a.json" into an empty path.
std::filesystem::path jobDirectory(const std::optional<std::string>& jobPath) {
  if (!jobPath) return {};
  return std::filesystem::path(*jobPath).parent_path();
}

std::filesystem::path blockFilePath(const std::filesystem::path& jobDir, std::string_view file) {
  const std::filesystem::path path(file);
  // The root directory test matters on Windows, where a path such as "\x.bin" has a root but no
  // drive and is therefore not absolute.
  if (path.is_absolute() || path.has_root_directory() || jobDir.empty()) return path;
  return jobDir / path;
}

// Adds one placed block for each job block and stops at the first failure, so in a finished layout
// index i means the same block in both lists. The report functions below depend on this to find
// file names.
std::expected<ImageLayout, BlockFileFailure> readJobLayout(const JobDocument& job,
                                                           const std::filesystem::path& jobDir) {
  ImageLayout layout;
  layout.origin = job.org;
  layout.entry = job.entry;
  for (const JobBlock& block : job.blocks) {
    // The system would read a path only up to its first NUL: another file.
    if (block.file.find('\0') != std::string::npos)
      return std::unexpected(BlockFileFailure{block.file, ErrorCode::InvalidArgument});
    auto bytes = readFile(blockFilePath(jobDir, block.file), kBlockFileSizeLimit);
    if (!bytes) return std::unexpected(BlockFileFailure{block.file, bytes.error()});
    // readFile gives characters while the layout holds unsigned bytes, hence the copy through the
    // iterators.
    layout.blocks.push_back(PlacedBlock{std::vector<std::uint8_t>(bytes->begin(), bytes->end()), block.page, block.addr});
  }
  return layout;
}

// Chooses the writer by format. The raw binary uses only the blocks, the snapshots also take the
// address just below org, and the tapes take the job's name and loader flags instead.
Result<std::vector<std::uint8_t>> buildContainer(const JobDocument& job, const ImageLayout& layout) {
  // For org 32768 this is 32767. The subtraction is done in int, so org 0 gives -1, which the cast
  // wraps to 65535.
  const auto clear = static_cast<std::uint16_t>(job.org - 1);
  switch (job.format) {
    case JobFormat::bin: return buildRawBinary(layout);
    case JobFormat::sna: return writeSnaSnapshot(clear, layout);
    case JobFormat::z80: return writeZ80Snapshot(clear, layout);
    case JobFormat::tap:
    case JobFormat::tzx: break;
  }
  // The switch has returned for the other formats, so anything that is not tap here is tzx.
  const ImageFormat tape = job.format == JobFormat::tap ? ImageFormat::tap : ImageFormat::tzx;
  return writeBankedImage(tape, layout, job.name, job.loader.basic, job.loader.autorun);
}

std::string_view packUsageText() { return kUsage; }

std::string reportBuildFailure(JobFormat format, ErrorCode code) {
  return "cannot build " + std::string(jobFormatName(format)) + ": " + std::string(errorName(code));
}

// When there is no NUL, find returns npos and substr keeps the whole name.
std::string reportBlockFileFailure(const BlockFileFailure& failure) {
  // A NUL would cut the printed name short as it would the path.
  std::string shown = failure.file.substr(0, failure.file.find('\0'));
  return fmt::format("cannot read the block file '{}': {}", shown, errorName(failure.code));
}

// Starts from the short message and appends a detail only when a block or the entry is found that
// explains the code; otherwise the short message is returned alone.
std::string reportBuildFailure(const JobDocument& job, const ImageLayout& layout, ErrorCode code) {
  std::string message = reportBuildFailure(job.format, code);
  if (code == ErrorCode::DoesNotFit) {
    constexpr std::uint32_t kAddressSpace = 0x10000;
    for (std::size_t i = 0; i < job.blocks.size() && i < layout.blocks.size(); ++i) {
      // end is one past the last byte and is computed in 32 bits so that it cannot wrap at $10000.
      // A block at $C000 with 16384 bytes ends at exactly $10000 and fits; with 16385 bytes the
      // message gives its last address as $10000.
      const std::uint32_t end = std::uint32_t{job.blocks[i].addr} + layout.blocks[i].bytes.size();
      if (!job.blocks[i].page && end > kAddressSpace)
        return message + fmt::format(": the block of '{}' at ${:04X} ({} bytes) ends at ${:X}, past $FFFF",
                                     job.blocks[i].file, job.blocks[i].addr, layout.blocks[i].bytes.size(), end - 1);
    }
    return message;
  }
  const bool snapshot = job.format == JobFormat::sna || job.format == JobFormat::z80;
  if (code != ErrorCode::OrgBelowRam || !snapshot) return message;
  // The writers refuse a fixed block below RAM first, then the entry; the org
  // itself may be fine, so the message names what is not.
  constexpr std::uint16_t kRamStart = 0x4000;
  for (const JobBlock& block : job.blocks)
    if (!block.page && block.addr < kRamStart)
      return message + fmt::format(": the block of '{}' at ${:04X} lies below RAM (${:04X})", block.file, block.addr,
                                   kRamStart);
  // Reached only when no fixed block starts below RAM, which keeps the message in the order
  // described above.
  if (job.entry < kRamStart)
    return message + fmt::format(": the entry ${:04X} lies below RAM (${:04X})", job.entry, kRamStart);
  return message;
}

// Works out the reserved area again from the blocks and loader flags, then tests the blocks one at
// a time, since a test of all of them together would not tell which file to name. The first
// overlapping block is reported.
std::string reportBasicAreaFailure(const JobDocument& job, const ImageLayout& layout) {
  const bool paged = std::any_of(layout.blocks.begin(), layout.blocks.end(),
                                 [](const PlacedBlock& b) { return b.paged(); });
  auto reserved = reservedTapeArea(layout.blocks, paged, job.loader.basic, job.loader.autorun);
  // The layout's blocks are the job's, in its order.
  for (std::size_t i = 0; reserved && i < layout.blocks.size() && i < job.blocks.size(); ++i)
    if (auto span = blockInReservedArea(std::span(&layout.blocks[i], 1), *reserved))
      return fmt::format("cannot build {}: the block of '{}' {}", jobFormatName(job.format), job.blocks[i].file,
                         describeReservedOverlap(*span, *reserved));
  // Used when there is no reserved area or no single block overlaps it.
  return reportBuildFailure(job.format, ErrorCode::BlockOverBasicArea);
}

std::string reportWriteFailure(std::string_view path, ErrorCode code) {
  return fmt::format("cannot write output: {}: {}", path, errorName(code));
}

// The message is written by its length because a string_view need not end in a NUL.
void printFatalPrefix(std::FILE* err, std::string_view message) {
  std::fputs("mvnpack: ", err);
  std::fwrite(message.data(), 1, message.size(), err);
  std::fputc('\n', err);
}

int fatalExit(std::FILE* err, std::string_view message) {
  printFatalPrefix(err, message);
  std::fflush(err);
  return 1;
}

// Turns running out of memory anywhere in the run into an ordinary error message and status 1.
// Other exception types are not caught here and pass on to the caller.
int packMain(std::span<const std::string> args, const PackStreams& io) {
  try {
    const int status = runPack(args, io);
    std::fflush(io.out);
    return status;
  } catch (const std::bad_alloc&) {
    return genericFailure(io, ErrorCode::OutOfMemory);
  }
}

}  // namespace mvn
