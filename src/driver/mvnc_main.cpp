// Entry of mvnc: hands the arguments and the environment to the driver, writes
// what it said, and reports an error that reached this far.
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace {

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;  // nowhere left to report to
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // Large tables (the listing, the instructions, the fix-ups) come straight
  // from the system and go back to it when freed. By default glibc raises this
  // limit whenever such a block is freed, and then each table that grows
  // leaves its old storage behind in the heap, resident to the end.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
  std::vector<std::string> args(argv, argv + argc);
  mvn::driver::Environment env;
  if (const char* lad = std::getenv("LOCALAPPDATA")) env.local_app_data = lad;
  mvn::driver::Console console;
  mvn::driver::Roads roads;
  mvn::driver::RunEnd end;
  try {
    end = mvn::driver::compilerMain(args, env, roads, console);
  } catch (const std::bad_alloc&) {
    // The library's containers report exhaustion by throwing; it ends the run here.
    end = mvn::driver::RunEnd{1, mvn::ErrorCode::OutOfMemory};
  }
  writeAll(STDOUT_FILENO, console.out);
  writeAll(STDERR_FILENO, console.err);
  if (end.error != mvn::ErrorCode::Ok) {
    bool tty = ::isatty(STDERR_FILENO) != 0;
    std::string line = tty ? "\x1b[1;31merror:\x1b[0m " : "error: ";
    line += mvn::errorName(end.error);
    line += '\n';
    writeAll(STDERR_FILENO, line);
    return 1;
  }
  return end.status;
}
