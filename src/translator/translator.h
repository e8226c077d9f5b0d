#pragma once
// Public entry of the translator stage.
#include "translator/quads.h"
