MODULE shapes
PUBLIC
SUB first
  second
END SUB
SUB second
  PRINT 1
END SUB
second
first
END MODULE
