// Every runtime label the code generator can name is defined, as a label line,
// by the library file that the table pairs it with.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "codegen/codegen.h"

namespace mvn {
namespace {

std::set<std::string> labelsDefinedIn(const std::string& path) {
  std::set<std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != '.') continue;
    std::size_t end = line.find_first_of(": \t");
    if (end == std::string::npos) continue;
    // "label:" or "label EQU value"
    if (line[end] == ':' || line.find(" EQU ", end) == end) out.insert(line.substr(0, end));
  }
  return out;
}

TEST(RuntimeLibrary, EveryTableLabelIsDefinedByItsFile) {
  const std::string root = std::string(MVN_SOURCE_ROOT) + "/lib/zx48k/runtime/";
  std::vector<std::string> missing;
  for (const auto& entry : RuntimeLabelFiles) {
    std::string file(entry.file);
    if (!labelsDefinedIn(root + file).contains(std::string(entry.label)))
      missing.push_back(std::string(entry.label) + " in " + file);
  }
  std::ostringstream list;
  for (const auto& m : missing) list << m << "\n";
  EXPECT_TRUE(missing.empty()) << missing.size() << " labels missing:\n" << list.str();
}

}  // namespace
}  // namespace mvn
