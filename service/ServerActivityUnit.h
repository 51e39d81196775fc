#pragma once
// How today went, for the console's status page: the card requests that
// succeeded and the requests that failed, per local hour, and the last few
// requests with their result and time taken. Kept in memory from the start
// of the program; a new local day starts from zero. Not locked itself: the
// server's statistics keep it under their lock.

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>

class TServerActivity {
public:
    static constexpr int Hours = 24;
    static constexpr int MaxRecent = 20;

    struct THourCounts {
        std::uint64_t Issued = 0;    // cards written
        std::uint64_t Read = 0;      // cards read
        std::uint64_t Cancelled = 0; // cards erased
        std::uint64_t Failed = 0;    // any request answered as a failure
    };
    struct TRequestSeen {
        QDateTime At;       // local time the answer was done
        QString Kind;       // "doorlock", "police", "member"
        QString Type;       // the request's type label
        QString Result;     // the answer's result code as the PMS got it, "answered" or "none"
        bool Ok = false;    // answered "200"
        qint64 Milliseconds = 0; // from the connection to the answer
    };
    struct TToday {
        QDate Date;
        // The day's totals: every request, those answered "200", and those
        // that failed (as the hours count them).
        std::uint64_t Requests = 0;
        std::uint64_t Succeeded = 0;
        std::uint64_t Failed = 0;
        std::array<THourCounts, Hours> ByHour{};
        QList<TRequestSeen> Recent; // newest first, at most MaxRecent
    };

    // One request done, at seen.At.
    void Add(const TRequestSeen& seen);
    // The day `day`: empty when nothing was done on it.
    TToday Today(const QDate& day) const;

    // A request that failed by its result: answered, but not "200".
    static bool IsFailure(const QString& result);

private:
    TToday m_today;
};
