; 16.16 fixed-point modulo, as the language defines MOD: r = left - right * q
; with q the quotient truncated toward zero (r has the left operand's sign);
; when r is negative the result is (r + right) MOD right, taken the same way.
; The left operand on the stack under the return address (low word on top,
; removed), the right one in DE:HL; the result in DE:HL. A divisor of 0 gives
; the dividend back, as the integer modulo does.
; Uses A, BC and the alternate registers; IX is kept. About 9000-18000 T-states.
#include once <abs32.asm>
#include once <neg32.asm>
#include once <arith/fixdiv.asm>
.core.__MODF16:
    ld a, d
    or e
    or h
    or l
    jr z, .core.__MODF16_ZERO
    push ix
    ld ix, 0
    add ix, sp                  ; the dividend at IX + 4 .. IX + 7
    ld c, d                     ; the divisor's sign in bit 7
    call .core.__ABS32
    push de
    push hl                     ; |divisor| at IX - 4 .. IX - 1
    push bc                     ; the divisor's sign at IX - 6
    ld l, (ix+4)
    ld h, (ix+5)
    ld e, (ix+6)
    ld d, (ix+7)
    call .core.__MODF16_REM
    bit 7, d
    jr z, .core.__MODF16_DONE
; Negative: (r + right) MOD right, where adding right is adding or taking off |right|.
    bit 7, (ix-6)
    jr nz, .core.__MODF16_SUB
    ld a, l
    add a, (ix-4)
    ld l, a
    ld a, h
    adc a, (ix-3)
    ld h, a
    ld a, e
    adc a, (ix-2)
    ld e, a
    ld a, d
    adc a, (ix-1)
    ld d, a
    jr .core.__MODF16_AGAIN
.core.__MODF16_SUB:
    ld a, l
    sub (ix-4)
    ld l, a
    ld a, h
    sbc a, (ix-3)
    ld h, a
    ld a, e
    sbc a, (ix-2)
    ld e, a
    ld a, d
    sbc a, (ix-1)
    ld d, a
.core.__MODF16_AGAIN:
    call .core.__MODF16_REM
.core.__MODF16_DONE:
    ld sp, ix
    pop ix
    pop bc
    pop af
    pop af
    push bc
    ret
.core.__MODF16_ZERO:
    pop bc
    pop hl
    pop de
    push bc
    ret

; DE:HL = |DE:HL| MOD |divisor| with DE:HL's sign.
.core.__MODF16_REM:
    ld a, d
    push af
    call .core.__ABS32
    call .core.__FIXDIV_INT
    exx
    push de
    push hl
    exx
    pop hl
    pop de
    pop af
    or a
    call m, .core.__NEG32
    ret
