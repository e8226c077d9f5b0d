; The routines that change one field of the colour and style state (see
; colour.asm), shared by the attribute statements.
;
; They take the value in A and destroy AF, BC, DE and HL; a value outside the
; statement's range stops the program with "K Invalid colour".
#include once <colour.asm>
#include once <error.asm>

; INK/PAPER field. A = value 0-9, B = the field's bits in the attribute ($07 or
; $38), C = its "9" bit in P_FLAG ($10 or $40), E = the value moved into the field.
; Cost: about 150 T-states.
.core.__COLOUR_INKPAPER:
    ld d, a
    cp 10
    jr nc, .core.__COLOUR_INVALID
    ld hl, .core.ROM_ATTR_T
    cp 8
    jr c, .core.__COLOUR_INKPAPER_SET
    ld e, (hl)
    jr z, .core.__COLOUR_INKPAPER_SET
    ; 9: black on a light colour, white on a dark one (the other field's bit 2).
    ld a, (hl)
    or b
    cpl
    and $24
    jr z, .core.__COLOUR_INKPAPER_C9
    ld a, b
.core.__COLOUR_INKPAPER_C9:
    ld e, a
.core.__COLOUR_INKPAPER_SET:
    ld a, e
    xor (hl)
    and b
    xor (hl)
    ld (hl), a
    inc hl
    ld a, 7
    cp d
    sbc a, a
    xor (hl)
    and b
    xor (hl)
    ld (hl), a
    inc hl
    ld a, (hl)
    or c
    ld e, a
    ld a, d
    cp 9
    ld a, e
    jr z, .core.__COLOUR_INKPAPER_P
    xor c
.core.__COLOUR_INKPAPER_P:
    ld (hl), a
    ret

; FLASH/BRIGHT field. A = value 0, 1 or 8, B = the attribute bit ($80 or $40).
.core.__COLOUR_FLASHBRIGHT:
    ld hl, .core.ROM_MASK_T
    cp 8
    jr z, .core.__COLOUR_FLASHBRIGHT_KEEP
    cp 2
    jr nc, .core.__COLOUR_INVALID
    neg
    and b
    dec hl
    xor (hl)
    and b
    xor (hl)
    ld (hl), a
    inc hl
    ld a, b
    cpl
    and (hl)
    ld (hl), a
    ret
.core.__COLOUR_FLASHBRIGHT_KEEP:
    ld a, (hl)
    or b
    ld (hl), a
    ret

; A flag bit. A = value 0 or 1, B = the bit, HL = P_FLAG or .core.__STYLE_FLAGS.
.core.__COLOUR_FLAG:
    cp 2
    jr nc, .core.__COLOUR_INVALID
    neg
    and b
    xor (hl)
    and b
    xor (hl)
    ld (hl), a
    ret

.core.__COLOUR_INVALID:
    ld a, 19
    jp .core.__ERROR

; Makes the temporary colours and styles the permanent ones (after a statement
; has changed the temporary field). Destroys AF and HL.
.core.__COLOUR_TO_PERM:
    ld hl, (.core.ROM_ATTR_T)
    ld (.core.ROM_ATTR_P), hl
    ld hl, .core.ROM_P_FLAG
    call .core.__COLOUR_TO_PERM_BITS
    ld hl, .core.__STYLE_FLAGS
.core.__COLOUR_TO_PERM_BITS:
    ld a, (hl)
    rlca
    xor (hl)
    and $AA
    xor (hl)
    ld (hl), a
    ret
