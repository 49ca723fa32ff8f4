/* Start-up of the .COM program and the one routine that calls a software
 * interrupt with a full set of registers.
 *
 * DOS enters at CS:0100 with CS = DS = ES = SS = the PSP's segment and SP
 * at the top of the segment. Everything here up to the processor test is
 * 8086 code, so that an older processor gets a message instead of a hang
 * on the first 32-bit instruction the compiled code holds. */
        .code16
        .section .text.start, "ax"
        .globl _start
_start:
        cld
        /* 8086/8088/80186: flags bits 12-15 always read as 1. */
        pushf
        pop     %ax
        mov     %ax, %bx
        and     $0x0FFF, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        and     $0xF000, %ax
        cmp     $0xF000, %ax
        je      not_386
        /* 80286 in real mode: bits 12-14 (IOPL, NT) always read as 0. */
        mov     %bx, %ax
        or      $0x7000, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        push    %bx
        popf
        test    $0x7000, %ax
        jz      not_386

        /* A full 64 KiB segment: the PSP's word 2 is the first segment
         * past the memory DOS gave the program. */
        mov     0x0002, %ax
        mov     %cs, %bx
        sub     %bx, %ax
        cmp     $0x1000, %ax
        jb      no_memory

        /* From here on the processor is a 386: the compiled code addresses
         * through 32-bit registers, whose high halves must be 0. */
        .globl  dos_start_386
dos_start_386:
        movzwl  %sp, %esp
        xorl    %ebp, %ebp

        /* Zero the BSS (it lies below the stack). */
        mov     $__bss_start, %di
        mov     $_end, %cx
        sub     %di, %cx
        xor     %al, %al
        rep stosb

        /* Global constructors. */
        mov     $__init_array_start, %si
1:      cmp     $__init_array_end, %si
        jae     2f
        movl    (%si), %eax
        push    %si
        calll   *%eax
        pop     %si
        add     $4, %si
        jmp     1b
2:
        calll   dos_run_main            /* never returns */
        hlt

        .globl  not_386, message_386
not_386:
        mov     $message_386, %dx
        jmp     fail
no_memory:
        mov     $message_memory, %dx
fail:
        mov     $0x09, %ah
        int     $0x21
        mov     $0x4C01, %ax
        int     $0x21

message_386:
        .ascii  "grelvo needs an 80386 or later processor.\r\n$"
message_memory:
        .ascii  "grelvo needs 64 KB of free memory.\r\n$"

/* void dos_interrupt(int number, struct dos_regs *regs)
 *
 * Loads AX, BX, CX, DX, SI, DI, DS and ES from *regs, executes INT number
 * and stores the same registers and the flags back. The interrupt number
 * is patched into the INT instruction; the jump after the patch makes a
 * 386 or 486 fetch the new byte. Called from 32-bit compiled code: the
 * arguments are 32-bit words on the stack, the return address too. */
        .section .text.dos_interrupt, "ax"
        .globl dos_interrupt
dos_interrupt:
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   %ebp
        push    %es
        movl    22(%esp), %eax          /* 4 saved dwords and ES: 18 bytes, then the return address */
        movb    %al, %cs:interrupt_number
        jmp     1f
1:      movl    26(%esp), %ebx
        mov     %bx, %cs:regs_pointer
        mov     0(%bx), %ax
        mov     4(%bx), %cx
        mov     6(%bx), %dx
        mov     8(%bx), %si
        mov     10(%bx), %di
        mov     14(%bx), %es
        pushw   12(%bx)
        mov     2(%bx), %bx
        pop     %ds
        .byte   0xCD                    /* INT imm8 */
interrupt_number:
        .byte   0x21
        pushf
        popw    %cs:saved_flags
        mov     %bx, %cs:saved_bx
        mov     %ds, %cs:saved_ds
        push    %cs
        pop     %ds
        mov     regs_pointer, %bx
        mov     %ax, 0(%bx)
        mov     %cx, 4(%bx)
        mov     %dx, 6(%bx)
        mov     %si, 8(%bx)
        mov     %di, 10(%bx)
        mov     %es, 14(%bx)
        mov     saved_bx, %ax
        mov     %ax, 2(%bx)
        mov     saved_ds, %ax
        mov     %ax, 12(%bx)
        mov     saved_flags, %ax
        mov     %ax, 16(%bx)
        pop     %es
        popl    %ebp
        popl    %edi
        popl    %esi
        popl    %ebx
        retl

regs_pointer:   .word 0
saved_bx:       .word 0
saved_ds:       .word 0
saved_flags:    .word 0

        .section .note.GNU-stack, "", @progbits
