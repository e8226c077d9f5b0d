' A variable whose type comes from a truth value (NOT, ANDALSO, a comparison,
' a FOR step)
' is a UBYTE; a boolean variable was an internal error when printed or read.
DIM v = NOT PEEK(2)
DIM v3 = (PEEK(fixed, 2) ANDALSO SIZEOF(integer))
DIM c = (v = 0)
PRINT v; v3; c
DATA 49
READ v3
FOR n = 1 TO 2 STEP NOT PEEK(2)
NEXT
