; Float subtraction (left - right): the left operand on the stack under the
; return address (removed), the right one in A, E, D, C, B; the result in A, E,
; D, C, B. As the ROM calculator does, the right operand's sign is turned round
; (zero stays zero) and the two are added, with the addition's bytes, rounding
; and "6 Number too big". Destroys HL, F and the alternate registers. Cost:
; about 450-750 T-states.
#include once <arith/addf.asm>
.core.__SUBF:
    or a
    jp z, .core.__ADDF_LEFT     ; x - 0 = x
    ld h, a
    ld a, e
    xor 80h
    ld l, a
    or 80h
    ld e, a
    jp .core.__ADDF_RIGHT
