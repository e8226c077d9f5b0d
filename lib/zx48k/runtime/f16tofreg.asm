; The 16.16 fixed-point number in DE:HL (integer part in DE, signed) to the
; float in A, E, D, C, B; exact. Destroys HL and F. Cost: as __I32TOFREG + 15.
#include once <u32tofreg.asm>
.core.__F16TOFREG:
    call .core.__I32TOFREG
    or a
    ret z
    sub 16
    ret
