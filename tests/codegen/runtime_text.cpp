#include "runtime_text.h"

#include <fstream>

namespace mvn::test {

std::string readRuntimeFile(std::string_view file, std::set<std::string>& seen) {
  if (!seen.insert(std::string(file)).second) return {};
  std::ifstream in(std::string(MVN_SOURCE_ROOT) + "/lib/zx48k/runtime/" + std::string(file));
  std::string text, line;
  constexpr std::string_view kInclude = "#include once <";
  while (std::getline(in, line)) {
    if (line.starts_with(kInclude) && line.ends_with(">"))
      text += readRuntimeFile(std::string_view(line).substr(kInclude.size(), line.size() - kInclude.size() - 1), seen);
    else
      text += line + "\n";
  }
  return text;
}

}  // namespace mvn::test
