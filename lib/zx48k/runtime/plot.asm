; PLOT x, y: sets the point x (0-255 from the left), y (0-175 from the bottom)
; as Sinclair BASIC does: OVER 1 flips it, INVERSE 1 clears it, both leave it;
; its cell takes the temporary attribute; COORDS becomes x, y. A y above 175
; is off the screen: nothing is drawn and COORDS stays.
; In: x on the stack (as "push af" leaves it, removed), A = y.
; Out: nothing. Destroys AF, BC, DE and HL. Cost: about 330 T-states with plain
; colours (.core.__PLOT_POINT about 290), against about 560 for the ROM's PLOT-SUB.
;
; .core.__PLOT_POINT: the same for B = y, C = x (DRAW and CIRCLE use it).
;   Destroys AF, DE and HL; keeps BC.
#include once <rom.asm>
#include once <colour.asm>

.core.PLOT:
    pop hl
    ex (sp), hl
    ld b, a
    ld c, h
.core.__PLOT_POINT:
    ld a, b
    cp 176
    ret nc
    ld (.core.ROM_COORDS), bc
    ld h, .core.__PLOT_TABLE / 256
    ld l, a
    ld a, c
    and 7
    or 248
    ld e, (hl)                  ; the line's low address byte
    ld l, a
    ld d, (hl)                  ; the point's bit
    inc h
    ld l, b
    ld h, (hl)                  ; the line's high address byte
    ld a, c
    rrca
    rrca
    rrca
    and 31
    or e
    ld l, a
    ld a, (.core.ROM_P_FLAG)
    and 5
    jr nz, .core.__PLOT_STYLED
    ld a, d
    or (hl)
    ld (hl), a
.core.__PLOT_ATTR:
    ld a, h
    rrca
    rrca
    rrca
    and $03
    or $58
    ld h, a
    ld a, (.core.ROM_MASK_T)
    or a
    jr nz, .core.__PLOT_ATTR_MIXED
    ld a, (.core.ROM_P_FLAG)
    and $50
    jr nz, .core.__PLOT_ATTR_MIXED
    ld a, (.core.ROM_ATTR_T)
    ld (hl), a
    ret
.core.__PLOT_ATTR_MIXED:
    push bc
    call .core.__COLOUR_APPLY
    pop bc
    ret
; A = P_FLAG's OVER (bit 0) and INVERSE (bit 2), not both 0; D = the bit.
.core.__PLOT_STYLED:
    rra
    ld a, d
    jr c, .core.__PLOT_OVER
    cpl
    and (hl)
    ld (hl), a
    jr .core.__PLOT_ATTR
.core.__PLOT_OVER:
    ld a, (.core.ROM_P_FLAG)
    and 4
    jr nz, .core.__PLOT_ATTR
    ld a, d
    xor (hl)
    ld (hl), a
    jr .core.__PLOT_ATTR

; Two pages: the low address byte of each pixel line by y (0 at the bottom)
; with the bit of each x MOD 8 at 248-255, then the high address bytes.
    ALIGN 256
.core.__PLOT_TABLE:
    DEFB $A0, $A0, $A0, $A0, $A0, $A0, $A0, $A0, $80, $80, $80, $80, $80, $80, $80, $80
    DEFB $60, $60, $60, $60, $60, $60, $60, $60, $40, $40, $40, $40, $40, $40, $40, $40
    DEFB $20, $20, $20, $20, $20, $20, $20, $20, $00, $00, $00, $00, $00, $00, $00, $00
    DEFB $E0, $E0, $E0, $E0, $E0, $E0, $E0, $E0, $C0, $C0, $C0, $C0, $C0, $C0, $C0, $C0
    DEFB $A0, $A0, $A0, $A0, $A0, $A0, $A0, $A0, $80, $80, $80, $80, $80, $80, $80, $80
    DEFB $60, $60, $60, $60, $60, $60, $60, $60, $40, $40, $40, $40, $40, $40, $40, $40
    DEFB $20, $20, $20, $20, $20, $20, $20, $20, $00, $00, $00, $00, $00, $00, $00, $00
    DEFB $E0, $E0, $E0, $E0, $E0, $E0, $E0, $E0, $C0, $C0, $C0, $C0, $C0, $C0, $C0, $C0
    DEFB $A0, $A0, $A0, $A0, $A0, $A0, $A0, $A0, $80, $80, $80, $80, $80, $80, $80, $80
    DEFB $60, $60, $60, $60, $60, $60, $60, $60, $40, $40, $40, $40, $40, $40, $40, $40
    DEFB $20, $20, $20, $20, $20, $20, $20, $20, $00, $00, $00, $00, $00, $00, $00, $00
    DEFS 72
    DEFB $80, $40, $20, $10, $08, $04, $02, $01
    DEFB $57, $56, $55, $54, $53, $52, $51, $50, $57, $56, $55, $54, $53, $52, $51, $50
    DEFB $57, $56, $55, $54, $53, $52, $51, $50, $57, $56, $55, $54, $53, $52, $51, $50
    DEFB $57, $56, $55, $54, $53, $52, $51, $50, $57, $56, $55, $54, $53, $52, $51, $50
    DEFB $4F, $4E, $4D, $4C, $4B, $4A, $49, $48, $4F, $4E, $4D, $4C, $4B, $4A, $49, $48
    DEFB $4F, $4E, $4D, $4C, $4B, $4A, $49, $48, $4F, $4E, $4D, $4C, $4B, $4A, $49, $48
    DEFB $4F, $4E, $4D, $4C, $4B, $4A, $49, $48, $4F, $4E, $4D, $4C, $4B, $4A, $49, $48
    DEFB $4F, $4E, $4D, $4C, $4B, $4A, $49, $48, $4F, $4E, $4D, $4C, $4B, $4A, $49, $48
    DEFB $47, $46, $45, $44, $43, $42, $41, $40, $47, $46, $45, $44, $43, $42, $41, $40
    DEFB $47, $46, $45, $44, $43, $42, $41, $40, $47, $46, $45, $44, $43, $42, $41, $40
    DEFB $47, $46, $45, $44, $43, $42, $41, $40, $47, $46, $45, $44, $43, $42, $41, $40
    DEFB $47, $46, $45, $44, $43, $42, $41, $40, $47, $46, $45, $44, $43, $42, $41, $40
