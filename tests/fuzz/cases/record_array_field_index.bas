' A variable read only as the index of a record's array field keeps its
' storage (at -O2 it named a label that was never defined).
DIM i AS UBYTE
i = 3
TYPE T
  f(9) AS UBYTE
END TYPE
DIM r AS T
PRINT r.f(i)
