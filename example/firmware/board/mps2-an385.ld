/* mps2-an385: 4 MiB of code memory at 0, 4 MiB of data memory at 0x20000000. */
MEMORY
{
  FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 4M
  RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 4M
}

ENTRY(reset_handler)

SECTIONS
{
  .text : {
    KEEP(*(.vectors))
    KEEP(*(.board_info))
    *(.text*)
    *(.rodata*)
  } > FLASH
  /* Written by the board's post-link step. */
  .partition : { KEEP(*(.partition)) } > FLASH
  .data : { *(.data*) } > RAM AT > FLASH
  .bss : { *(.bss*) *(COMMON) } > RAM
  _stack_top = ORIGIN(RAM) + LENGTH(RAM);
}
