; The floating-point calculator of a zx81sd program, behind RST 28h (the
; frame's restart jumps to .core.FP_CALC_ENTRY). It takes the same literal
; bytes as the Spectrum's calculator: the bytes after the RST (or CALL) are
; operation codes, run one after the other on a calculator stack of 5-byte
; floats, until end-calc (38h) returns to the byte after it. Values are always
; in the full floating form (there is no small-integer form).
;
; Codes taken: 01 exchange, 02 delete, 03 subtract, 04 multiply, 05 division,
; 07 or, 08 no-&-no, 09-0E the numeric comparisons, 0F addition, 1B negate,
; 27 int, 29 sgn, 2A abs, 30 not, 31 duplicate, 36 less-0, 37 greater-0,
; 38 end-calc, 3A truncate, 06 to-power, 1F-26 and 28 the functions
; (calc/trans.asm), A0-A4 stk-zero/one/half/pi/2/ten, C0-C5 st-mem,
; E0-E5 get-mem. Any other code stops the machine (RST 8 after report "A").
; An overflow stops it with report "6" (RST 8), a division by zero likewise.
;
; .core.__FPC_STK_STORE (A, E, D, C, B onto the stack; keeps every register
; but F, never touches the alternate set) and .core.__FPC_STK_FETCH (the last
; value off the stack into A, E, D, C, B; destroys HL and F) are the entry
; points that rom.asm names .core.ROM_STK_STORE and .core.ROM_STK_FETCH.
;
; The calculator destroys AF, BC, DE, HL; it keeps IX, IY and the alternate
; registers. Cost: about 150 T-states per code besides the operation.
#include once <calc/arith.asm>
#include once <calc/compare.asm>
#include once <calc/int.asm>
#include once <calc/trans.asm>
#include once <iloadf.asm>

.core.FP_CALC_ENTRY:
    pop hl
.core.__FPC_NEXT:
    ld a, (hl)
    inc hl
    ld (.core.__FPC_LIT), hl
    cp 38h
    jr z, .core.__FPC_END
    cp 40h
    jr c, .core.__FPC_TABLED
    ld c, a
    and 0E0h
    cp 0A0h
    jr z, .core.__FPC_CONSTANT
    cp 0C0h
    jr z, .core.__FPC_ST_MEM
    cp 0E0h
    jr z, .core.__FPC_GET_MEM
    jp .core.__FPC_BAD
.core.__FPC_TABLED:
    add a, a
    ld e, a
    ld d, 0
    ld hl, .core.__FPC_TABLE
    add hl, de
    ld e, (hl)
    inc hl
    ld d, (hl)
    ex de, hl
    ld de, .core.__FPC_RESUME
    push de
    jp (hl)
.core.__FPC_RESUME:
    ld hl, (.core.__FPC_LIT)
    jr .core.__FPC_NEXT
.core.__FPC_END:
    jp (hl)

.core.__FPC_BAD:
    rst 8
    defb 10                     ; A Invalid argument

; A0h-A4h: stack a constant.
.core.__FPC_CONSTANT:
    ld a, c
    sub 0A0h
    cp 5
    jp nc, .core.__FPC_BAD
    ld l, a
    add a, a
    add a, a
    add a, l
    ld e, a
    ld d, 0
    ld hl, .core.__FPC_CONSTANTS
    add hl, de
    call .core.__FPC_PUSH_HL
    jr .core.__FPC_RESUME

; C0h-C5h: the last value copied into memory n (it stays on the stack).
.core.__FPC_ST_MEM:
    call .core.__FPC_MEM_ADDR
    ex de, hl
    call .core.__FPC_TOP
    ld bc, 5
    ldir
    jr .core.__FPC_RESUME

; E0h-E5h: memory n stacked.
.core.__FPC_GET_MEM:
    call .core.__FPC_MEM_ADDR
    call .core.__FPC_PUSH_HL
    jr .core.__FPC_RESUME

; HL = the address of memory (C AND 1Fh); stops on a memory beyond 5.
.core.__FPC_MEM_ADDR:
    ld a, c
    and 1Fh
    cp 6
    jp nc, .core.__FPC_BAD
    ld l, a
    add a, a
    add a, a
    add a, l
    ld e, a
    ld d, 0
    ld hl, .core.__FPC_MEM
    add hl, de
    ret

; HL = the address of the last value on the stack. Keeps BC, DE.
.core.__FPC_TOP:
    push de
    ld hl, (.core.__FPC_STKEND)
    ld de, -5
    add hl, de
    pop de
    ret

; HL = the last value, DE = the one below it. Keeps BC.
.core.__FPC_TOP2:
    call .core.__FPC_TOP
    push hl
    ld de, -5
    add hl, de
    ex de, hl
    pop hl
    ret

; The five bytes at HL pushed onto the stack. Destroys BC, DE, HL.
.core.__FPC_PUSH_HL:
    ld de, (.core.__FPC_STKEND)
    push de
    ld bc, 5
    ldir
    ld (.core.__FPC_STKEND), de
    pop hl
; Stops the machine when the stack is full (the last entry is kept free).
    ld de, .core.__FPC_STACK_END - 5
    or a
    sbc hl, de
    ret c
    jp .core.__FPC_BAD

.core.__FPC_STK_STORE:
    push hl
    ld hl, (.core.__FPC_STKEND)
    ld (hl), a
    inc hl
    ld (hl), e
    inc hl
    ld (hl), d
    inc hl
    ld (hl), c
    inc hl
    ld (hl), b
    inc hl
    ld (.core.__FPC_STKEND), hl
    pop hl
    ret

.core.__FPC_STK_FETCH:
    ld hl, (.core.__FPC_STKEND)
    dec hl
    ld b, (hl)
    dec hl
    ld c, (hl)
    dec hl
    ld d, (hl)
    dec hl
    ld e, (hl)
    dec hl
    ld a, (hl)
    ld (.core.__FPC_STKEND), hl
    ret

; 01h exchange: the last two values change places.
.core.__FPC_EXCHANGE:
    call .core.__FPC_TOP2
    ld b, 5
.core.__FPC_EXCHANGE_LOOP:
    ld a, (de)
    ld c, (hl)
    ld (hl), a
    ld a, c
    ld (de), a
    inc hl
    inc de
    djnz .core.__FPC_EXCHANGE_LOOP
    ret

; 02h delete: the last value dropped. Keeps AF, BC, DE.
.core.__FPC_DROP:
    call .core.__FPC_TOP
    ld (.core.__FPC_STKEND), hl
    ret

; 31h duplicate: the last value stacked once more.
.core.__FPC_DUPLICATE:
    call .core.__FPC_TOP
    jr .core.__FPC_PUSH_HL

; The table of codes 00h to 3Fh.
.core.__FPC_TABLE:
    defw .core.__FPC_BAD        ; 00 jump-true
    defw .core.__FPC_EXCHANGE   ; 01
    defw .core.__FPC_DROP       ; 02 delete
    defw .core.__FPC_SUBTRACT   ; 03
    defw .core.__FPC_MULTIPLY   ; 04
    defw .core.__FPC_DIVIDE     ; 05
    defw .core.__FPC_POWER       ; 06
    defw .core.__FPC_OR         ; 07
    defw .core.__FPC_AND        ; 08 no-&-no
    defw .core.__FPC_LE         ; 09 no-l-eql
    defw .core.__FPC_GE         ; 0A no-gr-eq
    defw .core.__FPC_NE         ; 0B nos-neql
    defw .core.__FPC_GT         ; 0C no-grtr
    defw .core.__FPC_LT         ; 0D no-less
    defw .core.__FPC_EQ         ; 0E nos-eql
    defw .core.__FPC_ADD        ; 0F addition
    defw .core.__FPC_BAD        ; 10 str-&-no
    defw .core.__FPC_BAD        ; 11 strs-l-eql
    defw .core.__FPC_BAD        ; 12 strs-gr-eq
    defw .core.__FPC_BAD        ; 13 strs-neql
    defw .core.__FPC_BAD        ; 14 strs-grtr
    defw .core.__FPC_BAD        ; 15 strs-less
    defw .core.__FPC_BAD        ; 16 strs-eql
    defw .core.__FPC_BAD        ; 17 strs-add
    defw .core.__FPC_BAD        ; 18 val$
    defw .core.__FPC_BAD        ; 19 usr-$
    defw .core.__FPC_BAD        ; 1A read-in
    defw .core.__FPC_NEGATE     ; 1B
    defw .core.__FPC_BAD        ; 1C code
    defw .core.__FPC_BAD        ; 1D val
    defw .core.__FPC_BAD        ; 1E len
    defw .core.__FPC_SIN         ; 1F
    defw .core.__FPC_COS         ; 20
    defw .core.__FPC_TAN         ; 21
    defw .core.__FPC_ASN         ; 22
    defw .core.__FPC_ACS         ; 23
    defw .core.__FPC_ATN         ; 24
    defw .core.__FPC_LN          ; 25
    defw .core.__FPC_EXP         ; 26
    defw .core.__FPC_INT        ; 27
    defw .core.__FPC_SQR         ; 28
    defw .core.__FPC_SGN        ; 29
    defw .core.__FPC_ABS        ; 2A
    defw .core.__FPC_BAD        ; 2B peek
    defw .core.__FPC_BAD        ; 2C in
    defw .core.__FPC_BAD        ; 2D usr-no
    defw .core.__FPC_BAD        ; 2E str$
    defw .core.__FPC_BAD        ; 2F chr$
    defw .core.__FPC_NOT        ; 30
    defw .core.__FPC_DUPLICATE  ; 31
    defw .core.__FPC_BAD        ; 32 n-mod-m
    defw .core.__FPC_BAD        ; 33 jump
    defw .core.__FPC_BAD        ; 34 stk-data
    defw .core.__FPC_BAD        ; 35 dec-jr-nz
    defw .core.__FPC_LESS0      ; 36
    defw .core.__FPC_GREATER0   ; 37
    defw .core.__FPC_BAD        ; 38 end-calc (taken before the table)
    defw .core.__FPC_BAD        ; 39 get-argt
    defw .core.__FPC_TRUNCATE   ; 3A
    defw .core.__FPC_BAD        ; 3B fp-calc-2
    defw .core.__FPC_BAD        ; 3C e-to-fp
    defw .core.__FPC_BAD        ; 3D re-stack
    defw .core.__FPC_BAD        ; 3E
    defw .core.__FPC_BAD        ; 3F

; 0, 1, 1/2, pi/2 and 10.
.core.__FPC_CONSTANTS:
    defb 000h, 000h, 000h, 000h, 000h
    defb 081h, 000h, 000h, 000h, 000h
    defb 080h, 000h, 000h, 000h, 000h
    defb 081h, 049h, 00Fh, 0DAh, 0A2h
    defb 084h, 020h, 000h, 000h, 000h

.core.__FPC_LIT:
    defw 0
.core.__FPC_STKEND:
    defw .core.__FPC_STACK
.core.__FPC_MEM:
    defs 30
.core.__FPC_STACK:
    defs 5 * 24
.core.__FPC_STACK_END:
