/*
 * Offers two forms of message: fixed wording as constexpr string views, which cost no allocation,
 * and functions that return a new std::string where a value has to be inserted. Either form is
 * handed to the error reporting together with a line and an error code, as modules.cpp does; the
 * codes are kept at the call sites, not here. The views refer to string literals, so they stay
 * valid for the whole run, while a function's result must be kept alive by whoever takes a view of
 * it. Constants and functions are interleaved by subject.
 */
#pragma once
// Every text the front end shows the user, in one place.
#include <cstdint>
#include <string>
#include <string_view>

namespace mvn::msg {

// Being inline, each constant is one object however many sources include the header, so adding one
// needs no definition in messages.cpp.
inline constexpr std::string_view UnterminatedString = "Unterminated string literal";
inline constexpr std::string_view UnterminatedAsm = "Unterminated ASM block (missing END ASM)";
inline constexpr std::string_view EndInsideAsm =
    "END inside an ASM block would end the whole program's assembly; the block ends with END ASM";
// PROC and ENDP have a text each because either can be the one left over. Both speak of this ASM
// block, so the pairing they describe does not reach across blocks.
inline constexpr std::string_view ProcWithoutEndpInAsm = "PROC without its ENDP in this ASM block";
inline constexpr std::string_view EndpWithoutProcInAsm = "ENDP without a PROC in this ASM block";
std::string reservedRuntimeLabel(std::string_view label);
inline constexpr std::string_view UnterminatedComment = "Unterminated block comment";
std::string numberTooLarge(std::string_view literal);
// A separate limit from numberTooLarge: 1E+30 needs more than 64 bits as an integer yet lies below
// 1.7E+38, while 1E+39 exceeds both.
std::string numberBeyondFloat(std::string_view literal);

// Ends with a space so that another text can follow directly, as in "Syntax Error. Unexpected end
// of file". ReadNeedsVariable, ReturnOutOfFunction, SubsCannotReturnValue and
// FunctionMustReturnValue already carry a similar lead-in, and would say it twice behind this
// prefix.
inline constexpr std::string_view SyntaxErrorPrefix = "Syntax Error. ";
// The end of the text has no token to quote, and a line break would split the quoted form of
// unexpectedToken, so these two cases have wording of their own.
inline constexpr std::string_view UnexpectedEndOfFile = "Unexpected end of file";
inline constexpr std::string_view UnexpectedEndOfLine = "Unexpected end of line";
std::string illegalCharacter(std::string_view character);
std::string unexpectedToken(std::string_view shown, std::string_view kind);

inline constexpr std::string_view WholeRecordInExpression = "A whole record value cannot be used in an expression here";
std::string invalidNumericString(std::string_view text);
std::string numericStringDivisionByZero(std::string_view text);

// Concerns depth, not grammar: an expression can be well formed and still earn this.
// StatementsNestedTooDeeply is the same for statements.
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
// An unsigned value is never negative, so SGN can give 0 for 0 and 1 for, say, 200, but not -1.
inline constexpr std::string_view SignOfUnsigned = "Sign of unsigned value is always 0 or 1";
// ABS changes negative values only, so on an unsigned operand it returns what it was given: 200
// stays 200.
inline constexpr std::string_view RedundantAbs = "Redundant operation ABS for unsigned value";
std::string subNotFunction(std::string_view name);

inline constexpr std::string_view StatementsNestedTooDeeply = "Statements nested too deeply";
std::string moduleFileHasOtherContent(std::string_view module);
inline constexpr std::string_view ReturnClauseOutsideFunction = "'RETURN' clause is only valid inside a FUNCTION";
std::string returnClauseMismatch(std::string_view annotated, std::string_view declared, std::string_view function);
std::string undeclaredIdentifier(std::string_view name);
std::string notVariableFunctionOrLabel(std::string_view name);
std::string notScalarOrArray(std::string_view name);

std::string cannotAssign(std::string_view name);
inline constexpr std::string_view RecordAssignMismatch = "Type mismatch in record assignment";
inline constexpr std::string_view ArraysSameElementType = "Arrays must have the same element type";
std::string assignToArray(std::string_view name);
inline constexpr std::string_view ExpectedStringTypeExpression = "Expected a 'string' type expression";
// The narrower companion of DotNeedsRecord, for a dot that follows an indexed array element rather
// than a value in general.
inline constexpr std::string_view DotNeedsRecordElement = "'.' can only follow a record-typed array element";
inline constexpr std::string_view StringTooManyIndexes = "Accessing string with too many indexes.";
inline constexpr std::string_view StringNoIndex = "Accessing string with no index.";

std::string invalidPragmaValue(std::string_view value, std::string_view option);
std::string pragmaStackEmpty(std::string_view option);
std::string unknownPragma(std::string_view option);
std::string cliOnlyPragma(std::string_view option);

inline constexpr std::string_view DataInsideRoutine = "DATA not allowed within Functions nor Subs";
std::string cannotReadArray(std::string_view name);
inline constexpr std::string_view ReadNeedsVariable = "Syntax error. Can only read a variable or an array element";
inline constexpr std::string_view SaveNeedsString = "Expected string argument for SAVE";
inline constexpr std::string_view ExpectedScreen = "Expected SCREEN$";
std::string parameterNeverUsed(std::string_view name);

// FOR has a fixed text because its closer is NEXT; loopNotClosed takes the loop's opening word
// instead, so "WHILE" gives WHILE loop not closed.
inline constexpr std::string_view ForWithoutNext = "FOR without NEXT";
std::string loopNotClosed(std::string_view word);
// "NEXT without FOR" and the like: a block's closing word where no block is open.
std::string closerWithoutOpener(std::string_view closer, std::string_view opener);
// The end of the text inside a SUB, FUNCTION or CONSTRUCTOR.
std::string routineNotClosed(std::string_view kind, std::string_view name, std::uint32_t line);
// This and the next text suit a condition whose value is already known while compiling, such as 1
// = 1 or 1 = 2.
inline constexpr std::string_view ConditionAlwaysTrue = "Condition is always True";
inline constexpr std::string_view ConditionAlwaysFalse = "Condition is always False";
inline constexpr std::string_view EmptyLoop = "Empty loop";
// Differs from EmptyLoop in that the loop also never ends, so the program would stop making
// progress there rather than just waste time.
inline constexpr std::string_view InfiniteEmptyLoop = "Infinite empty loop";
inline constexpr std::string_view GosubInRoutine = "GOSUB not allowed within SUB or FUNCTION";
inline constexpr std::string_view ExpectedEndIf = "Expected END IF";
// Fits a NEXT that names another variable than its FOR, such as FOR i closed by NEXT j.
inline constexpr std::string_view WrongNextVariable = "Wrong NEXT variable name";
// EXIT and CONTINUE can fail in three ways with a text each: no loop is open at all, the word
// after them is not WHILE, FOR or DO, or loops are open but none of the named kind, such as EXIT
// FOR inside nothing but a WHILE.
inline constexpr std::string_view ExitOutsideLoop = "EXIT or CONTINUE must be inside a loop";
inline constexpr std::string_view ExpectedLoopWord = "Expected WHILE, FOR or DO after EXIT/CONTINUE";
inline constexpr std::string_view MatchingLoopNotFound = "Matching loop not found";
// With a step of 0 the counter stays put: FOR i = 1 TO 10 STEP 0 keeps i at 1. The wording says
// "might" because the body can still change i or leave the loop.
inline constexpr std::string_view StepZero = "STEP value is 0 and FOR might loop forever";
// Applies when counting up: FOR i = 10 TO 1 with step 1 is past its end before the first turn. The
// next text is the mirror case, FOR i = 1 TO 10 STEP -1.
inline constexpr std::string_view ForStartGreater = "FOR start value is greater than end. This FOR loop is useless";
inline constexpr std::string_view ForStartLower = "FOR start value is lower than end. This FOR loop is useless";

inline constexpr std::string_view InitializerNotConstant = "Initializer expression is not constant.";
inline constexpr std::string_view AddressNotConstant = "Address must be a numeric constant expression";
inline constexpr std::string_view CannotInitializeStringArray = "Cannot initialize array of type string";
inline constexpr std::string_view DynamicStaticOnArrays = "DYNAMIC/STATIC is only valid on an array DIM";
std::string missingEqualsMessage(std::string_view typeName, std::string_view name);
std::string undeclaredConstructorMessage(std::string_view name);
inline constexpr std::string_view OneArrayPerDim = "Array declaration only allows one variable name at a time";
// A literal's elements are counted while compiling, and a bound known only at run time gives
// nothing to check that count against.
inline constexpr std::string_view InitializerWithDynamicBound =
    "Cannot use a literal initializer with a non-constant (DYNAMIC) array bound";
std::string redimNotArray(std::string_view name);
std::string redimStatic(std::string_view name);
std::string eraseNotArray(std::string_view name);
std::string extraVectorDimensions(std::uint64_t count);
std::string missingVectorDimensions(std::uint64_t count);
std::string vectorSizeMismatch(std::int64_t expected, std::uint64_t got);
// A nested initializer has to be rectangular: {{1, 2}, {3}} has rows of two and one, which fit no
// single second dimension.
inline constexpr std::string_view RowsDiffer = "All rows must have the same number of elements";
inline constexpr std::string_view InitializeOneByOne = "Initialized variables must be declared one by one.";
inline constexpr std::string_view ConstantsMustBeInitialized = "Constants must be initialized.";
inline constexpr std::string_view BoundsBelowZero = "Array bounds must be greater than 0";
// Equal bounds are allowed: 3 TO 3 is an array of one element, while 4 TO 3 earns this message.
inline constexpr std::string_view LowerAboveUpper = "Lower array bound must be less or equal to upper one";
std::string arrayTooLarge(std::string_view name);
std::string isATypeMessage(std::string_view name, std::string_view file, std::uint32_t line);

inline constexpr std::string_view WholeRecordPrinted = "A whole record value cannot be printed";
inline constexpr std::string_view ReturnOutOfFunction = "Syntax Error: Returning value out of FUNCTION";
inline constexpr std::string_view SubsCannotReturnValue = "Syntax Error: SUBs cannot return a value";
inline constexpr std::string_view ReturnRecordMismatch =
    "Type mismatch: FUNCTION must return the same record type it was declared with";
// The constant's name gives the returned value first and the function's type second: a number
// returned from a string FUNCTION. The next constant is the reverse, so take care not to swap
// them.
inline constexpr std::string_view ReturnNumericFromString = "Type Error: Function must return a string, not a numeric value";
inline constexpr std::string_view ReturnStringFromNumeric = "Type Error: Function must return a numeric value, not a string";
inline constexpr std::string_view FunctionMustReturnValue = "Syntax Error: Function must RETURN a value.";

// The first argument is the parameter being refused, the second the optional one before it.
// Arguments are matched by position, so a mandatory parameter behind an optional one would make
// that one impossible to omit.
std::string mandatoryAfterOptional(std::string_view name, std::string_view previous);
inline constexpr std::string_view ArrayByValue = "Cannot pass array by value";
inline constexpr std::string_view RecordByValue =
    "Cannot pass a record by value -- records are always passed by reference";
inline constexpr std::string_view ArrayParameterDefault = "Cannot define default value for array parameter";

std::string typeSharesRoutineName(std::string_view name);
inline constexpr std::string_view SubWithReturnType = "SUBs cannot have a return type definition";
inline constexpr std::string_view MismatchedEnd = "Mismatched END";
std::string parameterMismatch(std::string_view name, std::uint32_t line);
std::string duplicatedDeclaration(std::string_view name);
std::string fastcallParams(std::string_view kind, std::string_view name, std::size_t count);
std::string parameterRenamed(std::string_view old, std::string_view function, std::string_view now);

std::string secondModuleInFile(std::string_view first);
// parseVisibility fails with this text under code 124 when no module is open.
inline constexpr std::string_view VisibilityOutsideModule = "PRIVATE/PUBLIC is only allowed inside a MODULE";
std::string alreadyImported(std::string_view name);
std::string notAModule(std::string_view name);
std::string duplicateModule(std::string_view name, std::uint32_t line);
// parseFromUse gives this for a dot in the member, as in FROM a USE b.c; the path belongs before
// USE, as in FROM a.b USE c.
inline constexpr std::string_view PlainMemberAfterUse = "Expected a plain member name after USE, not a qualified path";

// Non-negative admits 0, so only bounds that are negative, not whole or not constant fall under
// this text.
inline constexpr std::string_view ArrayFieldBound = "Array field bound must be a non-negative integer constant";
inline constexpr std::string_view TypeInRoutine = "TYPE...END TYPE is not allowed inside a FUNCTION or SUB";
std::string reservedTypeName(std::string_view name);
std::string alreadyDeclaredAt(std::string_view name, std::string_view file, std::uint32_t line);
// Fits a field, or a second constructor, that comes after a CONSTRUCTOR in the same block.
inline constexpr std::string_view ConstructorNotLast = "A CONSTRUCTOR must be the last member of a TYPE...END TYPE block";
std::string duplicateField(std::string_view field, std::string_view type);
std::string typeAlreadyDeclared(std::string_view name);
std::string notADeclaredType(std::string_view name);
inline constexpr std::string_view RecordTooLarge = "TYPE is too large";

}  // namespace mvn::msg
