/*
 * Collects diagnostics, filters them and renders them as text lines. Coded reports get their
 * prefix first and then pass through addDiagnostic, which applies the expected count, drops
 * repeats and appends what is left. Later steps may fill in a file name or move an entry but
 * remove none, so the error counter stays in step with the list.
 */
#include "common/diagnostics.h"

#include <algorithm>

#include "common/text.h"

namespace mvn {

std::string_view diagnosticKindName(DiagnosticKind kind) {
  switch (kind) {
    case DiagnosticKind::error: return "error";
    case DiagnosticKind::warning: return "warning";
    case DiagnosticKind::note: return "note";
  }
  // Reached only by a value outside the enumerators, since each case returns.
  return "error";
}

DiagnosticSink::DiagnosticSink(const std::vector<std::string>& disabledCodes, std::uint32_t expectedWarnings,
                               bool hideWarningCodes)
    : disabled_(disabledCodes.begin(), disabledCodes.end()),
      expected_(expectedWarnings),
      hideCodes_(hideWarningCodes) {}

Status DiagnosticSink::addDiagnostic(std::string_view file, DiagnosticKind kind, SourcePos pos,
                                     std::string_view text) {
  if (kind != DiagnosticKind::error) {
    ++seenCount_;
    // Runs before the repeat check, so a swallowed message is not remembered, and repeats use up
    // the count too. With expected_ at 2, three identical warnings leave the third one listed.
    if (seenCount_ <= expected_) return {};
  }
  auto number = textNumbers_.find(text);
  if (number == textNumbers_.end()) {
    // The number must fit in 31 bits: the key shifts it left by one, and a larger one would spill
    // into the line bits.
    if (textNumbers_.size() >= (std::uint32_t{1} << 31)) return fail(ErrorCode::OutOfMemory);
    number = textNumbers_.emplace(std::string(text), static_cast<std::uint32_t>(textNumbers_.size())).first;
  }
  // Errors and notes share one kind class, so a note repeating an error is dropped.
  const std::uint64_t kindClass = kind == DiagnosticKind::warning ? 1 : 0;
  const std::uint64_t key = std::uint64_t{pos.line} << 32 | std::uint64_t{number->second} << 1 | kindClass;
  if (!seen_.insert(key).second) return {};
  list_.push_back(Diagnostic{std::string(text), std::string(file), pos, kind});
  if (kind == DiagnosticKind::error) ++errors_;
  return {};
}

Status DiagnosticSink::warnWithCode(std::string_view file, std::string_view code, SourcePos pos,
                                    std::string_view text) {
  // Tested before counting, so a disabled warning does not use up the expected count. The code is
  // matched without its "W".
  if (disabled_.contains(std::string(code))) return {};
  // The bare text is then what repeats are matched on, so two codes with the same text on one line
  // give one entry.
  if (hideCodes_) return addDiagnostic(file, DiagnosticKind::warning, pos, text);
  std::string full = "[W";
  full += code;
  full += "] ";
  full += text;
  return addDiagnostic(file, DiagnosticKind::warning, pos, full);
}

Status DiagnosticSink::errorWithCode(std::uint32_t line, std::string_view file, std::string_view code,
                                     std::string_view text) {
  std::string full = "[E";
  full += code;
  full += "] ";
  full += text;
  return addDiagnostic(file, DiagnosticKind::error, SourcePos{0, 0, line, 0}, full);
}

// An index taken earlier goes stale if moveLastInLineOrder has since placed an entry below it.
void DiagnosticSink::nameFileFrom(std::size_t from, std::string_view file) {
  for (std::size_t i = from; i < list_.size(); ++i)
    if (list_[i].file.empty()) list_[i].file = file;
}

void DiagnosticSink::moveLastInLineOrder() {
  if (list_.size() < 2) return;
  const std::uint32_t line = list_.back().pos.line;
  auto target = std::find_if(list_.begin(), list_.end() - 1,
                             [line](const Diagnostic& d) { return d.pos.line >= line; });
  std::rotate(target, list_.end() - 1, list_.end());
}

bool DiagnosticSink::hasErrors() const { return errorCount() != 0; }

std::size_t DiagnosticSink::errorCount() const { return errors_; }

std::string formatDiagnostic(std::string_view mainFile, std::string_view file, const Diagnostic& d) {
  std::string line = escapeControlBytes(file.empty() ? mainFile : file);
  // Line 0 is no line: such a report is about the file as a whole.
  if (d.pos.line != 0) {
    line += ':';
    line += std::to_string(d.pos.line);
  }
  line += ": ";
  line += diagnosticKindName(d.kind);
  line += ": ";
  line += escapeControlBytes(d.text);
  return line;
}

// The list pointers must not be null.
std::vector<std::string> formatDiagnostics(std::string_view mainFile,
                                           const std::vector<const std::vector<Diagnostic>*>& lists) {
  std::vector<std::string> lines;
  std::size_t count = 0;
  for (const auto* list : lists) count += list->size();
  lines.reserve(count);
  for (const auto* list : lists)
    for (const Diagnostic& d : *list) lines.push_back(formatDiagnostic(mainFile, d.file, d));
  return lines;
}

std::vector<std::string> formatDiagnostics(std::string_view mainFile, const DiagnosticSink& sink) {
  return formatDiagnostics(mainFile, {&sink.diagnostics()});
}

}  // namespace mvn
