; A 32-bit module with far calls and jumps through one pointer48 fix-up,
; negative addends, repeated fill and two code segments.
        segment CODE32 class=CODE public align=16 use32
        segment DATA32 class=DATA public align=4 use32
        segment OTHER_TEXT class=CODE public use32
        group FLAT32 CODE32 DATA32
        extern ext_func, ext_data
        global start, table

        segment CODE32
start:  call far ext_func
        jmp far ext_func
        mov eax, [ext_data - 4]
        call ext_func - 4
        times 64 nop
        jmp short start
        ret

        segment DATA32
table:  dd ext_data - 8, start, table + 4
        times 100 db 0x55
        dw 1, 2, 3

        segment OTHER_TEXT
helper: call start
        retf
