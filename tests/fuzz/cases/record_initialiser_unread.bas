' A record variable initialised by a constructor where it is declared and
' never read afterwards: at -O2 its storage was dropped while the copy of the
' constructor's result still named it (an undefined label).
TYPE Named
  n AS STRING
  k AS UBYTE
END TYPE
CONSTRUCTOR Named(s AS STRING)
  this.n = s + "?"
  this.k = LEN(s)
END CONSTRUCTOR
DIM m AS Named = Named("WHO")
