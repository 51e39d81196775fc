#pragma once
// Helpers for the simulated encoder's tests: a private folder and state file
// per test, and running the encoder-sim tool as a separate process.

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Gives each test its own folder, with ENCODER_SIM_STATE pointing into it.
class EncoderSimTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string m_dir;
    std::string m_state;
};

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the built encoder-sim tool with these arguments on the current
// ENCODER_SIM_STATE.
ToolRun RunTool(const std::vector<std::string>& args);
// The value of `key` in the output of `encoder-sim show` (fails the test
// when show fails or the key is missing).
std::string ShowValue(const std::string& key);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

// Characters first..last (1-based, inclusive) of a C text, shorter when the
// text is.
std::string Chars(const char* text, std::size_t first, std::size_t last);
