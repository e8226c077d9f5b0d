#include "common/text.h"
#include "optimizer/optimizer.h"

namespace mvn {
namespace {

constexpr std::string_view lineEndBlanks = " \t\r\n";

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The position of the colon of a leading "name:" (the name a letter or "_",
// then letters and digits), or npos.
std::size_t labelColon(std::string_view line) {
  std::size_t p = 0;
  while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
  if (p >= line.size() || !(isAsciiLetter(line[p]) || line[p] == '_')) return std::string_view::npos;
  ++p;
  while (p < line.size() && (isAsciiLetter(line[p]) || isAsciiDigit(line[p]))) ++p;
  while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
  return p < line.size() && line[p] == ':' ? p : std::string_view::npos;
}

void splitLabelLines(std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t colon = labelColon(lines[i]);
    if (colon == std::string_view::npos) continue;
    std::string_view line = lines[i];
    if (colon + 1 >= line.find_last_not_of(lineEndBlanks) + 1) continue;  // the label stands alone
    std::string label = std::string(trim(line.substr(0, colon), lineEndBlanks)) + ":";
    std::string rest(trim(line.substr(colon + 1), lineEndBlanks));
    lines[i] = std::move(rest);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), std::move(label));
    // The instruction line is looked at next; it may start with a label too.
  }
}

bool isOptPragma(std::string_view line) {
  if (!line.starts_with('#')) return false;
  line.remove_prefix(1);
  if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) line.remove_prefix(1);
  if (!line.starts_with("pragma")) return false;
  line.remove_prefix(6);
  if (line.empty() || (line[0] != ' ' && line[0] != '\t')) return false;
  line.remove_prefix(1);
  if (!line.starts_with("opt")) return false;
  line.remove_prefix(3);
  return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

}  // namespace

Status resetAsmOptimizer(AsmOptimizer& run) {
  run.unknownCounter = 0;
  return {};
}

Result<std::string> asmOptimize(AsmOptimizer& /*run*/, std::vector<std::string>& lines, unsigned level) {
  splitLabelLines(lines);
  if (level >= 3) return fail(ErrorCode::NotBuiltYet);
  return joinAsmLinesDroppingOptPragmas(lines);
}

std::string joinAsmLinesDroppingOptPragmas(std::span<const std::string> lines) {
  std::string out;
  bool first = true;
  for (const auto& line : lines) {
    if (isOptPragma(line)) continue;
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  return out;
}

}  // namespace mvn
