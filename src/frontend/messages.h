#pragma once
// Every text the front end shows the user, in one place.
#include <cstdint>
#include <string>
#include <string_view>

namespace mvn::msg {

inline constexpr std::string_view UnterminatedString = "Unterminated string literal";
inline constexpr std::string_view UnterminatedAsm = "Unterminated ASM block (missing END ASM)";
inline constexpr std::string_view UnterminatedComment = "Unterminated block comment";
std::string numberTooLarge(std::string_view literal);

inline constexpr std::string_view SyntaxErrorPrefix = "Syntax Error. ";
inline constexpr std::string_view UnexpectedEndOfFile = "Unexpected end of file";
inline constexpr std::string_view UnexpectedEndOfLine = "Unexpected end of line";
std::string illegalCharacter(std::string_view character);
std::string unexpectedToken(std::string_view shown, std::string_view kind);

inline constexpr std::string_view WholeRecordInExpression = "A whole record value cannot be used in an expression here";
std::string invalidNumericString(std::string_view text);
std::string numericStringDivisionByZero(std::string_view text);

inline constexpr std::string_view NestedTooDeeply = "Expression nested too deeply";
inline constexpr std::string_view DotNeedsRecord = "'.' can only follow a record value";
std::string expectedStringExpression(std::string_view typeName);

std::string notArrayNorFunction(std::string_view name);
std::string arrayFieldMustBeIndexed(std::string_view field);

inline constexpr std::string_view ExpectedIdAfterAt = "Expected ID or ARRAY_ID after @";
std::string undeclaredArray(std::string_view name);
inline constexpr std::string_view ChrNeedsParameter = "CHR$ function needs at least 1 parameter";
inline constexpr std::string_view DimensionOutOfRange = "Dimension out of range";
inline constexpr std::string_view LenNeedsString = "Expected string argument for LEN";
inline constexpr std::string_view ValNeedsString = "Expected string argument for VAL";
inline constexpr std::string_view CodeNeedsString = "Expected string argument for CODE";
inline constexpr std::string_view SgnNeedsNumber = "Expected numeric expression for SGN";
inline constexpr std::string_view SignOfUnsigned = "Sign of unsigned value is always 0 or 1";
inline constexpr std::string_view RedundantAbs = "Redundant operation ABS for unsigned value";
std::string subNotFunction(std::string_view name);

}  // namespace mvn::msg
