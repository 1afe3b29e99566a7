; A 16-bit program module: code, data and uninitialised data in a group,
; near and far commons, an import and an export, far calls and segment
; bases, and a start address.
        cpu 8086
        segment _TEXT class=CODE public align=1 use16
        segment _DATA class=DATA public align=2 use16
        segment _BSS class=BSS public align=2 use16
        group DGROUP _DATA _BSS
        extern puts, far_helper
        global main, message
        common counter 2:near
        common table 16:far
        import MessageBoxA user32.dll
        export main

        segment _TEXT
..start:
main:   mov ax, DGROUP
        mov ds, ax
        mov ax, message
        push ax
        call puts
        add sp, 2
        inc word [counter]
        call far far_helper
        call far [farptr]
        mov ax, seg table
        jmp short done
done:   mov ax, 4C00h
        int 21h

        segment _DATA
message: db "Hello", 0
farptr:  dw main, seg main

        segment _BSS
scratch: resb 16
