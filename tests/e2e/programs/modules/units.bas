' A module with PUBLIC constants beside a routine; under --split-modules the
' constants are folded into each unit that names them and get no label.
MODULE units
PUBLIC
CONST UNIT AS INTEGER = 100
CONST NAME AS STRING = "UNITS"
FUNCTION scaled(x AS INTEGER) AS INTEGER
    RETURN x * UNIT
END FUNCTION
END MODULE
