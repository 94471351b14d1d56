# Run with -DVANTREL=<the vantrel program> -DWORK=<a scratch folder>: the program's window
# path, as far as it can be seen without a user. The library is found next to the program.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
string(REPEAT "vantrel launcher test image " 2048 filler)
file(WRITE ${WORK}/small.img "${filler}")

# A missing image is named, with the source's exit status, and no window is shown.
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND ${VANTREL} gui ${WORK}/small.img ${WORK}/missing.img
  RESULT_VARIABLE result ERROR_VARIABLE errors TIMEOUT 60)
if(NOT result EQUAL 3 OR NOT errors MATCHES "missing.img")
  message(FATAL_ERROR "missing image: status ${result}, errors: ${errors}")
endif()

# A mapfile that does not fit its image is refused, naming its line, before a window shows.
file(WRITE ${WORK}/short.map "0 + 1\n0 0x200 +\n")
execute_process(COMMAND ${VANTREL} gui --no-system ${WORK}/small.img --mapfile ${WORK}/short.map
  RESULT_VARIABLE result ERROR_VARIABLE errors TIMEOUT 60)
if(NOT result EQUAL 3 OR NOT errors MATCHES "short.map does not fit .*small.img, line 2:")
  message(FATAL_ERROR "mapfile that does not fit: status ${result}, errors: ${errors}")
endif()

# Leaving out the machine's disks and naming no image leaves nothing to show.
execute_process(COMMAND ${VANTREL} gui --no-system RESULT_VARIABLE result ERROR_VARIABLE errors TIMEOUT 60)
if(NOT result EQUAL 2 OR NOT errors MATCHES "--no-system leaves no drive")
  message(FATAL_ERROR "no drive: status ${result}, errors: ${errors}")
endif()

# Without any display the window is refused with a reason, instead of Qt aborting.
unset(ENV{QT_QPA_PLATFORM})
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
execute_process(COMMAND ${VANTREL} gui ${WORK}/small.img RESULT_VARIABLE result ERROR_VARIABLE errors TIMEOUT 60)
if(NOT result EQUAL 2 OR NOT errors MATCHES "no display")
  message(FATAL_ERROR "no display: status ${result}, errors: ${errors}")
endif()

# With a display the library loads and the window stays up until it is closed: the program
# is still running when the time is up, having reported nothing.
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND ${VANTREL} gui ${WORK}/small.img RESULT_VARIABLE result ERROR_VARIABLE errors TIMEOUT 4)
string(REGEX REPLACE "QStandardPaths: [^\n]*\n" "" errors "${errors}")
if(NOT result MATCHES "timeout" OR NOT errors STREQUAL "")
  message(FATAL_ERROR "window: status ${result}, errors: ${errors}")
endif()

# Asked to close once shown, the window opens on the image, says what it lists, and the
# program ends by itself.
set(ENV{VANTREL_CLOSE_WHEN_SHOWN} 1)
execute_process(COMMAND ${VANTREL} gui --no-system ${WORK}/small.img
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 60)
unset(ENV{VANTREL_CLOSE_WHEN_SHOWN})
if(NOT result EQUAL 0 OR NOT output MATCHES "^window shown: C: small\\.img")
  message(FATAL_ERROR "close when shown: status ${result}, output: ${output}, errors: ${errors}")
endif()

# The same with the image's mapfile, through the library's entry point for it.
file(WRITE ${WORK}/small.map "# a rescue copy's map\n0x0 + 1\n0 0x6000 +\n0x6000 0x400 -\n0x6400 0x7C00 +\n")
set(ENV{VANTREL_CLOSE_WHEN_SHOWN} 1)
execute_process(COMMAND ${VANTREL} gui --no-system ${WORK}/small.img --mapfile ${WORK}/small.map
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 60)
unset(ENV{VANTREL_CLOSE_WHEN_SHOWN})
if(NOT result EQUAL 0 OR NOT output MATCHES "^window shown: C: small\\.img")
  message(FATAL_ERROR "close when shown with a mapfile: status ${result}, output: ${output}, errors: ${errors}")
endif()
file(REMOVE_RECURSE ${WORK})
