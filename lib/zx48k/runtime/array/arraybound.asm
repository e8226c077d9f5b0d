; .core.__LBOUND, .core.__UBOUND: LBOUND(a, n) and UBOUND(a, n).
; In: HL = the array's descriptor (see array.asm); under the return address
; the dimension n, counted from 1 (removed). Out: HL = the bound; for n = 0 the
; number of dimensions; 0 for a dimension the array does not have. Without a
; lower-bound table the lower bounds are 0; without an upper-bound table the
; upper bound of a dimension after the first is its lower bound plus its
; element count less 1, and that of the first is not known (0).
; Destroys AF, BC, DE; keeps IX, IY and the alternate registers.
.core.__LBOUND:
    ld a, 4
    jr .core.__BOUND
.core.__UBOUND:
    ld a, 6
.core.__BOUND:                    ; A = the offset of the bound table's word
    pop de
    pop bc                        ; BC = n
    push de
    push hl                       ; [descriptor][return]
    ld e, a
    ld a, (hl)
    inc hl
    ld h, (hl)
    ld l, a
    ld a, (hl)
    inc hl
    ld h, (hl)
    ld l, a
    inc hl                        ; HL = the number of dimensions
    ld a, b
    or c
    jr z, .core.__BOUND_DONE
    or a
    sbc hl, bc
    jr c, .core.__BOUND_NONE      ; n > dimensions
    pop hl
    push hl
    ld d, 0
    add hl, de
    ld a, (hl)
    inc hl
    ld h, (hl)
    ld l, a                       ; HL = the bound table
    dec bc                        ; n - 1
    or h
    jr z, .core.__BOUND_NOTABLE
    add hl, bc
    add hl, bc
    ld a, (hl)
    inc hl
    ld h, (hl)
    ld l, a
.core.__BOUND_DONE:
    pop de
    ret
.core.__BOUND_NONE:
    ld hl, 0
    pop de
    ret
.core.__BOUND_NOTABLE:            ; BC = n - 1, E = 4 or 6, [descriptor][return]
    ld a, e
    cp 4
    jr z, .core.__BOUND_NONE      ; lower bound 0
    ld a, b
    or c
    jr z, .core.__BOUND_NONE      ; the first dimension's count is not kept
    pop hl
    push hl
    ld a, (hl)
    inc hl
    ld h, (hl)
    ld l, a                       ; the dimension block
    add hl, bc
    add hl, bc
    ld e, (hl)
    inc hl
    ld d, (hl)                    ; DE = this dimension's count
    dec de
    pop hl
    push de                       ; [count - 1][return]
    ld de, 4
    add hl, de
    ld a, (hl)
    inc hl
    ld h, (hl)
    ld l, a                       ; the lower-bound table
    or h
    jr z, .core.__BOUND_LOW
    add hl, bc
    add hl, bc
    ld a, (hl)
    inc hl
    ld h, (hl)
    ld l, a
.core.__BOUND_LOW:
    pop de
    add hl, de
    ret
