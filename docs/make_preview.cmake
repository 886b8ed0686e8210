# Remakes the README's picture: converts a copy of the bundled example with
# -preview in a work folder of the build tree, keeps its SVG as
# docs/sample_stage.svg, renders it with rsvg-convert and stores the PNG,
# marked with the SVG's hash, as docs/preview.png. A test fails while either
# file differs from what this makes.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(COPY ${SOURCE_DIR}/examples/sample_stage.lz DESTINATION ${WORK_DIR})
execute_process(COMMAND ${TOOL} -preview sample_stage.lz
  WORKING_DIRECTORY ${WORK_DIR}
  RESULT_VARIABLE status
  OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the tool exited with status ${status}")
endif()
set(svg ${WORK_DIR}/sample_stage.lz.raw.svg)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
execute_process(COMMAND ${RSVG_CONVERT} -o ${WORK_DIR}/preview.png ${svg} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "rsvg-convert exited with status ${status}")
endif()
execute_process(COMMAND ${STAMP_PNG} ${svg} ${WORK_DIR}/preview.png ${SOURCE_DIR}/docs/preview.png
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "stamp_png exited with status ${status}")
endif()
file(COPY_FILE ${svg} ${SOURCE_DIR}/docs/sample_stage.svg)
message(STATUS "Wrote docs/sample_stage.svg and docs/preview.png")
