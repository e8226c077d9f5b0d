REM e2e: arch=zx48k,zx128k,zxnext O=0,1,2,3,4
REM FASTCALL routines with BASIC bodies: each width of the register argument
REM reaches the body's parameter, and locals live in the routine's own frame.
SUB FASTCALL stars(BYVAL n AS UBYTE)
  DIM k AS UBYTE
  FOR k = 1 TO n: PRINT "*";: NEXT k: PRINT
END SUB
SUB caller()
  DIM mine AS INTEGER = 1234
  stars(3): PRINT mine
END SUB
FUNCTION FASTCALL twice(BYVAL v AS UINTEGER) AS UINTEGER
  RETURN v + v
END FUNCTION
FUNCTION FASTCALL neg8(BYVAL v AS BYTE) AS BYTE
  DIM w AS BYTE = -v
  RETURN w
END FUNCTION
FUNCTION FASTCALL half(BYVAL v AS LONG) AS LONG
  DIM h AS LONG
  h = v / 2
  RETURN h
END FUNCTION
FUNCTION FASTCALL grow(BYVAL v AS ULONG) AS ULONG
  RETURN v + 70000
END FUNCTION
FUNCTION FASTCALL third(BYVAL v AS FLOAT) AS FLOAT
  DIM r AS FLOAT
  r = v / 3
  RETURN r
END FUNCTION
FUNCTION FASTCALL quarter(BYVAL v AS FIXED) AS FIXED
  RETURN v / 4
END FUNCTION
FUNCTION FASTCALL shout(BYVAL s AS STRING) AS STRING
  DIM t AS STRING
  t = s + "!"
  RETURN t
END FUNCTION
SUB FASTCALL bump(BYREF c AS INTEGER)
  c = c + 5
END SUB
SUB FASTCALL bumpf(BYREF c AS FLOAT)
  c = c * 2
END SUB
FUNCTION FASTCALL total(a() AS UBYTE) AS UINTEGER
  DIM i AS UBYTE
  DIM sum AS UINTEGER
  FOR i = 0 TO 3: sum = sum + a(i): NEXT i
  RETURN sum
END FUNCTION
SUB FASTCALL noargs()
  DIM x AS UINTEGER = 7
  PRINT x * 6
END SUB
SUB outer()
  DIM keep AS ULONG = 123456
  DIM n AS INTEGER = 10
  DIM f AS FLOAT = 1.5
  DIM d(3) AS UBYTE => {1, 2, 3, 4}
  bump(n): bumpf(f)
  PRINT n; " "; f; " "; total(d); " "; keep
  PRINT neg8(100); " "; half(-90000); " "; grow(1); " "; third(4.5); " "; quarter(10)
  PRINT shout("HI"); " "; keep
  noargs()
END SUB
FUNCTION FASTCALL maybe(BYVAL n AS UBYTE) AS STRING
  IF n > 1 THEN RETURN "BIG"
END FUNCTION
SUB maybes()
  DIM i AS UBYTE
  FOR i = 0 TO 3: PRINT "["; maybe(i); "]";: NEXT i
  PRINT
END SUB
caller(): PRINT twice(21)
outer()
maybes()
