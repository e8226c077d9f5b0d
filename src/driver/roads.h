#pragma once
// The roads the compiler's main runs: the text roads, the flat and split builds,
// and the image writers.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/compile_options.h"
#include "common/error.h"
#include "common/image_layout.h"

namespace mvn::driver {

using Bytes = std::vector<std::uint8_t>;

// The build results and the image layout are the records the linker fills
// (common/image_layout.h).

// What main reads from the assembly road (AsmCompileResult) and the listing road
// (ListingResult).
struct TextRoadResult {
  std::string text;
  std::vector<std::string> lines;
  bool has_errors = false;
};

// An --append-binary block (named by the file's last path component) or an
// --append-headless-binary block (empty name).
struct AppendedBlock {
  std::string name;
  Bytes bytes;
};

Result<TextRoadResult> asmOutputMode(std::string_view text, std::string_view path, const CompileOptions& options);
Result<TextRoadResult> irOutputMode(std::string_view text, std::string_view path, const CompileOptions& options);
Result<FlatBuildResult> buildFlat(std::string_view text, std::string_view path, const CompileOptions& options);
Result<BankedBuildResult> buildSplitModules(std::string_view text, std::string_view path,
                                            const CompileOptions& options);
Result<Bytes> writeFlatImage(ImageFormat format, const FlatBuildResult& build, std::string_view programName,
                             bool basicLoader, bool autorun, const std::vector<AppendedBlock>& named,
                             const std::vector<AppendedBlock>& headless);
Result<Bytes> writeBankedImage(ImageFormat format, const ImageLayout& layout, std::string_view programName,
                               bool basicLoader, bool autorun);
Result<Bytes> writeNex(const ImageLayout& layout, std::uint16_t stackPointer, bool stackPointerGiven);

// The message for a tape the image writers refused with BlockOverBasicArea:
// "the program at $5B00-$5EE7 overlaps ...", naming the first block at fault.
std::string basicAreaMessage(const ImageLayout& layout, bool machine128k, bool basicLoader, bool autorun);

// The .dbg sidecar beside the output: its directory, the file name cut before its
// last "." (a leading "." is no extension), and ".dbg".
std::string defaultDbgPath(std::string_view outputPath);

// The roads as one record, so that a test can run the main over roads of its own.
struct Roads {
  std::function<decltype(asmOutputMode)> asm_output = asmOutputMode;
  std::function<decltype(irOutputMode)> ir_output = irOutputMode;
  std::function<decltype(buildFlat)> build_flat = buildFlat;
  std::function<decltype(buildSplitModules)> build_split = buildSplitModules;
  std::function<decltype(writeFlatImage)> write_flat_image = writeFlatImage;
  std::function<decltype(writeBankedImage)> write_banked_image = writeBankedImage;
  std::function<decltype(writeNex)> write_nex = writeNex;
};

}  // namespace mvn::driver
