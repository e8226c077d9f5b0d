; 16.16 fixed-point division: the left operand (dividend) on the stack under
; the return address (low word on top, removed), the right one (divisor) in
; DE:HL; the quotient in DE:HL, truncated toward zero, wrapping modulo 2^32
; when it is beyond the 16-bit integer range. A divisor of 0 gives the
; quotient 0, as the integer divisions do.
; Uses A, BC and the alternate registers; IX is kept. About 13000 T-states.
#include once <abs32.asm>
#include once <neg32.asm>
#include once <arith/fixdiv.asm>
.core.__DIVF16:
    ld a, d
    or e
    or h
    or l
    jr z, .core.__DIVF16_ZERO
    push ix
    ld ix, 0
    add ix, sp                  ; the dividend at IX + 4 .. IX + 7
    ld a, d
    xor (ix+7)
    ld c, a                     ; the quotient's sign in bit 7
    call .core.__ABS32
    push de
    push hl                     ; |divisor| at IX - 4 .. IX - 1
    push bc                     ; the sign at IX - 6
    ld l, (ix+4)
    ld h, (ix+5)
    ld e, (ix+6)
    ld d, (ix+7)
    call .core.__ABS32
    call .core.__FIXDIV_INT
    call .core.__FIXDIV_FRAC
    bit 7, (ix-6)
    call nz, .core.__NEG32
    ld sp, ix
    pop ix
.core.__DIVF16_ZERO:
    pop bc
    pop af
    pop af
    push bc
    ret
