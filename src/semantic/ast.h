#pragma once
// The syntax tree and the symbol records that the parser builds, the passes
// rewrite and the translator walks. A symbol is a node of kind `id`.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "common/diagnostics.h"
#include "semantic/arena.h"

namespace mvn {

enum class NodeKind : std::uint8_t {
  func_decl, var_decl, array_decl, redim_stmt, arg_list, argument, param_list, bound_list, bound,
  binary, unary, number, string, strslice, constexpr_, typecast, call, funccall, builtin,
  arrayaccess, arrayload, field_access, poison, sentence, block, asm_stmt, nop, id,
};
inline constexpr int kNodeKindCount = 28;

enum class TypeCode : std::uint8_t {
  unknown, byte, ubyte, integer, uinteger, long_, ulong, fixed, float_, string, boolean, nil, record,
};
inline constexpr int kTypeCodeCount = 13;

enum class SymbolClass : std::uint8_t { unknown, var_, const_, func, label, array, module };
enum class SymbolKind : std::uint8_t { unknown, var, array, function, label, const_, sub, type, module };
enum class SymbolStorage : std::uint8_t { global, local, parameter };

enum class UnaryOp : std::uint8_t { MINUS, NOT, BNOT, ADDRESSOF };

enum class BinaryOp : std::uint8_t {
  PLUS, MINUS, MUL, DIV, MOD, POW, SHL, SHR, BAND, BOR, BXOR,
  AND, OR, XOR, ANDALSO, ORELSE, EQ, NE, LT, LE, GT, GE,
};
inline constexpr int kBinaryOpCount = 22;

// Statement kinds of a `sentence`; 65 is an expression (a call) used as a statement.
enum class SentenceKind : std::uint8_t {
  CLS, END, ERROR, STOP, LET, LETFIELD, POKE, RANDOMIZE, LETARRAY, LETSUBSTR, LETARRAYSUBSTR,
  ARRAYCOPY, RECORDCOPY, READ, RESTORE, DO_WHILE, DO_UNTIL, DO_LOOP, WHILE, IF, FOR, RETURN, GOTO,
  GOSUB, ON_GOTO, ON_GOSUB, CHKBREAK, EXIT_DO, EXIT_WHILE, EXIT_FOR, CONTINUE_DO, CONTINUE_WHILE,
  CONTINUE_FOR, PLOT, DRAW, DRAW3, CIRCLE, OUT, PRINT, PRINT_AT, PRINT_TAB, PRINT_COMMA, LOAD,
  VERIFY, SAVE, BORDER, BEEP, PAUSE, INK, PAPER, FLASH, BRIGHT, INVERSE, OVER, BOLD, ITALIC,
  INK_TMP, PAPER_TMP, FLASH_TMP, BRIGHT_TMP, INVERSE_TMP, OVER_TMP, BOLD_TMP, ITALIC_TMP,
  BORDER_TMP, CALL_EXPR,
};
inline constexpr int kSentenceKindCount = 66;

struct AstNode;
struct Symbol;
struct Scope;
struct RecordType;

using NodeList = std::vector<AstNode*>;

// One 8-byte cell holding either a signed 64-bit integer or a double.
class NumberValue {
 public:
  NumberValue() = default;
  static NumberValue ofInt(std::int64_t v) { return NumberValue(static_cast<std::uint64_t>(v), false); }
  static NumberValue ofFloat(double v) { return NumberValue(std::bit_cast<std::uint64_t>(v), true); }
  bool isFloat() const { return isFloat_; }
  std::int64_t intValue() const { return static_cast<std::int64_t>(bits_); }
  double floatValue() const { return std::bit_cast<double>(bits_); }
  double toDouble() const { return isFloat_ ? floatValue() : static_cast<double>(intValue()); }

 private:
  NumberValue(std::uint64_t bits, bool isFloat) : bits_(bits), isFloat_(isFloat) {}
  std::uint64_t bits_ = 0;
  bool isFloat_ = false;
};

// Node payloads, one per NodeKind in the same order.
struct FuncDeclNode { AstNode* symbol = nullptr; std::uint32_t line = 0; };
struct VarDeclNode { AstNode* symbol = nullptr; };
struct ArrayDeclNode { AstNode* symbol = nullptr; AstNode* bounds = nullptr; AstNode* address = nullptr; bool statement = false; };
struct RedimNode {
  AstNode* symbol = nullptr; std::string_view file; AstNode* bounds = nullptr; std::uint32_t line = 0;
  bool preserve = false; bool erase = false;
};
struct ArgListNode { NodeList args; };
struct ArgumentNode {
  AstNode* value = nullptr; std::string_view file; std::string_view keyword; std::uint32_t line = 0;
  bool byRef = false;
};
struct ParamListNode { NodeList params; std::uint64_t byteSize = 0; };
struct BoundListNode { NodeList bounds; };
struct BoundNode { AstNode* lower = nullptr; AstNode* upper = nullptr; };
struct BinaryNode {
  AstNode* left = nullptr; AstNode* right = nullptr; std::uint32_t line = 0;
  BinaryOp op = BinaryOp::PLUS; TypeCode type = TypeCode::unknown;
};
struct UnaryNode {
  AstNode* operand = nullptr; std::uint32_t line = 0; UnaryOp op = UnaryOp::MINUS;
  std::optional<TypeCode> type;
};
struct NumberNode { NumberValue value; std::uint32_t line = 0; TypeCode type = TypeCode::unknown; };
struct StringNode { std::string_view text; std::string_view written; std::uint32_t line = 0; };
struct StrSliceNode { AstNode* string = nullptr; AstNode* lower = nullptr; AstNode* upper = nullptr; std::uint32_t line = 0; };
struct ConstExprNode { AstNode* expr = nullptr; std::uint32_t line = 0; };
struct TypecastNode { AstNode* operand = nullptr; std::uint32_t line = 0; TypeCode type = TypeCode::unknown; };
// `call` and `funccall` share their shape, as do `arrayaccess` and `arrayload`.
struct CallPayload { AstNode* callee = nullptr; AstNode* args = nullptr; std::string_view file; std::uint32_t line = 0; };
struct CallNode : CallPayload {};
struct FuncCallNode : CallPayload {};
struct ArrayRefPayload { AstNode* array = nullptr; AstNode* indexes = nullptr; std::string_view file; std::uint32_t line = 0; };
struct ArrayAccessNode : ArrayRefPayload {};
struct ArrayLoadNode : ArrayRefPayload {};
struct BuiltinNode {
  NodeList args; std::uint32_t line = 0; std::uint8_t function = 0; std::optional<TypeCode> type;
  bool discarded = false;
};
struct FieldAccessNode {
  AstNode* record = nullptr; RecordType* fieldRecord = nullptr; AstNode* subscript = nullptr;
  std::string_view file; std::uint32_t offset = 0; std::uint32_t count = 0; bool isArray = false;
  std::uint32_t line = 0; TypeCode type = TypeCode::unknown;
};
struct PoisonNode { std::uint32_t line = 0; };
// A place in the source as the debug information names it.
struct LineColumn { std::uint32_t line = 0; std::uint32_t column = 0; };
// A sentence starts at column `startColumn` of its `line`.
struct SentenceNode {
  std::string_view file; NodeList children; AstNode* function = nullptr; std::uint32_t line = 0;
  std::uint32_t number = 0; std::uint32_t startColumn = 0; LineColumn end;
  SentenceKind kind = SentenceKind::CLS; bool newline = false;
};
struct BlockNode { NodeList statements; };
struct AsmNode {
  std::string_view text; std::string_view file; std::uint32_t line = 0; bool generated = false;
  std::optional<TypeCode> type;
};
struct NopNode {};
struct IdNode { Symbol* symbol = nullptr; };

[[noreturn]] void brokenInvariant(const char* what);

// The payloads larger than the common ones (sentences, arguments, calls,
// array references, strings, builtins and the like) live in pools of their
// own, and the node holds a handle to its record: so every node is as small
// as the small payloads that most nodes carry. A handle belongs to one node;
// it is never copied.
template <class T>
struct Boxed {
  T* record = nullptr;
  Boxed() = default;
  explicit Boxed(T* r) : record(r) {}
  Boxed(const Boxed&) = delete;
  Boxed& operator=(const Boxed&) = delete;
  Boxed(Boxed&& o) noexcept : record(std::exchange(o.record, nullptr)) {}
  Boxed& operator=(Boxed&& o) noexcept {
    record = std::exchange(o.record, nullptr);
    return *this;
  }
};

// The boxed payload types, named once: the check below and the arena's pools
// are made from this list.
template <class... T>
struct PayloadList {};
using BoxedPayloads = PayloadList<ArrayDeclNode, RedimNode, ArgumentNode, ParamListNode, StringNode, StrSliceNode,
                                  CallNode, FuncCallNode, BuiltinNode, ArrayAccessNode, ArrayLoadNode,
                                  FieldAccessNode, SentenceNode, AsmNode>;

template <class T, class List>
struct InPayloadList;
template <class T, class... Ts>
struct InPayloadList<T, PayloadList<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};
template <class T>
inline constexpr bool kBoxedPayload = InPayloadList<T, BoxedPayloads>::value;

// One pool for each payload type of a list.
template <class List>
struct PayloadPools;
template <class... Ts>
struct PayloadPools<PayloadList<Ts...>> {
  using type = std::tuple<ObjectPool<Ts>...>;
};

struct AstNode {
  using Payload = std::variant<FuncDeclNode, VarDeclNode, Boxed<ArrayDeclNode>, Boxed<RedimNode>, ArgListNode,
                               Boxed<ArgumentNode>, Boxed<ParamListNode>, BoundListNode, BoundNode, BinaryNode,
                               UnaryNode, NumberNode, Boxed<StringNode>, Boxed<StrSliceNode>, ConstExprNode,
                               TypecastNode, Boxed<CallNode>, Boxed<FuncCallNode>, Boxed<BuiltinNode>,
                               Boxed<ArrayAccessNode>, Boxed<ArrayLoadNode>, Boxed<FieldAccessNode>,
                               PoisonNode, Boxed<SentenceNode>, BlockNode, Boxed<AsmNode>, NopNode, IdNode>;
  Payload payload;

  NodeKind kind() const { return static_cast<NodeKind>(payload.index()); }
  bool is(NodeKind k) const { return kind() == k; }
  template <class T>
  T& as() {
    if constexpr (kBoxedPayload<T>) {
      auto* p = std::get_if<Boxed<T>>(&payload);
      if (!p) [[unlikely]] brokenInvariant("node payload of another kind");
      return *p->record;
    } else {
      T* p = std::get_if<T>(&payload);
      if (!p) [[unlikely]] brokenInvariant("node payload of another kind");
      return *p;
    }
  }
  template <class T>
  const T& as() const {
    return const_cast<AstNode*>(this)->as<T>();
  }
  // The symbol record of an `id` node.
  Symbol& symbol() const { return *as<IdNode>().symbol; }
  // Shared views of call/funccall and arrayaccess/arrayload; nullptr for other kinds.
  CallPayload* callPayload();
  ArrayRefPayload* arrayRef();
  const CallPayload* callPayload() const { return const_cast<AstNode*>(this)->callPayload(); }
  const ArrayRefPayload* arrayRef() const { return const_cast<AstNode*>(this)->arrayRef(); }
};

// The declared type of a symbol: a TypeCode, and the record type for record.
struct DeclaredType {
  RecordType* record = nullptr;
  std::uint32_t line = 0;
  TypeCode code = TypeCode::unknown;
  bool implicit = false;
  bool present = false;
};

// Class payloads of a symbol, one per SymbolClass in the same order.
struct VarInfo {
  AstNode* initialValue = nullptr;  // also a parameter's default value
  std::uint64_t offset = 0;
  bool offsetSet = false;
  bool byRef = false;
};
struct ConstInfo { AstNode* value = nullptr; };
struct FuncInfo {
  std::uint64_t localFrameSize = 0;
  std::uint64_t paramBytes = 0;
  AstNode* params = nullptr;  // param_list
  AstNode* body = nullptr;    // block
  Scope* scope = nullptr;
  SymbolKind kind = SymbolKind::unknown;
  std::uint8_t convention = 0;  // 0 no header yet, 1 fastcall, 2 frame
  bool declaredOnly = false;
  bool pure = false;
};
struct LabelInfo {
  std::vector<AstNode*> routines;  // enclosing functions, outermost first
  bool lineNumber = false;
};
struct ArrayInfo {
  std::uint64_t offset = 0;
  bool offsetSet = false;
  AstNode* bounds = nullptr;  // bound_list
  AstNode* initialValue = nullptr;
  bool byRef = false;
  bool computedIndexes = false;
  bool dynamic = false;
  bool isStatic = false;
  bool fixedAddress = false;
  bool runtimeAddress = false;
  bool withBounds = false;  // descriptor carries its bounds
};
struct ModuleInfo { Scope* scope = nullptr; };

struct Symbol {
  using ClassPayload = std::variant<std::monostate, VarInfo, ConstInfo, FuncInfo, LabelInfo, ArrayInfo, ModuleInfo>;

  std::string_view name;
  std::string_view displayName;
  std::string_view file;
  std::string_view label;  // assembly label
  DeclaredType type;
  Scope* scope = nullptr;      // declaring (owner) scope
  AstNode* address = nullptr;  // DIM ... AT
  ClassPayload payload;
  std::string_view uniqueLabel;
  AstNode* node = nullptr;  // canonical id node
  std::uint32_t line = 0;
  SymbolStorage storage = SymbolStorage::global;
  // One bit each: a program has tens of thousands of symbols.
  bool declared : 1 = false;
  bool caseInsensitive : 1 = false;
  bool isPrivate : 1 = false;
  bool hasAddress : 1 = false;
  bool classSet : 1 = false;
  bool used : 1 = false;
  bool accessed : 1 = false;
  bool calledAsStatement : 1 = false;
  bool kept : 1 = false;
  bool addressTaken : 1 = false;
  bool arrayRead : 1 = false;
  bool writtenByAsm : 1 = false;
  bool lboundTable : 1 = false;
  bool uboundTable : 1 = false;

  SymbolClass cls() const { return static_cast<SymbolClass>(payload.index()); }
  // Gives the symbol a class; the payload is reset only when the class changes.
  void setClass(SymbolClass c);
  VarInfo& var() { return get<VarInfo>(); }
  ConstInfo& constant() { return get<ConstInfo>(); }
  FuncInfo& func() { return get<FuncInfo>(); }
  LabelInfo& labelInfo() { return get<LabelInfo>(); }
  ArrayInfo& array() { return get<ArrayInfo>(); }
  ModuleInfo& module() { return get<ModuleInfo>(); }
  const VarInfo& var() const { return get<VarInfo>(); }
  const ConstInfo& constant() const { return get<ConstInfo>(); }
  const FuncInfo& func() const { return get<FuncInfo>(); }
  const LabelInfo& labelInfo() const { return get<LabelInfo>(); }
  const ArrayInfo& array() const { return get<ArrayInfo>(); }
  const ModuleInfo& module() const { return get<ModuleInfo>(); }

 private:
  template <class T>
  T& get() {
    T* p = std::get_if<T>(&payload);
    if (!p) [[unlikely]] brokenInvariant("symbol payload of another class");
    return *p;
  }
  template <class T>
  const T& get() const {
    const T* p = std::get_if<T>(&payload);
    if (!p) [[unlikely]] brokenInvariant("symbol payload of another class");
    return *p;
  }
};

struct RecordField {
  std::string_view name;
  RecordType* record = nullptr;  // for a record field
  TypeCode type = TypeCode::unknown;
  std::uint32_t count = 0;  // element count of an array field
  bool isArray = false;
  std::uint32_t offset = 0;
};

struct RecordType {
  std::string_view name;
  std::vector<RecordField> fields;
  std::string_view file;
  std::uint32_t size = 0;
  std::uint32_t line = 0;
  bool isPrivate = false;
};

struct Scope {
  std::unordered_map<std::string_view, AstNode*> exact;
  std::vector<std::string_view> names;  // first declaration order
  std::unordered_map<std::string_view, AstNode*> lower;
  std::string_view ns;  // label prefix of the scope's symbols
  Scope* parent = nullptr;
  std::string_view parentNs;
  std::unordered_map<std::string_view, RecordType*> types;  // lower-cased TYPE names
  bool isModule = false;
  AstNode* owner = nullptr;  // func_decl of the routine whose body this is
};

struct SymbolTable {
  std::string_view currentNamespace;
  std::vector<Scope*> scopes;  // global first, innermost last
  std::unordered_map<std::string_view, Scope*> scopesByNamespace;
  std::vector<Scope*> openedScopes;  // every scope ever opened, in opening order
  bool privateSection = false;
  std::string_view labelPrefix = ".LABEL";
};

// Everything a compile allocates. Lives as long as anything refers to the tree.
struct Arena {
  ObjectPool<AstNode> nodes;
  // The records of the boxed payloads, one pool per payload type.
  PayloadPools<BoxedPayloads>::type payloads;
  ObjectPool<Symbol> symbols;
  ObjectPool<Scope> scopes;
  ObjectPool<RecordType> records;
  TextPool texts;
};

// A new node; its payload is that of the first kind until the caller sets it.
Result<AstNode*> allocNode(Arena& arena);
// A new node holding `payload`.
template <class P>
Result<AstNode*> newNode(Arena& arena, P payload) {
  if constexpr (kBoxedPayload<P>) {
    Result<P*> record = std::get<ObjectPool<P>>(arena.payloads).make();
    if (!record) return fail(record.error());
    **record = std::move(payload);
    auto n = allocNode(arena);
    if (n) (*n)->payload = Boxed<P>(*record);
    return n;
  } else {
    auto n = allocNode(arena);
    if (n) (*n)->payload = std::move(payload);
    return n;
  }
}
// A new symbol of class unknown with its canonical `id` node.
Result<AstNode*> newSymbolNode(Arena& arena, std::string_view name, std::uint32_t line, std::string_view file);

std::uint32_t nodeLine(const AstNode* node);
std::string_view nodeFile(const AstNode* node);
std::string_view nodeTokenName(const AstNode* node);
std::string_view nodeKindName(NodeKind kind);
std::string_view sentenceKindName(SentenceKind kind);
std::string_view symbolClassName(SymbolClass cls);
std::string_view symbolKindName(SymbolKind kind);

}  // namespace mvn
