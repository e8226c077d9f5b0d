' A jump from outside into a SUB's label is an error at its line (it was an
' undefined label in the generated assembly).
SUB s()
  L19:
END SUB
GOTO L19
