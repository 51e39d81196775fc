# The door-lock test window (offscreen) against the V9RFL32 driver, the
# simulated encoder, a real record store and a real log.
add_executable(DoorlockTestFormTest ${CMAKE_CURRENT_LIST_DIR}/DoorlockTestFormTest.cpp)
target_link_libraries(DoorlockTestFormTest PRIVATE doorlock records test_support test_qt_main)
add_dependencies(DoorlockTestFormTest encoder-sim)
gtest_discover_tests(DoorlockTestFormTest DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
