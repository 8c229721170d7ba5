// The start-up code of the .COM programs, and their interrupt handlers.
// DOS loads the image at offset 100h of one segment, which CS, DS, ES and
// SS all name, with the stack at its top. The compiled code uses 32-bit
// registers in 16-bit real mode, so the stack pointer's upper half is
// cleared before any of it runs.
        .code16
        .section .text.start, "ax", @progbits
        .globl _start
_start:
        cld
        movw    $__bss_start, %di       // the zero-filled data is not in the image
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movw    %sp, dos_stack_top
        movzwl  %sp, %esp
        xorl    %ebp, %ebp
        calll   dos_start
        calll   main
        pushl   %eax
        calll   _ZN4host4ExitEi         // host::Exit(int), with main's result

        .text
// Ctrl-Break and Ctrl-C: noted for the host's next call, and the
// interrupted service goes on.
        .globl dos_break_handler
dos_break_handler:
        movb    $1, %cs:dos_break_seen
        iret

// A critical error: the device's error code (in DI) is noted and DOS is
// answered "fail", so that the service that met it returns an error.
        .globl dos_critical_handler
dos_critical_handler:
        movw    %di, %cs:dos_critical_code
        movb    $1, %cs:dos_critical_seen
        movb    $3, %al
        iret

// A division by zero: the program cannot go on. With the program's own
// segments and its stack started afresh, whatever stack the fault came on,
// the host ends the run.
        .globl dos_divide_handler
dos_divide_handler:
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movw    dos_stack_top, %sp
        movzwl  %sp, %esp
        cld
        calll   dos_divide_error
