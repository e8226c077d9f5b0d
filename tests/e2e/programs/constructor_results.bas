REM e2e: arch=zx48k,zx128k,zxnext O=0,1,2,3,4
REM A constructor's "this" is its result: every field it sets reaches the caller.
TYPE Span
  a AS INTEGER
  b AS INTEGER
END TYPE
TYPE Named
  n AS STRING
  k AS UBYTE
END TYPE
CONSTRUCTOR Span(x AS INTEGER, y AS INTEGER)
  this.a = x
  this.b = y
END CONSTRUCTOR
CONSTRUCTOR Named(s AS STRING)
  this.n = s + "?"
  this.k = LEN(s)
END CONSTRUCTOR
SUB show()
  DIM local AS Span = Span(-7, 300)
  PRINT local.a; " "; local.b
END SUB
DIM s AS Span = Span(9, 2)
PRINT s.a; " "; s.b
show()
DIM m AS Named = Named("WHO")
PRINT m.n; " "; m.k
s = Span(s.b, s.a)
PRINT s.a; " "; s.b
