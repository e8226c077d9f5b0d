; 16.16 fixed-point multiplication: the left operand on the stack under the
; return address (low word on top, removed), the right one in DE:HL (integer
; part in DE); the product in DE:HL, truncated toward zero; a product beyond
; the 16-bit integer range wraps modulo 2^32 like the integer types.
; Uses A, BC and the alternate registers; IX is kept. About 7000-9000 T-states.
#include once <abs32.asm>
#include once <neg32.asm>
.core.__MULF16:
    push ix
    ld ix, 0
    add ix, sp                  ; the left operand at IX + 4 .. IX + 7
    ld a, d
    xor (ix+7)
    ld c, a                     ; the product's sign in bit 7
    call .core.__ABS32
    push de
    push hl                     ; |right| at IX - 4 .. IX - 1, the multiplier
    ld l, (ix+4)
    ld h, (ix+5)
    ld e, (ix+6)
    ld d, (ix+7)
    call .core.__ABS32
    ld (ix+4), l
    ld (ix+5), h
    ld (ix+6), e
    ld (ix+7), d                ; |left|, the multiplicand
; The 64-bit product builds in DE':HL':DE:HL from the multiplier's top bit down.
    ld hl, 0
    ld d, h
    ld e, l
    exx
    ld hl, 0
    ld d, h
    ld e, l
    exx
    ld b, 32
.core.__MULF16_LOOP:
    add hl, hl
    ex de, hl
    adc hl, hl
    ex de, hl
    exx
    adc hl, hl
    ex de, hl
    adc hl, hl
    ex de, hl
    exx
    rl (ix-4)
    rl (ix-3)
    rl (ix-2)
    rl (ix-1)
    jr nc, .core.__MULF16_NEXT
    ld a, l
    add a, (ix+4)
    ld l, a
    ld a, h
    adc a, (ix+5)
    ld h, a
    ld a, e
    adc a, (ix+6)
    ld e, a
    ld a, d
    adc a, (ix+7)
    ld d, a
    jr nc, .core.__MULF16_NEXT
    exx
    inc hl
    ld a, h
    or l
    jr nz, .core.__MULF16_CARRIED
    inc de
.core.__MULF16_CARRIED:
    exx
.core.__MULF16_NEXT:
    djnz .core.__MULF16_LOOP
; Bits 16 to 47 are the 16.16 product.
    exx
    push hl
    exx
    ex de, hl
    pop de
    bit 7, c
    call nz, .core.__NEG32
    ld sp, ix
    pop ix
    pop bc
    pop af
    pop af
    push bc
    ret
