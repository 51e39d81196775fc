#pragma once
// What the request-handler harnesses share: the message as the server hands
// it over, one handler run over a socket pair as a connection thread runs it,
// and the framing every answer must have.

#include "platform/Errors.h"
#include "platform/Listener.h"
#include "platform/MessageHandler.h"
#include "platform/TextCodec.h"
#include "settings/LogFileUnit.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace HandlerFuzzing {

inline void Check(bool condition)
{
    if (!condition) std::abort();
}

// The input as the listener gives it to a handler: the bytes before the first
// zero byte (the message's end) decoded as UTF-8, or empty text when they are
// not UTF-8.
inline QString Message(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype end = bytes.indexOf('\0');
    return DecodeUtf8OrEmpty(end < 0 ? bytes : bytes.left(end));
}

// A number drawn from the input, for the fake devices' choices: the same
// input always gets the same answers.
inline std::uint64_t Seed(const std::uint8_t* data, std::size_t size)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}

// The harness's log, in a folder of its own, emptied before each input so
// that a long run does not fill the disk.
inline TLogFile& FreshLog()
{
    static QTemporaryDir folder;
    Check(folder.isValid());
    static TLogFile log(DailyLogFileName(folder.path(), EncodeDateTime(2024, 5, 1)));
    QFile::remove(log.FileName());
    return log;
}

struct TServed {
    QByteArray Written;       // every byte the handler wrote while processing
    bool Failed = false;      // it ended with one of the system's errors
    QByteArray FailureAnswer; // what it wrote when asked for its failure answer then
};

// Takes whatever the peer's end holds now.
QByteArray Drain(int end)
{
    QByteArray bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(end, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) bytes.append(buffer, n);
    return bytes;
}

// A whole answer: text ending with its only zero byte.
void CheckOneAnswer(const QByteArray& bytes)
{
    Check(bytes.endsWith('\0'));
    Check(bytes.count('\0') == 1);
}

// Runs a handler made with the context on the message, as the server does
// (after an error the handler is asked for its failure answer), and gives
// what it wrote. An error that is not one of the system's own escapes from
// here and ends the run as a finding.
template <class Handler, class Context>
TServed Serve(const Context& context, const QString& message)
{
    int ends[2];
    Check(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0);
    int buffer = 1 << 20; // any answer fits: nobody needs to read while it is written
    ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    ::setsockopt(ends[1], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    TServed served;
    {
        TConnection connection(ends[0]);
        Handler handler(context);
        try {
            handler.ProcessMessage(connection, message);
        } catch (const EKeystelError&) {
            served.Failed = true;
        }
        served.Written = Drain(ends[1]);
        if (served.Failed) {
            handler.AnswerFailure(connection);
            served.FailureAnswer = Drain(ends[1]);
        }
    }
    Check(Drain(ends[1]).isEmpty());
    ::close(ends[1]);

    // At most one answer, ending with its only zero byte; an error leaves
    // the connection unanswered until the failure answer, which is the one.
    if (!served.Written.isEmpty()) {
        CheckOneAnswer(served.Written);
        Check(!served.Failed);
    }
    if (!served.FailureAnswer.isEmpty()) CheckOneAnswer(served.FailureAnswer);
    return served;
}

inline QByteArray Framed(const QString& text)
{
    return text.toUtf8() + QByteArray(1, '\0');
}

} // namespace HandlerFuzzing
