# Door-lock settings and system settings writing one Option.ini at once.
add_executable(shared_option_file_tests ${CMAKE_CURRENT_LIST_DIR}/SharedOptionFileTest.cpp)
target_link_libraries(shared_option_file_tests PRIVATE doorlock test_support GTest::gtest_main)
add_dependencies(shared_option_file_tests encoder-sim)
gtest_discover_tests(shared_option_file_tests TEST_PREFIX "doorlock." DISCOVERY_TIMEOUT 60)
