; The six string comparisons, in the order of the character codes and, for
; strings that agree as far as the shorter one goes, by length ("AB" < "ABC").
; In: HL = the left string, DE = the right one (0 is the empty string), A = the
; ownership code: bit 0 set when the left string is a temporary, bit 1 when the
; right one is; those are freed. Out: A = 255 when left <op> right, else 0.
; Destroys BC, DE, HL and the flags; keeps IX, IY and the alternate registers.
; About 46 T-states per equal leading byte + 250 (+ the frees).
#include once <strfree.asm>

.core.__STREQ:
    ld b, 2
    jr .core.__STRCMP
.core.__STRNE:
    ld b, 5
    jr .core.__STRCMP
.core.__STRLT:
    ld b, 1
    jr .core.__STRCMP
.core.__STRLE:
    ld b, 3
    jr .core.__STRCMP
.core.__STRGT:
    ld b, 4
    jr .core.__STRCMP
.core.__STRGE:
    ld b, 6

; B = the outcomes that make the result true: 1 less, 2 equal, 4 greater.
.core.__STRCMP:
    push af
    push hl
    push de
    push bc
    call .core.__STRCMP_ORDER
    pop bc
    and b
    neg
    sbc a, a
    ld c, a                       ; C = the result
    pop de
    pop hl
    pop af                        ; A = the ownership code
    push bc
    push de
    push af
    rrca
    call c, .core.__STR_FREE
    pop af
    pop hl
    and 2
    call nz, .core.__STR_FREE
    pop bc
    ld a, c
    ret

; A = 1, 2 or 4 as the string at HL is less than, equal to or greater than the
; string at DE. Destroys BC, DE, HL.
.core.__STRCMP_ORDER:
    ld bc, 0
    ld a, h
    or l
    jr z, .core.__STRCMP_LEFT
    ld c, (hl)
    inc hl
    ld b, (hl)
    inc hl
.core.__STRCMP_LEFT:
    ex de, hl                     ; DE = left bytes, HL = right
    push bc                       ; [left length]
    ld bc, 0
    ld a, h
    or l
    jr z, .core.__STRCMP_RIGHT
    ld c, (hl)
    inc hl
    ld b, (hl)
    inc hl
.core.__STRCMP_RIGHT:             ; BC = right length, HL = right bytes
    ex (sp), hl                   ; HL = left length, [right bytes]
    or a
    sbc hl, bc
    ld a, 2
    jr z, .core.__STRCMP_COUNT    ; same length: compare BC bytes
    ld a, 4
    jr nc, .core.__STRCMP_COUNT   ; left longer: compare the right length
    add hl, bc
    ld b, h
    ld c, l                       ; left shorter: compare the left length
    ld a, 1
.core.__STRCMP_COUNT:             ; BC = bytes to compare, A = the order if they agree
    pop hl
    push af
    ld a, b
    or c
    jr z, .core.__STRCMP_TIE
.core.__STRCMP_LOOP:
    ld a, (de)
    cpi
    jr nz, .core.__STRCMP_DIFFER
    inc de
    jp pe, .core.__STRCMP_LOOP
.core.__STRCMP_TIE:
    pop af
    ret
.core.__STRCMP_DIFFER:
    dec hl
    cp (hl)
    pop bc
    ld a, 1
    ret c
    ld a, 4
    ret
