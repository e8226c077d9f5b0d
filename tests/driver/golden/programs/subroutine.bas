SUB greet(n AS UBYTE)
  PRINT n
END SUB
greet(3)
