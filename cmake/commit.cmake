# Run at every build (cmake -P): writes the commit the tree was built from into a header,
# touching it only when the commit changed so nothing recompiles needlessly.
#   -DSOURCE_DIR=... -DOUTPUT=... -DVERSION=... [-DCOMMIT=... to name it without git]
if(NOT COMMIT)
  execute_process(COMMAND git -C ${SOURCE_DIR} rev-parse --short=12 HEAD
    OUTPUT_VARIABLE COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed OR NOT COMMIT)
    set(COMMIT unknown)
  endif()
endif()
set(text "#pragma once\n#define GRAVELHORN_COMMIT \"${COMMIT}\"\n#define GRAVELHORN_PROJECT_VERSION \"${VERSION}\"\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
