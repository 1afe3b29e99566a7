; 32-bit segments: SEGDEF with the use32 bit, FIXUPP32 and MODEND32, a
; group, a far common and a self-relative 32-bit call.
        segment CODE32 class=CODE public align=16 use32
        segment DATA32 class=DATA public align=4 use32
        group FLAT32 DATA32
        extern ext_func
        global entry32
        common big_buffer 256
        segment CODE32
entry32:
        mov eax, [table + 8]
        lea esi, [big_buffer]
        call ext_func
        add eax, 12345678h
        jmp far [farcode]
        segment DATA32
table:  dd 1, 2, 3
farcode: dd entry32
        dw seg entry32
