; Floating point as a DOS C compiler writes it for its emulator: each x87
; instruction is FWAIT and the ESC opcode, and a fix-up of an absolute
; public of the emulator library on the opcode bytes lets the linker turn
; them into an INT 34h..3Dh when no coprocessor is there.
        segment _TEXT class=CODE public
        segment _DATA class=DATA public
        group DGROUP _DATA
        extern FIDRQQ, FIWRQQ, FIERQQ
        global _area
        segment _TEXT
_area:  push bp
        mov bp, sp
        dw FIDRQQ + 0xDD9B      ; fwait; fld qword ptr [radius]
        db 0x06
        dw radius
        dw FIDRQQ + 0xD89B      ; fwait; fmul st0, st0
        db 0xC8
        dw FIDRQQ + 0xDC9B      ; fwait; fmul qword ptr [pi]
        db 0x0E
        dw pi
        dw FIERQQ + 0x269B      ; fwait; fstp qword ptr es:[bx]
        db 0xDD, 0x1F
        dw FIWRQQ + 0x9B90      ; nop; fwait
        cmp word [bp+4], 0
        jz done
        mov ax, 1
done:   pop bp
        ret
        segment _DATA
radius: dq 2.0
pi:     dq 3.14159
