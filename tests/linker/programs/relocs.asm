; Values the linker computes: forward references through EQU chains, label
; arithmetic, relative jumps at the ends of their range, index displacements
; and data built from addresses. Assembled by this assembler (and linked by
; linkSingleObject) and by binutils-z80; both must give the same bytes.
 org 24576

TABLE_LEN equ table_end-table
FIELD     equ 3
NEG_OFF   equ -5
SIZE_HI   equ (copy_end-start)>>8
SIZE_LO   equ (copy_end-start)&255
CHAIN_A   equ CHAIN_B+1
CHAIN_B   equ CHAIN_C*2
CHAIN_C   equ table_end-table

start:
 ld hl,table
 ld bc,TABLE_LEN
 ld de,copy
 ldir
 ld a,SIZE_HI
 ld (ix+FIELD),a
 ld (iy-2),FIELD*3
 ld a,(ix+NEG_OFF)
 ld b,CHAIN_A
 ld a,SIZE_LO
 call subroutine
 ld hl,(pointer)
 ld (pointer+2),hl
 ld de,done-start
 ld sp,stack_top
 jp done

back:
 defs 126
 djnz back
 jr ahead
 defs 127
ahead:
 jr nz,ahead+2
 jr c,back+200
done:
 ret

subroutine:
 ld a,(table+2)
 cp TABLE_LEN/2
 ret nc
 ld hl,table_end-1
 ld bc,(copy+4)
 ld (copy_end-2),bc
 ret

pointer:
 defw start, done-start, 0
table:
 defb 1, 2, SIZE_LO, SIZE_HI, TABLE_LEN, CHAIN_A
 defw table, table_end, copy_end-copy
table_end:
copy:
 defs 16,0E5h
copy_end:
 defs 32
stack_top:
 defw stack_top, stack_top-copy
