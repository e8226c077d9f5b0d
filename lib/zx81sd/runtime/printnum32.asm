; The 32-bit number printer: on this machine printnum.asm holds it beside the
; 8- and 16-bit ones, all built on one division by 10.
#include once <printnum.asm>
