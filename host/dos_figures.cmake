# The figures of a DOS program, from its linker map: the size of its image,
# its footprint (from the segment prefix to the top of its stack, the block
# it keeps) in bytes and paragraphs, and its stack. Printed as the build
# links the program and written to FIGURES beside it, so that no document
# has to copy them.
# Usage: cmake -DMAP=name.map -DIMAGE=name.com -DFIGURES=name.figures -P dos_figures.cmake
file(READ ${MAP} map)
foreach(symbol __image_end __footprint_paragraphs DOS_STACK_SIZE)
  if(NOT map MATCHES "(0x[0-9a-f]+)[ \t]+${symbol} = ")
    message(FATAL_ERROR "${MAP} does not give ${symbol}")
  endif()
  math(EXPR ${symbol} "${CMAKE_MATCH_1}")
endforeach()
file(SIZE ${IMAGE} image_bytes)
math(EXPR footprint_bytes "${__footprint_paragraphs} * 16")
math(EXPR footprint_hex "${__footprint_paragraphs}" OUTPUT_FORMAT HEXADECIMAL)
string(REGEX REPLACE "^0x" "" footprint_hex ${footprint_hex})
string(TOUPPER ${footprint_hex} footprint_hex)
# The image is loaded at offset 100h, after the segment prefix.
math(EXPR loaded_end "${__image_end} - 256")
if(NOT loaded_end EQUAL image_bytes)
  message(FATAL_ERROR "${IMAGE} holds ${image_bytes} bytes, where its map ends the image at ${loaded_end}")
endif()
get_filename_component(name ${IMAGE} NAME)
set(figures "${name}: image ${image_bytes} bytes, footprint ${footprint_bytes} bytes or ${__footprint_paragraphs} (${footprint_hex}h) paragraphs, stack ${DOS_STACK_SIZE} bytes")
message(STATUS ${figures})
file(WRITE ${FIGURES} "${figures}\n")
