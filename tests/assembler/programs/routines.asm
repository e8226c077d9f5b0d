; A small library of ordinary Z80 routines: loops, tables, relative jumps,
; index registers, block instructions and 16-bit arithmetic. Assembled by this
; assembler and by binutils-z80; both must give the same bytes.
SCREEN      equ 16384
 org 32768

ATTRS       equ SCREEN+6144
ROWS        equ 24
COLS        equ 32
RECORD_SIZE equ 6
COUNT       equ 8

start:
 di
 ld sp,stack_top
 call clear_screen
 call fill_attrs
 ld ix,records
 ld b,COUNT
init_loop:
 ld (ix+0),b
 ld (ix+1),0
 ld (ix+2),0FFh
 ld (ix+3),$10
 ld (ix+4),0x20
 ld (ix+RECORD_SIZE-1),%10101010
 ld de,RECORD_SIZE
 add ix,de
 djnz init_loop
 call sum_records
 ld (total),hl
 call sort_bytes
 ld hl,message
 call print_string
 ld a,7
 call mul_table
 ld (product),a
 call checksum
 ld (check),de
 ei
main_loop:
 halt
 ld a,(frame)
 inc a
 ld (frame),a
 and 7
 jr nz,main_loop
 call flash_border
 jr main_loop

; Clears the bitmap with a block copy.
clear_screen:
 ld hl,SCREEN
 ld de,SCREEN+1
 ld bc,6143
 ld (hl),0
 ldir
 ret

; Fills the attributes row by row.
fill_attrs:
 ld hl,ATTRS
 ld c,ROWS
fill_row:
 ld b,COLS
 ld a,c
 and 7
 rlca
 rlca
 rlca
 or 7
fill_col:
 ld (hl),a
 inc hl
 djnz fill_col
 dec c
 jr nz,fill_row
 ret

; Sums the first bytes of all records into HL.
sum_records:
 ld iy,records
 ld hl,0
 ld b,COUNT
 ld de,RECORD_SIZE
sum_next:
 ld a,(iy+0)
 add a,l
 ld l,a
 jr nc,sum_no_carry
 inc h
sum_no_carry:
 add iy,de
 djnz sum_next
 ret

; Bubble sort of the byte table.
sort_bytes:
 ld c,table_end-table-1
sort_pass:
 ld hl,table
 ld b,c
 ld e,0
sort_step:
 ld a,(hl)
 inc hl
 cp (hl)
 jr c,sort_ok
 jr z,sort_ok
 ld d,(hl)
 ld (hl),a
 dec hl
 ld (hl),d
 inc hl
 ld e,1
sort_ok:
 djnz sort_step
 ld a,e
 or a
 ret z
 dec c
 jr nz,sort_pass
 ret

; Prints a zero-terminated string through the ROM.
print_string:
 ld a,(hl)
 or a
 ret z
 rst 16
 inc hl
 jr print_string

; A times ten through shifts and adds.
mul_table:
 ld b,a
 add a,a
 add a,a
 add a,b
 add a,a
 ret

; Sum of all table bytes, 16-bit, in DE.
checksum:
 ld hl,table
 ld de,0
 ld b,table_end-table
checksum_loop:
 ld a,(hl)
 add a,e
 ld e,a
 ld a,d
 adc a,0
 ld d,a
 inc hl
 djnz checksum_loop
 ret

; Cycles the border colour; keeps the index in a variable.
flash_border:
 ld a,(border)
 inc a
 and 7
 ld (border),a
 out (0FEh),a
 ret

; Odds and ends that exercise more encodings.
misc:
 push af
 push bc
 push de
 push hl
 push ix
 push iy
 ex af,af'
 exx
 ex de,hl
 ex (sp),hl
 ex (sp),ix
 ld a,i
 ld r,a
 im 1
 neg
 cpl
 scf
 ccf
 daa
 rla
 rra
 rlca
 rrca
 rld
 rrd
 rl (ix+1)
 rr (iy-1)
 rlc b
 rrc (hl)
 sla c
 sra d
 srl e
 bit 0,a
 bit 7,(hl)
 bit 3,(ix+4)
 set 5,(iy+2)
 res 6,(ix-2)
 set 2,h
 res 1,l
 inc (ix+3)
 dec (iy+5)
 add a,(ix+1)
 adc a,(iy+2)
 sub (ix+3)
 sbc a,(iy+4)
 and (ix+5)
 xor (iy+6)
 or (ix+7)
 cp (iy+8)
 adc hl,bc
 sbc hl,de
 add hl,sp
 ld (ix+9),a
 ld b,(iy+10)
 ld (iy-10),99
 ld hl,(total)
 ld (product),a
 ld bc,(check)
 ld (check),sp
 ld ix,(total)
 ld (total),iy
 ld sp,ix
 in a,(0FEh)
 in b,(c)
 out (c),d
 ldi
 ldd
 cpi
 cpdr
 inir
 otdr
 jp (ix)
 jp (iy)
 jp (hl)
 jp nz,misc
 jp m,misc
 call pe,misc
 call c,checksum
 ret po
 ret p
 pop iy
 pop ix
 pop hl
 pop de
 pop bc
 pop af
 reti
 retn
 rst 38h
 jr $
 jr $+2

message:
 db "Z80 routines",13,0
table:
 db 9,3,7,1,8,2,6,4,5,0,'A','z',255,128,64
table_end:
jump_table:
 dw clear_screen,fill_attrs,sum_records,sort_bytes
 dw print_string,mul_table,checksum,flash_border
frame: db 0
border: db 0
total: dw 0
product: db 0
check: dw 0
records:
 defs COUNT*RECORD_SIZE
 defs 64,0
stack_top:
