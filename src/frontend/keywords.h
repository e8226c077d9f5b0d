#pragma once
// The reserved words of the BASIC dialect: lower-case keyword and the upper-case
// name every keyword token carries, so the parser compares exact upper-case texts.
#include <array>
#include <string_view>

namespace mvn {

struct KeywordRow {
  std::string_view keyword;  // lower case, as matched
  std::string_view name;     // upper case, as the parser sees it
};

inline constexpr std::array<KeywordRow, 128> KeywordTable{{
    {"abs", "ABS"},           {"acs", "ACS"},         {"and", "AND"},
    {"andalso", "ANDALSO"},   {"as", "AS"},           {"at", "AT"},
    {"asm", "ASM"},           {"asn", "ASN"},         {"atn", "ATN"},
    {"band", "BAND"},         {"beep", "BEEP"},       {"bin", "BIN"},
    {"bnot", "BNOT"},         {"bold", "BOLD"},       {"bor", "BOR"},
    {"border", "BORDER"},     {"bright", "BRIGHT"},   {"bxor", "BXOR"},
    {"byref", "BYREF"},       {"byval", "BYVAL"},     {"cast", "CAST"},
    {"chr", "CHR"},           {"chr$", "CHR"},        {"circle", "CIRCLE"},
    {"cls", "CLS"},           {"code", "CODE"},       {"const", "CONST"},
    {"constructor", "CONSTRUCTOR"}, {"continue", "CONTINUE"}, {"cos", "COS"},
    {"data", "DATA"},         {"declare", "DECLARE"}, {"dim", "DIM"},
    {"do", "DO"},             {"draw", "DRAW"},       {"dynamic", "DYNAMIC"},
    {"else", "ELSE"},         {"elseif", "ELSEIF"},   {"end", "END"},
    {"endif", "ENDIF"},       {"erase", "ERASE"},     {"error", "ERROR"},
    {"exit", "EXIT"},         {"exp", "EXP"},         {"fastcall", "FASTCALL"},
    {"flash", "FLASH"},       {"for", "FOR"},         {"from", "FROM"},
    {"function", "FUNCTION"}, {"go", "GO"},           {"goto", "GOTO"},
    {"gosub", "GOSUB"},       {"if", "IF"},           {"in", "IN"},
    {"ink", "INK"},           {"inkey", "INKEY"},     {"inkey$", "INKEY"},
    {"int", "INT"},           {"inverse", "INVERSE"}, {"italic", "ITALIC"},
    {"lbound", "LBOUND"},     {"let", "LET"},         {"len", "LEN"},
    {"ln", "LN"},             {"load", "LOAD"},       {"loop", "LOOP"},
    {"mod", "MOD"},           {"module", "MODULE"},   {"next", "NEXT"},
    {"not", "NOT"},           {"on", "ON"},           {"or", "OR"},
    {"orelse", "ORELSE"},     {"out", "OUT"},         {"over", "OVER"},
    {"paper", "PAPER"},       {"pause", "PAUSE"},     {"peek", "PEEK"},
    {"pi", "PI"},             {"plot", "PLOT"},       {"poke", "POKE"},
    {"preserve", "PRESERVE"}, {"print", "PRINT"},     {"private", "PRIVATE"},
    {"public", "PUBLIC"},     {"randomize", "RANDOMIZE"}, {"read", "READ"},
    {"redim", "REDIM"},       {"restore", "RESTORE"}, {"return", "RETURN"},
    {"rnd", "RND"},           {"save", "SAVE"},       {"sgn", "SGN"},
    {"shl", "SHL"},           {"shr", "SHR"},         {"sin", "SIN"},
    {"sizeof", "SIZEOF"},     {"sqr", "SQR"},         {"static", "STATIC"},
    {"stdcall", "STDCALL"},   {"step", "STEP"},       {"stop", "STOP"},
    {"str", "STR"},           {"str$", "STR"},        {"sub", "SUB"},
    {"tab", "TAB"},           {"tan", "TAN"},         {"then", "THEN"},
    {"to", "TO"},             {"type", "TYPE"},       {"ubound", "UBOUND"},
    {"until", "UNTIL"},       {"use", "USE"},         {"usr", "USR"},
    {"val", "VAL"},           {"verify", "VERIFY"},   {"wend", "WEND"},
    {"while", "WHILE"},       {"xor", "XOR"},         {"byte", "BYTE"},
    {"ubyte", "UBYTE"},       {"integer", "INTEGER"}, {"uinteger", "UINTEGER"},
    {"long", "LONG"},         {"ulong", "ULONG"},     {"fixed", "FIXED"},
    {"float", "FLOAT"},       {"string", "STRING"},
}};

// Identifiers this long or longer are never reserved words.
inline constexpr std::size_t MaxKeywordLength = 64;

// The row whose keyword equals the ASCII lower-case form of `text`, or nullptr.
const KeywordRow* findKeyword(std::string_view text);
// A name the keyword table holds (names of 64 characters or more never are).
inline bool isKeywordName(std::string_view name) { return name.size() < 64 && findKeyword(name) != nullptr; }

}  // namespace mvn
