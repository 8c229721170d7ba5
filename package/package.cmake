# The Debian package of the four programs and their manual pages, made by
# CPack from the release build (or from a build for another Debian
# architecture, named by CPACK_DEBIAN_PACKAGE_ARCHITECTURE); the Windows and
# the DOS programs as .zip files with their pages as text; and the tests of
# installing and packaging.
set(CPACK_PACKAGE_NAME kestrin-kit)
set(CPACK_PACKAGE_VENDOR "The kestrin kit developers")
set(CPACK_PACKAGE_CONTACT ${KIT_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KIT_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch programs for journey times, calendar-cycle years and test runs")
set(CPACK_PACKAGE_DESCRIPTION
    "kestrin works out the arrival time of a journey from kestrin.in; zemba
names the year in zemba.in in the 60-year calendar cycle; dorvak writes
dorvak.bat, a script that runs program.exe over one hundred test cases,
and batchrun carries such a script out. The first three take no command
line, read and write files of fixed names in the current folder and end
with an exact exit code.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Static programs need nothing else; other builds get the libraries they use.
if(NOT KIT_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_GENERATOR DEB)

# What Debian asks of a package beyond the programs: the copyright in its
# machine-readable form, the changelog compressed without a time stamp,
# and the overrides of its checks for what is so on purpose. They belong to
# the package alone, so that an install keeps to the programs and pages.
set(KIT_DEBIAN_DOC ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
  COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${CMAKE_BINARY_DIR}/debian/changelog ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz DESTINATION ${KIT_DEBIAN_DOC}
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME ${CPACK_PACKAGE_NAME} COMPONENT debian EXCLUDE_FROM_ALL)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/;${CMAKE_BINARY_DIR};${PROJECT_NAME};debian;/")
include(CPack)

# The DOS programs as a .zip, beside their pages rendered to text.
if(KIT_DOS)
  set(dos_programs ${KIT_DOS_DIR}/zemba.com ${KIT_DOS_DIR}/dorvak.com)
  set(KIT_DOS_ZIP ${CMAKE_BINARY_DIR}/${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-dos.zip)
  add_custom_command(OUTPUT ${KIT_DOS_ZIP}
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/zip_with_pages.sh ${KIT_DOS_ZIP} DOS ${PROJECT_SOURCE_DIR}/man "zemba dorvak"
            ${dos_programs}
    DEPENDS ${dos_programs} ${PROJECT_SOURCE_DIR}/man/zemba.1 ${PROJECT_SOURCE_DIR}/man/dorvak.1
            ${CMAKE_CURRENT_LIST_DIR}/zip_with_pages.sh
    COMMENT "Packing ${KIT_DOS_ZIP}"
    VERBATIM)
  add_custom_target(dos_zip ALL DEPENDS ${KIT_DOS_ZIP})
endif()

# The Windows programs likewise, stripped as they are built
# (cmake/windows.cmake); they are built outside this build's own targets,
# so the .zip is packed each time.
if(KIT_WINDOWS)
  set(windows_programs ${KIT_WINDOWS_PROGRAM_DIR}/kestrin.exe ${KIT_WINDOWS_PROGRAM_DIR}/zemba.exe
                       ${KIT_WINDOWS_PROGRAM_DIR}/dorvak.exe)
  set(KIT_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows.zip)
  add_custom_target(windows_zip ALL
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/zip_with_pages.sh ${KIT_WINDOWS_ZIP} Windows ${PROJECT_SOURCE_DIR}/man
            "kestrin zemba dorvak" ${windows_programs}
    BYPRODUCTS ${KIT_WINDOWS_ZIP}
    COMMENT "Packing ${KIT_WINDOWS_ZIP}"
    VERBATIM)
  add_dependencies(windows_zip windows_programs)
  find_program(KIT_WINDOWS_OBJDUMP i686-w64-mingw32-objdump REQUIRED)
  add_test(NAME Zip.WindowsProgramsAndPages
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/zip_test.sh -s ${KIT_WINDOWS_OBJDUMP} ${KIT_WINDOWS_ZIP} ${windows_programs})
endif()

# The package for another Debian architecture, packed from the build of
# the programs for it, and its tests: its contents, its kestrin run through
# qemu-user, and lintian.
if(KIT_CROSS)
  set(KIT_CROSS_DEB ${CMAKE_BINARY_DIR}/${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}_${KIT_CROSS}.deb)
  add_custom_target(cross_deb ALL
    COMMAND ${CMAKE_CPACK_COMMAND} --config ${KIT_CROSS_BUILD_DIR}/CPackConfig.cmake -G DEB -B ${CMAKE_BINARY_DIR}
    BYPRODUCTS ${KIT_CROSS_DEB}
    COMMENT "Packing ${KIT_CROSS_DEB}"
    VERBATIM)
  add_dependencies(cross_deb cross_programs)
  add_test(NAME ${KIT_CROSS}.Package.DebInstallsAndRunsTheExample
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/package_test.sh ${CMAKE_CPACK_COMMAND} ${KIT_CROSS_BUILD_DIR}
                   ${PROJECT_SOURCE_DIR}/examples ${CPACK_PACKAGE_NAME} ${PROJECT_VERSION} ${KIT_CROSS}
                   ${KIT_CROSS_LAUNCHER})
  add_test(NAME ${KIT_CROSS}.Package.LintianFindsNoErrorOrWarning
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/lintian_test.sh ${CMAKE_CPACK_COMMAND} ${KIT_CROSS_BUILD_DIR})
  set_tests_properties(${KIT_CROSS}.Package.DebInstallsAndRunsTheExample ${KIT_CROSS}.Package.LintianFindsNoErrorOrWarning
                       PROPERTIES RESOURCE_LOCK cross_install_manifest SKIP_RETURN_CODE 77 LABELS ${KIT_CROSS})
endif()

# The tests of a build for another architecture run in the build that
# made it, above.
if(KIT_TESTS AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME Install.ExactlyTheProgramsAndPages
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/install_test.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR}/man)
  set_tests_properties(Install.ExactlyTheProgramsAndPages PROPERTIES RESOURCE_LOCK install_manifest)
  add_test(NAME Install.RightAfterTheFirstSetUpCommand
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/first_install_test.sh ${PROJECT_SOURCE_DIR} ${CMAKE_COMMAND})
  if(KIT_STATIC)
    add_test(NAME Package.DebInstallsAndRunsTheExample
             COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/package_test.sh ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR}
                     ${PROJECT_SOURCE_DIR}/examples ${CPACK_PACKAGE_NAME} ${PROJECT_VERSION})
    add_test(NAME Package.LintianFindsNoErrorOrWarning
             COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/lintian_test.sh ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR})
    set_tests_properties(Package.DebInstallsAndRunsTheExample Package.LintianFindsNoErrorOrWarning PROPERTIES
                         RESOURCE_LOCK install_manifest SKIP_RETURN_CODE 77)
  endif()
  if(KIT_DOS)
    add_test(NAME Zip.DosProgramsAndPages COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/zip_test.sh ${KIT_DOS_ZIP} ${dos_programs})
    set_tests_properties(Zip.DosProgramsAndPages PROPERTIES LABELS dos)
  endif()
endif()
