; The system variables of the 48K ROM that the runtime library reads and writes.
.core.SV_ATTR_P EQU $5C8D           ; permanent attribute (MASK_P follows)
.core.SV_ATTR_T EQU $5C8F           ; temporary attribute (MASK_T follows)
.core.SV_BORDCR EQU $5C48           ; border colour times 8, the lower screen's attribute
.core.SV_CHARS EQU $5C36            ; character set address minus 256
.core.SV_COORDS EQU $5C7D           ; x, y of the last point plotted
.core.SV_DATADD EQU $5C57           ; used by READ for the address of the next DATA item
.core.SV_ERR_NR EQU $5C3A           ; report code minus 1
.core.SV_ERR_SP EQU $5C3D           ; the stack slot that holds the error handler's address
.core.SV_FLAGS EQU $5C3B            ; bit 5: a new key in LAST_K
.core.SV_FRAMES EQU $5C78           ; the frame counter (3 bytes)
.core.SV_LAST_K EQU $5C08           ; the last key pressed
.core.SV_MASK_P EQU $5C8E           ; permanent attribute mask: 1 keeps the screen's bit
.core.SV_MASK_T EQU $5C90           ; temporary attribute mask
.core.SV_P_FLAG EQU $5C91           ; bit 0/1 OVER, 2/3 INVERSE, 4/5 INK 9, 6/7 PAPER 9 (temporary/permanent)
.core.SV_UDG EQU $5C7B              ; address of the first user-defined graphic
