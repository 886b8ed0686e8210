# Copies the bundled examples into a work folder of the build tree and runs
# the tool on them there, so that the outputs never land in the source tree.
# With -collision and -preview, so that the outputs hold the collision OBJ
# and the SVG picture that the README shows (the old-format example has no
# picture, which the tool says on standard error).
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(GLOB examples ${SOURCE_DIR}/*.lz)
set(names)
foreach(example IN LISTS examples)
  get_filename_component(name ${example} NAME)
  file(COPY ${example} DESTINATION ${WORK_DIR})
  list(APPEND names ${name})
endforeach()
if(NOT names)
  message(FATAL_ERROR "no example found in ${SOURCE_DIR}")
endif()
execute_process(COMMAND ${TOOL} -collision -preview ${names}
  WORKING_DIRECTORY ${WORK_DIR}
  RESULT_VARIABLE status)
file(GLOB outputs RELATIVE ${WORK_DIR} ${WORK_DIR}/*)
message(STATUS "Outputs in ${WORK_DIR}:")
foreach(output IN LISTS outputs)
  message(STATUS "  ${output}")
endforeach()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the tool exited with status ${status}")
endif()
