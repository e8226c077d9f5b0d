' options: --sinclair
' The diagnostic of a jump into a SUB names the program's file: with
' --sinclair it read a file name already freed (AddressSanitizer).
SUB s()
  L19:
END SUB
GOTO L19
