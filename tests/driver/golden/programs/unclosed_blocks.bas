SUB drawall()
  PRINT 1
  FOR i = 1 TO 2
  NEXT i
  NEXT i
  WEND
  LOOP
  ELSE
