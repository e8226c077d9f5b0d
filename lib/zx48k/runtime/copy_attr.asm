; COPY_ATTR: starts a PRINT or graphics statement with the permanent colours as
; the temporary ones (ATTR_P/MASK_P into ATTR_T/MASK_T, the permanent OVER,
; INVERSE, INK 9, PAPER 9, BOLD and ITALIC bits into the temporary ones).
; In: nothing. Out: nothing. Destroys AF and HL. Cost: 87 T-states.
#include once <colour.asm>

.core.COPY_ATTR:
    ld hl, (.core.ROM_ATTR_P)
    ld (.core.ROM_ATTR_T), hl
    ld hl, .core.ROM_P_FLAG
    call .core.__COPY_ATTR_BITS
    ld hl, .core.__STYLE_FLAGS
.core.__COPY_ATTR_BITS:
    ld a, (hl)
    rrca
    xor (hl)
    and $55
    xor (hl)
    ld (hl), a
    ret
