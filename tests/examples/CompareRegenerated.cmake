# Regenerates examples/ into OUT and fails when a file differs from the committed one.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${PYTHON} ${SOURCE}/tools/make_examples.py --out ${OUT} --cli ${CLI}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "tools/make_examples.py failed: ${result}")
endif()
foreach(name diploma.docx diploma-template.dotx)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${name} ${SOURCE}/examples/${name}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "examples/${name} differs from what tools/make_examples.py writes now")
  endif()
endforeach()
