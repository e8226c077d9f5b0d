; PLOT x, y: sets the point x (0-255 from the left), y (0-175 from the bottom)
; as Sinclair BASIC does: OVER 1 flips it, INVERSE 1 clears it, both leave it;
; its cell takes the temporary attribute; COORDS becomes x, y. A y above 175
; is off the screen: nothing is drawn and COORDS stays.
; In: x on the stack (as "push af" leaves it, removed), A = y.
; Out: nothing. Destroys AF, BC, DE and HL. Cost: 290 T-states (.core.__PLOT_POINT
; 250), against about 500 for the ROM's PLOT-SUB.
;
; .core.__PLOT_POINT: the same for B = y, C = x (DRAW and CIRCLE use it).
;   Destroys AF, DE and HL; keeps BC.
#include once <sysvars.asm>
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
    ld (.core.SV_COORDS), bc
    ld l, a
    ld h, 0
    add hl, hl
    ld de, .core.__PLOT_ROWS
    add hl, de
    ld a, (hl)
    inc hl
    ld h, (hl)
    ld l, a
    ld a, c
    rrca
    rrca
    rrca
    and 31
    or l
    ld l, a
    ld a, c
    and 7
    ld de, .core.__PLOT_BITS
    add a, e
    ld e, a
    jr nc, .core.__PLOT_BIT
    inc d
.core.__PLOT_BIT:
    ld a, (.core.SV_P_FLAG)
    rra
    ld a, (de)
    jr c, .core.__PLOT_OVER
    ld e, a
    ld a, (.core.SV_P_FLAG)
    and 4
    ld a, e
    jr nz, .core.__PLOT_CLEAR
    or (hl)
    jr .core.__PLOT_STORE
.core.__PLOT_CLEAR:
    cpl
    and (hl)
    jr .core.__PLOT_STORE
.core.__PLOT_OVER:
    ld e, a
    ld a, (.core.SV_P_FLAG)
    and 4
    ld a, e
    jr z, .core.__PLOT_FLIP
    xor a
.core.__PLOT_FLIP:
    xor (hl)
.core.__PLOT_STORE:
    ld (hl), a
    ld a, h
    rrca
    rrca
    rrca
    and $03
    or $58
    ld h, a
    push bc
    call .core.__COLOUR_APPLY
    pop bc
    ret

.core.__PLOT_BITS:
    DEFB $80, $40, $20, $10, $08, $04, $02, $01

; The address of the first byte of each pixel line, by y (0 at the bottom).
.core.__PLOT_ROWS:
    DEFW $57A0, $56A0, $55A0, $54A0, $53A0, $52A0, $51A0, $50A0
    DEFW $5780, $5680, $5580, $5480, $5380, $5280, $5180, $5080
    DEFW $5760, $5660, $5560, $5460, $5360, $5260, $5160, $5060
    DEFW $5740, $5640, $5540, $5440, $5340, $5240, $5140, $5040
    DEFW $5720, $5620, $5520, $5420, $5320, $5220, $5120, $5020
    DEFW $5700, $5600, $5500, $5400, $5300, $5200, $5100, $5000
    DEFW $4FE0, $4EE0, $4DE0, $4CE0, $4BE0, $4AE0, $49E0, $48E0
    DEFW $4FC0, $4EC0, $4DC0, $4CC0, $4BC0, $4AC0, $49C0, $48C0
    DEFW $4FA0, $4EA0, $4DA0, $4CA0, $4BA0, $4AA0, $49A0, $48A0
    DEFW $4F80, $4E80, $4D80, $4C80, $4B80, $4A80, $4980, $4880
    DEFW $4F60, $4E60, $4D60, $4C60, $4B60, $4A60, $4960, $4860
    DEFW $4F40, $4E40, $4D40, $4C40, $4B40, $4A40, $4940, $4840
    DEFW $4F20, $4E20, $4D20, $4C20, $4B20, $4A20, $4920, $4820
    DEFW $4F00, $4E00, $4D00, $4C00, $4B00, $4A00, $4900, $4800
    DEFW $47E0, $46E0, $45E0, $44E0, $43E0, $42E0, $41E0, $40E0
    DEFW $47C0, $46C0, $45C0, $44C0, $43C0, $42C0, $41C0, $40C0
    DEFW $47A0, $46A0, $45A0, $44A0, $43A0, $42A0, $41A0, $40A0
    DEFW $4780, $4680, $4580, $4480, $4380, $4280, $4180, $4080
    DEFW $4760, $4660, $4560, $4460, $4360, $4260, $4160, $4060
    DEFW $4740, $4640, $4540, $4440, $4340, $4240, $4140, $4040
    DEFW $4720, $4620, $4520, $4420, $4320, $4220, $4120, $4020
    DEFW $4700, $4600, $4500, $4400, $4300, $4200, $4100, $4000
