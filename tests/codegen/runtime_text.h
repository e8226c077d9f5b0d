// The text of a zx48k runtime file as the compiler's assembly pass sees it:
// the files it includes put in place of their "#include once" lines, each file
// once per program (`seen` holds the files already taken).
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace mvn::test {

std::string readRuntimeFile(std::string_view file, std::set<std::string>& seen);

}  // namespace mvn::test
