; PRINT of the unsigned 16-bit number in HL: its decimal digits, as Sinclair
; BASIC shows them (no spaces, no leading zeros). See printnum.asm for the cost.
; Destroys A, BC, DE, HL; keeps IX and the alternate registers.
#include once <printnum.asm>
.core.__PRINTU16 EQU .core.__PRINTNUM_U16
