TYPE Point
  x AS UBYTE
END TYPE
DIM q AS Point
q.x = 1
PRINT q.x
