; Sprite drawing, 16-bit multiply and divide, and a screen-row table built
; from expressions; uses numbered temporary labels (1b, 2f) as binutils does.
 org 0C000h

ROW_BYTES equ 32
SPRITE_H  equ 8
vars      equ 5C3Ah

entry:
 ld iy,vars
 ld hl,sprite
 ld de,4000h+ROW_BYTES*3+5
 call draw_sprite
 ld hl,1234
 ld de,56
 call mul16
 ld (result),hl
 ld hl,50000
 ld c,7
 call div16_8
 ld (quotient),hl
 ld (remainder),a
 call row_address
 ld b,10
1:
 push bc
 call wait_frame
 pop bc
 djnz 1b
 jr 2f
 nop
2:
 ld a,(iy+1)
 and 1
 jr z,3f
 ld a,(iy-2)
 ld (iy+3),a
3:
 ret

; Draws an 8-line sprite at DE from HL, moving down one pixel row each line.
draw_sprite:
 ld b,SPRITE_H
1:
 ld a,(de)
 xor (hl)
 ld (de),a
 inc hl
 inc d
 ld a,d
 and 7
 jr nz,2f
 ld a,e
 add a,ROW_BYTES
 ld e,a
 jr c,2f
 ld a,d
 sub 8
 ld d,a
2:
 djnz 1b
 ret

; HL = HL * DE (low 16 bits).
mul16:
 ld b,h
 ld c,l
 ld hl,0
 ld a,16
1:
 add hl,hl
 ex de,hl
 add hl,hl
 ex de,hl
 jr nc,2f
 add hl,bc
2:
 dec a
 jr nz,1b
 ret

; HL = HL / C, A = remainder.
div16_8:
 xor a
 ld b,16
1:
 add hl,hl
 rla
 cp c
 jr c,2f
 sub c
 inc l
2:
 djnz 1b
 ret

; Address of the screen row in A through the table.
row_address:
 ld a,(iy+0)
 and 15
 add a,a
 ld e,a
 ld d,0
 ld hl,rows
 add hl,de
 ld e,(hl)
 inc hl
 ld d,(hl)
 ex de,hl
 ret

wait_frame:
 ld a,(iy+5)
1:
 cp (iy+5)
 jr z,1b
 ret

sprite:
 db %00111100,%01000010,%10100101,%10000001
 db %10100101,%10011001,%01000010,%00111100
rows:
 dw 4000h+0*ROW_BYTES,4000h+1*ROW_BYTES,4000h+2*ROW_BYTES,4000h+3*ROW_BYTES
 dw 4000h+4*ROW_BYTES,4000h+5*ROW_BYTES,4000h+6*ROW_BYTES,4000h+7*ROW_BYTES
 dw 4800h,4820h,4840h,4860h,4880h,48A0h,48C0h,48E0h
result: dw 0
quotient: dw 0
remainder: db 0
 dw rows_end-rows
rows_end:
