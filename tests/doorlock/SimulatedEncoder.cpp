/*
 * Runs the encoder-sim tool as a child process and turns what it prints into values that tests can
 * compare. SimShow splits the output of `show` into key/value pairs. SimCalls filters the recorded
 * library calls from `log`, and CallArg picks a single argument out of one such call. LogMessages
 * and FileLines read files through FromAnsi and return their lines, with time stamps or blank
 * lines removed.
 */
#include "SimulatedEncoder.h"

#include "TestSupport.h"
#include "platform/TextCodec.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

QString Sim(const QStringList& args)
{
    QProcess tool;
    tool.start(BuiltFile(QStringLiteral("encoder-sim")), args);
    // Waits up to 30 s. The failures are EXPECTs, so the test goes on and still returns whatever
    // output there is.
    const bool finished = tool.waitForFinished(30000);
    EXPECT_TRUE(finished) << "encoder-sim " << args.join(' ').toStdString();
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0) << "encoder-sim " << args.join(' ').toStdString() << ": "
                                  << tool.readAllStandardError().toStdString();
    return QString::fromUtf8(tool.readAllStandardOutput());
}

QMap<QString, QString> SimShow()
{
    QMap<QString, QString> values;
    for (const QString& line : Sim({QStringLiteral("show")}).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Keeps only lines with '=' after at least one character. The value runs to the end of the
        // line, so it may itself contain '='.
        if (equals > 0) values.insert(line.left(equals), line.mid(equals + 1));
    }
    return values;
}

QStringList SimCalls(const QString& function)
{
    QStringList calls;
    // Captures from the function name and its "(" to the end of the line, dropping the text up to
    // "pid N ".
    static const QRegularExpression callStart(QStringLiteral("pid \\d+ (\\w+\\(.*)$"));
    for (const QString& line : Sim({QStringLiteral("log")}).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = callStart.match(line);
        // Lines without a pid prefix are kept whole.
        const QString call = match.hasMatch() ? match.captured(1) : line;
        // An empty name keeps every call. Adding "(" stops a name such as "Read" from also
        // matching "ReadCard(".
        if (function.isEmpty() || call.startsWith(function + QLatin1Char('('))) calls << call;
    }
    return calls;
}

QString CallArg(const QString& call, const QString& name)
{
    // The name must follow "(", "," or a blank, so "no=" cannot match inside "cardno=". The value
    // is either quoted text or an integer with an optional minus. For example, in
    // `RoomCard(hotel="7", no=5)`, "hotel" gives 7 and "no" gives 5.
    const QRegularExpression arg(QStringLiteral("[(, ]") + QRegularExpression::escape(name)
                                 + QStringLiteral("=(\"([^\"]*)\"|-?\\d+)"));
    const QRegularExpressionMatch match = arg.match(call);
    if (!match.hasMatch()) return QStringLiteral("<none>");
    // Group 2 is null when the integer branch matched, so the whole number in group 1 is returned.
    return match.captured(2).isNull() ? match.captured(1) : match.captured(2);
}

QStringList LogMessages(const QString& logFile)
{
    QFile file(logFile);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList messages;
    for (const QString& line : FromAnsi(file.readAll()).split(QStringLiteral("\r\n"))) {
        // Lines shorter than the 20-character stamp are dropped, including the empty piece after
        // the final CRLF.
        if (line.size() >= 20) messages << line.mid(20); // "yyyy-mm-dd hh:nn:ss "
    }
    return messages;
}

QStringList FileLines(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Trimming removes any "\r" left over from CRLF endings, and blank lines are then removed.
    QStringList lines = FromAnsi(file.readAll()).split(QLatin1Char('\n'));
    for (QString& line : lines) line = line.trimmed();
    lines.removeAll(QString());
    return lines;
}
