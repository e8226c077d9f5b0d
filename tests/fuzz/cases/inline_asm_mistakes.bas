' A mistake in the program's own inline assembly is the program's error, not an
' internal error of the compiler.
DIM v AS UBYTE = 1
ASM
  ex af, af'
  ld a, (hl
  xor
  af'
  (65535) di
END ASM
FUNCTION FASTCALL f(BYVAL x AS UBYTE) AS UBYTE
  ASM
    0 <<rlacall
  END ASM
END FUNCTION
PRINT f(v)
