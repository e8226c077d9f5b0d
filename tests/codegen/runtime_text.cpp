/*
 * Builds a program as assembly text, runs it on an emulated 48K Spectrum and reads back the memory
 * at a label. The body comes first and ends in ret, so the runtime files and data appended after
 * it are reached only by call, jump or address. One seen set spans all required files, so an
 * include they share is emitted once.
 */
#include "runtime_text.h"

#include <gtest/gtest.h>

#include <fstream>

#include "asm_image.h"
#include "common/text.h"
#include "harness/zx_machine.h"

namespace mvn::test {

std::string readRuntimeFile(std::string_view file, std::set<std::string>& seen) {
  // Marking the file before reading it also stops files that include each other from recursing
  // forever.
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

std::vector<std::uint8_t> runWithRuntime(const BackendContext& backend, const std::string& body,
                                         const std::string& data, std::string_view label, std::size_t size,
                                         std::uint32_t maxFrames) {
  constexpr std::uint16_t kOrigin = 32768;
  // The pops mirror the pushes, so the body must leave the stack balanced for ret to find its
  // return address.
  std::string text = "org 32768\n di\n exx\n push hl\n exx\n push ix\n push iy\n" + body +
                     " pop iy\n pop ix\n exx\n pop hl\n exx\n ei\n ret\n";
  std::set<std::string> seen;
  for (const auto& [file, count] : backend.requiredFiles) text += readRuntimeFile(file, seen) + "\n";
  text += data + "\n";
  AsmRun asmRun;
  assembleText(text, asmRun);
  if (asmRun.sink.hasErrors() || asmRun.image.bytes.empty()) {
    ADD_FAILURE() << "assembly failed:\n" << join(formatDiagnostics("(stdin)", asmRun.sink), "\n") << "\n" << text;
    return {};
  }
  // Keeps 1024 bytes free above the image: at most 65536 - 32768 - 1024 = 31744 bytes fit.
  if (asmRun.image.bytes.size() > 65536 - kOrigin - 1024) {
    ADD_FAILURE() << "program too large: " << asmRun.image.bytes.size();
    return {};
  }
  auto machine = zx::Machine::create(zx::Model::Spectrum48K);
  if (!machine) {
    ADD_FAILURE() << "no machine";
    return {};
  }
  auto& m = **machine;
  m.boot();
  EXPECT_TRUE(m.loadBinary(kOrigin, asmRun.image.bytes));
  m.callAt(kOrigin);
  auto r = m.run({.maxFrames = maxFrames});
  EXPECT_EQ(r.reason, zx::StopReason::Returned);
  const std::string name(label);
  auto at = asmRun.image.labels.find("." + name);
  // The dotted spelling wins; the plain name is only a fallback.
  if (at == asmRun.image.labels.end()) at = asmRun.image.labels.find(name);
  if (at == asmRun.image.labels.end()) {
    ADD_FAILURE() << "no " << name << " label";
    return {};
  }
  return m.readMemory(static_cast<std::uint16_t>(at->second), size);
}

}  // namespace mvn::test
