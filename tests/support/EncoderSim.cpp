/*
 * Drives the built encoder-sim tool as a child process and parses what it prints. RunSim forks and
 * execs it, drains stdout and stderr together through poll, and reaps it. Sim adds the exit-status
 * check. SimShow and SimShown parse the key=value lines of "show", and SimCalls with CallArg pick
 * recorded calls and their arguments out of "log".
 */
#include "EncoderSim.h"

#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// The tool is started with a plain fork and exec, not QProcess: Qt starts
// programs with a vfork-like clone, whose child runs in the test's memory, and
// ThreadSanitizer then takes the test itself for a forked child and stops it
// at its next new thread (the console and the listener start one for each
// connection).
SimRun RunSim(const QStringList& args)
{
    const QByteArray program = QFile::encodeName(BuiltFile(QStringLiteral("keystel-encoder-sim")));
    // texts owns the argument bytes for the whole call; argv only points into them, so texts must
    // not change once argv is built.
    std::vector<QByteArray> texts{program};
    for (const QString& arg : args) texts.push_back(arg.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    SimRun run;
    int out[2], err[2];
    // O_CLOEXEC keeps the pipe ends out of the tool; dup2 makes descriptors 1 and 2 without that
    // flag, so only those survive exec.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "encoder-sim: no pipe";
        return run;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // Only what is safe after a fork of a process with threads.
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    if (child < 0) {
        ::close(out[0]);
        ::close(err[0]);
        ADD_FAILURE() << "encoder-sim " << args.join(QLatin1Char(' ')).toStdString() << " did not start";
        return run;
    }
    // Both pipes read as they fill, so the tool never waits on a full one.
    QByteArray printed[2];
    pollfd pipes[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    QElapsedTimer clock;
    clock.start();
    // The loop ends when both pipes have reached end of file, or after 30 s in all; the 1 s poll
    // timeout keeps that check running while the tool is silent.
    while (open > 0 && clock.elapsed() < 30000) {
        if (::poll(pipes, 2, 1000) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR are read too, so a closed pipe yields the read of 0 that retires
            // it.
            if (pipes[i].fd < 0 || !(pipes[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t got = ::read(pipes[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                printed[i].append(buffer, got);
            } else if (got == 0 || errno != EINTR) {
                ::close(pipes[i].fd);
                // poll ignores a negative descriptor, so the retired pipe drops out of later
                // rounds.
                pipes[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& pipe : pipes) {
        if (pipe.fd >= 0) ::close(pipe.fd);
    }
    const bool finished = open == 0;
    // A tool still running here is killed so that waitpid below cannot block.
    if (!finished) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(finished) << "encoder-sim " << args.join(QLatin1Char(' ')).toStdString() << " did not finish";
    // A killed run, or one ended by a signal, keeps ExitCode at -1.
    if (finished && WIFEXITED(status)) run.ExitCode = WEXITSTATUS(status);
    run.Out = QString::fromUtf8(printed[0]);
    run.Err = QString::fromUtf8(printed[1]);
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
        // equals > 0 skips lines without '=' and lines starting with it. The value keeps any later
        // '=', and a repeated key keeps its last value; "a=b=c" gives a -> "b=c".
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
        // Example: a line ending in "pid 42 RoomCard(room=3)" gives "RoomCard(room=3)"; a line
        // without the pid part is kept whole.
        const QString call = match.hasMatch() ? match.captured(1) : line;
        // Matching the name plus '(' keeps "Room" from picking up RoomCard calls.
        if (function.isEmpty() || call.startsWith(function + QLatin1Char('('))) calls << call;
    }
    return calls;
}

QString CallArg(const QString& call, const QString& name)
{
    // The leading "(", "," or space makes the name match whole, so "id" does not match inside
    // "guestid=". The first match wins.
    const QRegularExpression arg(QStringLiteral("[(, ]") + QRegularExpression::escape(name)
                                 + QStringLiteral("=(\"([^\"]*)\"|-?\\d+)"));
    const QRegularExpressionMatch match = arg.match(call);
    if (!match.hasMatch()) return QStringLiteral("<none>");
    // Group 2 is null when the number branch matched, and empty but not null for a quoted empty
    // text: name="" gives "", room=-3 gives "-3".
    return match.captured(2).isNull() ? match.captured(1) : match.captured(2);
}
