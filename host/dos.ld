/* The .COM image: code, data and stack in one 64 KiB segment, loaded at
   offset 100h, written as the flat image DOS loads. The program's
   footprint, from the segment prefix at offset 0 to the top of its stack,
   is all of the block it keeps (host/dos_start.S). */
OUTPUT_FORMAT(binary)
ENTRY(_start)

/* The command tail in the program segment prefix before the image: its
   length, then its text. */
PROVIDE(dos_command_tail = 0x80);

DOS_STACK_SIZE = 0x600;  /* 1536 bytes */

SECTIONS
{
  . = 0x100;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  __image_end = .;
  .bss : { __bss_start = .; *(.bss .bss.* COMMON) __bss_end = .; }
  /* The stack: the deepest use the tests' probe measures in DOSBox (the
     DOS test prints it, and fails when 512 bytes are not left over) and
     room for the interrupt handlers that run on it. */
  .stack (NOLOAD) : ALIGN(16) { . += DOS_STACK_SIZE; . = ALIGN(16); __stack_top = .; }
  __footprint_paragraphs = __stack_top / 16;
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }

  ASSERT(SIZEOF(.init_array) == 0, "the programs have no start-up constructors to run")
  ASSERT(__stack_top < 0x10000, "the footprint must fit in the 64 KiB segment")
}
