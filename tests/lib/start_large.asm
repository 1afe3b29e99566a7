; DOS start-up of the linked test programs, large model: DS on DGROUP, a
; stack of its own, a far call of MAIN, then the end with status 0.
segment DATA public align=2 class=DATA
segment UDATA public align=2 class=DATA
group DGROUP DATA UDATA
segment STACK stack align=16 class=STACK
    resb 1024
extern MAIN
segment START_PROG class=PROG
..start:
    mov ax, DGROUP
    mov ds, ax
    call far MAIN
    mov ax, 4C00h
    int 21h
