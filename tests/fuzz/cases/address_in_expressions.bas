' Arithmetic, logic and conversions over the address of a variable: what the
' assembler cannot compute as the program would (OR, a fraction, a division by
' 0, a float counter) is computed at run time; it was an internal error or an
' assembly error in the generated code.
DIM v AS UBYTE
DIM w AS UINTEGER
DIM v3 AS ULONG
DIM v1 AS FLOAT
PRINT @v OR 1
PRINT @v * .5
w = @w / 0
PRINT w; @v MOD 0; @v BAND 7; @v XOR 1; @v ^ 2; @v < 3
FOR v1 = 1 TO @v3 STEP @v3
NEXT
