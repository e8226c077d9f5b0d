#pragma once
// Public entry of the BASIC front end: the keyword table, the lexer, the token
// queue and parser core, the parser's own expression nodes and the expression
// parser, and the statement parser.
#include "frontend/builders.h"
#include "frontend/expressions.h"
#include "frontend/fold.h"
#include "frontend/keywords.h"
#include "frontend/lexer.h"
#include "frontend/parser.h"
#include "frontend/statements.h"
