; PRINT of the unsigned 32-bit number in DE:HL: its decimal digits, as Sinclair
; BASIC shows them (no spaces, no leading zeros). See printnum32.asm for the cost.
; Destroys A, BC, DE, HL; keeps IX and the alternate registers.
#include once <printnum32.asm>
.core.__PRINTU32 EQU .core.__PRINTNUM_U32
