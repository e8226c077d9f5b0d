#pragma once
// Public entry of the semantic stage: the syntax tree, symbols and scopes, the
// compile context, types, typecasts, constant folding and the node builders.
#include "semantic/arena.h"
#include "semantic/ast.h"
#include "semantic/context.h"
#include "semantic/names.h"
#include "semantic/symbols.h"
#include "semantic/expr.h"
#include "semantic/fold.h"
#include "semantic/types.h"
#include "semantic/builders.h"
#include "semantic/declare.h"
#include "semantic/resolve.h"
#include "semantic/frame.h"
#include "semantic/passes.h"
#include "semantic/optimizer.h"
