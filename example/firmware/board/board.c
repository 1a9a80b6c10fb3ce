// Enough of a Cortex-M3 start for QEMU: a vector table with the stack and the
// reset handler, the space the board's tools write the partition table into,
// and semihosting for output. No C library.
#include "board.h"

int main(void);

// A semihosting call: the debugger (or QEMU) carries out `operation`.
static int semihost(int operation, const void* argument) {
  register int r0 __asm__("r0") = operation;
  register const void* r1 __asm__("r1") = argument;
  __asm__ volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
  return r0;
}

enum {
  SYS_WRITE0 = 0x04,  // write a zero-terminated string
  SYS_EXIT = 0x18,    // stop
  ADP_STOPPED_APPLICATION_EXIT = 0x20026,
};

void board_print(const char* text) { semihost(SYS_WRITE0, text); }

void board_exit(void) {
  semihost(SYS_EXIT, (const void*)ADP_STOPPED_APPLICATION_EXIT);
  for (;;) {
  }
}

void reset_handler(void) {
  main();
  board_exit();
}

extern char _stack_top[];

__attribute__((section(".vectors"), used)) static const void* const vectors[] = {
    _stack_top,
    reset_handler,
};

// Filled by the post-link step.
__attribute__((section(".partition"), used)) static const char partition[16] = {0};
