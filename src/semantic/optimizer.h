#pragma once
// The tree optimizer: constant rewrites from -O1, and from -O2 reassociation,
// removal of never-called functions and never-read assignments, and logical
// chains decided by a constant.
#include <cstdint>

#include "semantic/passes.h"

namespace mvn {

struct OptimizerContext {
  CompileContext& ctx;
  AstNode* nop;
  std::uint8_t optLevel = 2;
  bool generalArrayAccess = false;
  NodeSet visited;
  unsigned depth = 0;
};

// Returns the node that takes `node`'s place.
Result<AstNode*> optimizeNode(OptimizerContext& oc, AstNode* node);
Status optimizeChildren(OptimizerContext& oc, AstNode* node);

struct LogicalChainResult {
  bool changed = false;
  AstNode* constant = nullptr;
  NodeList statements;
};
Result<LogicalChainResult> simplifyLogicalChain(OptimizerContext& oc, AstNode* binary);
bool hasReferencedLabel(const AstNode* node);
Status neverCalledWarning(DiagnosticSink& sink, std::uint32_t line, std::string_view file, std::string_view name);

}  // namespace mvn
