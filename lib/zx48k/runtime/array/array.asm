; .core.__ARRAY: the address of an array element.
; In: HL = the array's descriptor (words: dimension block, element data,
; lower-bound table or 0, upper-bound table or 0; the dimension block holds
; the number of dimensions minus 1, the element count of every dimension after
; the first and a byte with the element size); under the return address one
; index per dimension, the first dimension's on top. The indexes are removed.
; Out: HL = the element's address. Destroys AF, BC, DE; keeps IX, IY and the
; alternate registers. Row-major: ((i1 - l1) * n2 + (i2 - l2)) * n3 ...
; Cost: about 240 T-states for one dimension; for two about 400 plus one
; step (about 55 T-states) per bit of the second dimension's element count.
; .core.__ARRAY_PTR: the same for the descriptor whose address is stored at HL
; (an array passed by reference, or a dynamic array's variable).
; With __CHECK_ARRAY_BOUNDARY__ an index outside its bounds, or an array
; without storage, stops the program with report "3 Subscript wrong"; without
; it no check is made.
#include once <array/arraymul.asm>

.core.__ARRAY_PTR:
    ld a, (hl)
    inc hl
    ld h, (hl)
    ld l, a
.core.__ARRAY:
#ifdef __CHECK_ARRAY_BOUNDARY__
    ld a, h
    or l
    jp z, .core.__ARRAY_RANGE
#endif
    ld e, (hl)
    inc hl
    ld d, (hl)                    ; DE = dimension block
    inc hl
#ifndef __CHECK_ARRAY_BOUNDARY__
    ld a, (de)
    or a
    jr nz, .core.__ARRAY_MANY     ; more than one dimension (below 256 of them)
    ; One dimension: data + (index - lower) * size, without the scratch words.
    inc de
    inc de
    ld a, (de)                    ; the element size
    ld e, (hl)
    inc hl
    ld d, (hl)                    ; DE = data
    inc hl
    ld c, (hl)
    inc hl
    ld b, (hl)                    ; BC = lower-bound table or 0
    pop hl
    ex (sp), hl                   ; HL = the index, [return]
    push de                       ; [data][return]
    ld e, a
    ld a, b
    or c
    jr z, .core.__ARRAY_ONE_LOW
    ld a, (bc)
    ld d, a
    inc bc
    ld a, (bc)
    ld b, a
    ld c, d                       ; BC = the lower bound
    or a
    sbc hl, bc
.core.__ARRAY_ONE_LOW:
    ld a, e
    call .core.__ARRAY_SCALE
    pop de
    add hl, de
    ret
.core.__ARRAY_MANY:
    dec a
    jr nz, .core.__ARRAY_GENERAL
    ; Two dimensions: ((i1 - l1) * n2 + (i2 - l2)) * size + data.
    push hl
    ex de, hl
    inc hl
    inc hl
    ld c, (hl)
    inc hl
    ld b, (hl)                    ; BC = the second dimension's count
    inc hl
    ld a, (hl)                    ; the element size
    pop hl
    ld e, (hl)
    inc hl
    ld d, (hl)
    inc hl
    ld (.core.__ARRAY_DATA), de
    ld e, (hl)
    inc hl
    ld d, (hl)                    ; DE = lower-bound table or 0
    pop hl
    ld (.core.__ARRAY_RET), hl
    pop hl                        ; the first index
    push af                       ; [size][second index]
    call .core.__ARRAY_LESS_LOW
    push de
    ld d, b
    ld e, c
    call .core.__ARRAY_MUL        ; the row's first element
    pop de
    pop af
    ex (sp), hl                   ; HL = the second index, [row]
    call .core.__ARRAY_LESS_LOW
    pop de
    add hl, de
    call .core.__ARRAY_SCALE
    ld de, (.core.__ARRAY_DATA)
    add hl, de
    ld de, (.core.__ARRAY_RET)
    push de
    ret

; HL = an index, DE = where its lower bound is (0: none). HL = the index less
; the bound, DE = the next bound. Keeps A, BC.
.core.__ARRAY_LESS_LOW:
    push af
    ld a, d
    or e
    jr z, .core.__ARRAY_LESS_LOW_DONE
    ld a, l
    ex de, hl
    sub (hl)
    ld e, a
    inc hl
    ld a, d
    sbc a, (hl)
    ld d, a
    inc hl
    ex de, hl
.core.__ARRAY_LESS_LOW_DONE:
    pop af
    ret

.core.__ARRAY_GENERAL:
#endif
    ld c, (hl)
    inc hl
    ld b, (hl)
    inc hl
    ld (.core.__ARRAY_DATA), bc
    ld c, (hl)
    inc hl
    ld b, (hl)
    ld (.core.__ARRAY_LB), bc
#ifdef __CHECK_ARRAY_BOUNDARY__
    inc hl
    ld c, (hl)
    inc hl
    ld b, (hl)
    ld (.core.__ARRAY_UB), bc
#endif
    ex de, hl
    ld c, (hl)
    inc hl
    ld b, (hl)                    ; BC = dimensions after the first
    inc hl
    ld (.core.__ARRAY_DIMS), hl
    pop hl
    ld (.core.__ARRAY_RET), hl
    pop hl                        ; the first index
    call .core.__ARRAY_BIAS
.core.__ARRAY_LOOP:
    ld a, b
    or c
    jr z, .core.__ARRAY_SCALED
    dec bc
    ex de, hl                     ; DE = the offset so far
    ld hl, (.core.__ARRAY_DIMS)
    ld a, (hl)
    inc hl
    push af
    ld a, (hl)
    inc hl
    ld (.core.__ARRAY_DIMS), hl
    ld h, a
    pop af
    ld l, a                       ; HL = this dimension's element count
    call .core.__ARRAY_MUL
    ex de, hl
    pop hl                        ; the next index
    push de
    call .core.__ARRAY_BIAS
    pop de
    add hl, de
    jr .core.__ARRAY_LOOP
.core.__ARRAY_SCALED:
    ld de, (.core.__ARRAY_DIMS)
    ld a, (de)                    ; the element size
    call .core.__ARRAY_SCALE
    ld de, (.core.__ARRAY_DATA)
    add hl, de
    ld de, (.core.__ARRAY_RET)
    push de
    ret

; HL = an index; HL = the index less its dimension's lower bound (the tables
; move on to the next dimension). Destroys AF, DE; keeps BC.
.core.__ARRAY_BIAS:
    ld de, (.core.__ARRAY_LB)
    ld a, d
    or e
    jr z, .core.__ARRAY_BIAS_LOW
    ex de, hl
    ld a, e
    sub (hl)
    ld e, a
    inc hl
    ld a, d
    sbc a, (hl)
    ld d, a
    inc hl
    ld (.core.__ARRAY_LB), hl
#ifdef __CHECK_ARRAY_BOUNDARY__
    dec hl
    ld a, (hl)
    dec hl
    ld l, (hl)
    ld h, a                       ; HL = the lower bound again
    jr .core.__ARRAY_CHECK
.core.__ARRAY_BIAS_LOW:
    ld d, h
    ld e, l
    ld hl, 0
.core.__ARRAY_CHECK:              ; DE = index - lower, HL = lower
    push de
    ex de, hl                     ; DE = lower
    ld hl, (.core.__ARRAY_UB)
    ld a, h
    or l
    jr z, .core.__ARRAY_CHECKED   ; no upper-bound table
    ld a, (hl)
    inc hl
    push af
    ld a, (hl)
    inc hl
    ld (.core.__ARRAY_UB), hl
    ld h, a
    pop af
    ld l, a                       ; HL = upper
    or a
    sbc hl, de                    ; upper - lower
    pop de
    push de
    or a
    sbc hl, de                    ; carry: the index lies past the upper bound
    jr c, .core.__ARRAY_RANGE
.core.__ARRAY_CHECKED:
    pop hl
    ret
.core.__ARRAY_RANGE:
    rst 8
    defb 2                        ; "3 Subscript wrong"
#else
    ex de, hl
.core.__ARRAY_BIAS_LOW:
    ret
#endif

.core.__ARRAY_RET:
    defw 0
.core.__ARRAY_DATA:
    defw 0
.core.__ARRAY_LB:
    defw 0
.core.__ARRAY_UB:
    defw 0
.core.__ARRAY_DIMS:
    defw 0
