; Compares two floats exactly, without the calculator: the left one on the
; stack under two return addresses (that of .core.__CMPF and that of its
; caller, one of the comparison routines), the right one in A, E, D, C, B.
; A = 1 when left > right, 0 when equal, 0FFh when left < right; every value
; with the exponent byte 0 is zero (so -0 = 0). The left operand stays on the
; stack: the caller removes it with .core.__CMPF_DROP. Destroys BC, DE, HL, F.
; Cost: about 250-400 T-states.
.core.__CMPF:
    push bc
    push de
    push af
    call .core.__CMPF_MEM
    pop hl
    pop hl
    pop hl
    ret

; Stack: return into __CMPF, the right float as "push bc/de/af" leave it
; (exponent at SP + 3), the return into __CMPF's caller and its caller's,
; then the left float (exponent at SP + 13).
.core.__CMPF_MEM:
    ld hl, 13
    add hl, sp
    ex de, hl                   ; DE -> left
    ld hl, 3
    add hl, sp                  ; HL -> right
    call .core.__CMPF_SIGN
    ld b, a                     ; the right's sign
    ex de, hl
    call .core.__CMPF_SIGN
    ex de, hl
    ld c, a                     ; the left's sign
    sub b
    jr z, .core.__CMPF_SAME
    ld a, 1
    ret p                       ; sign(left) > sign(right): -1 < 0 < 1
    ld a, 0FFh
    ret
.core.__CMPF_SAME:
    or c
    ret z                       ; both zero
    ld a, (de)
    cp (hl)
    jr nz, .core.__CMPF_DIFF
    inc de
    inc hl
    ld a, (hl)
    and 7Fh
    ld b, a
    ld a, (de)
    and 7Fh
    cp b
    jr nz, .core.__CMPF_DIFF
    ld b, 3
.core.__CMPF_LOOP:
    inc de
    inc hl
    ld a, (de)
    cp (hl)
    jr nz, .core.__CMPF_DIFF
    djnz .core.__CMPF_LOOP
    xor a
    ret
.core.__CMPF_DIFF:
; Carry set when the left magnitude is the smaller; negative numbers turn it round.
    sbc a, a
    or 1
    bit 7, c
    ret z
    neg
    ret

; A = the sign of the float at HL (1, 0 or 0FFh).
.core.__CMPF_SIGN:
    ld a, (hl)
    or a
    ret z
    inc hl
    ld a, (hl)
    dec hl
    rla
    sbc a, a
    or 1
    ret

; Returns to the comparison's caller, removing the left float under the
; return address. Keeps A. Jumped to, not called.
.core.__CMPF_DROP:
    pop hl
    pop bc
    pop bc
    pop bc
    jp (hl)
