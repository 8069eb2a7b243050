# SPDX-License-Identifier: GPL-3.0-or-later
# The main window's stored layout with stock widgets only: the list as a
# QListWidget, the tool bar as a QToolBar, the class renamed so that both
# windows can live in one program. uic makes the plain window that
# startzeit holds ours against from this.
#   cmake -DEIN=utextfaden.ui -DAUS=schlicht.ui -P schlicht.cmake
file(READ "${EIN}" ui)
string(REPLACE "<class>Tftextfaden</class>" "<class>Tfschlicht</class>" ui "${ui}")
string(REPLACE "class=\"Zeilenliste\"" "class=\"QListWidget\"" ui "${ui}")
string(REPLACE "class=\"Werkzeugleiste\"" "class=\"QToolBar\"" ui "${ui}")
string(REGEX REPLACE "<customwidgets>.*</customwidgets>" "" ui "${ui}")
foreach(unser Tftextfaden Zeilenliste Werkzeugleiste)
  string(FIND "${ui}" "<class>${unser}</class>" rest)
  string(FIND "${ui}" "class=\"${unser}\"" rest2)
  if(NOT rest EQUAL -1 OR NOT rest2 EQUAL -1)
    message(FATAL_ERROR "${EIN}: ${unser} is still in the plain layout")
  endif()
endforeach()
file(WRITE "${AUS}" "${ui}")
