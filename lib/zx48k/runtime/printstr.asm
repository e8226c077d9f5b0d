; PRINT of a string: its characters through .core.__PRINT_CHAR (control codes
; included), then the string's block freed when it was a temporary result.
; In: HL = the string (its length word, then the characters; 0 for none),
; A = 1 when the string is a temporary to free, 0 otherwise.
; Out: nothing. Destroys AF, BC, DE and HL. Cost: about 780 T-states per character.
#include once <print.asm>
#include once <strfree.asm>

.core.__PRINTSTR:
    push hl
    push af
    call .core.__PRINT_STRING
    pop af
    pop hl
    or a
    ret z
    jp .core.__STR_FREE
