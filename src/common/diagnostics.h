#pragma once
// Diagnostics: every stage records problems in the user's program in a
// DiagnosticSink and turns it into text lines at its end; only the driver prints.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/error.h"
#include "common/text.h"

namespace mvn {

struct SourcePos {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

enum class DiagnosticKind : std::uint8_t { error = 0, warning = 1, note = 2 };

std::string_view diagnosticKindName(DiagnosticKind kind);

struct Diagnostic {
  std::string text;
  std::string file;  // empty: the main program file
  SourcePos pos;
  DiagnosticKind kind = DiagnosticKind::error;
};

class DiagnosticSink {
 public:
  DiagnosticSink() = default;
  DiagnosticSink(const std::vector<std::string>& disabledCodes, std::uint32_t expectedWarnings,
                 bool hideWarningCodes);

  // The one entry through which every message enters: counts warnings and notes
  // against the expected count, drops repeats of (kind class, line, text).
  Status addDiagnostic(std::string_view file, DiagnosticKind kind, SourcePos pos, std::string_view text);
  // A numbered warning: dropped when its code is disabled, "[Wnnn] " prefixed
  // unless codes are hidden.
  Status warnWithCode(std::string_view file, std::string_view code, SourcePos pos, std::string_view text);
  // A numbered error at a line (column 0): always "[Ennn] " prefixed.
  Status errorWithCode(std::uint32_t line, std::string_view file, std::string_view code, std::string_view text);

  // Convenience forms for plain messages.
  Status error(std::string_view file, SourcePos pos, std::string_view text) {
    return addDiagnostic(file, DiagnosticKind::error, pos, text);
  }
  Status warning(std::string_view file, SourcePos pos, std::string_view text) {
    return addDiagnostic(file, DiagnosticKind::warning, pos, text);
  }

  // Gives the diagnostics from number `from` on that name no file the file
  // `file` (a stage that learns the file only after reporting, by line).
  void nameFileFrom(std::size_t from, std::string_view file);

  // Moves the last diagnostic in front of the oldest one whose line is at least
  // its line (lines compared alone); it stays last when there is none.
  void moveLastInLineOrder();

  const std::vector<Diagnostic>& diagnostics() const { return list_; }
  bool hasErrors() const;
  std::size_t errorCount() const;

 private:
  std::vector<Diagnostic> list_;
  std::unordered_set<std::string> disabled_;
  // Repeats are found by (kind class, line, text). Each distinct text is kept
  // once and numbered, so a key is one integer: a program that does not fit
  // raises the same warning at every line, hundreds of thousands of times.
  std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> textNumbers_;
  std::unordered_set<std::uint64_t> seen_;
  std::uint32_t expected_ = 0;
  std::uint32_t seenCount_ = 0;
  std::size_t errors_ = 0;  // kept beside the list: stages ask after every line
  bool hideCodes_ = false;
};

// "file:line: kind: text" for one diagnostic, naming `file` (`mainFile` when empty).
std::string formatDiagnostic(std::string_view mainFile, std::string_view file, const Diagnostic& d);

// "file:line: kind: text" for every diagnostic of every list, list after list; an
// empty file name prints as `mainFile`.
std::vector<std::string> formatDiagnostics(std::string_view mainFile,
                                           const std::vector<const std::vector<Diagnostic>*>& lists);
std::vector<std::string> formatDiagnostics(std::string_view mainFile, const DiagnosticSink& sink);

}  // namespace mvn
