; Float addition (left + right): the left operand on the stack under the return
; address (removed), the right one in A, E, D, C, B; the result in A, E, D, C, B.
; The bytes are those of the ROM calculator's addition: the operand with the
; smaller exponent is shifted right in two's complement and rounded on the last
; bit shifted out (so a negative one rounds a half down), a sum of 2^32 or more
; goes one place right (a positive one rounding on the bit lost), and a result
; that leaves the range at the bottom is the smallest value (when the mantissa
; normalises on the last step) or zero; an exponent above the range stops the
; program with "6 Number too big" as BASIC does.
; Each operand lives in its own register set while it is worked on: the mantissa
; with its first bit in E, D, C, B, the exponent in H, the byte 1 (sign) in L.
; Destroys HL, F and the alternate registers. Cost: about 450-750 T-states.
.core.__ADDF:
    or a
    jp z, .core.__ADDF_LEFT     ; x + 0 = x
    ld h, a
    ld l, e
    set 7, e
.core.__ADDF_RIGHT:
    exx
    pop hl
    pop af
    pop de
    pop bc
    push hl
    or a
    jp z, .core.__ADDF_RIGHT_ONLY   ; 0 + y = y
    ld h, a
    ld l, e
    set 7, e
    exx
    sub h                       ; the left exponent minus the right one
    jr nc, .core.__ADDF_ORDERED
    neg
    exx
; The current set holds the operand with the smaller exponent, the other set
; the larger; A = the difference of the exponents. The smaller one is shifted
; right by it (H: the shift, and in bit 6 whether a bit below the last one
; shifted out was set; L: the bits shifted out of the mantissa); the last bit
; shifted out (bit 7 of L) rounds it up when it is positive, and when it is
; negative only if some bit below that one was set as well. Its sign is that
; of the larger one when the signs agree, the other one when they differ.
.core.__ADDF_ORDERED:
    cp 33
    jp nc, .core.__ADDF_LARGER  ; the smaller one adds nothing
    ld h, a
    ld a, l
    exx
    xor l
    exx
    jp m, .core.__ADDF_DIFFER
    ld l, 0                     ; the bits shifted out
    ld a, h
    and 7
    jr z, .core.__ADDF_SAME_BYTES
    cp 5
    jr nc, .core.__ADDF_SAME_LEFT
.core.__ADDF_SAME_BITS:
    srl e
    rr d
    rr c
    rr b
    rr l
    dec a
    jr nz, .core.__ADDF_SAME_BITS
.core.__ADDF_SAME_BYTES:
    ld a, h
    and 38h
    jr z, .core.__ADDF_SAME_ROUND
.core.__ADDF_SAME_BYTE:
    inc l
    dec l
    jr z, .core.__ADDF_SAME_MOVE
    set 6, h                    ; a bit below the last one shifted out
.core.__ADDF_SAME_MOVE:
    ld l, b
    ld b, c
    ld c, d
    ld d, e
    ld e, 0
    sub 8
    jr nz, .core.__ADDF_SAME_BYTE
    jr .core.__ADDF_SAME_ROUND
; A shift of 5-7 bits more than whole bytes: a byte further, then back left.
; The bits that would come back into L from below lie under the last one
; shifted out: the byte they were in only counts as a set bit there.
.core.__ADDF_SAME_LEFT:
    ld a, h
    and 38h
    add a, 8
.core.__ADDF_SAME_LEFT_BYTE:
    inc l
    dec l
    jr z, .core.__ADDF_SAME_LEFT_MOVE
    set 6, h
.core.__ADDF_SAME_LEFT_MOVE:
    ld l, b
    ld b, c
    ld c, d
    ld d, e
    ld e, 0
    sub 8
    jr nz, .core.__ADDF_SAME_LEFT_BYTE
    ld a, h
    or 0F8h
    neg                         ; 8 less the shift's bits
.core.__ADDF_SAME_LEFT_BIT:
    sla l
    rl b
    rl c
    rl d
    rl e
    dec a
    jr nz, .core.__ADDF_SAME_LEFT_BIT
.core.__ADDF_SAME_ROUND:
    bit 7, l
    jr z, .core.__ADDF_SAME_ALIGNED
    exx
    bit 7, l
    exx
    jr z, .core.__ADDF_SAME_UP
    ld a, l
    and 7Fh
    jr nz, .core.__ADDF_SAME_UP
    bit 6, h
    jr z, .core.__ADDF_SAME_ALIGNED
.core.__ADDF_SAME_UP:
    inc b
    jr nz, .core.__ADDF_SAME_ALIGNED
    inc c
    jr nz, .core.__ADDF_SAME_ALIGNED
    inc d
    jr nz, .core.__ADDF_SAME_ALIGNED
    inc e
.core.__ADDF_SAME_ALIGNED:
; The same sign: the magnitudes add.
    ld a, b
    exx
    add a, b
    ld b, a
    exx
    ld a, c
    exx
    adc a, c
    ld c, a
    exx
    ld a, d
    exx
    adc a, d
    ld d, a
    exx
    ld a, e
    exx
    adc a, e
    ld e, a
    jp nc, .core.__ADDF_PACK
    rr e
    rr d
    rr c
    rr b
    jr nc, .core.__ADDF_WIDER
    bit 7, l
    jr nz, .core.__ADDF_WIDER   ; a negative sum drops the bit
    inc b
    jr nz, .core.__ADDF_WIDER
    inc c
    jr nz, .core.__ADDF_WIDER
    inc d
    jr nz, .core.__ADDF_WIDER
    inc e
.core.__ADDF_WIDER:
    inc h
    jr nz, .core.__ADDF_PACK
    rst 8
    defb 5                      ; "6 Number too big"

; The result: the exponent in H, the sign in bit 7 of L, the mantissa in E, D,
; C, B with its first bit set.
.core.__ADDF_PACK:
    ld a, l
    xor e
    and 80h
    xor e
    ld e, a
    ld a, h
    ret

.core.__ADDF_LEFT:
    pop hl
    pop af
    pop de
    pop bc
    or a
    jr nz, .core.__ADDF_LEFT_DONE
    ld e, a                     ; zero, whatever its sign byte
    ld d, a
    ld c, a
    ld b, a
.core.__ADDF_LEFT_DONE:
    jp (hl)

.core.__ADDF_RIGHT_ONLY:
.core.__ADDF_LARGER:
    exx
    ld e, l
    ld a, h
    ret

; Signs differ: the smaller magnitude is taken from the larger; a borrow (equal
; exponents) turns the result round and gives it the other sign.
.core.__ADDF_DIFFER:
    ld l, 0                     ; the bits shifted out
    ld a, h
    and 7
    jr z, .core.__ADDF_DIFF_BYTES
    cp 5
    jr nc, .core.__ADDF_DIFF_LEFT
.core.__ADDF_DIFF_BITS:
    srl e
    rr d
    rr c
    rr b
    rr l
    dec a
    jr nz, .core.__ADDF_DIFF_BITS
.core.__ADDF_DIFF_BYTES:
    ld a, h
    and 38h
    jr z, .core.__ADDF_DIFF_ROUND
.core.__ADDF_DIFF_BYTE:
    inc l
    dec l
    jr z, .core.__ADDF_DIFF_MOVE
    set 6, h                    ; a bit below the last one shifted out
.core.__ADDF_DIFF_MOVE:
    ld l, b
    ld b, c
    ld c, d
    ld d, e
    ld e, 0
    sub 8
    jr nz, .core.__ADDF_DIFF_BYTE
    jr .core.__ADDF_DIFF_ROUND
; A shift of 5-7 bits more than whole bytes: a byte further, then back left.
; The bits that would come back into L from below lie under the last one
; shifted out: the byte they were in only counts as a set bit there.
.core.__ADDF_DIFF_LEFT:
    ld a, h
    and 38h
    add a, 8
.core.__ADDF_DIFF_LEFT_BYTE:
    inc l
    dec l
    jr z, .core.__ADDF_DIFF_LEFT_MOVE
    set 6, h
.core.__ADDF_DIFF_LEFT_MOVE:
    ld l, b
    ld b, c
    ld c, d
    ld d, e
    ld e, 0
    sub 8
    jr nz, .core.__ADDF_DIFF_LEFT_BYTE
    ld a, h
    or 0F8h
    neg                         ; 8 less the shift's bits
.core.__ADDF_DIFF_LEFT_BIT:
    sla l
    rl b
    rl c
    rl d
    rl e
    dec a
    jr nz, .core.__ADDF_DIFF_LEFT_BIT
.core.__ADDF_DIFF_ROUND:
    bit 7, l
    jr z, .core.__ADDF_DIFF_ALIGNED
    exx
    bit 7, l
    exx
    jr nz, .core.__ADDF_DIFF_UP
    ld a, l
    and 7Fh
    jr nz, .core.__ADDF_DIFF_UP
    bit 6, h
    jr z, .core.__ADDF_DIFF_ALIGNED
.core.__ADDF_DIFF_UP:
    inc b
    jr nz, .core.__ADDF_DIFF_ALIGNED
    inc c
    jr nz, .core.__ADDF_DIFF_ALIGNED
    inc d
    jr nz, .core.__ADDF_DIFF_ALIGNED
    inc e
.core.__ADDF_DIFF_ALIGNED:
    exx
    ld a, b
    exx
    sub b
    exx
    ld b, a
    ld a, c
    exx
    sbc a, c
    exx
    ld c, a
    ld a, d
    exx
    sbc a, d
    exx
    ld d, a
    ld a, e
    exx
    sbc a, e
    exx
    ld e, a
    jp nc, .core.__ADDF_NORMALISE
    xor a
    sub b
    ld b, a
    ld a, 0
    sbc a, c
    ld c, a
    ld a, 0
    sbc a, d
    ld d, a
    ld a, 0
    sbc a, e
    ld e, a
    ld a, l
    xor 80h
    ld l, a
.core.__ADDF_NORMALISE:
    ld a, e
    or d
    or c
    or b
    jr z, .core.__ADDF_ZERO
.core.__ADDF_NORM_BYTE:
    ld a, e
    or a
    jr nz, .core.__ADDF_NORM_TEST
    ld a, h
    cp 9
    jr c, .core.__ADDF_NORM_BIT ; the exponent could reach the bottom: bit by bit
    sub 8
    ld h, a
    ld e, d
    ld d, c
    ld c, b
    ld b, 0
    jr .core.__ADDF_NORM_BYTE
.core.__ADDF_NORM_TEST:
    bit 7, e
    jp nz, .core.__ADDF_PACK
.core.__ADDF_NORM_BIT:
    sla b
    rl c
    rl d
    rl e
    dec h
    jr z, .core.__ADDF_BOTTOM
    bit 7, e
    jr z, .core.__ADDF_NORM_BIT
    jp .core.__ADDF_PACK
; The exponent reached the bottom: the smallest value when the mantissa has
; just normalised, zero otherwise.
.core.__ADDF_BOTTOM:
    bit 7, e
    jr z, .core.__ADDF_ZERO
    ld h, 1
    ld e, 80h
    ld d, h
    dec d
    ld c, d
    ld b, d
    jp .core.__ADDF_PACK
.core.__ADDF_ZERO:
    xor a
    ld e, a
    ld d, a
    ld c, a
    ld b, a
    ret
