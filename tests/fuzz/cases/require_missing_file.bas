' A #require of a file the library does not have is an error at its line.
#require "nothing.asm"
PRINT 1
