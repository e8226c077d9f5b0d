REM e2e: arch=zx48k,zx128k,zxnext O=0,1,2,3,4
REM Records initialised by a constructor and never read afterwards: the
REM constructor runs and its result lands at every level.
TYPE Named
  n AS STRING
  k AS UBYTE
END TYPE
TYPE Pair
  a AS Named
  b AS UBYTE
END TYPE
CONSTRUCTOR Named(s AS STRING)
  this.n = s + "?"
  this.k = LEN(s)
  PRINT "new "; this.n; " "; this.k
END CONSTRUCTOR
SUB show()
  DIM local AS Named = Named("SUB")
END SUB
DIM m AS Named = Named("WHO")
show()
DIM p AS Pair
p.a = Named("FIELD")
DIM r(2) AS Named
r(1) = Named("EL")
DIM q AS Named
q = Named("LET")
PRINT "end"
