' Initialisers of every element type, braced and nested, global and local.
DIM b(2) AS UBYTE => {1, 2, 300}
DIM i(1, 1) AS INTEGER = {{1, 2}, {3, -4}}
DIM f(2) AS FLOAT => {1, 2, 3}
SUB show
  DIM l(2) AS BYTE => {-1, 2, 3}
  PRINT l(0)
END SUB
PRINT b(2); i(1, 1); f(1)
show
