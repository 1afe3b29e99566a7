; Text in a code segment, as hand-written DOS code keeps its messages: the
; bytes of the text decode as branches into the code after it.
        segment _TEXT class=CODE public
        global _prompt
_prompt:
        mov dx, message
        mov ah, 9
        int 21h
        call wait_key
        ret
message:
        db 'Hit any key to stop or try again', 13, 10, '$'
wait_key:
        xor dx, dx
        mov ah, 0
        int 16h
        cmp al, 27
        jne wait_key
        ret
