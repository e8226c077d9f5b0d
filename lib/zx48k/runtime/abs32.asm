; DE:HL = |DE:HL| as a signed 32-bit value; -2^31 stays -2^31. Uses A.
#include once <neg32.asm>
.core.__ABS32:
    bit 7, d
    ret z
    jp .core.__NEG32
