' Record copies: the new value is held before the old block goes (r = r,
' r = f(r)); an element copied onto itself is left alone.
TYPE P
  x AS UBYTE
  s AS STRING
END TYPE
FUNCTION bump(r AS P) AS P
  DIM q AS P
  q = r
  q.x = q.x + 1
  RETURN q
END FUNCTION
DIM r AS P
DIM a(1 TO 3) AS P
DIM i AS UBYTE
r.x = 1
r = r
r = bump(r)
i = 2
a(i) = a(i)
PRINT r.x; a(i).x
