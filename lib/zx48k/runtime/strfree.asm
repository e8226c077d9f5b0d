; .core.__STR_FREE: frees a string that a string routine owns, the way the
; generated code frees strings: .core.__MEM_FREE, or .core.__COW_FREE with
; copy-on-write strings (__TESSALY_QVC_COW_STRINGS__ defined), where every heap
; string has its reference count in the byte before it.
; In: HL = the string, or 0. Destroys AF, BC, DE, HL; keeps IX, IY and the
; alternate registers.
#ifdef __TESSALY_QVC_COW_STRINGS__
#include once <mem/cow_free.asm>
.core.__STR_FREE EQU .core.__COW_FREE
#else
#include once <mem/free.asm>
.core.__STR_FREE EQU .core.__MEM_FREE
#endif
