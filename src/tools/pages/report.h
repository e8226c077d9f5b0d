#pragma once
// How the page tools end a run: a fatal message, an error name, or success.
#include <string>
#include <string_view>

#include "tools/pages/pages.h"

namespace mvn::pages {

// Why a run stops: a fatal message (status 2) or an error's name (status 1).
struct Stop {
  ErrorCode code = ErrorCode::Ok;
  std::string fatal;
};
using Step = std::expected<void, Stop>;

inline std::unexpected<Stop> stopWith(ErrorCode code) { return std::unexpected(Stop{code, {}}); }
inline std::unexpected<Stop> stopFatal(std::string message) {
  return std::unexpected(Stop{ErrorCode::Ok, std::move(message)});
}

inline Step say(std::FILE* out, std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) return stopWith(ErrorCode::WriteFailed);
  return {};
}

inline Step flushed(std::FILE* out) {
  if (std::fflush(out) != 0) return stopWith(ErrorCode::WriteFailed);
  return {};
}

// Everything a split produces, built in memory before any file is written.
struct PageSet {
  std::vector<PageEntry> entries;  // every page, skipped ones included
  std::vector<PageEntry> written;  // the pages that get a file
  std::vector<LoaderLine> lines;
  std::string image;               // the tokenized .P loader
};
Result<PageSet> preparePageSet(std::string_view binary, std::string_view base);

inline void printFatalPrefix(std::FILE* err, std::string_view prefix) {
  std::fwrite(prefix.data(), 1, prefix.size(), err);
}

// One line on standard error, the tool's prefix first; the exit status 2.
inline int fatalExit(const ToolStreams& io, std::string_view prefix, std::string_view message) {
  printFatalPrefix(io.err, prefix);
  std::fwrite(message.data(), 1, message.size(), io.err);
  std::fputc('\n', io.err);
  std::fflush(io.err);
  return 2;
}

// "error: <ErrorName>" on standard error; the exit status 1.
inline int errorExit(const ToolStreams& io, ErrorCode code) {
  std::string line = "error: " + std::string(errorName(code)) + "\n";
  std::fwrite(line.data(), 1, line.size(), io.err);
  std::fflush(io.err);
  return 1;
}

// Ends a run: flushes the report first, so that no line already written is lost.
inline int finishRun(const ToolStreams& io, std::string_view prefix, const Step& step) {
  bool reported = std::fflush(io.out) == 0;
  if (!step && step.error().code == ErrorCode::Ok) return fatalExit(io, prefix, step.error().fatal);
  if (!step) return errorExit(io, step.error().code);
  return reported ? 0 : errorExit(io, ErrorCode::WriteFailed);
}

}  // namespace mvn::pages
