# The local authority simulator: its own tests (Python unittest over real TLS with the test PKI)
# and the test-support library that starts it and tinyproxy for the C++ tests.
set(_sim_dir ${CMAKE_CURRENT_LIST_DIR})
foreach(_suite VoidingRules FaultRoutes TransportSecurity)
  add_test(NAME simulator.${_suite}
    COMMAND /usr/bin/python3 -B -m unittest -v test_sefaz_sim.${_suite}
    WORKING_DIRECTORY ${_sim_dir})
  set_tests_properties(simulator.${_suite} PROPERTIES
    ENVIRONMENT "INUT_TEST_PKI_DIR=${INUT_TEST_PKI_DIR}"
    TIMEOUT 300)
endforeach()

if(TARGET test_support)
  add_executable(test_simulator_support ${_sim_dir}/SupportTest.cpp)
  target_link_libraries(test_simulator_support PRIVATE test_support GTest::gtest GTest::gtest_main
    project_options)
  add_dependencies(test_simulator_support test_pki)
  gtest_discover_tests(test_simulator_support DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()
