# The Linux programs for another Debian architecture (KIT_CROSS: arm64, or
# s390x, which is big-endian), cross-built from the same sources with
# Debian's cross compiler into bin/ with their unit tests, and the
# whole-program tests, built for this machine, that run them under
# qemu-user. The package for that architecture is packed from the same
# build (package/package.cmake).
include(ExternalProject)

if(KIT_CROSS STREQUAL arm64)
  set(triplet aarch64-linux-gnu)
  set(KIT_CROSS_LAUNCHER qemu-aarch64-static)
elseif(KIT_CROSS STREQUAL s390x)
  set(triplet s390x-linux-gnu)
  set(KIT_CROSS_LAUNCHER qemu-s390x-static)
else()
  message(FATAL_ERROR "KIT_CROSS is '${KIT_CROSS}': the kit is cross-built for arm64 or s390x")
endif()

set(KIT_CROSS_PROGRAM_DIR ${CMAKE_BINARY_DIR}/bin)
set(KIT_CROSS_BUILD_DIR ${CMAKE_BINARY_DIR}/${triplet})

ExternalProject_Add(cross_programs
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${KIT_CROSS_BUILD_DIR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${triplet}.cmake
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
             -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
             -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${KIT_CROSS_PROGRAM_DIR}
             -DCPACK_DEBIAN_PACKAGE_ARCHITECTURE=${KIT_CROSS}
             -DKIT_TESTS=ON
  CMAKE_CACHE_ARGS -DKIT_MAINTAINER:STRING=${KIT_MAINTAINER} -DKIT_BLOCK_LINES:STRING=${KIT_BLOCK_LINES}
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")

if(NOT KIT_TESTS AND NOT KIT_WINDOWS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_subdirectory(tests)
endif()

# The unit test programs for that architecture, each as one test, through
# qemu-user.
foreach(unit unit_test iocheck_end_test journey_test)
  add_test(NAME ${KIT_CROSS}.${unit} COMMAND ${KIT_CROSS_LAUNCHER} ${KIT_CROSS_PROGRAM_DIR}/${unit})
  set_tests_properties(${KIT_CROSS}.${unit} PROPERTIES LABELS ${KIT_CROSS} SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endforeach()
