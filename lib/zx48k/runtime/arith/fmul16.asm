; HL = HL * DE, the low 16 bits (an element offset from an index and a row
; size). Keeps DE; uses A and BC. About 700-900 T-states.
#include once <arith/mul16.asm>
.core.__FMUL16 EQU .core.__MUL16_FAST
