; 32-bit division and modulo: dividend in DE:HL, divisor on the stack below
; the return address (removed), result in DE:HL. Signed quotients truncate
; toward zero and a signed remainder takes the sign of the dividend. A divisor
; of 0 gives the quotient 0 and leaves the dividend as the remainder.
; Uses A, BC and the alternate registers; IX is kept.
#include once <neg32.asm>
#include once <arith/div16.asm>
.core.__DIVU32:
    push ix
    ld ix, 4
    add ix, sp
    call .core.__DIVU32_CORE
    jp .core.__DIV32_DONE

.core.__MODU32:
    push ix
    ld ix, 4
    add ix, sp
    call .core.__DIVU32_CORE
    call .core.__DIV32_REMAINDER
    jp .core.__DIV32_DONE

.core.__DIVI32:
    push ix
    ld ix, 4
    add ix, sp
    ld a, d
    xor (ix+3)
    push af
    call .core.__DIV32_ABS
    call .core.__DIVU32_CORE
    pop af
    or a
    call m, .core.__NEG32
    jp .core.__DIV32_DONE

.core.__MODI32:
    push ix
    ld ix, 4
    add ix, sp
    ld a, d
    push af
    call .core.__DIV32_ABS
    call .core.__DIVU32_CORE
    call .core.__DIV32_REMAINDER
    pop af
    or a
    call m, .core.__NEG32
    jp .core.__DIV32_DONE

; Restores IX and takes the divisor off the stack.
.core.__DIV32_DONE:
    pop ix
    exx
    pop hl
    pop bc
    pop bc
    push hl
    exx
    ret

; DE:HL = the remainder left in DE':HL'.
.core.__DIV32_REMAINDER:
    exx
    push de
    push hl
    exx
    pop hl
    pop de
    ret

; DE:HL = DE:HL / (IX+0..3), DE':HL' = the remainder, unsigned.
.core.__DIVU32_CORE:
    ld a, (ix+0)
    or (ix+1)
    or (ix+2)
    or (ix+3)
    jr nz, .core.__DIVU32_GO
    push de
    push hl
    exx
    pop hl
    pop de
    exx
    ld hl, 0
    ld d, h
    ld e, l
    ret
.core.__DIVU32_GO:
; Both below 65536: the 16-bit division, with the words above it 0.
    ld a, d
    or e
    or (ix+2)
    or (ix+3)
    jr nz, .core.__DIVU32_WIDE
    ld e, (ix+0)
    ld d, (ix+1)
    call .core.__DIVU16_CORE
    push de
    exx
    pop hl
    ld de, 0
    exx
    ld de, 0
    ret
.core.__DIVU32_WIDE:
    exx
    ld hl, 0
    ld d, h
    ld e, l
    exx
    ld b, 32
.core.__DIVU32_LOOP:
    add hl, hl
    rl e
    rl d
    exx
    adc hl, hl
    ex de, hl
    adc hl, hl
    ex de, hl
; A remainder of 33 bits is certainly no smaller than the divisor.
    jr c, .core.__DIVU32_SUB
    ld a, l
    sub (ix+0)
    ld a, h
    sbc a, (ix+1)
    ld a, e
    sbc a, (ix+2)
    ld a, d
    sbc a, (ix+3)
    jr c, .core.__DIVU32_NEXT
.core.__DIVU32_SUB:
    ld a, l
    sub (ix+0)
    ld l, a
    ld a, h
    sbc a, (ix+1)
    ld h, a
    ld a, e
    sbc a, (ix+2)
    ld e, a
    ld a, d
    sbc a, (ix+3)
    ld d, a
    exx
    inc l
    exx
.core.__DIVU32_NEXT:
    exx
    djnz .core.__DIVU32_LOOP
    ret

; DE:HL = |DE:HL|, the divisor at IX made non-negative in place.
.core.__DIV32_ABS:
    bit 7, d
    call nz, .core.__NEG32
    bit 7, (ix+3)
    ret z
    xor a
    sub (ix+0)
    ld (ix+0), a
    ld a, 0
    sbc a, (ix+1)
    ld (ix+1), a
    ld a, 0
    sbc a, (ix+2)
    ld (ix+2), a
    ld a, 0
    sbc a, (ix+3)
    ld (ix+3), a
    ret

