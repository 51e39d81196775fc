add_executable(DoorlockMessageHandlerTest ${CMAKE_CURRENT_LIST_DIR}/DoorlockMessageHandlerTest.cpp)
target_link_libraries(DoorlockMessageHandlerTest PRIVATE doorlock records test_support GTest::gtest_main PkgConfig::SQLITE3)
target_compile_definitions(DoorlockMessageHandlerTest PRIVATE
  CLIENT_SCHEMA="${CMAKE_SOURCE_DIR}/records/Client.schema.sql")
gtest_discover_tests(DoorlockMessageHandlerTest DISCOVERY_MODE PRE_TEST)
