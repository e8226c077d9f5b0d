#include "driver/roads.h"

#include "images/images.h"
#include "nex/nex.h"

namespace mvn::driver {

// The compile stages behind the first four roads are not linked into this build
// yet; each says so rather than producing anything.

Result<TextRoadResult> asmOutputMode(std::string_view, std::string_view, const CompileOptions&) {
  return fail(ErrorCode::NotBuiltYet);
}

Result<TextRoadResult> irOutputMode(std::string_view, std::string_view, const CompileOptions&) {
  return fail(ErrorCode::NotBuiltYet);
}

Result<FlatBuildResult> buildFlat(std::string_view, std::string_view, const CompileOptions&) {
  return fail(ErrorCode::NotBuiltYet);
}

Result<BankedBuildResult> buildSplitModules(std::string_view, std::string_view, const CompileOptions&) {
  return fail(ErrorCode::NotBuiltYet);
}

namespace {

std::vector<::mvn::AppendedBlock> imageBlocks(const std::vector<AppendedBlock>& blocks) {
  std::vector<::mvn::AppendedBlock> out;
  out.reserve(blocks.size());
  for (const auto& b : blocks) out.push_back(::mvn::AppendedBlock{b.name, b.bytes});
  return out;
}

}  // namespace

Result<Bytes> writeFlatImage(ImageFormat format, const FlatBuildResult& build, std::string_view programName,
                             bool basicLoader, bool autorun, const std::vector<AppendedBlock>& named,
                             const std::vector<AppendedBlock>& headless) {
  return ::mvn::writeFlatImage(format, build, programName, basicLoader, autorun, imageBlocks(named),
                               imageBlocks(headless));
}

Result<Bytes> writeBankedImage(ImageFormat format, const ImageLayout& layout, std::string_view programName,
                               bool basicLoader, bool autorun) {
  return ::mvn::writeBankedImage(format, layout, programName, basicLoader, autorun);
}

Result<Bytes> writeNex(const ImageLayout& layout, std::uint16_t stackPointer, bool stackPointerGiven) {
  return ::mvn::writeNex(layout, stackPointer, stackPointerGiven);
}

std::string defaultDbgPath(std::string_view outputPath) {
  auto slash = outputPath.rfind('/');
  std::string_view name = slash == std::string_view::npos ? outputPath : outputPath.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
  std::string path;
  if (slash != std::string_view::npos) {
    path = outputPath.substr(0, slash);
    path += '/';
  }
  path += name;
  path += ".dbg";
  return path;
}

}  // namespace mvn::driver
