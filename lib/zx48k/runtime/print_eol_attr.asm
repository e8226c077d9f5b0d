; The end of a PRINT line that also ends the statement's temporary colours:
; the end of line of .core.PRINT_EOL, then the permanent colours made the
; temporary ones again (.core.COPY_ATTR).
; In: nothing. Out: nothing. Destroys AF and HL.
#include once <print.asm>
#include once <copy_attr.asm>

.core.PRINT_EOL_ATTR:
    call .core.PRINT_EOL
    jp .core.COPY_ATTR
