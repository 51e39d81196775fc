# The door-lock settings and the card lock.
add_executable(option_tests OptionTest.cpp FifoLockTest.cpp)
target_link_libraries(option_tests PRIVATE doorlock test_support GTest::gtest_main)
include(GoogleTest)
gtest_discover_tests(option_tests TEST_PREFIX "doorlock." DISCOVERY_TIMEOUT 60)
