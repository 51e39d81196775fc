#include "EncoderSimTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

void EncoderSimTest::SetUp()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "encoder-sim-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    m_state = m_dir + "/encoder-sim.state";
    ::setenv("ENCODER_SIM_STATE", m_state.c_str(), 1);
}

void EncoderSimTest::TearDown()
{
    ::unsetenv("ENCODER_SIM_STATE");
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

namespace {

std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

} // namespace

ToolRun RunTool(const std::vector<std::string>& args)
{
    std::string errFile = (std::filesystem::temp_directory_path() / "encoder-sim-stderr-XXXXXX").string();
    const int errFd = ::mkstemp(errFile.data());
    if (errFd < 0) {
        ADD_FAILURE() << "cannot make a file for stderr";
        return {};
    }
    ::close(errFd);
    std::string command = ShellQuote(ENCODER_SIM_TOOL);
    for (const std::string& arg : args) {
        command += ' ' + ShellQuote(arg);
    }
    command += " 2>" + ShellQuote(errFile);

    ToolRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return run;
    }
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.out.append(buffer, got);
    }
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = ReadFile(errFile);
    std::remove(errFile.c_str());
    return run;
}

std::string ShowValue(const std::string& key)
{
    const ToolRun run = RunTool({"show"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(key + "=", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    ADD_FAILURE() << "show printed no " << key << "=\n" << run.out;
    return {};
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string Chars(const char* text, std::size_t first, std::size_t last)
{
    const std::string all(text);
    if (all.size() < first) {
        return {};
    }
    return all.substr(first - 1, last - first + 1);
}
