/* The .COM image: code, data and stack in one 64 KiB segment, loaded at
   offset 100h, written as the flat image DOS loads. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

/* The command tail in the program segment prefix before the image: its
   length, then its text. */
PROVIDE(dos_command_tail = 0x80);

SECTIONS
{
  . = 0x100;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  __image_end = .;
  .bss : { __bss_start = .; *(.bss .bss.* COMMON) __bss_end = .; }
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }

  ASSERT(SIZEOF(.init_array) == 0, "the programs have no start-up constructors to run")
  /* The stack grows down from the top of the segment. */
  ASSERT(__bss_end <= 0xF000, "the image and its data leave the stack less than 4 KiB")
}
