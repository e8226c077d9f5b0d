; .core.__ARRAY2: the element address of an array of two dimensions, with the
; contract of .core.__ARRAY (HL = descriptor, the two indexes under the return
; address, the first on top; removed). Out: HL = the element. Destroys AF, BC,
; DE. It is the general routine, whose two-dimension path multiplies by the
; second dimension's count in one step per bit of that count.
#include once <array/array.asm>

.core.__ARRAY2:
    jp .core.__ARRAY
