#include "frontend/statements.h"
#include "frontend/stmt_support.h"

namespace mvn {

Result<AstNode*> parseModule(ParserState& p) { return fail(reportUnexpectedToken(p, peekToken(p))); }
Result<AstNode*> parseVisibility(ParserState& p, std::string_view, bool) { return fail(reportUnexpectedToken(p, peekToken(p))); }
Result<AstNode*> parseUse(ParserState& p) { return fail(reportUnexpectedToken(p, peekToken(p))); }
Result<AstNode*> parseFromUse(ParserState& p) { return fail(reportUnexpectedToken(p, peekToken(p))); }
Result<AstNode*> parseTypeBlock(ParserState& p) { return fail(reportUnexpectedToken(p, peekToken(p))); }
Result<AstNode*> parseConstructorStatement(ParserState& p) { return fail(reportUnexpectedToken(p, peekToken(p))); }

}  // namespace mvn
