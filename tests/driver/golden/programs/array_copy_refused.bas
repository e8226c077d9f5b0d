DIM b(3) AS UBYTE
SUB both(x() AS UBYTE, y() AS UBYTE)
  x = y
END SUB
both(b, b)
PRINT b(1)
