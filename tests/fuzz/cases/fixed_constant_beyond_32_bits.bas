' A constant beyond the 16.16 range in FIXED arithmetic, an assignment and an
' initialiser wraps as an integer does; it was an internal error (Overflow).
DIM fx1 AS FIXED = 64.16
DIM big AS FIXED = 12147483648
DIM v AS FIXED
v = 99999999999999999999
SUB mix(BYVAL u AS ULONG)
  PRINT u
END SUB
mix(CAST(ULONG, CAST(LONG, fx1 * 12147483648)))
PRINT fx1 + 5000000000; big; v
