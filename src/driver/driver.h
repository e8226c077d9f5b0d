#pragma once
// mvnc's driver: one run from the command line to the written outputs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "driver/roads.h"

namespace mvn::driver {

// What the run says, kept until the process entry writes it out.
struct Console {
  std::string out;
  std::string err;
};

struct Environment {
  std::optional<std::string> local_app_data;  // LOCALAPPDATA
};

// How a run ends: an exit status the main chose, or an error for the process
// entry to report as "error: " and its name (status 1).
struct RunEnd {
  int status = 0;
  ErrorCode error = ErrorCode::Ok;
};

RunEnd compilerMain(const std::vector<std::string>& args, const Environment& env, const Roads& roads,
                    Console& console);

// The default output name: the program file's last component, its extension
// replaced by `extension`; no directory part.
std::string outputFileName(std::string_view programPath, std::string_view extension);

}  // namespace mvn::driver
