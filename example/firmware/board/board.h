// The board's services to a program: text out over semihosting, and a stop.
#pragma once

void board_print(const char* text);
void board_exit(void);

// The board's record of a program's version, which its tools read from the
// image: BOARD_PROGRAM_VERSION("1.2.3");
#define BOARD_PROGRAM_VERSION(text)                                     \
  __attribute__((section(".board_info"), used)) static const char       \
      board_program_version[] = text
