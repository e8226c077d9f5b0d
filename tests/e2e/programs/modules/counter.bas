' A module for the programs that USE it; its SUBs are compiled as a unit of
' their own under --split-modules.
MODULE counter
PUBLIC
SUB tick()
END SUB
FUNCTION seven() AS UBYTE
    RETURN 7
END FUNCTION
END MODULE
