' A small program using most directives.
#include once "inc/screen.bas"
#define WIDTH 32
#define AREA(w, h) ((w) * (h))
#define SHOW(x) PRINT #x; " = "; x

#ifdef DEBUG
PRINT "debug build"
#else
PRINT "release build"
#endif

SHOW(AREA(WIDTH, 24))
#if WIDTH > 40
PRINT "wide"
#endif
#pragma explicit = true
#require "mem/alloc.asm"
#init setup
PRINT __LINE__, __BASE_FILE__
#include once "inc/screen.bas"
asm
  ld a, WIDTH ; macros expand in assembly too
end asm
#warning almost done
PRINT AREA(1)
PRINT "end"
