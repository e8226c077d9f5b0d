#pragma once
// The source-level debug sidecar ("zx-source-debug"): the debug records a
// compile gathers and the JSON document a debugger reads.
//
// Flat build with -d:
//   auto info = gatherDebugInfo(compile, mainFile, prefix, true);  // after translation
//   ... assemble; resolveUnitDebugAddresses(context.labels, *info, unit) ...
//   auto text = writeDbgJson(dbgJsonTables(*info, unit), {arch, image, false, unit.callback_address});
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/error.h"
#include "images/debug_labels.h"
#include "linker/linker.h"
#include "semantic/ast.h"
#include "semantic/context.h"

namespace mvn {

// The debug records, the memory map and the label lookups of an assembled unit
// are the linker's (linker/linker.h): the split build needs them before any
// image is written. What is gathered and written here fills and reads them.

// The text's index in the file pool, appending it when it is new.
Result<std::uint32_t> internDebugString(std::vector<std::string>& files,
                                        std::unordered_map<std::string, std::uint32_t>& indexes,
                                        std::string_view text);

// The record of one `id` node of class var_ or array; nothing when the symbol
// has no place a debugger could show.
Result<std::optional<DebugVariable>> makeDebugVariable(const AstNode& symbol, std::string_view kind,
                                                       std::optional<std::uint64_t> scope,
                                                       std::uint32_t fileIndex);

// Every record of one compiled unit: its sentences, its translated functions
// (then the main program in the main unit), the translator's call sites and the
// variables of the global scope and of each function's scope. An empty file
// name stands for `mainFile`.
Result<DebugInfo> gatherDebugInfo(const CompileContext& compile, std::string_view mainFile,
                                  std::string_view unitPrefix, bool mainUnit);

// ---- Sidecar document ----

// The resolved tables the sidecar shows; each address list runs parallel to its
// records (a shorter list leaves the rest without address).
struct DbgJsonTables {
  std::span<const std::string> files;
  std::span<const DebugStatement> statements;
  std::span<const OptionalAddress> statementAddresses;
  std::span<const DebugCallable> callables;
  std::span<const CallableAddresses> callableAddresses;
  std::span<const DebugCallSite> callSites;
  std::span<const OptionalAddress> callSiteAddresses;
  std::span<const DebugVariable> variables;
  std::span<const OptionalAddress> variableAddresses;
};

// One unit's records with the addresses its assembly resolved (flat build).
DbgJsonTables dbgJsonTables(const DebugInfo& info, const AssembledUnit& addresses);
// The split build's joined tables.
DbgJsonTables dbgJsonTables(const MergedDebugTables& merged);

struct DbgJsonInput {
  std::string_view architecture;
  std::span<const std::uint8_t> image;
  bool usesBanking = false;
  OptionalAddress mainBaselineSymbol;  // ".core.__CALL_BACK__"
  // The code banks of a banked build: window, default page, banks and the
  // far-call and far-jump templates. None for a flat build.
  const PagingConfig* codeBank = nullptr;
};

// FNV-1a over the bytes, 32-bit.
std::uint32_t imageChecksum(std::span<const std::uint8_t> bytes);

// Pretty-printed JSON, two spaces per level, each member and element on a line
// of its own, members in the order written. An empty key marks an array element.
class JsonWriter {
 public:
  void beginObject(std::string_view key = {});
  void endObject() { close('}'); }
  void beginArray(std::string_view key = {});
  void endArray() { close(']'); }
  void string(std::string_view key, std::string_view text);
  void number(std::string_view key, std::int64_t value);
  void flag(std::string_view key, bool value);
  // The text so far; complete once every object and array is closed.
  const std::string& text() const { return out_; }

 private:
  void startValue(std::string_view key);
  void close(char bracket);
  void newline();
  void quoted(std::string_view text);
  std::string out_;
  std::vector<bool> hasItems_;  // per open level: something written in it
};

// Writes the member "callFar" or "jpFar" of the code bank.
void writeFarTemplateJson(JsonWriter& writer, std::string_view name, const FarTemplate& farTemplate);

Result<std::string> writeDbgJson(const DbgJsonTables& tables, const DbgJsonInput& input);

// The split build's sidecar writer (SplitFrontEnd::write_debug_sidecar): banking
// is in use exactly when a code-bank description is given.
Result<std::string> writeBankedDbgJson(const MergedDebugTables& tables, std::span<const std::uint8_t> image,
                                       std::string_view arch, const PagingConfig* codeBank);

}  // namespace mvn
