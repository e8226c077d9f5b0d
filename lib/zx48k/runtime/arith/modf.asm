; Float modulo, as the language defines MOD: r = fmod(left, right), the exact
; remainder of the quotient truncated toward zero (r has the left operand's
; sign); when the left operand is negative the result is fmod(r + right,
; right), which is r + right for a positive divisor and r itself for a
; negative one (exactly; the calculator rounds only r + right). The left operand on the stack under the return address (removed),
; the right one in A, E, D, C, B; the result in A, E, D, C, B.
; The remainder is computed exactly by long division of the mantissas (the
; calculator's "left - right * INT(left / right)" loses it when the quotient
; rounds up); r + right is the calculator's addition. A zero divisor stops
; with "6 Number too big", as a division does.
; Destroys HL, F and the alternate registers; keeps IX.
; Cost: about 600 + 110 per binary digit of the quotient.
#include once <fpcalc.asm>
.core.__MODF:
    or a
    jr nz, .core.__MODF_DIVISOR
    rst 8
    defb 5                      ; "6 Number too big"
.core.__MODF_DIVISOR:
    push ix
    ld ix, 0
    add ix, sp                  ; the dividend at IX + 5 .. IX + 9, exponent first
    push bc
    push de
    push af                     ; the divisor at IX - 5 .. IX - 1, exponent first
    ld a, (ix-4)
    ld (ix-6), a                ; the divisor's sign byte, kept for r + right
    set 7, (ix-4)               ; its mantissa with the leading 1, high byte first
    ld a, (ix+5)
    ld e, (ix+6)
    ld d, (ix+7)
    ld c, (ix+8)
    ld b, (ix+9)
    call .core.__MODF_CORE
    or a
    jr z, .core.__MODF_DONE
    bit 7, e
    jr z, .core.__MODF_DONE
    bit 7, (ix-6)
    jr nz, .core.__MODF_DONE    ; both negative: fmod(r + right, right) is r itself
; A negative remainder and a positive divisor: fmod(r + right, right) = r + right.
    call .core.ROM_STK_STORE
    ld a, (ix-5)
    ld e, (ix-6)
    ld d, (ix-3)
    ld c, (ix-2)
    ld b, (ix-1)
    call .core.ROM_STK_STORE
    rst 28h
    defb 0Fh                    ; addition
    defb 38h                    ; end-calc
    call .core.__FPCALC_RESULT
    call .core.__MODF_CORE
.core.__MODF_DONE:
    ld sp, ix
    pop ix
    pop hl
    inc sp
    inc sp
    inc sp
    inc sp
    inc sp
    inc sp
    jp (hl)

; A, E, D, C, B = fmod(x, the divisor in the frame) for x in A, E, D, C, B.
.core.__MODF_CORE:
    or a
    jr z, .core.__MODF_ZERO
    sub (ix-5)
    jr c, .core.__MODF_SMALL    ; |x| below the divisor: x itself
    ld h, c
    ld l, b
    ld b, a                     ; the quotient's binary digits after the first
    ld c, e                     ; x's sign in bit 7
    ld a, e
    or 80h
    ld e, d
    ld d, a                     ; DE:HL = x's mantissa with its leading 1
    call .core.__MODF_TRY
    inc b
    dec b
    jr z, .core.__MODF_REST
.core.__MODF_LOOP:
    add hl, hl
    rl e
    rl d
    jr c, .core.__MODF_OVER     ; 2^32 and more: certainly above the divisor
    call .core.__MODF_TRY
    djnz .core.__MODF_LOOP
    jr .core.__MODF_REST
.core.__MODF_OVER:
    call .core.__MODF_SUB
    djnz .core.__MODF_LOOP
.core.__MODF_REST:
    ld a, d
    or e
    or h
    or l
    jr z, .core.__MODF_ZERO
    ld a, (ix-5)
.core.__MODF_NORM:
    bit 7, d
    jr nz, .core.__MODF_PACK
    add hl, hl
    rl e
    rl d
    dec a
    jr nz, .core.__MODF_NORM
    jr .core.__MODF_ZERO        ; below the smallest float
.core.__MODF_PACK:
    ld b, a
    res 7, d
    ld a, c
    and 80h
    or d
    ld d, e
    ld e, a
    ld a, b
    ld c, h
    ld b, l
    ret
.core.__MODF_SMALL:
    add a, (ix-5)
    ret
.core.__MODF_ZERO:
    xor a
    ld e, a
    ld d, a
    ld c, a
    ld b, a
    ret

; DE:HL minus the divisor's mantissa when it is not below it.
.core.__MODF_TRY:
    ld a, l
    sub (ix-1)
    ld a, h
    sbc a, (ix-2)
    ld a, e
    sbc a, (ix-3)
    ld a, d
    sbc a, (ix-4)
    ret c
.core.__MODF_SUB:
    ld a, l
    sub (ix-1)
    ld l, a
    ld a, h
    sbc a, (ix-2)
    ld h, a
    ld a, e
    sbc a, (ix-3)
    ld e, a
    ld a, d
    sbc a, (ix-4)
    ld d, a
    ret
