#pragma once
// mvnpack: wraps binary blocks described by a JSON job document in a ZX Spectrum
// container (raw binary, SNA, Z80, TAP or TZX) through the image writers.
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/image_layout.h"

namespace mvn {

enum class JobFormat : std::uint8_t { bin = 0, sna = 1, z80 = 2, tap = 3, tzx = 4 };

struct LoaderOptions {
  bool basic = true;
  bool autorun = true;
};

struct JobBlock {
  std::optional<std::uint32_t> page;  // absent: the fixed region
  std::uint16_t addr = 0;
  std::string file;
};

struct JobDocument {
  JobFormat format = JobFormat::bin;
  std::uint16_t org = 0;
  std::uint16_t entry = 0;
  std::string name = "program";
  LoaderOptions loader;
  std::vector<JobBlock> blocks;
};

inline constexpr std::size_t kJobSizeLimit = 1048576;
inline constexpr std::size_t kBlockFileSizeLimit = 1048576;

// "bin", "sna", "z80", "tap", "tzx".
std::string_view jobFormatName(JobFormat format);

// One JSON document into a job. SyntaxError, UnexpectedEndOfInput, InvalidUtf8,
// LimitExceeded (not a strict JSON document), UnexpectedToken (a value of the
// wrong type), InvalidNumber (not an integer), Overflow (out of range),
// InvalidEnumTag (no such format), UnknownField, DuplicateField, MissingField.
Result<JobDocument> parseJobDocument(std::string_view text);

struct PackCommand {
  bool help = false;
  std::optional<std::string> jobPath;  // none: the job comes in on standard input
  std::optional<std::string> outputPath;  // none: the container goes to standard output
};

// The arguments after the program name; on failure the fatal message.
std::expected<PackCommand, std::string> parsePackCommandLine(std::span<const std::string> args);

// Where a block's relative "file" is looked up: the job path's directory, or the
// current directory (empty) for a bare name or standard input.
std::filesystem::path jobDirectory(const std::optional<std::string>& jobPath);
std::filesystem::path blockFilePath(const std::filesystem::path& jobDir, std::string_view file);

// The block file that could not be read, as the job names it, and why.
struct BlockFileFailure {
  std::string file;
  ErrorCode code = ErrorCode::Ok;
};

// Reads every block's file in job order into the layout (origin = org, entry =
// entry); the first failure.
std::expected<ImageLayout, BlockFileFailure> readJobLayout(const JobDocument& job,
                                                           const std::filesystem::path& jobDir);
std::string reportBlockFileFailure(const BlockFileFailure& failure);

// The container's bytes from the format's writer.
Result<std::vector<std::uint8_t>> buildContainer(const JobDocument& job, const ImageLayout& layout);

std::string_view packUsageText();
std::string reportBuildFailure(JobFormat format, ErrorCode code);
// The same, naming the entry or the block (its file and address) that lies below
// RAM when a snapshot writer refuses the job with OrgBelowRam, and the block that
// runs past $FFFF when a writer refuses it with DoesNotFit.
std::string reportBuildFailure(const JobDocument& job, const ImageLayout& layout, ErrorCode code);
// A tape refused with BlockOverBasicArea: the block (its file and addresses)
// that lies over the system variables or the BASIC loader.
std::string reportBasicAreaFailure(const JobDocument& job, const ImageLayout& layout);
std::string reportWriteFailure(std::string_view path, ErrorCode code);

struct PackStreams {
  std::FILE* in = stdin;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// "mvnpack: " and the message on the error stream.
void printFatalPrefix(std::FILE* err, std::string_view message);
// printFatalPrefix, then flushes; returns the exit status 1 for the caller to end with.
int fatalExit(std::FILE* err, std::string_view message);

// The whole program over `args` (without the program name); returns the exit status.
int packMain(std::span<const std::string> args, const PackStreams& io = {});

}  // namespace mvn
