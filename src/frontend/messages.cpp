#include "frontend/messages.h"

#include "frontend/expressions.h"

namespace mvn::msg {
namespace {

std::string concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

}  // namespace

std::string numberTooLarge(std::string_view literal) {
  return concat({"Numeric literal '", literal, "' is too large (more than 64 bits)"});
}
std::string illegalCharacter(std::string_view character) {
  return concat({"ignoring illegal character '", character, "'"});
}
std::string unexpectedToken(std::string_view shown, std::string_view kind) {
  return concat({"Unexpected token '", shown, "' <", kind, ">"});
}
std::string invalidNumericString(std::string_view text) {
  return concat({"Invalid string numeric constant '", text, "' evaluated as 0"});
}
std::string numericStringDivisionByZero(std::string_view text) {
  return concat({"Division by zero in string numeric constant '", text, "' evaluated as 0"});
}
std::string expectedStringExpression(std::string_view typeName) {
  return concat({"Expected a string type expression. Got ", typeName, " type instead"});
}
std::string notArrayNorFunction(std::string_view name) {
  return concat({"'", name, "' is not an array nor a function"});
}
std::string arrayFieldMustBeIndexed(std::string_view field) {
  return concat({"Array field '", field, "' must be indexed, e.g. '", field, "(n)'"});
}
std::string undeclaredArray(std::string_view name) { return concat({"Undeclared array \"", name, "\""}); }
std::string subNotFunction(std::string_view name) { return concat({"'", name, "' is a SUB not a FUNCTION"}); }

}  // namespace mvn::msg

namespace mvn {

std::string arrayFieldRangeMessage(std::string_view name, std::int64_t index, std::uint64_t last) {
  std::string m = "Array field '";
  m += name;
  m += "' subscript " + std::to_string(index) + " out of range (0.." + std::to_string(last) + ")";
  return m;
}

std::string arrayDimensionsMessage(std::string_view name, std::uint64_t declared, std::uint64_t given) {
  std::string m = "Array '";
  m += name;
  m += "' has " + std::to_string(declared) + " dimensions, not " + std::to_string(given);
  return m;
}

}  // namespace mvn
