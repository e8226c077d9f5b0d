' An array read only by being passed keeps its element stores.
SUB show(a() AS UBYTE)
  PRINT a(1)
END SUB
DIM m(3) AS UBYTE
m(1) = 5
show(m)
