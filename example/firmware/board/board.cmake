# A stand-in for a vendor's SDK, doing what theirs do: options for every
# target (sections per function and object, dropped by the linker when
# unused), a startup file and linker script, and board_program(), which
# attaches the board's post-link steps: a partition table written into the
# ELF, then the .hex that a flasher takes.
set(BOARD_DIR ${CMAKE_CURRENT_LIST_DIR})
add_compile_options(-mcpu=cortex-m3 -mthumb -Os -Wall -Wextra
  -ffunction-sections -fdata-sections)
add_link_options(-mcpu=cortex-m3 -mthumb -nostartfiles -nostdlib -Wl,--gc-sections
  -T ${BOARD_DIR}/mps2-an385.ld)
file(WRITE ${CMAKE_BINARY_DIR}/partition.bin "PARTITION-TABLE!")

function(board_program target)
  target_sources(${target} PRIVATE ${BOARD_DIR}/board.c)
  target_include_directories(${target} PRIVATE ${BOARD_DIR})
  set_target_properties(${target} PROPERTIES SUFFIX .elf
    LINK_DEPENDS ${BOARD_DIR}/mps2-an385.ld)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --update-section .partition=${CMAKE_BINARY_DIR}/partition.bin
            $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_OBJCOPY} -O ihex $<TARGET_FILE:${target}>
            $<TARGET_FILE_DIR:${target}>/${target}.hex
    VERBATIM)
endfunction()
