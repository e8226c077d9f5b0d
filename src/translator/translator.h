#pragma once
// Public entry of the translator stage.
#include "translator/quads.h"
#include "translator/backend.h"
#include "translator/state.h"
