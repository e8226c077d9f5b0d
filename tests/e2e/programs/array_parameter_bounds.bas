REM LBOUND and UBOUND of array parameters answer from the caller's array.
DIM a(7) AS UBYTE
DIM m(2 TO 4, 1 TO 3) AS INTEGER
FUNCTION top(x() AS UBYTE) AS UINTEGER
  RETURN UBOUND(x, 1)
END FUNCTION
SUB shape(y() AS INTEGER)
  PRINT LBOUND(y, 1); " "; UBOUND(y, 1); " "; LBOUND(y, 2); " "; UBOUND(y, 2)
END SUB
SUB local()
  DIM z(1 TO 9) AS UBYTE
  PRINT top(z)
END SUB
PRINT top(a)
shape(m)
local()
