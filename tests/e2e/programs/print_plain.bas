10 REM e2e: expect=interpreter compare=pixels arch=zx48k,zx128k,zxnext
20 PRINT "BLOCKS \::\.'\ :\'.\:'\..\''"
30 PRINT "UDG \a\b\c\u \* END"
40 PRINT "A","B";TAB 20;"T"
50 PRINT "ONE","TWO","THREE"
60 PRINT AT 5,3;INK 2;"RED";PAPER 6;"ON YELLOW"
70 PRINT AT 7,30;"WRAP AROUND"
80 PRINT INVERSE 1;"INVERSE";OVER 1;AT 8,0;"OVER"
90 PRINT 12;" ";-3;" ";0.5
100 PRINT "LAST"
