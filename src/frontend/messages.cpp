/*
 * Builds the diagnostic texts that carry a name, a number or a type, by pasting the caller's
 * values into fixed wording. The functions only format: the test that finds the error, the error
 * code and the reporting belong to the caller. They share no state and return a string that owns
 * its text, so the views passed in need only live through the call. The two functions at the end
 * belong to namespace mvn, not mvn::msg, and messages.h does not declare them.
 */
#include "frontend/messages.h"

#include "frontend/expressions.h"

namespace mvn::msg {
namespace {

// Joins the parts in order and adds nothing between them, so spaces and quotes must be inside the
// pieces. Passing std::to_string(line) directly is fine: the temporary lives until the end of the
// caller's full expression, by which time its characters have been copied. An empty part adds
// nothing.
std::string concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

}  // namespace

// Quotes the literal as passed in. The 64 bits are only wording here, so a change of the limit
// must be made where it is tested as well.
std::string numberTooLarge(std::string_view literal) {
  return concat({"Numeric literal '", literal, "' is too large (more than 64 bits)"});
}
std::string numberBeyondFloat(std::string_view literal) {
  return concat({"Numeric literal '", literal, "' is too large (the largest number is about 1.7E+38)"});
}
std::string illegalCharacter(std::string_view character) {
  return concat({"ignoring illegal character '", character, "'"});
}
// The spelling comes first and the kind second: "foo" and "ID" give Unexpected token 'foo' <ID>.
std::string unexpectedToken(std::string_view shown, std::string_view kind) {
  return concat({"Unexpected token '", shown, "' <", kind, ">"});
}
// The text tells the user that the value became 0, so a caller has to go on with 0 for it to be
// true; the same holds for numericStringDivisionByZero.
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
// The field is inserted twice, the second time as a sample: "pos" gives Array field 'pos' must be
// indexed, e.g. 'pos(n)'.
std::string arrayFieldMustBeIndexed(std::string_view field) {
  return concat({"Array field '", field, "' must be indexed, e.g. '", field, "(n)'"});
}
std::string undeclaredArray(std::string_view name) { return concat({"Undeclared array \"", name, "\""}); }
std::string subNotFunction(std::string_view name) { return concat({"'", name, "' is a SUB not a FUNCTION"}); }
std::string moduleFileHasOtherContent(std::string_view module) {
  return concat({"A file declaring MODULE '", module, "' may not contain anything else at top level"});
}
// All three parameters are string views, so a swapped pair still compiles. The type written at the
// RETURN comes first, then the declared one, then the function.
std::string returnClauseMismatch(std::string_view annotated, std::string_view declared, std::string_view function) {
  return concat({"'RETURN ", annotated, "' doesn't match the declared return type '", declared, "' of FUNCTION '",
                 function, "'"});
}
std::string reservedRuntimeLabel(std::string_view label) {
  return concat({"Label '", label, "' clashes with the runtime library: labels that begin with .core. are its own"});
}

std::string undeclaredIdentifier(std::string_view name) { return concat({"Undeclared identifier \"", name, "\""}); }
std::string notVariableFunctionOrLabel(std::string_view name) {
  return concat({"'", name, "' is not a variable, function, or label"});
}
std::string notScalarOrArray(std::string_view name) { return concat({"'", name, "' is not a scalar or array variable"}); }
std::string cannotAssign(std::string_view name) {
  return concat({"Cannot assign a value to '", name, "'. It's not a variable"});
}
// The name stands without quotes and gets a pair of brackets, so "a" reads as Variable a() is an
// array.
std::string assignToArray(std::string_view name) {
  return concat({"Invalid assignment. Variable ", name, "() is an array"});
}
std::string invalidPragmaValue(std::string_view value, std::string_view option) {
  return concat({"Invalid value '", value, "' for pragma option '", option, "'"});
}
std::string pragmaStackEmpty(std::string_view option) {
  return concat({"Cannot pop option '", option, "': option stack is empty"});
}
std::string unknownPragma(std::string_view option) { return concat({"Ignoring unknown pragma '", option, "'"}); }
std::string cliOnlyPragma(std::string_view option) {
  return concat({"Pragma option '", option, "' is CLI-only, ignoring"});
}
std::string cannotReadArray(std::string_view name) { return concat({"Cannot read '", name, "'. It's an array"}); }
std::string parameterNeverUsed(std::string_view name) { return concat({"Parameter '", name, "' is never used"}); }
std::string loopNotClosed(std::string_view word) { return concat({word, " loop not closed"}); }
std::string closerWithoutOpener(std::string_view closer, std::string_view opener) {
  return concat({closer, " without ", opener});
}
std::string routineNotClosed(std::string_view kind, std::string_view name, std::uint32_t line) {
  return concat({"Unexpected end of file: ", kind, " '", name, "' opened at line ", std::to_string(line), " has no END ",
                 kind});
}
// The type precedes the name, as in the suggested source: "Point" and "p" give 'AS Point =
// p(...)'.
std::string missingEqualsMessage(std::string_view typeName, std::string_view name) {
  return concat({"Missing '='. Did you mean 'AS ", typeName, " = ", name, "(...)'?"});
}
std::string undeclaredConstructorMessage(std::string_view name) {
  return concat({"Undeclared constructor for TYPE '", name, "'"});
}
std::string redimNotArray(std::string_view name) { return concat({"REDIM '", name, "': not a declared array"}); }
std::string redimStatic(std::string_view name) { return concat({"STATIC array '", name, "' cannot be REDIM'd"}); }
std::string eraseNotArray(std::string_view name) { return concat({"ERASE '", name, "': not a declared array"}); }
// Here count is the number of dimensions there should be, whereas missingVectorDimensions takes
// the number that are lacking. For two wanted and one given, pass 2 here but 1 there.
std::string extraVectorDimensions(std::uint64_t count) {
  return "Unexpected extra vector dimensions. It should be " + std::to_string(count);
}
std::string missingVectorDimensions(std::uint64_t count) {
  return "Mismatched vector size. Missing " + std::to_string(count) + " extra dimension(s)";
}
// The expected size is signed and the found one unsigned; each picks its own std::to_string
// overload, so neither is converted to the other's type.
std::string vectorSizeMismatch(std::int64_t expected, std::uint64_t got) {
  return "Mismatched vector size. Expected " + std::to_string(expected) + " elements, got " + std::to_string(got) + ".";
}
std::string isATypeMessage(std::string_view name, std::string_view file, std::uint32_t line) {
  return concat({"'", name, "' is a TYPE, declared at ", file, ":", std::to_string(line)});
}
std::string mandatoryAfterOptional(std::string_view name, std::string_view previous) {
  return concat({"Can't declare mandatory param '", name, "' after optional param '", previous, "'"});
}
std::string typeSharesRoutineName(std::string_view name) {
  return concat({"'", name, "' is a TYPE; only a CONSTRUCTOR may share its name"});
}
std::string parameterMismatch(std::string_view name, std::uint32_t line) {
  return concat({"Function '", name, "' (previously declared at ", std::to_string(line), ") parameter mismatch"});
}
std::string duplicatedDeclaration(std::string_view name) {
  return concat({"duplicated declaration for function '", name, "'"});
}
std::string fastcallParams(std::string_view kind, std::string_view name, std::size_t count) {
  return concat({kind, " '", name, "' declared as FASTCALL with ", std::to_string(count), " parameters"});
}
// The function stands between the two names, following the sentence: "x", "f", "y" say that 'x' in
// function 'f' is now 'y'.
std::string parameterRenamed(std::string_view old, std::string_view function, std::string_view now) {
  return concat({"Parameter '", old, "' in function '", function, "' has been renamed to '", now, "'"});
}
// Takes the name of the module recorded earlier for the file, not the name of the one being
// refused.
std::string secondModuleInFile(std::string_view first) {
  return concat({"This file already declares MODULE '", first, "' -- only one MODULE per file is allowed"});
}
std::string alreadyImported(std::string_view name) {
  return concat({"'", name, "' is already declared or imported in this scope"});
}
std::string notAModule(std::string_view name) { return concat({"'", name, "' is not a MODULE"}); }
std::string duplicateModule(std::string_view name, std::uint32_t line) {
  return concat({"Duplicate module name '", name, "', previously defined at ", std::to_string(line)});
}
std::string reservedTypeName(std::string_view name) {
  return concat({"'", name, "' is a reserved word and cannot be used as a TYPE name"});
}
std::string alreadyDeclaredAt(std::string_view name, std::string_view file, std::uint32_t line) {
  return concat({"'", name, "' is already declared at ", file, ":", std::to_string(line)});
}
std::string duplicateField(std::string_view field, std::string_view type) {
  return concat({"Duplicate field '", field, "' in TYPE '", type, "'"});
}
std::string typeAlreadyDeclared(std::string_view name) { return concat({"TYPE '", name, "' is already declared"}); }
std::string notADeclaredType(std::string_view name) { return concat({"'", name, "' is not a declared TYPE"}); }

// The name is copied into a std::string because operator+ needs a std::string on one side; the
// literal and the view alone would not add up.
std::string arrayTooLarge(std::string_view name) {
  return "Array '" + std::string(name) + "' is too large: its data does not fit in the 64 KiB address space";
}

}  // namespace mvn::msg

namespace mvn {

// The index is signed so that a negative subscript prints as written. The last argument is the
// highest valid subscript, not the element count: "pos", -1 and 3 give subscript -1 out of range
// (0..3), for a field of four elements.
std::string arrayFieldRangeMessage(std::string_view name, std::int64_t index, std::uint64_t last) {
  std::string m = "Array field '";
  m += name;
  m += "' subscript " + std::to_string(index) + " out of range (0.." + std::to_string(last) + ")";
  return m;
}

// The declared count comes before the given one; both are plain integers, so swapping them
// compiles and reverses the message: "a", 2, 3 gives Array 'a' has 2 dimensions, not 3.
std::string arrayDimensionsMessage(std::string_view name, std::uint64_t declared, std::uint64_t given) {
  std::string m = "Array '";
  m += name;
  m += "' has " + std::to_string(declared) + " dimensions, not " + std::to_string(given);
  return m;
}

}  // namespace mvn
