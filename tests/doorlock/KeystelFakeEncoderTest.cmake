# The driver on encoder answers the simulated encoder never gives; the test
# program defines the encoder functions itself.
add_executable(keystel_fake_encoder_tests KeystelFakeEncoderTest.cpp)
target_link_libraries(keystel_fake_encoder_tests PRIVATE doorlock test_support GTest::gtest_main)
include(GoogleTest)
gtest_discover_tests(keystel_fake_encoder_tests TEST_PREFIX "doorlock." DISCOVERY_TIMEOUT 60)
