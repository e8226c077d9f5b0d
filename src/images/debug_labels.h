#pragma once
// The labels that tie generated code to the debug sidecar. The translator
// defines them (with -d only); the sidecar's resolvers look them up again, so
// both sides must build them here.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace mvn {

// unit + ".__STMT_" + statement number.
Result<std::string> makeStmtLabel(std::string_view unitPrefix, std::uint32_t statement);
// unit + ".__DBGCALL_" + call-site number: where the call returns.
Result<std::string> makeDbgCallLabel(std::string_view unitPrefix, std::uint32_t callSite);
// fn + "__DBGBODY", "__leave", "__DBGEXIT", "__DBGEND".
Result<std::string> makeDbgBodyLabel(std::string_view function);
Result<std::string> makeLeaveLabel(std::string_view function);
Result<std::string> makeDbgExitLabel(std::string_view function);
Result<std::string> makeDbgEndLabel(std::string_view function);

}  // namespace mvn
