; The calculator's functions of the last value: 28h sqr, 26h exp, 25h ln,
; 1Fh sin, 20h cos, 21h tan, 24h atn, 22h asn, 23h acs, and 06h to-power
; (x, y become x ^ y). Our own methods, on our arithmetic:
;   sqr  Newton's steps from the exponent halved (six steps);
;   exp  x = n ln 2 + r (ln 2 in two parts), e^r from its series to r^11,
;        n added to the exponent;
;   ln   x = m 2^b with m from 0.707 to 1.414, s = (m - 1) / (m + 1),
;        ln m = 2 (s + s^3/3 + ... + s^13/13), plus b ln 2;
;   sin, cos  x = n pi/2 + r (pi/2 in two parts), the series of sin r or
;        cos r chosen and signed by n MOD 4; tan = sin / cos;
;   atn  1/x above 1, (x - 1) / (x + 1) above tan(pi/8), the series to
;        x^25; asn x = atn (x / sqr (1 - x^2)); acs x = pi/2 - asn x;
;   to-power  exp (y ln x); 0 ^ 0 = 1, 0 ^ y = 0 for y > 0.
; sqr, ln, asn and acs of an argument outside their domain, and 0 ^ y for a
; negative y, stop with report A (RST 8); a result too large with report 6.
; Their results lie within a few units of the last mantissa bit of the true
; value (the ROM's methods differ, so their bytes may differ from the ROM's).
; Destroy AF, BC, DE, HL. Cost: about 60000-250000 T-states.
#include once <u32tofreg.asm>
#include once <ftou32reg.asm>

; The last value replaced by the polynomial at HL (a count, then the
; coefficients from the highest power down) of it.
.core.__FPC_POLY:
    push hl
    ld hl, .core.__FPC_Z
    call .core.__FPC_STORE_POP
    pop hl
    ld b, (hl)
    inc hl
    push bc
    push hl
    call .core.__FPC_PUSH_HL
    pop hl
    pop bc
.core.__FPC_POLY_TERM:
    dec b
    ret z
    ld de, 5
    add hl, de
    push bc
    push hl
    ld hl, .core.__FPC_Z
    call .core.__FPC_PUSH_HL
    call .core.__FPC_MULTIPLY
    pop hl
    push hl
    call .core.__FPC_PUSH_HL
    call .core.__FPC_ADD
    pop hl
    pop bc
    jr .core.__FPC_POLY_TERM

; The last value copied to the five bytes at HL (STORE) and dropped (STORE_POP).
.core.__FPC_STORE_POP:
    call .core.__FPC_STORE
    jp .core.__FPC_DROP
.core.__FPC_STORE:
    ex de, hl
    call .core.__FPC_TOP
    ld bc, 5
    ldir
    ret

.core.__FPC_SQR:
    call .core.__FPC_TOP
    ld a, (hl)
    or a
    ret z                       ; sqr 0 = 0
    inc hl
    bit 7, (hl)
    jp nz, .core.__FPC_BAD
    ld hl, .core.__FPC_X
    call .core.__FPC_STORE
; The first guess: the exponent halved.
    call .core.__FPC_TOP
    ld a, (hl)
    sub 128
    sra a
    add a, 128
    ld (hl), a
    ld b, 6
.core.__FPC_SQR_STEP:
    push bc
    ld hl, .core.__FPC_Y
    call .core.__FPC_STORE
    ld hl, .core.__FPC_X
    call .core.__FPC_PUSH_HL
    ld hl, .core.__FPC_Y
    call .core.__FPC_PUSH_HL
    call .core.__FPC_DIVIDE     ; y, x / y
    call .core.__FPC_ADD
    ld hl, .core.__FPC_CONSTANTS + 10
    call .core.__FPC_PUSH_HL
    call .core.__FPC_MULTIPLY
    pop bc
    djnz .core.__FPC_SQR_STEP
    ret

.core.__FPC_EXP:
    call .core.__FPC_DUPLICATE
    ld hl, .core.__FPC_1_LN2
    call .core.__FPC_PUSH_HL
    call .core.__FPC_MULTIPLY
    ld hl, .core.__FPC_CONSTANTS + 10
    call .core.__FPC_PUSH_HL
    call .core.__FPC_ADD
    call .core.__FPC_INT         ; x, n
    ld hl, .core.__FPC_Y
    call .core.__FPC_STORE
    ld hl, .core.__FPC_LN2_HI
    call .core.__FPC_PUSH_HL
    call .core.__FPC_MULTIPLY
    call .core.__FPC_SUBTRACT    ; x - n hi
    ld hl, .core.__FPC_Y
    call .core.__FPC_PUSH_HL
    ld hl, .core.__FPC_LN2_LO
    call .core.__FPC_PUSH_HL
    call .core.__FPC_MULTIPLY
    call .core.__FPC_SUBTRACT    ; r
    ld hl, .core.__FPC_EXP_POLY
    call .core.__FPC_POLY
; The exponent of e^r plus n.
    ld hl, .core.__FPC_Y
    call .core.__ILOADF
    call .core.__FTOU32REG
    ld a, d
    and e
    inc a
    jr z, .core.__FPC_EXP_SHIFT  ; n from -65536 on: HL holds it
    ld a, d
    or e
    jp nz, .core.__FPC_OVERFLOW
.core.__FPC_EXP_SHIFT:
    ex de, hl
    call .core.__FPC_TOP
    ld a, (hl)
    push hl
    ld l, a
    ld h, 0
    add hl, de
    ld a, h
    or a
    pop de
    jr nz, .core.__FPC_EXP_RANGE
    ld a, l
    or a
    jr z, .core.__FPC_EXP_ZERO
    ld (de), a
    ret
.core.__FPC_EXP_RANGE:
    bit 7, h
    jp z, .core.__FPC_OVERFLOW
.core.__FPC_EXP_ZERO:
    ex de, hl
    jp .core.__FPC_CLEAR5

.core.__FPC_LN:
    call .core.__FPC_TOP
    ld a, (hl)
    or a
    jp z, .core.__FPC_BAD
    inc hl
    bit 7, (hl)
    dec hl
    jp nz, .core.__FPC_BAD
    sub 128
    ld (hl), 128                ; m, from 0.5 to 1
    ld (.core.__FPC_LN_B), a
    ex de, hl
    ld hl, .core.__FPC_HALF_SQRT2
    call .core.__FPC_COMPARE
    inc a
    jr nz, .core.__FPC_LN_M
    call .core.__FPC_TOP
    inc (hl)                    ; m times 2
    ld hl, .core.__FPC_LN_B
    dec (hl)
.core.__FPC_LN_M:
    call .core.__FPC_DUPLICATE
    ld hl, .core.__FPC_CONSTANTS + 5
    call .core.__FPC_PUSH_HL
    call .core.__FPC_SUBTRACT    ; m, m - 1
    call .core.__FPC_EXCHANGE
    ld hl, .core.__FPC_CONSTANTS + 5
    call .core.__FPC_PUSH_HL
    call .core.__FPC_ADD
    call .core.__FPC_DIVIDE      ; s
    ld hl, .core.__FPC_X
    call .core.__FPC_STORE
    call .core.__FPC_DUPLICATE
    call .core.__FPC_MULTIPLY
    ld hl, .core.__FPC_LN_POLY
    call .core.__FPC_POLY
    ld hl, .core.__FPC_X
    call .core.__FPC_PUSH_HL
    call .core.__FPC_MULTIPLY    ; ln m
    ld a, (.core.__FPC_LN_B)
    call .core.__I8TOFREG
    call .core.__FPC_STK_STORE   ; ln m, b
    ld hl, .core.__FPC_Y
    call .core.__FPC_STORE
    ld hl, .core.__FPC_LN2_LO
    call .core.__FPC_PUSH_HL
    call .core.__FPC_MULTIPLY
    call .core.__FPC_ADD
    ld hl, .core.__FPC_Y
    call .core.__FPC_PUSH_HL
    ld hl, .core.__FPC_LN2_HI
    call .core.__FPC_PUSH_HL
    call .core.__FPC_MULTIPLY
    jp .core.__FPC_ADD

.core.__FPC_SIN:
    xor a
    jr .core.__FPC_SIN_COS
.core.__FPC_COS:
    ld a, 1
; A = the quarter turns to add (0 sin, 1 cos).
.core.__FPC_SIN_COS:
    ld (.core.__FPC_QUARTER), a
    call .core.__FPC_DUPLICATE
    ld hl, .core.__FPC_2_PI
    call .core.__FPC_PUSH_HL
    call .core.__FPC_MULTIPLY
    ld hl, .core.__FPC_CONSTANTS + 10
    call .core.__FPC_PUSH_HL
    call .core.__FPC_ADD
    call .core.__FPC_INT         ; x, n
    ld hl, .core.__FPC_Y
    call .core.__FPC_STORE
    ld hl, .core.__FPC_PI2_HI
    call .core.__FPC_PUSH_HL
    call .core.__FPC_MULTIPLY
    call .core.__FPC_SUBTRACT
    ld hl, .core.__FPC_Y
    call .core.__FPC_PUSH_HL
    ld hl, .core.__FPC_PI2_LO
    call .core.__FPC_PUSH_HL
    call .core.__FPC_MULTIPLY
    call .core.__FPC_SUBTRACT    ; r
    ld hl, .core.__FPC_Y
    call .core.__ILOADF
    call .core.__FTOU32REG
    ld a, (.core.__FPC_QUARTER)
    add a, l
    and 3
    ld (.core.__FPC_QUARTER), a
    rra
    jr c, .core.__FPC_SIN_COS_C
    ld hl, .core.__FPC_X
    call .core.__FPC_STORE
    call .core.__FPC_DUPLICATE
    call .core.__FPC_MULTIPLY
    ld hl, .core.__FPC_SIN_POLY
    call .core.__FPC_POLY
    ld hl, .core.__FPC_X
    call .core.__FPC_PUSH_HL
    call .core.__FPC_MULTIPLY
    jr .core.__FPC_SIN_COS_SIGN
.core.__FPC_SIN_COS_C:
    call .core.__FPC_DUPLICATE
    call .core.__FPC_MULTIPLY
    ld hl, .core.__FPC_COS_POLY
    call .core.__FPC_POLY
.core.__FPC_SIN_COS_SIGN:
    ld a, (.core.__FPC_QUARTER)
    and 2
    ret z
    jp .core.__FPC_NEGATE

.core.__FPC_TAN:
    call .core.__FPC_DUPLICATE
    call .core.__FPC_SIN
    call .core.__FPC_EXCHANGE
    call .core.__FPC_COS
    jp .core.__FPC_DIVIDE

.core.__FPC_ATN:
    call .core.__FPC_TOP
    inc hl
    ld a, (hl)
    and 80h
    ld (.core.__FPC_ATN_SIGN), a
    res 7, (hl)
    xor a
    ld (.core.__FPC_ATN_STEPS), a
    call .core.__FPC_TOP
    ex de, hl
    ld hl, .core.__FPC_CONSTANTS + 5
    call .core.__FPC_COMPARE
    dec a
    jr nz, .core.__FPC_ATN_SMALL  ; not above 1
    ld hl, .core.__FPC_CONSTANTS + 5
    call .core.__FPC_PUSH_HL
    call .core.__FPC_EXCHANGE
    call .core.__FPC_DIVIDE      ; 1 / x
    ld a, 1
    ld (.core.__FPC_ATN_STEPS), a
.core.__FPC_ATN_SMALL:
    call .core.__FPC_TOP
    ex de, hl
    ld hl, .core.__FPC_TAN_PI8
    call .core.__FPC_COMPARE
    dec a
    jr nz, .core.__FPC_ATN_SERIES
    call .core.__FPC_DUPLICATE
    ld hl, .core.__FPC_CONSTANTS + 5
    call .core.__FPC_PUSH_HL
    call .core.__FPC_SUBTRACT
    call .core.__FPC_EXCHANGE
    ld hl, .core.__FPC_CONSTANTS + 5
    call .core.__FPC_PUSH_HL
    call .core.__FPC_ADD
    call .core.__FPC_DIVIDE      ; (x - 1) / (x + 1)
    ld hl, .core.__FPC_ATN_STEPS
    set 1, (hl)
.core.__FPC_ATN_SERIES:
    ld hl, .core.__FPC_X
    call .core.__FPC_STORE
    call .core.__FPC_DUPLICATE
    call .core.__FPC_MULTIPLY
    ld hl, .core.__FPC_ATN_POLY
    call .core.__FPC_POLY
    ld hl, .core.__FPC_X
    call .core.__FPC_PUSH_HL
    call .core.__FPC_MULTIPLY
    ld a, (.core.__FPC_ATN_STEPS)
    bit 1, a
    jr z, .core.__FPC_ATN_INVERSE
    ld hl, .core.__FPC_PI4
    call .core.__FPC_PUSH_HL
    call .core.__FPC_ADD
.core.__FPC_ATN_INVERSE:
    ld a, (.core.__FPC_ATN_STEPS)
    rra
    jr nc, .core.__FPC_ATN_SIGNED
    call .core.__FPC_NEGATE
    ld hl, .core.__FPC_CONSTANTS + 15
    call .core.__FPC_PUSH_HL
    call .core.__FPC_ADD         ; pi/2 - a
.core.__FPC_ATN_SIGNED:
    ld a, (.core.__FPC_ATN_SIGN)
    or a
    ret z
    jp .core.__FPC_NEGATE

.core.__FPC_ASN:
    call .core.__FPC_TOP
    ex de, hl
    ld hl, .core.__FPC_CONSTANTS + 5
    push de
    call .core.__FPC_ABS_COMPARE
    pop hl
    dec a
    jp z, .core.__FPC_BAD        ; |x| > 1
    inc a
    jr nz, .core.__FPC_ASN_INSIDE
; |x| = 1: pi/2 with the sign of x.
    inc hl
    ld a, (hl)
    and 80h
    push af
    dec hl
    ex de, hl
    ld hl, .core.__FPC_CONSTANTS + 15
    ld bc, 5
    ldir
    pop af
    ret z
    jp .core.__FPC_NEGATE
.core.__FPC_ASN_INSIDE:
    call .core.__FPC_DUPLICATE
    call .core.__FPC_DUPLICATE
    call .core.__FPC_MULTIPLY
    ld hl, .core.__FPC_CONSTANTS + 5
    call .core.__FPC_PUSH_HL
    call .core.__FPC_EXCHANGE
    call .core.__FPC_SUBTRACT    ; x, 1 - x^2
    call .core.__FPC_SQR
    call .core.__FPC_DIVIDE
    jp .core.__FPC_ATN

.core.__FPC_ACS:
    call .core.__FPC_ASN
    call .core.__FPC_NEGATE
    ld hl, .core.__FPC_CONSTANTS + 15
    call .core.__FPC_PUSH_HL
    jp .core.__FPC_ADD

; A = the sign of |DE| - |HL| (1, 0, 0FFh), the floats at DE and HL.
.core.__FPC_ABS_COMPARE:
    push hl
    ld hl, .core.__FPC_X
    ex de, hl
    ld bc, 5
    ldir
    pop hl
    ld de, .core.__FPC_X + 1
    ld a, (de)
    and 7Fh
    ld (de), a
    dec de
    jp .core.__FPC_COMPARE

.core.__FPC_POWER:
    call .core.__FPC_TOP2
    ld a, (de)
    or a
    jr nz, .core.__FPC_POWER_LN
; 0 ^ y: 1 for y = 0, 0 for y > 0, report A for y < 0.
    ld a, (hl)
    or a
    jr z, .core.__FPC_POWER_ONE
    inc hl
    bit 7, (hl)
    jp nz, .core.__FPC_BAD
    jp .core.__FPC_DROP          ; x = 0 stays
.core.__FPC_POWER_ONE:
    ex de, hl
    ld (hl), 81h
    jp .core.__FPC_DROP
.core.__FPC_POWER_LN:
    call .core.__FPC_EXCHANGE
    call .core.__FPC_LN
    call .core.__FPC_MULTIPLY
    jp .core.__FPC_EXP

.core.__FPC_Z:
    defs 5
.core.__FPC_X:
    defs 5
.core.__FPC_Y:
    defs 5
.core.__FPC_LN_B:
    defb 0
.core.__FPC_QUARTER:
    defb 0
.core.__FPC_ATN_SIGN:
    defb 0
.core.__FPC_ATN_STEPS:
    defb 0                      ; bit 0: 1/x taken, bit 1: pi/4 taken off

.core.__FPC_EXP_POLY:
    defb 12
    defb 067h, 057h, 032h, 02Bh, 040h   ; 1/11!
    defb 06Bh, 013h, 0F2h, 07Dh, 0BCh   ; 1/10!
    defb 06Eh, 038h, 0EFh, 01Dh, 02Bh   ; 1/9!
    defb 071h, 050h, 00Dh, 000h, 0D0h   ; 1/8!
    defb 074h, 050h, 00Dh, 000h, 0D0h   ; 1/7!
    defb 077h, 036h, 00Bh, 060h, 0B6h   ; 1/6!
    defb 07Ah, 008h, 088h, 088h, 089h   ; 1/5!
    defb 07Ch, 02Ah, 0AAh, 0AAh, 0ABh   ; 1/4!
    defb 07Eh, 02Ah, 0AAh, 0AAh, 0ABh   ; 1/3!
    defb 080h, 000h, 000h, 000h, 000h   ; 1/2!
    defb 081h, 000h, 000h, 000h, 000h   ; 1/1!
    defb 081h, 000h, 000h, 000h, 000h   ; 1/0!
.core.__FPC_LN_POLY:
    defb 7
    defb 07Eh, 01Dh, 089h, 0D8h, 09Eh   ; 2/13
    defb 07Eh, 03Ah, 02Eh, 08Bh, 0A3h   ; 2/11
    defb 07Eh, 063h, 08Eh, 038h, 0E4h   ; 2/9
    defb 07Fh, 012h, 049h, 024h, 092h   ; 2/7
    defb 07Fh, 04Ch, 0CCh, 0CCh, 0CDh   ; 2/5
    defb 080h, 02Ah, 0AAh, 0AAh, 0ABh   ; 2/3
    defb 082h, 000h, 000h, 000h, 000h   ; 2/1
.core.__FPC_SIN_POLY:
    defb 7
    defb 060h, 030h, 092h, 030h, 09Dh   ; 1/13!
    defb 067h, 0D7h, 032h, 02Bh, 040h   ; -1/11!
    defb 06Eh, 038h, 0EFh, 01Dh, 02Bh   ; 1/9!
    defb 074h, 0D0h, 00Dh, 000h, 0D0h   ; -1/7!
    defb 07Ah, 008h, 088h, 088h, 089h   ; 1/5!
    defb 07Eh, 0AAh, 0AAh, 0AAh, 0ABh   ; -1/3!
    defb 081h, 000h, 000h, 000h, 000h   ; 1/1!
.core.__FPC_COS_POLY:
    defb 8
    defb 05Ch, 0C9h, 0CBh, 0A5h, 046h   ; -1/14!
    defb 064h, 00Fh, 076h, 0C7h, 080h   ; 1/12!
    defb 06Bh, 093h, 0F2h, 07Dh, 0BCh   ; -1/10!
    defb 071h, 050h, 00Dh, 000h, 0D0h   ; 1/8!
    defb 077h, 0B6h, 00Bh, 060h, 0B6h   ; -1/6!
    defb 07Ch, 02Ah, 0AAh, 0AAh, 0ABh   ; 1/4!
    defb 080h, 080h, 000h, 000h, 000h   ; -1/2!
    defb 081h, 000h, 000h, 000h, 000h   ; 1/0!
.core.__FPC_ATN_POLY:
    defb 13
    defb 07Ch, 023h, 0D7h, 00Ah, 03Dh   ; 1/25
    defb 07Ch, 0B2h, 016h, 042h, 0C8h   ; -1/23
    defb 07Ch, 043h, 00Ch, 030h, 0C3h   ; 1/21
    defb 07Ch, 0D7h, 094h, 035h, 0E5h   ; -1/19
    defb 07Ch, 070h, 0F0h, 0F0h, 0F1h   ; 1/17
    defb 07Dh, 088h, 088h, 088h, 089h   ; -1/15
    defb 07Dh, 01Dh, 089h, 0D8h, 09Eh   ; 1/13
    defb 07Dh, 0BAh, 02Eh, 08Bh, 0A3h   ; -1/11
    defb 07Dh, 063h, 08Eh, 038h, 0E4h   ; 1/9
    defb 07Eh, 092h, 049h, 024h, 092h   ; -1/7
    defb 07Eh, 04Ch, 0CCh, 0CCh, 0CDh   ; 1/5
    defb 07Fh, 0AAh, 0AAh, 0AAh, 0ABh   ; -1/3
    defb 081h, 000h, 000h, 000h, 000h   ; 1/1
.core.__FPC_LN2:
    defb 080h, 031h, 072h, 017h, 0F8h   ; ln 2
.core.__FPC_LN2_HI:
    defb 080h, 031h, 072h, 010h, 000h   ; ln 2, its first 20 bits
.core.__FPC_LN2_LO:
    defb 06Bh, 07Eh, 0FAh, 039h, 0EFh   ; ln 2, the rest
.core.__FPC_1_LN2:
    defb 081h, 038h, 0AAh, 03Bh, 029h   ; 1 / ln 2
.core.__FPC_PI2_HI:
    defb 081h, 049h, 00Fh, 0D8h, 000h   ; pi/2, its first 20 bits
.core.__FPC_PI2_LO:
    defb 06Bh, 028h, 088h, 05Ah, 030h   ; pi/2, the rest
.core.__FPC_2_PI:
    defb 080h, 022h, 0F9h, 083h, 06Eh   ; 2 / pi
.core.__FPC_PI4:
    defb 080h, 049h, 00Fh, 0DAh, 0A2h   ; pi/4
.core.__FPC_TAN_PI8:
    defb 07Fh, 054h, 013h, 0CCh, 0D0h   ; tan(pi/8)
.core.__FPC_HALF_SQRT2:
    defb 080h, 035h, 004h, 0F3h, 034h   ; sqrt(2)/2
