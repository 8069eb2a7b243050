# SPDX-License-Identifier: GPL-3.0-or-later
# Saves TEXT after opening, after the capitals and after the codes with
# textfaden-bench (BENCH, the memory budget BUDGET) and compares each save
# byte for byte with what strom (STROM) writes for it. Files go to AUS.*.
foreach(v BENCH STROM TEXT BUDGET AUS)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "${v} is not set")
  endif()
endforeach()

execute_process(COMMAND ${BENCH} --kalt --ohne-halt --zwischen --budget ${BUDGET} ${TEXT} ${AUS}
                RESULT_VARIABLE ergebnis OUTPUT_VARIABLE ausgabe ERROR_VARIABLE fehler)
if(NOT ergebnis EQUAL 0)
  message(FATAL_ERROR "textfaden-bench ended with ${ergebnis}:\n${ausgabe}${fehler}")
endif()
foreach(art offen gross codes)
  execute_process(COMMAND ${STROM} ${art} ${TEXT} OUTPUT_FILE ${AUS}.${art}.erwartet RESULT_VARIABLE ergebnis)
  if(NOT ergebnis EQUAL 0)
    message(FATAL_ERROR "strom ${art} ended with ${ergebnis}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${AUS}.${art} ${AUS}.${art}.erwartet
                  RESULT_VARIABLE verschieden)
  if(verschieden)
    message(FATAL_ERROR "the save after '${art}' differs from strom's: ${AUS}.${art} ${AUS}.${art}.erwartet")
  endif()
  file(REMOVE ${AUS}.${art} ${AUS}.${art}.erwartet)
endforeach()
