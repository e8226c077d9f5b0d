' Expressions over the address of a variable compute what the same expressions
' over a copy of the address compute at run time: those the assembler cannot
' work out as the program would (OR, fractions, a division by 0, a float
' counter) are left to run time.
DIM v AS UBYTE
DIM a AS UINTEGER
DIM w AS UINTEGER
DIM f AS FLOAT
DIM n AS UBYTE
DIM m AS UBYTE
a = @v
PRINT (@v OR 1) = (a OR 1); (@v AND 0) = (a AND 0); (@v XOR 1) = (a XOR 1)
PRINT (@v * .5) = (a * .5); (@v / 4) = (a / 4); (@v MOD 7) = (a MOD 7)
PRINT (@v BAND 255) = (a BAND 255); (@v BOR 1) = (a BOR 1); (@v < 1) = (a < 1)
PRINT (@v ^ 2) = CAST(FLOAT, a) ^ 2; (@v SHR 3) = (a SHR 3); (@v - 100000) = (a - 100000)
w = @v / 0
PRINT w = a / 0
FOR f = 1 TO @v STEP @v / 2
  n = n + 1
NEXT
FOR f = 1 TO a STEP a / 2
  m = m + 1
NEXT
PRINT n = m; n > 1
