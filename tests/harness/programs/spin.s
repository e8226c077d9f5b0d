; Never returns: a tight loop with interrupts on.
start:
    jr start
