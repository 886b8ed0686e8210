# What `cmake --install` puts under the prefix: the tool in bin/, its manual
# page in share/man/man1/ (so that `man Pellor_LZ_Tool` finds it), and the
# README, the bundled examples and the usage text in share/doc/.
include(GNUInstallDirs)

install(TARGETS Pellor_LZ_Tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/Pellor_LZ_Tool.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  FILES_MATCHING PATTERN "*.lz")

# The usage text is whatever the built tool prints for -help, so it cannot
# fall behind the flags. A cross-built tool runs through the emulator of its
# build (Wine for the Windows executable).
get_target_property(PELLOR_TOOL_EMULATOR Pellor_LZ_Tool CROSSCOMPILING_EMULATOR)
if(NOT PELLOR_TOOL_EMULATOR)
  set(PELLOR_TOOL_EMULATOR "")
endif()
set(PELLOR_USAGE_FILE ${PROJECT_BINARY_DIR}/usage.txt)
install(CODE "
  execute_process(COMMAND ${PELLOR_TOOL_EMULATOR} \"$<TARGET_FILE:Pellor_LZ_Tool>\" -help
    OUTPUT_FILE \"${PELLOR_USAGE_FILE}\" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR \"Pellor_LZ_Tool -help exited with status \${status}\")
  endif()
  file(INSTALL \"${PELLOR_USAGE_FILE}\"
    DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
")
