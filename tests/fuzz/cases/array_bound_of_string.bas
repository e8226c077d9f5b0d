' A string as an array bound is a type error at its line (it reached the code
' generator, an internal error).
PRINT 1
DIM a("SUB")
DIM b(2, "S") AS UBYTE
DIM c$("S" TO 3)
