# The Windows programs, kestrin.exe, zemba.exe and dorvak.exe, cross-built
# from the same sources with MinGW-w64 into bin/, and the whole-program
# tests that run them under Wine, in Wine prefixes made for this build tree.
# They are linked without symbols or debugging sections (-s), so that the
# programs tested are the ones packed, and a quarter of the size.
include(ExternalProject)

set(KIT_WINDOWS_PROGRAM_DIR ${CMAKE_BINARY_DIR}/bin)
set(KIT_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine)
# nobody's prefix lies where nobody can reach it, whoever owns the tree.
string(MD5 build_key ${CMAKE_BINARY_DIR})
set(KIT_NOBODY_WINE_PREFIX /tmp/kit-wine-nobody-${build_key})

ExternalProject_Add(windows_programs
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/mingw
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw32.cmake
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
             -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
             -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${KIT_WINDOWS_PROGRAM_DIR}
             -DCMAKE_EXE_LINKER_FLAGS=-s
             -DKIT_TESTS=OFF
             -DKIT_BLOCK_LINES=${KIT_BLOCK_LINES}
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")

if(NOT KIT_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_subdirectory(tests)
endif()
