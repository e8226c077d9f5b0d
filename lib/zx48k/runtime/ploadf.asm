; A, E, D, C, B = the float stored at the address in HL (a local or parameter
; whose address the caller has formed from IX); the same load as __LOADF.
; HL ends at its last byte. Destroys nothing else. 62 T-states.
#include once <iloadf.asm>
.core.__PLOADF EQU .core.__LOADF
