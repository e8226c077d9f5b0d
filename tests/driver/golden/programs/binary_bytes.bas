REM bytes of a binary file
PRINT 1ÿ
PRINT "open
