#pragma once
// SD81 page tools: the page splitter, the ZX81 loader program (plain text and
// tokenized .P image) shared by cutpages and mkpages, and the two programs' mains.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace mvn::pages {

inline constexpr std::size_t kPageSize = 8192;
inline constexpr unsigned kFirstPage = 8;
// Page numbers are 8 bits wide: pages 8 to 255.
inline constexpr std::size_t kMaxPages = 256 - kFirstPage;
// Binaries are read whole below this size.
inline constexpr std::size_t kBinaryLimit = 16u * 1024 * 1024;

// ---- Page splitter ----

struct PageEntry {
  std::uint64_t start = 0;  // offset of the page's first byte in the binary
  std::uint64_t end = 0;    // inclusive offset of the page's last byte from the binary
  std::string data;         // always kPageSize bytes; empty for a skipped page
  std::string fileName;     // "<BASE>P<page>.BIN"; empty for a skipped page
  std::uint8_t page = 0;
  std::uint8_t block = 0;   // page - 8
  bool allZero = false;     // a full page of zero bytes: neither written nor loaded
};

// Cuts `binary` (never empty) into 8 KB pages named after `base` (upper-cased, every
// character with a ZX81 code). Fails with LimitExceeded when the binary needs more
// than kMaxPages pages.
Result<std::vector<PageEntry>> splitPages(std::string_view binary, std::string_view base);

// ---- Loader program text ----

struct LoaderLine {
  std::string text;  // ASCII, keywords spelled out
  std::uint16_t number = 0;
};

// The loader for the written pages (no all-zero entries), in page order.
Result<std::vector<LoaderLine>> buildLoaderLines(std::span<const PageEntry> pages);
// "<number> <text>\n" for every line.
std::string joinLoaderText(std::span<const LoaderLine> lines);
// "<dir>/<stem>_loader.txt", joined with "/" on every platform.
std::string textLoaderPath(std::string_view dir, std::string_view stem);
// The report's echo of the plain-text loader; fails with WriteFailed.
Status printTextLoader(std::FILE* out, std::string_view path, std::string_view text);

// ---- Tokenized ZX81 loader image ----

// One ASCII byte to its ZX81 character code, or InvalidCharacter.
Result<std::uint8_t> zx81CharCode(char c);

struct Zx81Keyword {
  std::string_view text;  // the spaces are part of the match
  std::uint8_t code;
};
inline constexpr std::size_t kKeywordCount = 65;
// In matching order.
std::span<const Zx81Keyword, kKeywordCount> zx81Keywords();

// Appends `value` low byte first.
void appendU16Le(std::string& list, std::uint16_t value);

// The five bytes that follow $7E after a numeric literal of value `v` (v >= 0).
// Fails with NumberOutOfRange when the binary exponent lies outside -129..126 or
// v is not finite.
Result<std::array<std::uint8_t, 5>> zx81NumberForm(double v);

// One tokenized program line: number (high byte first), length, body, $76.
Result<std::string> tokenizeLoaderLine(const LoaderLine& line);

// The .P image: system variables, the tokenized lines, a collapsed display file and
// the end of the variables area. Fails with InvalidCharacter, InvalidNumber,
// NumberOutOfRange, EndlessTokenizingLoop, or LimitExceeded when a line body or
// the image outgrows the ZX81's 16-bit fields.
Result<std::string> buildTokenizedLoader(std::span<const LoaderLine> lines);

// "<BASE>.P".
std::string tokenizedLoaderName(std::string_view base);
// "Tokenized BASIC loader (.p): <path>  (<size> bytes)\n"; fails with WriteFailed.
Status printTokenizedLoaderLine(std::FILE* out, std::string_view path, std::size_t size);

// ---- Shared by both programs ----

// The file name without directory and extension (the extension starts at the last
// "."; a name whose only "." is its first character has none).
std::string pathStem(std::string_view path);
// The directory part of `path`, or "." when it has none.
std::string outputDirOf(std::string_view path);
// The last path component of `baseText`, upper-cased ("a".."z" only).
std::string pageNameBase(std::string_view baseText);
// True when every character of `base` has a ZX81 code.
bool isZx81Representable(std::string_view base);
// "base name '<BASE>' is not representable in the ZX81 charset (avoid '_' and similar)"
std::string baseNameMessage(std::string_view base);

// Reads a binary to split: less than kBinaryLimit bytes (else StreamTooLong).
Result<std::string> readBinary(const std::filesystem::path& path);

// A set of output files that lands together: every file is first written beside its
// target under a temporary name, and only when all of them are written are they
// renamed into place. Files not committed are removed when the set goes away, so a
// failure part-way never leaves a mixture of new and old outputs behind.
class StagedFiles {
 public:
  StagedFiles() = default;
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;
  ~StagedFiles();

  Status add(const std::filesystem::path& target, std::string_view data);
  Status commit();

 private:
  struct Staged {
    std::filesystem::path target;
    std::filesystem::path temp;
  };
  std::vector<Staged> staged_;
};

// Starts `args[0]` with `args` as its argument vector (no shell), with this
// process's standard streams and environment, and waits for it. `searchPath` looks a
// bare name up on PATH. Fails with the starting error, or SubprocessFailed when the
// program does not end normally with status 0.
Status runProgram(const std::vector<std::string>& args, bool searchPath);

// The streams a tool reports to.
struct ToolStreams {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// The programs' mains: `args` is the whole argument vector, program name first.
// Return the exit status.
int cutpagesMain(std::span<const std::string> args, const ToolStreams& io);
int mkpagesMain(std::span<const std::string> args, const ToolStreams& io);

// The process entry of both programs: standard streams through 4096-byte buffers,
// the arguments handed to `toolMain`, and memory exhaustion reported as
// "error: OutOfMemory".
using ToolMain = int (*)(std::span<const std::string>, const ToolStreams&);
int runToolProcess(int argc, char** argv, ToolMain toolMain);

}  // namespace mvn::pages
