/*
 * Reduces a program text by greedy line deletion, with the caller's predicate as the sole judge of
 * each candidate. The predicate can use complainsMore, which compares the sets that complaints
 * extracts from two compiler outputs, to turn down a candidate. keepFailure then stores the result
 * under the binary root.
 */
#include "differential/minimise.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "support/test_support.h"

namespace mvn::test {

std::string minimiseProgram(const std::string& program, const std::function<bool(const std::string&)>& stillFails,
                            int maxTries) {
  std::vector<std::string> lines;
  std::string current;
  for (char c : program) {
    if (c == '\n') {
      lines.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  // A last line without a newline still counts; text() ends each line with one, so the result may
  // gain a final newline.
  if (!current.empty()) lines.push_back(current);
  auto text = [](const std::vector<std::string>& ls) {
    std::string s;
    for (const auto& l : ls) s += l + "\n";
    return s;
  };
  int tries = 0;
  // Another pass follows any deletion, since a line needed earlier may now be removable; maxTries
  // caps predicate calls across all passes.
  for (bool shrunk = true; shrunk && tries < maxTries;) {
    shrunk = false;
    // Going backwards, erasing line i leaves the indexes still to be visited unchanged.
    for (std::size_t i = lines.size(); i-- > 0 && tries < maxTries;) {
      std::vector<std::string> candidate = lines;
      candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(i));
      ++tries;
      if (stillFails(text(candidate))) {
        lines = std::move(candidate);
        shrunk = true;
      }
    }
  }
  return text(lines);
}

std::set<std::string> complaints(std::string_view messages) {
  std::set<std::string> found;
  for (std::size_t at = messages.find("[W"); at != std::string_view::npos; at = messages.find("[W", at + 2)) {
    std::size_t end = at + 2;
    while (end < messages.size() && messages[end] >= '0' && messages[end] <= '9') ++end;
    // Needs a digit and the closing bracket: "[W100]" gives "W100", while "[W12 not" gives
    // nothing.
    if (end > at + 2 && end < messages.size() && messages[end] == ']')
      found.insert(std::string(messages.substr(at + 1, end - at - 1)));
  }
  if (messages.find(": error:") != std::string_view::npos) found.insert("error");
  return found;
}

bool complainsMore(std::string_view original, std::string_view candidate) {
  std::set<std::string> before = complaints(original);
  for (const auto& c : complaints(candidate))
    if (!before.contains(c)) return true;
  return false;
}

std::string keepFailure(const std::string& name, const std::string& program) {
  std::filesystem::path dir = std::filesystem::path(binaryRoot()) / "differential-failures";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::filesystem::path file = dir / (name + ".bas");
  std::ofstream(file) << program;
  return file.string();
}

}  // namespace mvn::test
