# The door-lock settings dialog (offscreen) and the driver's ShowOptions.
add_executable(option_form_tests OptionFormTest.cpp)
target_link_libraries(option_form_tests PRIVATE doorlock test_support test_qt_main GTest::gtest)
add_dependencies(option_form_tests encoder-sim)
include(GoogleTest)
gtest_discover_tests(option_form_tests TEST_PREFIX "doorlock." DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
