' Integer forms that -O2 builds differently from -O0: comparisons joined to
' their jumps at the edges of each type, products by constants as shifts and
' adds (wrapping), sums that cancel, constant addends merged across a
' subtraction, and array elements addressed without a routine.
DIM u AS UINTEGER = 65534
DIM s AS INTEGER = -32767
DIM b AS UBYTE = 254
DIM c AS BYTE = -127
DIM r AS UINTEGER
DIM f AS UINTEGER
DIM q AS INTEGER
DIM n AS UBYTE
DIM m AS BYTE
DIM i AS UBYTE
DIM t(3) AS INTEGER
DIM v(1 TO 4) AS ULONG
DIM w(2 TO 5) AS UBYTE
DIM g(1 TO 3, 2 TO 6) AS INTEGER
DIM h(3, 9) AS FLOAT
DIM e(2, 300) AS UBYTE
FOR i = 1 TO 3
  f = 0
  IF u >= 65535 THEN f = f + 1
  IF u < 65535 THEN f = f + 2
  IF s <= -32768 THEN f = f + 4
  IF s > -32768 THEN f = f + 8
  IF b > 254 THEN f = f + 16
  IF c < -127 THEN f = f + 32
  IF c <> -128 THEN f = f + 64
  IF s < c THEN f = f + 128
  IF 0 < u THEN f = f + 256
  IF u = 0 THEN f = f + 512
  PRINT f
  r = u * 3: q = s * -10: n = b * 7: m = c * 3
  PRINT r; " "; q; " "; n; " "; m
  r = u * 768 + u * 40000: q = s * 255 - s * 128
  PRINT r; " "; q
  r = u * 3 + u - u: q = s + 7 - 10: m = c + 100 - 120
  PRINT r; " "; q; " "; m
  r = r / 3 + u / 65535: q = q / -3 + s / 2: n = n / 7
  PRINT r; " "; q; " "; n
  t(i) = s: v(i + 1) = u * 70000: w(i + 2) = b
  PRINT t(i); " "; v(i + 1); " "; w(i + 2)
  g(i, i + 2) = q: g(4 - i, 6) = i: h(i, 3 * i) = i / 4: e(i - 1, 100 * i) = n
  u = u + 1: s = s - 1: b = b + 1: c = c - 1
NEXT i
PRINT t(1) + t(2) + t(3); " "; v(2) + v(4); " "; w(3) + w(5)
PRINT g(1, 3); " "; g(2, 4); " "; g(3, 5); " "; g(1, 6); " "; g(3, 6)
PRINT h(1, 3); " "; h(2, 6); " "; h(3, 9); " "; e(0, 100) + e(1, 200) + e(2, 300)
