; A switch in C's small model: a jump table of near offsets in the code
; segment, between the code that jumps through it and the cases it names.
        segment _TEXT class=CODE public
        global _pick
_pick:  push bp
        mov bp, sp
        mov bx, [bp+4]
        cmp bx, 3
        jae other
        shl bx, 1
        jmp [cs:bx+table]
table:  dw case0, case1, case2
case0:  mov ax, 10
        jmp done
case1:  mov ax, 11
        jmp done
case2:  mov ax, 12
        jmp done
other:  xor ax, ax
done:   pop bp
        ret
