#include "service/ServerStatsUnit.h"

#include "platform/Conversions.h"
#include "platform/Listener.h"
#include "platform/RequestFraming.h"
#include "service/InterfaceKindUnit.h"

#include <QDate>
#include <QRegularExpression>

#include <exception>

namespace {
QString TodayText()
{
    return QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
}
} // namespace

void TServerStats::ConnectionOpened()
{
    std::lock_guard guard(m_lock);
    ++m_data.ConnectionsOpen;
}

void TServerStats::ConnectionClosed()
{
    std::lock_guard guard(m_lock);
    --m_data.ConnectionsOpen;
}

void TServerStats::ConnectionRefused(const QString& reason, int count)
{
    std::lock_guard guard(m_lock);
    m_data.Refused[reason] += std::uint64_t(count > 0 ? count : 0);
}

void TServerStats::ConsoleRefused(const QString& reason, int count)
{
    std::lock_guard guard(m_lock);
    m_data.ConsoleRefused[reason] += std::uint64_t(count > 0 ? count : 0);
}

void TServerStats::RequestDone(const TRequestKey& key, double seconds, const QDateTime& at)
{
    std::lock_guard guard(m_lock);
    m_activity.Add({.At = at,
                    .Kind = key.Kind,
                    .Type = key.Type,
                    .Result = key.Result,
                    .Ok = key.Result == QLatin1String("200"),
                    .Milliseconds = qRound64(seconds * 1000)});
    TRequestKey counted = key;
    if (!m_data.DurationsByType.contains(key.Type) && m_data.DurationsByType.size() >= MaxTypes) {
        counted.Type = QStringLiteral("other");
    }
    ++m_data.Requests[counted];
    TDurations& durations = m_data.DurationsByType[counted.Type];
    for (std::size_t i = 0; i < DurationBuckets.size(); ++i) {
        if (seconds <= DurationBuckets[i]) {
            ++durations.Buckets[i];
            break;
        }
    }
    ++durations.Count;
    durations.Sum += seconds;

    RollDay();
    ++m_data.TodayRequests;
    if (key.Result == QLatin1String("200")) {
        ++m_data.TodaySucceeded;
    } else if (TServerActivity::IsFailure(key.Result)) {
        ++m_data.TodayFailed;
    }
}

void TServerStats::ErrorSeen()
{
    std::lock_guard guard(m_lock);
    ++m_data.Errors;
}

TServerStats::TSnapshot TServerStats::Snapshot() const
{
    std::lock_guard guard(m_lock);
    TSnapshot copy = m_data;
    if (copy.Day != TodayText()) {
        copy.Day = TodayText();
        copy.TodayRequests = copy.TodaySucceeded = copy.TodayFailed = 0;
    }
    return copy;
}

TServerActivity::TToday TServerStats::Activity(const QDateTime& now) const
{
    std::lock_guard guard(m_lock);
    return m_activity.Today(now);
}

void TServerStats::RollDay()
{
    const QString today = TodayText();
    if (m_data.Day != today) {
        m_data.Day = today;
        m_data.TodayRequests = m_data.TodaySucceeded = m_data.TodayFailed = 0;
    }
}

QString KindLabel(int mode)
{
    switch (mode) {
    case DoorlockMode: return QStringLiteral("doorlock");
    case PoliceMode: return QStringLiteral("police");
    case MemberMode: return QStringLiteral("member");
    default: return QStringLiteral("unknown");
    }
}

void CountListenerEvent(TServerStats& stats, const TListenerEvent& event)
{
    switch (event.What) {
    case TListenerEvent::PeerRefused: stats.ConnectionRefused(QStringLiteral("peer")); break;
    case TListenerEvent::ConnectionCapReached: stats.ConnectionRefused(QStringLiteral("cap"), event.Count); break;
    case TListenerEvent::PeerCapReached: stats.ConnectionRefused(QStringLiteral("peer_cap"), event.Count); break;
    case TListenerEvent::ReceiveTimedOut: break; // the connection's own end counts it
    }
}

TRequestCounter::TRequestCounter(TServerStats* stats, int mode)
    : m_stats(stats), m_exceptionsAtStart(std::uncaught_exceptions()), m_start(std::chrono::steady_clock::now())
{
    if (!m_stats) return;
    m_key.Kind = KindLabel(mode);
    m_key.Result = QStringLiteral("none");
    m_stats->ConnectionOpened();
}

TRequestCounter::~TRequestCounter()
{
    if (!m_stats) return;
    if (m_failed || std::uncaught_exceptions() > m_exceptionsAtStart) {
        m_stats->ErrorSeen();
    }
    if (m_requestRead) {
        const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - m_start;
        m_key.Type = m_typeSeen.What == TRequestTypeSeen::NotParsed ? RequestTypeLabel(m_message) : RequestTypeLabel(m_typeSeen);
        m_stats->RequestDone(m_key, taken.count());
    }
    m_stats->ConnectionClosed();
}

void TRequestCounter::SetRequest(const QString& message)
{
    if (!m_stats) return;
    m_requestRead = true;
    m_message = message;
}

void TRequestCounter::SetAnswer(const QByteArray& answer)
{
    if (!m_stats) return;
    m_key.Result = AnswerResultLabel(answer);
}

QString RequestTypeLabel(const QString& message)
{
    TRequestTypeSeen seen;
    try {
        pugi::xml_document document;
        seen.Type = TrimControl(AttributeValue(LoadRequest(document, message), "type"));
        seen.What = TRequestTypeSeen::Parsed;
    } catch (const std::exception&) {
        seen.What = TRequestTypeSeen::NotXml;
    }
    return RequestTypeLabel(seen);
}

QString RequestTypeLabel(const TRequestTypeSeen& seen)
{
    if (seen.What != TRequestTypeSeen::Parsed) return QStringLiteral("invalid");
    static const QRegularExpression word(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{0,31}$"));
    return word.match(seen.Type).hasMatch() ? seen.Type : QStringLiteral("unknown");
}

QString AnswerResultLabel(const QByteArray& answer)
{
    if (answer.isEmpty()) return QStringLiteral("none");
    static const QRegularExpression code(QStringLiteral("<ResultCode>\\s*([0-9]{1,4})\\s*</ResultCode>"));
    const QRegularExpressionMatch match = code.match(QString::fromUtf8(answer));
    return match.hasMatch() ? match.captured(1) : QStringLiteral("answered");
}
