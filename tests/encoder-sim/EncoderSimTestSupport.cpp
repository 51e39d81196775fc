/*
 * Adapts the QString-based encoder-sim helpers to std::string, converting the arguments going in
 * and the results coming out.
 */
#include "EncoderSimTestSupport.h"

#include "EncoderSim.h"
#include "FileContents.h"

ToolRun RunTool(const std::vector<std::string>& args)
{
    QStringList arguments;
    for (const std::string& arg : args) {
        arguments << QString::fromStdString(arg);
    }
    const SimRun run = RunSim(arguments);
    return {run.ExitCode, run.Out.toStdString(), run.Err.toStdString()};
}

std::string ShowValue(const std::string& key)
{
    return SimShown(QString::fromStdString(key)).toStdString();
}

std::string ReadFile(const std::string& path)
{
    return FileBytes(QString::fromStdString(path)).toStdString();
}

void WriteFile(const std::string& path, const std::string& text)
{
    SetFileBytes(QString::fromStdString(path), QByteArray::fromStdString(text));
}

std::string Chars(const char* text, std::size_t first, std::size_t last)
{
    const std::string all(text);
    // first is 1-based. For example, Chars("ABCDEF", 2, 4) gives "BCD". A text shorter than first
    // gives "", and substr shortens the result when last goes past the end.
    if (all.size() < first) {
        return {};
    }
    return all.substr(first - 1, last - first + 1);
}
