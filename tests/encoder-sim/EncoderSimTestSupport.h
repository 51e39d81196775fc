#pragma once
// Helpers for the simulated encoder's tests, which drive its C functions
// with plain C++ strings: a folder and state file per test, and the shared
// encoder-sim runner and file helpers in std::string form.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Gives each test its own folder, with ENCODER_SIM_STATE pointing into it.
class EncoderSimTest : public ::testing::Test {
protected:
    TestFolder m_folder;
    const std::string m_dir = m_folder.Path().toStdString();
    const std::string m_state = m_folder.EncoderState().toStdString();
};

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the built encoder-sim tool with these arguments on the current
// ENCODER_SIM_STATE (RunSim).
ToolRun RunTool(const std::vector<std::string>& args);
// The value of `key` in the output of `encoder-sim show` (SimShown: fails
// the test when show fails or the key is missing).
std::string ShowValue(const std::string& key);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

// Characters first..last (1-based, inclusive) of a C text, shorter when the
// text is.
std::string Chars(const char* text, std::size_t first, std::size_t last);
