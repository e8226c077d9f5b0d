' A #require of a file the runtime library does not have is the program's
' mistake, at its line; one it has is taken.
#require "print.asm"
#require "nothing.asm"
PRINT 1
