#pragma once
// What the server has done since the start, for the console's status and
// metrics: requests by kind, type and result with their durations, the
// connections open now and those the listener refused, and the errors.
// Updated on connection threads, read by the console's threads: every
// member is guarded by the one lock.

#include "platform/MessageHandler.h"
#include "service/ServerActivityUnit.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <tuple>

struct TListenerEvent;

class TServerStats {
public:
    // Upper bounds of the duration histogram's buckets, in seconds (a card
    // takes about 2 s: the encoder's read-back).
    static constexpr std::array<double, 9> DurationBuckets{0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30};

    struct TRequestKey {
        QString Kind;   // "doorlock", "police", "member"
        QString Type;   // the request's type attribute, or "unknown"
        QString Result; // the answer's result code, "answered", or "none"
        bool operator<(const TRequestKey& other) const
        {
            return std::tie(Kind, Type, Result) < std::tie(other.Kind, other.Type, other.Result);
        }
    };
    struct TDurations {
        std::array<std::uint64_t, DurationBuckets.size()> Buckets{}; // not cumulative
        std::uint64_t Count = 0;
        double Sum = 0;
    };
    struct TSnapshot {
        QMap<TRequestKey, std::uint64_t> Requests;
        QMap<QString, TDurations> DurationsByType;
        QMap<QString, std::uint64_t> Refused; // by reason: "peer", "cap"
        // The console's connections and requests refused, by reason: "cap",
        // "peer_cap", "head", "headers", "body", "encoding", "time".
        QMap<QString, std::uint64_t> ConsoleRefused;
        std::int64_t ConnectionsOpen = 0;
        std::uint64_t Errors = 0;
        // Requests since the local day `Day` began (yyyymmdd), and how many
        // of them were answered "200" / failed: filled from the day's
        // activity by Snapshot.
        QString Day;
        std::uint64_t TodayRequests = 0;
        std::uint64_t TodaySucceeded = 0;
        std::uint64_t TodayFailed = 0;
    };

    void ConnectionOpened();
    void ConnectionClosed();
    void ConnectionRefused(const QString& reason, int count = 1);
    void ConsoleRefused(const QString& reason, int count = 1);
    // One request answered (or not): its kind, type, result and duration,
    // done at `at` (local time).
    void RequestDone(const TRequestKey& key, double seconds, const QDateTime& at = QDateTime::currentDateTime());
    void ErrorSeen();

    // What was done, with the counts of the day of `today` (zero when the
    // last request was on another day).
    TSnapshot Snapshot(const QDate& today = QDate::currentDate()) const;
    // How the day of `now` went.
    TServerActivity::TToday Activity(const QDateTime& now = QDateTime::currentDateTime()) const;

    // Request types beyond this many distinct ones are counted as "other":
    // the type comes from the peer, and metrics labels must stay few.
    static constexpr int MaxTypes = 32;

private:
    mutable std::mutex m_lock; // guards the two below
    TSnapshot m_data;          // all but the day's counts
    TServerActivity m_activity; // the day's counts
};

// The label of an interface kind (InterfaceMode) in the metrics.
QString KindLabel(int mode);

// Counts a listener's refusals (peer not allowed, connection cap).
void CountListenerEvent(TServerStats& stats, const TListenerEvent& event);

// One connection served, counted from its start to its end: open while it
// lives; the request (when one was read) with its type, the answer's result
// and the time taken; an error when it ends by an exception. Does nothing
// without stats.
class TRequestCounter {
public:
    TRequestCounter(TServerStats* stats, int mode);
    ~TRequestCounter();
    TRequestCounter(const TRequestCounter&) = delete;
    TRequestCounter& operator=(const TRequestCounter&) = delete;

    // The request was read; its type is labelled at the end, from what the
    // handler's parse saw (the text is parsed only when the handler did not).
    void SetRequest(const QString& message);
    void SetTypeSeen(const TRequestTypeSeen& seen) { m_typeSeen = seen; }
    void SetAnswer(const QByteArray& answer);
    // The handler raised (and the failure answer went out).
    void SetFailed() { m_failed = true; }

private:
    TServerStats* m_stats;
    TServerStats::TRequestKey m_key;
    bool m_requestRead = false;
    QString m_message;
    TRequestTypeSeen m_typeSeen;
    bool m_failed = false;
    int m_exceptionsAtStart;
    std::chrono::steady_clock::time_point m_start;
};

// The request's type attribute as a label: "invalid" for a message that is
// not XML, "unknown" for a type that is empty or not a plain word.
QString RequestTypeLabel(const QString& message);
// The same label from a handler's parse.
QString RequestTypeLabel(const TRequestTypeSeen& seen);
// The answer's result code, "answered" for an answer without one, "none"
// for no answer.
QString AnswerResultLabel(const QByteArray& answer);
