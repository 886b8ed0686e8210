# Installs the build tree into a fresh prefix and checks what lands there: the
# tool in bin/, its manual page in share/man/man1 (found by name, rendered
# without warnings, naming the tool's version and every flag of its usage
# text), and under share/doc/Pellor_LZ_Tool the README, the bundled examples,
# and the usage text the installed tool prints for -help.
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

# The manual page.
set(page ${PREFIX}/share/man/man1/Pellor_LZ_Tool.1)
expect_same(${page} ${SOURCE_DIR}/docs/Pellor_LZ_Tool.1)
file(READ ${SOURCE_DIR}/docs/Pellor_LZ_Tool.1 manual)
execute_process(COMMAND ${PREFIX}/bin/Pellor_LZ_Tool -version
  OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT manual MATCHES "\n?\\.TH [^\n]* \"${version}\" ")
  message(SEND_ERROR "the manual page's .TH line does not name \"${version}\"")
endif()
# Every flag the usage text lists ("    -collision   ...", "    -c") is in the
# page, its hyphens written as minus signs (\-).
string(REGEX MATCHALL "\n    -[-a-z]+" usage_flags "${usage}")
foreach(flag IN LISTS usage_flags)
  string(STRIP "${flag}" flag)
  string(REPLACE "-" "\\-" escaped "${flag}")
  string(FIND "${manual}" "${escaped}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "the manual page does not describe ${flag}")
  endif()
endforeach()
if(NOT usage_flags)
  message(SEND_ERROR "no flag found in the usage text")
endif()

# Rendered by whichever of groff and man is installed: groff with every
# warning on must say nothing; man must find the page by its name under the
# prefix.
find_program(GROFF groff)
find_program(MAN man)
if(NOT GROFF AND NOT MAN)
  message(SEND_ERROR "neither groff nor man is installed to render the manual page")
endif()
if(GROFF)
  execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${page}
    RESULT_VARIABLE status ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(SEND_ERROR "groff renders the manual page with status ${status}:\n${warnings}")
  endif()
endif()
if(MAN)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 MANPAGER=cat PAGER=cat
      ${MAN} -M ${PREFIX}/share/man Pellor_LZ_Tool
    RESULT_VARIABLE status OUTPUT_VARIABLE rendered ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT rendered MATCHES "EXIT STATUS")
    message(SEND_ERROR "man -M ${PREFIX}/share/man Pellor_LZ_Tool exited with status ${status}:\n"
      "${warnings}${rendered}")
  endif()
endif()
