# Shared rules in the shape of a vendor library's rules.mk: each program's
# Makefile sets BINARY and CFILES, includes this, and gets the compile (objects
# in $(BUILD_DIR), with CFLAGS alone), the link, the .bin and the .hex, quietly.
# With BOARD=<dir of board.c> and PREFIX=arm-none-eabi- it builds a Cortex-M3
# firmware for QEMU's mps2-an385.
PREFIX ?=
CC := $(PREFIX)gcc
OBJCOPY := $(PREFIX)objcopy
BUILD_DIR ?= bin
OBJS := $(CFILES:%.c=$(BUILD_DIR)/%.o)
CFLAGS ?= -Os -Wall -Wextra -ffunction-sections -fdata-sections
LDFLAGS += -Wl,--gc-sections
ifdef BOARD
ARCH_FLAGS := -mcpu=cortex-m3 -mthumb -DBOARD -I$(BOARD)
LDFLAGS += -nostartfiles -nostdlib -T$(BOARD)/mps2-an385.ld
OBJS += $(BUILD_DIR)/board.o
vpath board.c $(BOARD)
endif
Q := $(if $(V),,@)

all: $(BINARY).elf $(BINARY).bin $(BINARY).hex

$(BUILD_DIR)/%.o: %.c
	@printf '  CC      %s\n' $<
	@mkdir -p $(@D)
	$(Q)$(CC) $(ARCH_FLAGS) $(CFLAGS) -MD -c $< -o $@
$(BINARY).elf: $(OBJS)
	@printf '  LD      %s\n' $@
	$(Q)$(CC) $(ARCH_FLAGS) $(LDFLAGS) $(OBJS) -o $@
%.bin: %.elf
	@printf '  OBJCOPY %s\n' $@
	$(Q)$(OBJCOPY) -O binary $< $@
%.hex: %.elf
	@printf '  OBJCOPY %s\n' $@
	$(Q)$(OBJCOPY) -O ihex $< $@
clean:
	@printf '  CLEAN   %s\n' $(BINARY)
	$(Q)rm -rf $(BUILD_DIR) $(BINARY).elf $(BINARY).bin $(BINARY).hex

-include $(OBJS:.o=.d)
.PHONY: all clean
