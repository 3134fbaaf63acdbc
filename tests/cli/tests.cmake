# Process tests of inutilizacao-cli: the program is run as the operator runs it, with the XML on
# standard input. They need only the program itself and the test support helpers.
file(GLOB _cli_process_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
if(_cli_process_tests AND TARGET inutilizacao-cli AND TARGET test_support)
  add_executable(test_cli_process ${_cli_process_tests})
  target_link_libraries(test_cli_process PRIVATE messages test_support GTest::gtest
                                                 GTest::gtest_main project_options)
  target_compile_definitions(test_cli_process PRIVATE
    INUT_CLI_PROGRAM="$<TARGET_FILE:inutilizacao-cli>")
  add_dependencies(test_cli_process inutilizacao-cli test_pki)
  gtest_discover_tests(test_cli_process DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()
