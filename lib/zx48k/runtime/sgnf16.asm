; SGN of the 16.16 fixed-point number in DE:HL: A = 1, 0 or 0FFh (-1). Destroys F.
#include once <sgni32.asm>
.core.__SGNF16 EQU .core.__SGNI32
