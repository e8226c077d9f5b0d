REM e2e: arch=zx48k,zx128k,zxnext frames=3000
REM A FUNCTION's record result stored into an array element, a field of a
REM record, or thrown away: the strings it held are given up exactly once.
TYPE Rec
  a AS UINTEGER
  s AS STRING
END TYPE
FUNCTION mkrec(n AS UINTEGER) AS Rec
  DIM r AS Rec
  r.a = n
  r.s = "ITEM" + STR$(n)
  RETURN r
END FUNCTION
DIM rs(4) AS Rec
DIM n AS UINTEGER
FOR n = 1 TO 1000: rs(n MOD 5) = mkrec(n): NEXT n
PRINT rs(0).a; " "; rs(0).s
PRINT rs(4).a; " "; rs(4).s
REM A function that returns a global record: the global keeps its strings.
DIM g AS Rec
FUNCTION keep() AS Rec
  RETURN g
END FUNCTION
g.a = 5: g.s = "GLOBAL"
rs(1) = keep()
g.s = "CHANGED"
rs(2) = keep()
keep()
DIM other AS STRING
other = "NEW" + STR$(g.a)
PRINT g.s; " "; other
g.s = "AGAIN"
PRINT rs(1).a; rs(1).s; " "; rs(2).s; " "; g.s
REM Into a field of a record whose block another variable shares.
TYPE Outer
  id AS UBYTE
  t AS Rec
END TYPE
DIM p AS Outer
DIM q AS Outer
p.t.s = "A"
q = p
p.t = mkrec(7)
PRINT p.t.s; " "; q.t.s
PRINT "END"
