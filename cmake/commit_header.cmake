# Writes OUTPUT, a header naming the commit the sources are at
# (INFSETUP_COMMIT: the commit's short hash, "-dirty" when the tree has
# changes; "unknown" outside a git checkout). Run at every build; the
# header is rewritten only when the commit changes, so nothing is
# recompiled otherwise.
execute_process(COMMAND git -C "${SOURCE_DIR}" describe --always --dirty --abbrev=12
  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR commit STREQUAL "")
  set(commit "unknown")
endif()
set(text "// Made by the build: the commit the program was built from.\n#pragma once\n#define INFSETUP_COMMIT \"${commit}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
