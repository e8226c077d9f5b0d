' An origin past $FFFF in inline assembly is an error at its line, and no
' later distance is taken from it.
ASM
 org 9223372036854775807
 jr 0
END ASM
