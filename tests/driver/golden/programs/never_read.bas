DIM a AS UBYTE
a = 1: a = a + 1
PRINT "done"
