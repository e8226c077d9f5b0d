; The BREAK check the compiler puts before each line with --enable-break:
; when SHIFT and SPACE are held on the ZX81 keyboard, the program stops with
; report "L" (BREAK into program).
; In: HL = the line number; the caller's HL on the stack (removed and given
; back in HL). Out: HL as it was before the check. Destroys AF.
#include once <error.asm>

.core.CHECK_BREAK:
    ld a, 7Fh                   ; SPACE, ., M, N, B
    in a, (0FEh)
    rra
    jr c, .core.__BREAK_NONE
    ld a, 0FEh                  ; SHIFT, Z, X, C, V
    in a, (0FEh)
    rra
    jr c, .core.__BREAK_NONE
    ld a, 20                    ; L
    jp .core.__ERROR
.core.__BREAK_NONE:
    pop af
    pop hl
    push af
    ret
