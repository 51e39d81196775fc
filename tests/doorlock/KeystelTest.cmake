# The V9RFL32 driver against the simulated encoder (libraries and tool).
add_executable(keystel_tests KeystelTest.cpp)
target_link_libraries(keystel_tests PRIVATE doorlock test_support GTest::gtest_main)
add_dependencies(keystel_tests encoder-sim)
include(GoogleTest)
gtest_discover_tests(keystel_tests TEST_PREFIX "doorlock." DISCOVERY_TIMEOUT 60)
