// The start-up code of the .COM programs, and their interrupt handlers.
// DOS loads the image at offset 100h of one segment, which CS, DS, ES and
// SS all name, after the program segment prefix, in the largest free block
// it has, which may be smaller than the segment; the stack it gives may lie
// past the block's end. So nothing is pushed and nothing written beyond
// the image until the block is known to hold the program's whole
// footprint: the image, its zero-filled data and its stack (host/dos.ld).
// The compiled code uses 32-bit registers in 16-bit real mode, so the
// stack pointer's upper half is cleared before any of it runs.
        .code16
        .section .text.start, "ax", @progbits
        .globl _start
_start:
        cli                             // no interrupt frame on DOS's stack
        // Until dos_start takes vector 1Bh, a Ctrl-Break goes to the
        // BIOS's own handler and would be lost; but the BIOS's keyboard
        // handler sets its break flag, bit 7 of 0040:0071, before it raises
        // 1Bh, and nothing but a program clears it. So it is cleared here,
        // before any interrupt can come, and looked at once the vectors are
        // the program's: a break in between is noted then. FS, which
        // neither DOS nor the compiled code uses, keeps the BIOS's segment.
        movw    $0x40, %ax
        movw    %ax, %fs
        andb    $0x7F, %fs:0x71
        movw    0x02, %ax               // the segment just past the block
        movw    %cs, %dx
        subw    %dx, %ax                // the block's paragraphs
        jb      too_small
        cmpw    $__footprint_paragraphs, %ax
        jb      too_small
        movw    $__stack_top, %sp       // the stack inside the footprint
        sti
        movw    $__footprint_paragraphs, %bx
        movb    $0x4A, %ah              // the block cut to the footprint (ES
        int     $0x21                   // is the prefix): what follows is free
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
        testb   $0x80, %fs:0x71         // a break since the flag was cleared:
        jz      1f                      // noted as the program's handler
        movb    $1, dos_break_seen      // notes one, for the first look
1:      calll   main
        pushl   %eax
        calll   _ZN4host4ExitEi         // host::Exit(int), with main's result

// The block cannot hold the footprint: the report, on a stack in the
// prefix's command tail and file control blocks below the image, which the
// programs do not use, and the end with DOS's code for insufficient memory.
// No vector has been taken and no file opened; a Ctrl-Break goes to the
// BIOS and the run ends so all the same.
too_small:
        movw    $0x100, %sp
        sti
        movw    $0x4000, %ax            // to the standard output, handle 1
        movw    $1, %bx
        movw    $too_small_report_end - too_small_report, %cx
        movw    $too_small_report, %dx
        int     $0x21
        movw    $0x4C08, %ax
        int     $0x21

// The place is 0001:0000, before either program's first step.
too_small_report:
        .ascii  "Runtime error 008 at 0001:0000.\r\n"
too_small_report_end:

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
