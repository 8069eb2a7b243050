# SPDX-License-Identifier: GPL-3.0-or-later
# Run at install time (windows.cmake): copies into ZIEL the DLLs that the
# files DATEIEN import, directly or through each other, taken from the
# folders ORDNER, and strips them when the install strips. A DLL in none of
# the folders is Windows' own; one named like Qt's or MinGW's is missing.
#
# The import tables are read with OBJDUMP. (file(GET_RUNTIME_DEPENDENCIES)
# would do it, but writes the names in lower case, which a Linux file
# system does not find.)

set(offen ${DATEIEN})
set(gesehen "")
set(mitgeliefert "")
while(offen)
  list(POP_FRONT offen datei)
  execute_process(COMMAND "${OBJDUMP}" -p "${datei}" OUTPUT_VARIABLE kopf COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "DLL Name: [^\n]+" namen "${kopf}")
  foreach(eintrag IN LISTS namen)
    string(REGEX REPLACE "^DLL Name: " "" name "${eintrag}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" klein)
    list(FIND gesehen "${klein}" schon) # (IN_LIST needs a policy an install script lacks)
    if(schon GREATER -1)
      continue()
    endif()
    list(APPEND gesehen "${klein}")
    set(gefunden "")
    foreach(ordner IN LISTS ORDNER)
      if(EXISTS "${ordner}/${name}")
        set(gefunden "${ordner}/${name}")
        break()
      endif()
    endforeach()
    if(gefunden)
      list(APPEND mitgeliefert "${gefunden}")
      list(APPEND offen "${gefunden}")
    elseif(klein MATCHES "^(qt6|lib)")
      message(FATAL_ERROR "${name}, imported by ${datei}, is in none of: ${ORDNER}")
    endif()
  endforeach()
endwhile()

file(INSTALL ${mitgeliefert} DESTINATION "${ZIEL}")
# Qt's and MinGW's DLLs carry their symbols; install(TARGETS) strips only the
# program.
if(CMAKE_INSTALL_DO_STRIP)
  foreach(datei IN LISTS mitgeliefert)
    get_filename_component(name "${datei}" NAME)
    execute_process(COMMAND "${STRIP}" --strip-unneeded "$ENV{DESTDIR}${ZIEL}/${name}" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endif()
