# The DOS programs: zemba.com and dorvak.com, compiled from the same
# sources as on Linux for 16-bit real mode (the code runs on a 386 or
# later) with no operating system's library, and linked into .COM images:
# code, data and stack in one 64 KiB segment, loaded at offset 100h.
set(KIT_DOS_CXX g++ CACHE STRING "The compiler of the DOS programs: g++, with -m16")
set(KIT_DOS_DIR ${CMAKE_BINARY_DIR}/dos)
set(kit_dos_flags
    -std=c++20 -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-pic
    -fno-asynchronous-unwind-tables -fno-tree-loop-distribute-patterns -ffunction-sections -fdata-sections
    -DKIT_READ_CHUNK=128
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Werror -Wa,--fatal-warnings
    -I${PROJECT_SOURCE_DIR} -nostdlib -static -Wl,--gc-sections -Wl,-T,${PROJECT_SOURCE_DIR}/host/dos.ld)
file(GLOB kit_dos_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/host/*.h ${PROJECT_SOURCE_DIR}/runtime/*.h
     ${PROJECT_SOURCE_DIR}/zemba/*.h ${PROJECT_SOURCE_DIR}/dorvak/*.h)

# The run-time's heap-free part: the text files, the numbers and the checked
# run, without the line reading.
set(kit_dos_runtime runtime/textfile.cpp runtime/number.cpp runtime/iocheck.cpp)

# An image from its sources, with the start-up code and the DOS host.
function(kit_dos_image name)
  set(sources host/dos_start.S ${ARGN} host/dos.cpp)
  list(TRANSFORM sources PREPEND ${PROJECT_SOURCE_DIR}/)
  set(image ${KIT_DOS_DIR}/${name}.com)
  add_custom_command(
    OUTPUT ${image}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KIT_DOS_DIR}
    COMMAND ${KIT_DOS_CXX} ${kit_dos_flags} -Wl,-Map,${KIT_DOS_DIR}/${name}.map -o ${image} ${sources}
    DEPENDS ${sources} ${PROJECT_SOURCE_DIR}/host/dos.ld ${kit_dos_headers}
    COMMENT "Building the DOS program ${name}.com"
    VERBATIM)
  set(kit_dos_images ${kit_dos_images} ${image} PARENT_SCOPE)
endfunction()

kit_dos_image(zemba zemba/main.cpp ${zemba_sources} ${kit_dos_runtime})
kit_dos_image(dorvak dorvak/main.cpp ${dorvak_sources} ${kit_dos_runtime})
# The tests' probe, which runs a program and delivers interrupts to it.
kit_dos_image(probe tests/dos_probe.cpp)
add_custom_target(dos_images ALL DEPENDS ${kit_dos_images})

# Each program's figures, printed as it is linked and kept in NAME.figures
# beside it (host/dos_figures.cmake).
set(kit_dos_figures)
foreach(name zemba dorvak)
  set(figures ${KIT_DOS_DIR}/${name}.figures)
  add_custom_command(
    OUTPUT ${figures}
    COMMAND ${CMAKE_COMMAND} -DMAP=${KIT_DOS_DIR}/${name}.map -DIMAGE=${KIT_DOS_DIR}/${name}.com -DFIGURES=${figures}
            -P ${PROJECT_SOURCE_DIR}/host/dos_figures.cmake
    DEPENDS ${KIT_DOS_DIR}/${name}.com ${PROJECT_SOURCE_DIR}/host/dos_figures.cmake
    COMMENT "The figures of ${name}.com"
    VERBATIM)
  list(APPEND kit_dos_figures ${figures})
endforeach()
add_custom_target(dos_figures ALL DEPENDS ${kit_dos_figures})
add_dependencies(dos_figures dos_images)
