; The floating-point calculator of a zx81sd program, behind RST 28h (the
; frame's restart jumps to .core.FP_CALC_ENTRY). It takes the same literal
; bytes as the Spectrum's calculator: the bytes after the RST (or CALL) are
; operation codes, run one after the other on a calculator stack of 5-byte
; floats, until end-calc (38h) returns to the byte after it with HL at the
; last value and DE at the end of the stack. Values are always in the full
; floating form (there is no small-integer form, so re-stack does nothing).
; Routines behind the codes may run literal sequences of their own (the
; calculator is re-entered with CALL .core.FP_CALC_ENTRY).
;
; Codes taken: 00 jump-true, 01 exchange, 02 delete, 03 subtract,
; 04 multiply, 05 division, 07 or, 08 no-&-no, 09-0E the numeric
; comparisons, 0F addition, 1B negate, 27 int, 29 sgn, 2A abs, 30 not,
; 31 duplicate, 33 jump, 34 stk-data, 36 less-0, 37 greater-0, 38 end-calc,
; 39 get-argt, 3A truncate, 3D re-stack, 06 to-power, 1F-26 and 28 the
; functions (calc/trans.asm), 81-9F the series generator, A0-A4
; stk-zero/one/half/pi/2/ten, C0-C5 st-mem, E0-E5 get-mem. Any other code
; stops the machine (RST 8 with report "A").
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
    jr c, .core.__FPC_LOW
    ld c, a
    and 0E0h
    cp 80h
    jp z, .core.__FPC_SERIES_CODE
    cp 0A0h
    jp z, .core.__FPC_CONSTANT
    cp 0C0h
    jp z, .core.__FPC_ST_MEM
    cp 0E0h
    jp z, .core.__FPC_GET_MEM
    jp .core.__FPC_BAD
.core.__FPC_LOW:
    or a
    jp z, .core.__FPC_JUMP_TRUE
    cp 33h
    jp z, .core.__FPC_JUMP
    cp 34h
    jp z, .core.__FPC_STK_DATA_CODE
; The routine runs with the literal pointer kept on the machine stack, as it
; may run literals of its own.
    add a, a
    ld e, a
    ld d, 0
    ld hl, .core.__FPC_TABLE
    add hl, de
    ld e, (hl)
    inc hl
    ld d, (hl)
    ex de, hl
    ld de, (.core.__FPC_LIT)
    push de
    ld de, .core.__FPC_RESUME
    push de
    jp (hl)
.core.__FPC_RESUME:
    pop hl
    jr .core.__FPC_NEXT
.core.__FPC_INLINE_DONE:
    ld hl, (.core.__FPC_LIT)
    jr .core.__FPC_NEXT
.core.__FPC_END:
    push hl
    ld de, (.core.__FPC_STKEND)
    jp .core.__FPC_TOP

.core.__FPC_BAD:
    rst 8
    defb 9                      ; A Invalid argument

; 00h jump-true: the last value dropped; when it was not zero, the literals
; go on at the byte after the code plus the signed offset in that byte.
; 33h jump: always.
.core.__FPC_JUMP_TRUE:
    call .core.__FPC_TOP
    ld a, (hl)
    call .core.__FPC_DROP
    ld hl, (.core.__FPC_LIT)
    or a
    jr nz, .core.__FPC_JUMP_HL
    inc hl
    jr .core.__FPC_NEXT
.core.__FPC_JUMP:
    ld hl, (.core.__FPC_LIT)
.core.__FPC_JUMP_HL:
    ld e, (hl)
    ld a, e
    rla
    sbc a, a
    ld d, a
    add hl, de
    jr .core.__FPC_NEXT

; 34h stk-data: the number written after the code stacked.
.core.__FPC_STK_DATA_CODE:
    ld hl, (.core.__FPC_LIT)
    call .core.__FPC_STK_DATA
    jp .core.__FPC_NEXT

; The number at HL in the calculator's short form stacked; HL = the byte
; after it. The first byte holds the count of mantissa bytes less one (bits
; 7-6) and the exponent less 50h (bits 5-0; when they are 0, the next byte
; holds it); the mantissa bytes not written are 0. Destroys AF, BC, DE.
.core.__FPC_STK_DATA:
    ld de, .core.__FPC_DATA
    ld a, (hl)
    and 0C0h
    rlca
    rlca
    inc a
    ld c, a
    ld a, (hl)
    and 3Fh
    jr nz, .core.__FPC_STK_DATA_EXP
    inc hl
    ld a, (hl)
.core.__FPC_STK_DATA_EXP:
    add a, 50h
    ld (de), a
    inc hl
    inc de
    ld b, 4
.core.__FPC_STK_DATA_BYTE:
    ld a, (hl)
    ld (de), a
    inc hl
    inc de
    dec b
    dec c
    jr nz, .core.__FPC_STK_DATA_BYTE
    xor a
.core.__FPC_STK_DATA_ZERO:
    inc b
    dec b
    jr z, .core.__FPC_STK_DATA_PUSH
    ld (de), a
    inc de
    dec b
    jr .core.__FPC_STK_DATA_ZERO
.core.__FPC_STK_DATA_PUSH:
    push hl
    ld hl, .core.__FPC_DATA
    call .core.__FPC_PUSH_HL
    pop hl
    ret

; 81h-9Fh: the series generator, with the count of coefficients in the low
; five bits; the coefficients follow in the short form of stk-data, the
; highest first. The last value z becomes the sum of the coefficients times
; the Chebyshev polynomials of z, by the recurrence
; t(k) = 2 z t(k-1) - t(k-2) + c(k) from t = 0, the result t(n) - t(n-1).
; Memories 0, 1 and 2 are used.
.core.__FPC_SERIES_CODE:
    ld a, c
    and 1Fh
    jp z, .core.__FPC_BAD
    ld b, a
    ld hl, (.core.__FPC_LIT)
    call .core.__FPC_SERIES
    jp .core.__FPC_NEXT

; B = the count, HL = the first coefficient; HL = the byte after the last one.
.core.__FPC_SERIES:
    push hl
    push bc
    call .core.__FPC_DUPLICATE
    call .core.__FPC_ADD
    ld hl, .core.__FPC_MEM
    call .core.__FPC_STORE_AT   ; 2z
    call .core.__FPC_DROP
    ld hl, .core.__FPC_CONSTANTS
    call .core.__FPC_PUSH_HL
    ld hl, .core.__FPC_MEM + 10
    call .core.__FPC_STORE_AT
    pop bc
    pop hl
.core.__FPC_SERIES_TERM:
    push bc
    push hl
    call .core.__FPC_DUPLICATE
    ld hl, .core.__FPC_MEM
    call .core.__FPC_PUSH_HL
    call .core.__FPC_MULTIPLY
    ld hl, .core.__FPC_MEM + 10
    call .core.__FPC_PUSH_HL
    ld hl, .core.__FPC_MEM + 5
    call .core.__FPC_STORE_AT
    call .core.__FPC_SUBTRACT
    pop hl
    call .core.__FPC_STK_DATA
    push hl
    call .core.__FPC_ADD
    call .core.__FPC_EXCHANGE
    ld hl, .core.__FPC_MEM + 10
    call .core.__FPC_STORE_AT
    call .core.__FPC_DROP
    pop hl
    pop bc
    djnz .core.__FPC_SERIES_TERM
    push hl
    ld hl, .core.__FPC_MEM + 5
    call .core.__FPC_PUSH_HL
    call .core.__FPC_SUBTRACT
    pop hl
    ret

; The last value copied to the five bytes at HL. Destroys BC, DE, HL.
.core.__FPC_STORE_AT:
    ex de, hl
    call .core.__FPC_TOP
    ld bc, 5
    ldir
    ret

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
    jp .core.__FPC_INLINE_DONE

; C0h-C5h: the last value copied into memory n (it stays on the stack).
.core.__FPC_ST_MEM:
    call .core.__FPC_MEM_ADDR
    ex de, hl
    call .core.__FPC_TOP
    ld bc, 5
    ldir
    jp .core.__FPC_INLINE_DONE

; E0h-E5h: memory n stacked.
.core.__FPC_GET_MEM:
    call .core.__FPC_MEM_ADDR
    call .core.__FPC_PUSH_HL
    jp .core.__FPC_INLINE_DONE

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
    defw .core.__FPC_GET_ARGT   ; 39
    defw .core.__FPC_TRUNCATE   ; 3A
    defw .core.__FPC_BAD        ; 3B fp-calc-2
    defw .core.__FPC_BAD        ; 3C e-to-fp
    defw .core.__FPC_RESTACK    ; 3D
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
.core.__FPC_DATA:
    defs 5
.core.__FPC_STKEND:
    defw .core.__FPC_STACK
.core.__FPC_MEM:
    defs 30
.core.__FPC_STACK:
    defs 5 * 24
.core.__FPC_STACK_END:
