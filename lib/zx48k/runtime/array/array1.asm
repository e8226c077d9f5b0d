; .core.__ARRAY1: the element address of an array of one dimension, with the
; contract of .core.__ARRAY (HL = descriptor, the index under the return
; address, removed). Out: HL = the element. Destroys AF, BC, DE. It enters
; the general routine, whose one-dimension path uses no scratch words (and
; which checks the bounds with __CHECK_ARRAY_BOUNDARY__).
#include once <array/array.asm>

.core.__ARRAY1:
    jp .core.__ARRAY
