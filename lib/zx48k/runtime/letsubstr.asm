; .core.__LETSUBSTR: LET a$(lower TO upper) = v$, as Sinclair BASIC does it:
; the selected characters of a$ are overwritten in place by those of v$, which
; is cut to the slice's length or padded with spaces; a$ keeps its length.
; The indexes count from 0 and are clamped as for slices (strrange.asm): past
; the end the slice stops at the end; an empty slice changes nothing.
; In: HL = the target string (0: nothing to change); with copy-on-write
; strings (__TESSALY_QVC_COW_STRINGS__) HL is the address of the variable that
; holds it, and a string it shares with another owner is first replaced there
; by a copy of its own. On the stack under the
; return address the upper index, the lower index, a word whose high byte is 1
; when v$ is a temporary to free (0 when not), then v$. The four words are
; removed. Destroys AF, BC, DE, HL; keeps IX, IY and the alternate registers.
; About 21 T-states per byte + 500.
#include once <strrange.asm>
#ifdef __TESSALY_QVC_COW_STRINGS__
#include once <loadstr.asm>
#endif
#include once <strfree.asm>

.core.__LETSUBSTR:
#ifdef __TESSALY_QVC_COW_STRINGS__
    push hl                       ; the variable
    ld a, (hl)
    inc hl
    ld h, (hl)
    ld l, a
    or h
    jr z, .core.__LETSUBSTR_OWN
    dec hl
    ld a, (hl)
    inc hl
    dec a
    jr z, .core.__LETSUBSTR_OWN   ; one owner: change it in place
    push hl
    call .core.__LOADSTR
    ex de, hl                     ; DE = the copy
    pop hl
    ex (sp), hl                   ; HL = the variable, [old]
    ld (hl), e
    inc hl
    ld (hl), d
    pop hl
    push de
    call .core.__STR_FREE         ; one reference less on the shared one
    pop hl
    jr .core.__LETSUBSTR_TARGET
.core.__LETSUBSTR_OWN:
    pop af                        ; drop the variable's address
.core.__LETSUBSTR_TARGET:
#endif
    pop bc                        ; return address
    pop de                        ; upper
    ex (sp), hl                   ; HL = lower, [target][flag][value]
    push hl
    ld hl, 6
    add hl, sp                    ; the value's word: put the return address there
    ld a, (hl)
    ld (hl), c
    ld c, a
    inc hl
    ld a, (hl)
    ld (hl), b
    ld b, a                       ; BC = the value, [lower][target][flag][return]
    pop hl                        ; HL = lower, [target][flag][return]
    push bc                       ; [value][target][flag][return]
    ld b, h
    ld c, l                       ; BC = lower
    pop hl
    ex (sp), hl                   ; HL = target, [value][flag][return]
    call .core.__STR_RANGE        ; HL = the first byte to change, BC = how many
    jr z, .core.__LETSUBSTR_DONE
    pop de
    push de
    ex de, hl                     ; HL = the value, DE = where it goes
    ld a, h
    or l
    jr z, .core.__LETSUBSTR_PAD
    push bc                       ; [count][value][flag][return]
    ld c, (hl)
    inc hl
    ld b, (hl)
    inc hl                        ; BC = the value's length, HL = its bytes
    ex (sp), hl                   ; HL = count, [bytes]
    or a
    sbc hl, bc                    ; spaces to add when the value is shorter
    jr nc, .core.__LETSUBSTR_COPY
    add hl, bc
    ld b, h
    ld c, l                       ; the value is cut to the slice
    ld hl, 0
.core.__LETSUBSTR_COPY:
    ex (sp), hl                   ; HL = the value's bytes, [spaces]
    ld a, b
    or c
    jr z, .core.__LETSUBSTR_COPIED
    ldir
.core.__LETSUBSTR_COPIED:
    pop bc
.core.__LETSUBSTR_PAD:            ; DE = where, BC = how many spaces
    ld a, b
    or c
    jr z, .core.__LETSUBSTR_DONE
.core.__LETSUBSTR_SPACE:
    ld a, ' '
    ld (de), a
    inc de
    dec bc
    ld a, b
    or c
    jr nz, .core.__LETSUBSTR_SPACE
.core.__LETSUBSTR_DONE:           ; [value][flag][return]
    pop hl
    pop af
    or a
    jp nz, .core.__STR_FREE
    ret
