; RND and RANDOMIZE, computed in integers but giving Sinclair BASIC's sequence:
; the seed is the system variable SEED (23670), and each RND takes
; seed = (75 * (seed + 1)) MOD 65537 - 1 and returns seed / 65536.
;
; .core.RND: the next number, 0 <= x < 1, in A, E, D, C, B. Destroys HL, F.
;   About 400 T-states.
; .core.RANDOMIZE: seeds from DE:HL (unsigned 32 bits): its low 16 bits, or,
;   when those are 0 (RANDOMIZE 0, RANDOMIZE alone), the low 16 bits of the
;   frame counter, as BASIC does. Destroys HL, F.
#include once <rom.asm>
#include once <u32tofreg.asm>
.core.RANDOMIZE:
    ld a, h
    or l
    jr nz, .core.RANDOMIZE_SET
    ld hl, (.core.ROM_FRAMES)
.core.RANDOMIZE_SET:
    ld (.core.ROM_SEED), hl
    ret

.core.RND:
    ld hl, (.core.ROM_SEED)
; C:DE = seed + 1 (up to 65536), then B:HL = 75 * (seed + 1), 75 being 1001011b.
    ld c, 0
    inc hl
    ld a, h
    or l
    jr nz, .core.RND_X
    inc c
.core.RND_X:
    ex de, hl
    ld h, d
    ld l, e
    ld b, c
    call .core.RND_DOUBLE
    call .core.RND_DOUBLE
    call .core.RND_DOUBLE_ADD
    call .core.RND_DOUBLE
    call .core.RND_DOUBLE_ADD
    call .core.RND_DOUBLE_ADD
; 65536 = -1 (mod 65537): B:HL MOD 65537 = HL - B, plus 65537 when negative;
; minus 1 for the new seed.
    ld e, b
    ld d, 0
    or a
    sbc hl, de
    jr c, .core.RND_SEED        ; HL - B + 65537 - 1 = HL - B modulo 65536
    dec hl
.core.RND_SEED:
    ld (.core.ROM_SEED), hl
; seed / 65536 as a float: seed's float with the exponent 16 lower.
    ld de, 0
    call .core.__U32TOFREG
    or a
    ret z
    sub 16
    ret

.core.RND_DOUBLE_ADD:
    call .core.RND_DOUBLE
    add hl, de
    ld a, b
    adc a, c
    ld b, a
    ret
.core.RND_DOUBLE:
    add hl, hl
    rl b
    ret
