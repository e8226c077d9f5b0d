; The calculator's 3Ah truncate (toward zero) and 27h int (toward minus
; infinity) of the last value. Exact: the fraction bits are cleared in place;
; int of a negative number with a fraction then subtracts 1. Cost: about
; 200-700 T-states, int of a negative fraction about 3000 more.

.core.__FPC_TRUNCATE:
    call .core.__FPC_TOP
    ld a, (hl)
    cp 81h
    jr c, .core.__FPC_TRUNCATE_ZERO
    cp 0A0h
    ret nc                      ; 2^31 and above: no fraction bits
    jr .core.__FPC_CLEAR_FRACTION
.core.__FPC_TRUNCATE_ZERO:
    jp .core.__FPC_CLEAR5

.core.__FPC_INT:
    call .core.__FPC_TOP
    ld a, (hl)
    or a
    ret z
    inc hl
    bit 7, (hl)
    dec hl
    jr z, .core.__FPC_TRUNCATE
    cp 81h
    jr c, .core.__FPC_INT_MINUS_ONE
    cp 0A0h
    ret nc
    call .core.__FPC_CLEAR_FRACTION
    or a
    ret z
    ld hl, .core.__FPC_CONSTANTS + 5
    call .core.__FPC_PUSH_HL
    jp .core.__FPC_SUBTRACT
.core.__FPC_INT_MINUS_ONE:
    ld (hl), 81h
    inc hl
    ld (hl), 80h
    inc hl
    xor a
    ld (hl), a
    inc hl
    ld (hl), a
    inc hl
    ld (hl), a
    ret

; The float at HL, its exponent byte (81h to 9Fh) in A: the bits of the
; mantissa below the unit cleared. Out: A = the OR of the cleared bits (0 when
; the value was already whole). Destroys BC, DE, HL.
.core.__FPC_CLEAR_FRACTION:
    ld b, a
    ld a, 0A0h
    sub b
    ld de, 4
    add hl, de
    ld c, 0
.core.__FPC_CLEAR_FRACTION_BYTE:
    cp 8
    jr c, .core.__FPC_CLEAR_FRACTION_BITS
    ld b, a
    ld a, (hl)
    or c
    ld c, a
    ld (hl), 0
    dec hl
    ld a, b
    sub 8
    jr .core.__FPC_CLEAR_FRACTION_BYTE
.core.__FPC_CLEAR_FRACTION_BITS:
    or a
    jr z, .core.__FPC_CLEAR_FRACTION_DONE
    ld b, a
    ld a, 0FFh
.core.__FPC_CLEAR_FRACTION_MASK:
    add a, a
    djnz .core.__FPC_CLEAR_FRACTION_MASK
    ld b, a
    cpl
    and (hl)
    or c
    ld c, a
    ld a, (hl)
    and b
    ld (hl), a
.core.__FPC_CLEAR_FRACTION_DONE:
    ld a, c
    ret
