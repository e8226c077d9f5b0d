; What the shared runtime files know as system variables, on a zx81sd
; machine: only the last plotted point, .core.SV_COORDS, kept by plot.asm.
#include once <plot.asm>
