ON x GOTO 10, 20
10 PRINT "one"
20 PRINT "two": PRINT "two"
