// The board's services to a program: text out over semihosting, and a stop.
#pragma once

void board_print(const char* text);
void board_exit(void);

// The board's record of a program's version, which its tools read from the
// image: a tag and the address of the text, as the Pico SDK's binary info
// keeps one. The text may be defined in another source:
// BOARD_PROGRAM_VERSION(version_text);
struct board_info {
  unsigned tag;
  const char* text;
};
#define BOARD_INFO_PROGRAM_VERSION 0x53524556u /* "VERS" */
#define BOARD_PROGRAM_VERSION(text)                                              \
  __attribute__((section(".board_info"),                                         \
                 used)) static const struct board_info board_program_version = { \
      BOARD_INFO_PROGRAM_VERSION, text}
