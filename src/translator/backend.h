#pragma once
// The code-generation context that the front end builds and that the
// translator and the code generator share for one compile unit.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "translator/quads.h"

namespace mvn {

struct ArchRecord;

enum class OptStrategy : std::uint8_t { size, speed, auto_ };

// An access to a global of another separately compiled paged unit, kept for
// the banking checks instead of being reported at once.
struct PagedAccess {
  std::string_view label;
  std::string_view name;
  std::string_view file;
  std::uint32_t line = 0;
};

// The library file of a known runtime label, or none; the code generator
// supplies its table here.
using RuntimeFileLookup = std::optional<std::string_view> (*)(std::string_view label);

struct BackendContext {
  QuadList quads;
  std::map<std::string_view, std::uint32_t> requiredFiles;
  std::set<std::string_view> usedRuntimeLabels;
  RuntimeFileLookup runtimeFileOf = nullptr;
  std::set<std::string_view> initRoutines;
  // Placeholder line ("##ASM" and a number) -> the lines of one inline block.
  std::map<std::string_view, std::vector<std::string_view>> inlineAsmBlocks;
  std::uint32_t inlineAsmCounter = 0;
  std::vector<std::string_view> deferredDataLines;

  // Split-build information read by the paged-unit check.
  bool pagedUnitCheck = false;
  bool deferPagedAccesses = false;
  std::string_view unitPrefix;
  std::vector<std::string_view> otherUnitPrefixes;
  std::vector<PagedAccess> pagedAccesses;

  std::string_view frameRegister = "ix";
  std::string_view heapLabel = ".core.MARVEN_MEM_HEAP";
  std::string_view heapSizeLabel = ".core.MARVEN_HEAP_SIZE";
  const ArchRecord* arch = nullptr;

  bool localArrayBoundsUsed = false;
  bool printUsed = false;
  // Set when PRINT may meet a byte other than a glyph (32-164), an end of line
  // or a comma: a keyword code, a control code with parameters, or anything
  // the compiler cannot see (a string expression that is no literal).
  bool printRawBytes = false;
  bool recordScratchUsed = false;
  bool recordHeldUsed = false;  // .core.__RECORD_HELD: a call's record result kept while its target unshares
  bool dynScratchUsed = false;
  bool genericStaticArrays = false;

  std::uint16_t org = 32768;
  std::uint16_t heapSize = 4768;
  std::optional<std::uint16_t> heapAddress;
  std::optional<std::uint16_t> loaderStackPointer;
  bool emitRuntimeIncludes = true;
  bool exitRoutineEmitted = false;
  bool endCodeEmitted = false;
  bool headerless = false;
  bool autorun = false;
  bool cow_strings = false;
  bool splitModules = false;
  std::uint8_t optLevel = 2;
  OptStrategy optStrategy = OptStrategy::auto_;
};

// Records a runtime label the output refers to, and counts its library file
// when the lookup knows it.
Status requireRuntimeLabel(BackendContext& backend, std::string_view label);

}  // namespace mvn
