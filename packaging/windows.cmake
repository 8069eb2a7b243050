# SPDX-License-Identifier: GPL-3.0-or-later
# Windows: the program with what it needs beside it, and the NSIS installer
# and the ZIP that CPack makes of that install.
#
#   bin/ptextfaden.exe
#   bin/Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll, ...   what the program and
#   bin/libstdc++-6.dll, libgcc_s_seh-1.dll, ...       the plugins import
#   bin/platforms/qwindows.dll                         Qt's windows platform
#   bin/styles/qwindowsvistastyle.dll                  Windows' own look
#
# Qt looks for its plugins in the program's folder. The DLLs are found by
# reading the import tables of the program and the two plugins when
# installing (windows-dlls.cmake): exactly those that Qt's and MinGW's
# folders hold, no more. Windows' own DLLs stay Windows'.

# The program file's icon, version resource and manifest. MinGW links a
# default manifest of its own where its toolchain has one (default-manifest.o):
# two manifests under the same id stop the linker, so that is said here.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=default-manifest.o
                OUTPUT_VARIABLE mingw_manifest OUTPUT_STRIP_TRAILING_WHITESPACE)
if(IS_ABSOLUTE "${mingw_manifest}" AND EXISTS "${mingw_manifest}")
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} links ${mingw_manifest}, which would clash with "
                      "the program's own manifest: use a toolchain without it.")
endif()
set(TEXTFADEN_WINDOWS_QUELLEN ${quellen}/windows)
set(TEXTFADEN_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/ptextfaden.manifest)
configure_file(${quellen}/windows/ptextfaden.manifest.in ${TEXTFADEN_MANIFEST} @ONLY)
configure_file(${quellen}/windows/textfaden.rc.in textfaden.rc @ONLY)
target_sources(ptextfaden PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/textfaden.rc)
# windres does not see the files the .rc names.
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/textfaden.rc TARGET_DIRECTORY ptextfaden PROPERTIES
  OBJECT_DEPENDS "${TEXTFADEN_MANIFEST};${quellen}/windows/textfaden.ico")

set(plattform $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>)
set(stil $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>)
install(FILES ${plattform} DESTINATION ${CMAKE_INSTALL_BINDIR}/platforms)
install(FILES ${stil} DESTINATION ${CMAKE_INSTALL_BINDIR}/styles)

# Where the DLLs come from: Qt's bin/, and the folders of MinGW's C++ and
# threads runtimes.
set(dll_ordner $<TARGET_FILE_DIR:Qt6::Core>)
foreach(laufzeit libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${laufzeit}
                  OUTPUT_VARIABLE datei OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT IS_ABSOLUTE "${datei}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${laufzeit} is")
  endif()
  get_filename_component(ordner "${datei}" DIRECTORY)
  get_filename_component(ordner "${ordner}" REALPATH)
  list(APPEND dll_ordner "${ordner}")
endforeach()

install(CODE "
  set(OBJDUMP \"${CMAKE_OBJDUMP}\")
  set(STRIP \"${CMAKE_STRIP}\")
  set(DATEIEN \"$<TARGET_FILE:ptextfaden>\" \"${plattform}\" \"${stil}\")
  set(ORDNER \"$<JOIN:${dll_ordner},\" \">\")
  set(ZIEL \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  include(\"${CMAKE_CURRENT_SOURCE_DIR}/windows-dlls.cmake\")
  # install(FILES) does not strip the plugins.
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(plugin platforms/$<TARGET_FILE_NAME:Qt6::QWindowsIntegrationPlugin>
                   styles/$<TARGET_FILE_NAME:Qt6::QWindowsVistaStylePlugin>)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\$ENV{DESTDIR}\${ZIEL}/\${plugin}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()
")

# The installer: Textfaden-<version>-win64.exe, and the same files as a ZIP.
# It installs for all users into Program Files or for one user into
# %LOCALAPPDATA%\Programs, with a Start-menu entry "Textfaden" (the program
# file's icon) and an uninstaller that removes every file, shortcut and
# registry key it made.
set(CPACK_PACKAGE_FILE_NAME "Textfaden-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Textfaden")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Textfaden")
set(CPACK_PACKAGE_EXECUTABLES ptextfaden Textfaden)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
# A 64-bit installer and uninstaller: NSIS makes 32-bit ones unless told.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_PACKAGE_NAME "Textfaden")
set(CPACK_NSIS_DISPLAY_NAME "Textfaden")
set(CPACK_NSIS_MUI_ICON "${quellen}/windows/textfaden.ico")
set(CPACK_NSIS_MUI_UNIICON "${quellen}/windows/textfaden.ico")
set(CPACK_NSIS_INSTALLED_ICON_NAME "${CMAKE_INSTALL_BINDIR}\\\\ptextfaden.exe")
set(CPACK_NSIS_URL_INFO_ABOUT "${TEXTFADEN_HOMEPAGE}")
# The installer script is our own (NSIS.template.in beside this file): per
# machine or per user, a silent upgrade in place, English or German.
set(CPACK_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}")
