' Constant factors and addends of FIXED and FLOAT operations are not combined
' at -O2 and above: the rounding of each step is part of the value.
DIM fx AS FIXED = -16.71
DIM fy AS FIXED = 3.3
DIM fl AS FLOAT = 1.1
DIM fm AS FLOAT = 1234.567
fx = (fx * 1.5) * 2.5
fy = (fy * 0.1) * 10
fl = (fl + 0.1) + 0.7
fm = (fm * 0.3) * 7.1
PRINT fx
PRINT fy
PRINT fl
PRINT fm
PRINT CAST(LONG, fx * 1000); " "; CAST(LONG, fy * 1000)
