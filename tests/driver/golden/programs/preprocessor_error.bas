#error stop here
PRINT 1
