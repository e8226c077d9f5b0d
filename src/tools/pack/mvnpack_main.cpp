// Entry of mvnpack; the tool's work is not in this build yet.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const char* usage = "usage: mvnpack <job.json>\n";
  if (argc > 1 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::fputs(usage, stdout);
    return 0;
  }
  std::fputs(usage, stderr);
  std::fputs("mvnpack: not built yet\n", stderr);
  return 1;
}
