' Lines of inline assembly that would break the whole program's text around
' the block (END, a PROC left open, an ENDP of the compiler's, a label of the
' runtime library's) are the program's errors at their lines.
DIM s AS STRING
ASM
END
END ASM
ASM
 PROC
END ASM
SUB t()
  ASM
   ENDP
  END ASM
END SUB
ASM
.core.__MEM_FREE:
END ASM
s = ""
t()
