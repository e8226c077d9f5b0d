/*
 * Supplies the tree's helpers that need no template: shared views of paired payloads, the class
 * switch of a symbol, creation of symbols with their nodes, and the names, lines and files read
 * back from a node. The name functions index constant tables by enum value, so each table has to
 * follow the order of its enum in the header. nodeLine and nodeFile answer from the node itself or
 * follow one link at a time to a symbol or child, and give 0 or an empty view when the chain ends
 * without an answer.
 */
#include "semantic/ast.h"

#include <array>
#include <cstdio>

namespace mvn {

// The typed accessors of AstNode and Symbol call this on a kind mismatch and then dereference the
// pointer they have just tested, so it must never return.
void brokenInvariant(const char* what) {
  std::fprintf(stderr, "mvnc: internal error: %s\n", what);
  std::abort();
}

// The variant stores the two kinds as distinct Boxed types, so each is tried in turn and its
// record is converted to the common base. The result points at the node's own record: a write
// through it changes the node.
CallPayload* AstNode::callPayload() {
  if (auto* c = std::get_if<Boxed<CallNode>>(&payload)) return c->record;
  if (auto* c = std::get_if<Boxed<FuncCallNode>>(&payload)) return c->record;
  return nullptr;
}

// Works like callPayload(). The view no longer tells an access from a load; a caller that needs
// the difference has to ask kind().
ArrayRefPayload* AstNode::arrayRef() {
  if (auto* a = std::get_if<Boxed<ArrayAccessNode>>(&payload)) return a->record;
  if (auto* a = std::get_if<Boxed<ArrayLoadNode>>(&payload)) return a->record;
  return nullptr;
}

void Symbol::setClass(SymbolClass c) {
  // Asking for the class the symbol already has must keep its data, for example an offset already
  // set in VarInfo. Without this return, emplace would replace it with a default record.
  if (cls() == c) return;
  // emplace destroys the old payload, so references taken earlier from var(), array() and the like
  // dangle once the class changes. Going from var_ to array also loses the initial value and
  // offset.
  switch (c) {
    case SymbolClass::unknown: payload.emplace<std::monostate>(); break;
    case SymbolClass::var_: payload.emplace<VarInfo>(); break;
    case SymbolClass::const_: payload.emplace<ConstInfo>(); break;
    case SymbolClass::func: payload.emplace<FuncInfo>(); break;
    case SymbolClass::label: payload.emplace<LabelInfo>(); break;
    case SymbolClass::array: payload.emplace<ArrayInfo>(); break;
    case SymbolClass::module: payload.emplace<ModuleInfo>(); break;
  }
}

Result<AstNode*> allocNode(Arena& arena) { return arena.nodes.make(); }

// Builds the symbol and its id node as a pair that point at each other: IdNode holds the symbol,
// and Symbol::node leads back to the node. The first allocation that fails ends the work with its
// error, before any symbol field is written.
Result<AstNode*> newSymbolNode(Arena& arena, std::string_view name, std::uint32_t line, std::string_view file) {
  auto sym = arena.symbols.make();
  if (!sym) return fail(sym.error());
  auto node = newNode(arena, IdNode{*sym});
  if (!node) return node;
  // The symbol keeps only string views, so they are pointed at the arena's text and not at the
  // caller's buffer.
  auto text = arena.texts.copy(name);
  if (!text) return fail(text.error());
  auto fileText = arena.texts.copy(file);
  if (!fileText) return fail(fileText.error());
  Symbol& s = **sym;
  s.name = *text;
  // Both names start as views of one text; either can later be pointed elsewhere without touching
  // the other.
  s.displayName = *text;
  s.file = *fileText;
  s.line = line;
  s.node = *node;
  return node;
}

namespace {

// Indexed by NodeKind. A missing entry still compiles and leaves an empty view at the end, with
// later names shifted, so a new kind needs its name at the same position here and in kTokenNames.
constexpr std::array<std::string_view, kNodeKindCount> kKindNames = {
    "func_decl", "var_decl", "array_decl", "redim_stmt", "arg_list", "argument", "param_list",
    "bound_list", "bound", "binary", "unary", "number", "string", "strslice", "constexpr",
    "typecast", "call", "funccall", "builtin", "arrayaccess", "arrayload", "field_access", "poison",
    "sentence", "block", "asm_stmt", "nop", "id"};

// The slots of sentence and id are placeholders that keep the positions right: nodeTokenName()
// answers for those two kinds before it reaches this table.
constexpr std::array<std::string_view, kNodeKindCount> kTokenNames = {
    "FUNCDECL", "VARDECL", "ARRAYDECL", "REDIMSTMT", "ARGLIST", "ARGUMENT", "PARAMLIST",
    "BOUNDLIST", "BOUND", "BINARY", "UNARY", "NUMBER", "STRING", "STRSLICE", "CONSTEXPR",
    "TYPECAST", "CALL", "FUNCCALL", "BUILTIN", "ARRAYACCESS", "ARRAYLOAD", "FIELDACCESS", "POISON",
    "", "BLOCK", "ASM", "NOP", ""};

// Indexed by SentenceKind. The last entry belongs to CALL_EXPR and is the one name that differs
// from its enumerator.
constexpr std::array<std::string_view, kSentenceKindCount> kSentenceNames = {
    "CLS", "END", "ERROR", "STOP", "LET", "LETFIELD", "POKE", "RANDOMIZE", "LETARRAY", "LETSUBSTR",
    "LETARRAYSUBSTR", "ARRAYCOPY", "RECORDCOPY", "READ", "RESTORE", "DO_WHILE", "DO_UNTIL",
    "DO_LOOP", "WHILE", "IF", "FOR", "RETURN", "GOTO", "GOSUB", "ON_GOTO", "ON_GOSUB", "CHKBREAK",
    "EXIT_DO", "EXIT_WHILE", "EXIT_FOR", "CONTINUE_DO", "CONTINUE_WHILE", "CONTINUE_FOR", "PLOT",
    "DRAW", "DRAW3", "CIRCLE", "OUT", "PRINT", "PRINT_AT", "PRINT_TAB", "PRINT_COMMA", "LOAD",
    "VERIFY", "SAVE", "BORDER", "BEEP", "PAUSE", "INK", "PAPER", "FLASH", "BRIGHT", "INVERSE",
    "OVER", "BOLD", "ITALIC", "INK_TMP", "PAPER_TMP", "FLASH_TMP", "BRIGHT_TMP", "INVERSE_TMP",
    "OVER_TMP", "BOLD_TMP", "ITALIC_TMP", "BORDER_TMP", "CALL"};

constexpr std::array<std::string_view, 7> kClassNames = {"unknown", "var_", "const_", "func",
                                                         "label", "array", "module"};
constexpr std::array<std::string_view, 7> kClassTokens = {"ID", "VAR", "CONST", "FUNCTION",
                                                          "LABEL", "VARARRAY", "MODULE"};
// SymbolKind is numbered differently from SymbolClass, so the two cannot share a table: value 2 is
// array here but const_ in kClassNames.
constexpr std::array<std::string_view, 9> kSymbolKindNames = {
    "unknown", "var", "array", "function", "label", "const", "sub", "type", "module"};

// Gives the declared symbol's id node, not the Symbol record, so callers can go on walking with
// it. Other kinds give null.
const AstNode* symbolOf(const AstNode* declNode) {
  switch (declNode->kind()) {
    case NodeKind::func_decl: return declNode->as<FuncDeclNode>().symbol;
    case NodeKind::var_decl: return declNode->as<VarDeclNode>().symbol;
    case NodeKind::array_decl: return declNode->as<ArrayDeclNode>().symbol;
    default: return nullptr;
  }
}

}  // namespace

// The lookups here and below do no range check; the value must be a real enumerator, not a count
// or a cast from unchecked data.
std::string_view nodeKindName(NodeKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }
std::string_view sentenceKindName(SentenceKind kind) { return kSentenceNames[static_cast<std::size_t>(kind)]; }
std::string_view symbolClassName(SymbolClass cls) { return kClassNames[static_cast<std::size_t>(cls)]; }
std::string_view symbolKindName(SymbolKind kind) { return kSymbolKindNames[static_cast<std::size_t>(kind)]; }

std::string_view nodeTokenName(const AstNode* node) {
  switch (node->kind()) {
    case NodeKind::sentence: return sentenceKindName(node->as<SentenceNode>().kind);
    // The token of an id depends on the symbol's present class, so the same node reads ID before
    // setClass() and VARARRAY once it is an array.
    case NodeKind::id: return kClassTokens[static_cast<std::size_t>(node->symbol().cls())];
    default: return kTokenNames[static_cast<std::size_t>(node->kind())];
  }
}

std::uint32_t nodeLine(const AstNode* node) {
  // A block's line is that of its first statement; nested blocks are followed in a loop.
  while (node) {
    switch (node->kind()) {
      case NodeKind::func_decl: return node->as<FuncDeclNode>().line;
      case NodeKind::redim_stmt: return node->as<RedimNode>().line;
      case NodeKind::argument: return node->as<ArgumentNode>().line;
      case NodeKind::binary: return node->as<BinaryNode>().line;
      case NodeKind::unary: return node->as<UnaryNode>().line;
      case NodeKind::number: return node->as<NumberNode>().line;
      case NodeKind::string: return node->as<StringNode>().line;
      case NodeKind::strslice: return node->as<StrSliceNode>().line;
      case NodeKind::constexpr_: return node->as<ConstExprNode>().line;
      case NodeKind::typecast: return node->as<TypecastNode>().line;
      case NodeKind::call: return node->as<CallNode>().line;
      case NodeKind::funccall: return node->as<FuncCallNode>().line;
      case NodeKind::builtin: return node->as<BuiltinNode>().line;
      case NodeKind::arrayaccess: return node->as<ArrayAccessNode>().line;
      case NodeKind::arrayload: return node->as<ArrayLoadNode>().line;
      case NodeKind::field_access: return node->as<FieldAccessNode>().line;
      case NodeKind::poison: return node->as<PoisonNode>().line;
      case NodeKind::sentence: return node->as<SentenceNode>().line;
      case NodeKind::asm_stmt: return node->as<AsmNode>().line;
      case NodeKind::id: return node->symbol().line;
      case NodeKind::var_decl:
      case NodeKind::array_decl: {
        // These declarations store no line of their own and take the symbol's; a declaration
        // without a symbol gives 0.
        const AstNode* s = symbolOf(node);
        return s ? s->symbol().line : 0;
      }
      case NodeKind::block: {
        const auto& list = node->as<BlockNode>().statements;
        if (list.empty()) return 0;
        node = list.front();
        continue;
      }
      // Lists, bounds and nop carry no line, so 0 means unknown here.
      default: return 0;
    }
  }
  return 0;
}

// Fewer kinds store a file than a line, so this walks further than nodeLine(): a typecast around a
// slice of a variable goes typecast, strslice, id and returns the symbol's file. A null link ends
// the loop with an empty view.
std::string_view nodeFile(const AstNode* node) {
  while (node) {
    switch (node->kind()) {
      case NodeKind::redim_stmt: return node->as<RedimNode>().file;
      case NodeKind::argument: return node->as<ArgumentNode>().file;
      case NodeKind::call: return node->as<CallNode>().file;
      case NodeKind::funccall: return node->as<FuncCallNode>().file;
      case NodeKind::arrayaccess: return node->as<ArrayAccessNode>().file;
      case NodeKind::arrayload: return node->as<ArrayLoadNode>().file;
      case NodeKind::field_access: return node->as<FieldAccessNode>().file;
      case NodeKind::sentence: return node->as<SentenceNode>().file;
      case NodeKind::asm_stmt: return node->as<AsmNode>().file;
      case NodeKind::id: return node->symbol().file;
      case NodeKind::func_decl:
      case NodeKind::var_decl:
      // func_decl has its own line but no file, which is why it is resolved through its symbol
      // here and not in nodeLine().
      case NodeKind::array_decl: node = symbolOf(node); continue;
      case NodeKind::strslice: node = node->as<StrSliceNode>().string; continue;
      case NodeKind::constexpr_: node = node->as<ConstExprNode>().expr; continue;
      case NodeKind::typecast: node = node->as<TypecastNode>().operand; continue;
      case NodeKind::block: {
        const auto& list = node->as<BlockNode>().statements;
        if (list.empty()) return {};
        node = list.front();
        continue;
      }
      // Numbers, strings, binary and unary nodes end here, even when an operand below them knows
      // its file.
      default: return {};
    }
  }
  return {};
}

}  // namespace mvn
