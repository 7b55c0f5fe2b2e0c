# Runs a package's art script when it has one.
if(EXISTS ${SCRIPT})
  execute_process(COMMAND python3 ${SCRIPT} ${OUT} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${SCRIPT} failed (${result})")
  endif()
endif()
