# Writes the settings file beside the built programs from the checkout's
# roraro.cfg. The server takes relative paths from its settings file's
# folder, so the copy names the checkout's folders with absolute paths:
# every value that starts with "./" or "../" is put behind SOURCE_DIR.
# Usage: cmake -DSOURCE_DIR=... -DINPUT=... -DOUTPUT=... -P copy_config.cmake
file(STRINGS ${INPUT} lines ENCODING UTF-8)
set(text "; Made by the build from ${INPUT}: relative paths of it point into\n; ${SOURCE_DIR}.\n")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^([^;=][^=]*)=\\./" "\\1=${SOURCE_DIR}/" line "${line}")
  string(REGEX REPLACE "^([^;=][^=]*)=\\.\\./" "\\1=${SOURCE_DIR}/../" line "${line}")
  string(APPEND text "${line}\n")
endforeach()
file(WRITE ${OUTPUT}.new "${text}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
