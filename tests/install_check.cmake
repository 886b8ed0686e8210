# Installs the build tree into a fresh prefix and checks what lands there: the
# tool in bin/, and under share/doc/Pellor_LZ_Tool the README, the bundled
# examples, and the usage text the installed tool prints for -help.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DPREFIX=... -P install_check.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install exited with status ${status}")
endif()

set(doc ${PREFIX}/share/doc/Pellor_LZ_Tool)
function(expect_same installed original)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${installed} ${original}
    RESULT_VARIABLE differ)
  if(differ)
    message(SEND_ERROR "${installed} is missing or differs from ${original}")
  endif()
endfunction()

expect_same(${doc}/README.md ${SOURCE_DIR}/README.md)
file(GLOB examples RELATIVE ${SOURCE_DIR}/examples ${SOURCE_DIR}/examples/*.lz)
file(GLOB installed_examples RELATIVE ${doc}/examples ${doc}/examples/*)
if(NOT examples OR NOT installed_examples STREQUAL examples)
  message(SEND_ERROR "installed examples [${installed_examples}], expected [${examples}]")
endif()
foreach(example IN LISTS examples)
  expect_same(${doc}/examples/${example} ${SOURCE_DIR}/examples/${example})
endforeach()

execute_process(COMMAND ${PREFIX}/bin/Pellor_LZ_Tool -help
  OUTPUT_VARIABLE usage RESULT_VARIABLE status)
file(READ ${doc}/usage.txt installed_usage)
if(NOT status EQUAL 0 OR NOT usage MATCHES "^Usage: " OR NOT installed_usage STREQUAL usage)
  message(SEND_ERROR "usage.txt differs from the installed tool's -help output (status ${status}):\n"
    "${installed_usage}\n---\n${usage}")
endif()
