' A FOR limit at the 64-bit minimum: the counter's type must hold one step
' past it, and that sum overflowed inside the compiler (UBSan).
FOR v = 0 TO -9223372036854775808 STEP -1
NEXT v
