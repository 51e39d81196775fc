#include "EncoderSim.h"

#include "TestSupport.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

SimRun RunSim(const QStringList& args)
{
    QProcess tool;
    tool.start(BuiltFile(QStringLiteral("keystel-encoder-sim")), args);
    const bool finished = tool.waitForFinished(30000);
    EXPECT_TRUE(finished) << "encoder-sim " << args.join(QLatin1Char(' ')).toStdString() << " did not finish";
    SimRun run;
    if (finished && tool.exitStatus() == QProcess::NormalExit) run.ExitCode = tool.exitCode();
    run.Out = QString::fromUtf8(tool.readAllStandardOutput());
    run.Err = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

QString Sim(const QStringList& args)
{
    const SimRun run = RunSim(args);
    EXPECT_EQ(run.ExitCode, 0) << "encoder-sim " << args.join(QLatin1Char(' ')).toStdString() << ": "
                               << run.Err.toStdString();
    return run.Out;
}

QMap<QString, QString> SimShow()
{
    QMap<QString, QString> values;
    for (const QString& line : Sim({QStringLiteral("show")}).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0) values.insert(line.left(equals), line.mid(equals + 1));
    }
    return values;
}

QString SimShown(const QString& key)
{
    const QMap<QString, QString> values = SimShow();
    if (!values.contains(key)) ADD_FAILURE() << "encoder-sim show has no " << key.toStdString() << "=";
    return values.value(key);
}

QStringList SimCalls(const QString& function)
{
    QStringList calls;
    static const QRegularExpression callStart(QStringLiteral("pid \\d+ (\\w+\\(.*)$"));
    for (const QString& line : Sim({QStringLiteral("log")}).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = callStart.match(line);
        const QString call = match.hasMatch() ? match.captured(1) : line;
        if (function.isEmpty() || call.startsWith(function + QLatin1Char('('))) calls << call;
    }
    return calls;
}

QString CallArg(const QString& call, const QString& name)
{
    const QRegularExpression arg(QStringLiteral("[(, ]") + QRegularExpression::escape(name)
                                 + QStringLiteral("=(\"([^\"]*)\"|-?\\d+)"));
    const QRegularExpressionMatch match = arg.match(call);
    if (!match.hasMatch()) return QStringLiteral("<none>");
    return match.captured(2).isNull() ? match.captured(1) : match.captured(2);
}
