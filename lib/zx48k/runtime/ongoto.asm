; ON x GOTO / ON x GOSUB: the x-th target of a jump table, as Sinclair BASIC's
; computed GO TO would pick it; an x of 0 or above the table's count falls
; through to the next statement.
; In: the table's address on the stack (removed): a count byte, then one
; address word per target; A = x (1 is the first target).
; Out: GOTO jumps to the target; GOSUB jumps to it with the return address left
; on the stack, so the target's RETURN comes back after the ON statement.
; Destroys AF, DE and HL. Cost: 112 T-states.
.core.__ON_GOTO:
    pop hl
    ex (sp), hl
    call .core.__ON_TARGET
    ret c
    pop de
    jp (hl)

.core.__ON_GOSUB:
    pop hl
    ex (sp), hl
    call .core.__ON_TARGET
    ret c
    jp (hl)

; A = x, HL = the table: HL = the target and carry clear, or carry set.
.core.__ON_TARGET:
    or a
    jr z, .core.__ON_TARGET_NONE
    cp (hl)
    jr z, .core.__ON_TARGET_FOUND
    jr nc, .core.__ON_TARGET_NONE
.core.__ON_TARGET_FOUND:
    ld e, a
    ld d, 0
    add hl, de
    add hl, de
    dec hl
    ld a, (hl)
    inc hl
    ld h, (hl)
    ld l, a
    or a
    ret
.core.__ON_TARGET_NONE:
    scf
    ret
