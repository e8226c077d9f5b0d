; The colour and style state shared by PRINT, the attribute statements and the
; graphics statements, and the routine that writes it into an attribute byte.
;
; The temporary attribute (ATTR_T, MASK_T, the even bits of P_FLAG and of
; .core.__STYLE_FLAGS) is what PRINT and the graphics routines apply; the
; permanent one (ATTR_P, MASK_P, the odd bits) is what a statement sets and what
; COPY_ATTR copies into the temporary one at the start of each PRINT, PLOT, DRAW
; and CIRCLE, as Sinclair BASIC does. A mask bit of 1 keeps the screen's own bit
; (INK 8, PAPER 8, FLASH 8, BRIGHT 8); INK 9 and PAPER 9 set bits 4 and 6 of
; P_FLAG and take the contrasting colour of the other one when a cell is written.
;
; .core.__STYLE_FLAGS: bit 0 BOLD (temporary), bit 1 BOLD (permanent), bit 2
; ITALIC (temporary), bit 3 ITALIC (permanent).
;
; The routines that change one field of it are in colour_set.asm, which only
; the attribute statements pull in.
#include once <rom.asm>

; Writes the temporary attribute into the attribute byte at HL: the bits that
; MASK_T keeps come from the screen, the others from ATTR_T, and INK 9 or PAPER 9
; then take the colour that contrasts with the other field, as the ROM does.
; Destroys AF, BC. Cost: 81 T-states with no mask and no INK/PAPER 9, else
; about 140.
.core.__COLOUR_APPLY:
    ld a, (.core.ROM_MASK_T)
    or a
    jr nz, .core.__COLOUR_APPLY_MIXED
    ld a, (.core.ROM_P_FLAG)
    and $50
    jr nz, .core.__COLOUR_APPLY_MIXED
    ld a, (.core.ROM_ATTR_T)
    ld (hl), a
    ret
.core.__COLOUR_APPLY_MIXED:
    ld a, (.core.ROM_MASK_T)
    cpl
    ld b, a
    ld a, (.core.ROM_ATTR_T)
    xor (hl)
    and b
    xor (hl)
    ld b, a
    ld a, (.core.ROM_P_FLAG)
    and $50
    jr nz, .core.__COLOUR_APPLY_CONTRAST
    ld (hl), b
    ret
.core.__COLOUR_APPLY_CONTRAST:
    ld c, a
    ld a, b
    bit 6, c
    jr z, .core.__COLOUR_APPLY_INK
    and $C7
    bit 2, a
    jr nz, .core.__COLOUR_APPLY_INK
    xor $38
.core.__COLOUR_APPLY_INK:
    bit 4, c
    jr z, .core.__COLOUR_APPLY_END
    and $F8
    bit 5, a
    jr nz, .core.__COLOUR_APPLY_END
    xor $07
.core.__COLOUR_APPLY_END:
    ld (hl), a
    ret

.core.__STYLE_FLAGS:
    DEFB 0
