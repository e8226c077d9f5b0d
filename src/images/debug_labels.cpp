/*
 * Builds debug label names by appending a fixed suffix, and for statements and call sites also a
 * decimal number, to the prefix the caller passes. An allocation failure becomes an OutOfMemory
 * result.
 */
#include "images/debug_labels.h"

#include <new>

namespace mvn {

namespace {

Result<std::string> joined(std::string_view base, std::string_view suffix) {
  try {
    std::string out;
    out.reserve(base.size() + suffix.size());
    out.append(base).append(suffix);
    return out;
  } catch (const std::bad_alloc&) {
    return fail(ErrorCode::OutOfMemory);
  }
}

// "unit", ".__STMT_" and 12 give "unit.__STMT_12". The second try block is needed because joined
// reserves room for the base and infix only, so appending the digits may allocate.
Result<std::string> numbered(std::string_view base, std::string_view infix, std::uint32_t n) {
  auto out = joined(base, infix);
  if (!out) return out;
  try {
    out->append(std::to_string(n));
  } catch (const std::bad_alloc&) {
    return fail(ErrorCode::OutOfMemory);
  }
  return out;
}

}  // namespace

Result<std::string> makeStmtLabel(std::string_view unitPrefix, std::uint32_t statement) {
  return numbered(unitPrefix, ".__STMT_", statement);
}
Result<std::string> makeDbgCallLabel(std::string_view unitPrefix, std::uint32_t callSite) {
  return numbered(unitPrefix, ".__DBGCALL_", callSite);
}
Result<std::string> makeDbgBodyLabel(std::string_view function) { return joined(function, "__DBGBODY"); }
Result<std::string> makeLeaveLabel(std::string_view function) { return joined(function, "__leave"); }
Result<std::string> makeDbgExitLabel(std::string_view function) { return joined(function, "__DBGEXIT"); }
Result<std::string> makeDbgEndLabel(std::string_view function) { return joined(function, "__DBGEND"); }

}  // namespace mvn
