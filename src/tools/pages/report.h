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

// Ends a run: flushes the report (so no line already written is lost), then writes
// the fatal line with the tool's prefix or "error: <ErrorName>".
inline int finishRun(const ToolStreams& io, std::string_view prefix, const Step& step) {
  bool outOk = std::fflush(io.out) == 0;
  if (step) {
    if (outOk) return 0;
    std::fputs("error: WriteFailed\n", io.err);
    std::fflush(io.err);
    return 1;
  }
  if (step.error().code == ErrorCode::Ok) {
    std::string line = std::string(prefix) + step.error().fatal + "\n";
    std::fputs(line.c_str(), io.err);
    std::fflush(io.err);
    return 2;
  }
  std::string line = "error: " + std::string(errorName(step.error().code)) + "\n";
  std::fputs(line.c_str(), io.err);
  std::fflush(io.err);
  return 1;
}

}  // namespace mvn::pages
