# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that the program file PROGRAMM carries its version resource and
# its manifest, read from its resource section with OBJDUMP (the strings of
# the version resource are UTF-16, the manifest is UTF-8), and that the
# manifest is the one Windows reads: resource 1 of type 24, alone.
# Usage: cmake -DPROGRAMM=... -DOBJDUMP=... -DVERSION=1.2.3 -P programmdatei.cmake

execute_process(COMMAND "${OBJDUMP}" -s -j .rsrc "${PROGRAMM}" OUTPUT_VARIABLE hex COMMAND_ERROR_IS_FATAL ANY)
# objdump -s: address, four groups of hex, the ASCII column; the hex alone,
# in one run.
string(REGEX MATCHALL "\n [0-9a-f]+ ([0-9a-f ]+)" zeilen "${hex}")
set(bytes "")
foreach(zeile IN LISTS zeilen)
  string(REGEX REPLACE "^\n [0-9a-f]+ " "" zeile "${zeile}")
  string(SUBSTRING "${zeile}" 0 35 zeile)
  string(REPLACE " " "" zeile "${zeile}")
  string(APPEND bytes "${zeile}")
endforeach()
if(bytes STREQUAL "")
  message(FATAL_ERROR "${PROGRAMM} has no resource section")
endif()

# A text as the hex of its UTF-16LE or UTF-8 bytes.
function(als_hex text breit ergebnis)
  string(HEX "${text}" h)
  if(breit)
    string(REGEX REPLACE "(..)" "\\100" h "${h}")
  endif()
  set(${ergebnis} "${h}" PARENT_SCOPE)
endfunction()

set(fehlt "")
foreach(paar "FileDescription|Textfaden" "ProductName|Textfaden" "FileVersion|${VERSION}"
             "ProductVersion|${VERSION}" "OriginalFilename|ptextfaden.exe" "LegalCopyright|GPL-3.0-or-later")
  string(REPLACE "|" ";" paar "${paar}")
  list(GET paar 0 schluessel)
  list(GET paar 1 wert)
  als_hex("${schluessel}" ON h)
  als_hex("${wert}" ON w)
  # The key, its terminating zero, padding to 4 bytes, then the value (the
  # copyright names the licence at its end).
  set(davor "")
  if(schluessel STREQUAL "LegalCopyright")
    set(davor "([0-9a-f][0-9a-f]00)*")
  endif()
  if(NOT bytes MATCHES "${h}0000(0000)?${davor}${w}0000")
    list(APPEND fehlt "version resource: ${schluessel} = ${wert}")
  endif()
endforeach()
foreach(teil "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"
             ">PerMonitorV2</dpiAwareness>" ">true</longPathAware>"
             "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"")
  als_hex("${teil}" OFF h)
  if(NOT bytes MATCHES "${h}")
    list(APPEND fehlt "manifest: ${teil}")
  endif()
endforeach()
# One manifest, where Windows reads it: type 24 (RT_MANIFEST), id 1.
execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAMM}" OUTPUT_VARIABLE kopf COMMAND_ERROR_IS_FATAL ANY)
if(NOT kopf MATCHES "Entry: ID: 0x000018, Value: 0x[0-9a-f]+\n[^\n]*Name Table: [^\n]*IDs: 1\n[^\n]*Entry: ID: 0x000001,")
  list(APPEND fehlt "exactly one manifest, as resource 1 of type 24")
endif()
if(fehlt)
  list(JOIN fehlt "\n  " fehlt)
  message(FATAL_ERROR "${PROGRAMM} lacks:\n  ${fehlt}")
endif()
message(STATUS "${PROGRAMM}: version resource ${VERSION} and manifest present")
