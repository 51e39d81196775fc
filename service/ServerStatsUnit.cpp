/*
 * Tracks each connection's life in the shared statistics. A TRequestCounter made per connection
 * calls ConnectionOpened, then collects the request text, the handler's parse and the answer. Its
 * destructor reports, in order, an error, the finished request and ConnectionClosed. TServerStats
 * keeps the totals, the per-type duration histograms and the day's activity under one mutex, and
 * Snapshot and Activity copy them out for the console. Type and result labels are cut down from
 * peer text, so that metrics labels stay few and well formed.
 */
#include "service/ServerStatsUnit.h"

#include "platform/Conversions.h"
#include "platform/Listener.h"
#include "platform/RequestFraming.h"
#include "service/InterfaceKindUnit.h"

#include <QDate>

#include <exception>

namespace {

// A label from a peer's text: a letter, then letters, digits and
// underscores, 32 at most. Checked by hand: this runs on every connection's
// own new thread, where a regular expression first sets up its per-thread
// state.
bool IsPlainWord(const QString& text)
{
    // Example: "card_1" passes. "1card" fails at index 0. "a-b" fails at the hyphen, since after
    // the first character only letters, digits and underscores pass.
    if (text.isEmpty() || text.size() > 32) return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
        const bool more = c == u'_' || (c >= u'0' && c <= u'9');
        if (!letter && (i == 0 || !more)) return false;
    }
    return true;
}

bool IsAsciiSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

// The digits of the first "<ResultCode>" that holds 1 to 4 digits (ASCII
// white space around them allowed); empty when none does.
QString ResultCodeIn(const QString& answer)
{
    static const QLatin1StringView open("<ResultCode>");
    static const QLatin1StringView close("</ResultCode>");
    // Each match of the open tag is tried in turn; a malformed one (too many digits, or no close
    // tag) moves the search on to the next match.
    for (qsizetype at = answer.indexOf(open); at >= 0; at = answer.indexOf(open, at + 1)) {
        qsizetype i = at + open.size();
        while (i < answer.size() && IsAsciiSpace(answer.at(i))) ++i;
        const qsizetype digits = i;
        while (i < answer.size() && i - digits < 5 && answer.at(i) >= u'0' && answer.at(i) <= u'9') ++i;
        const qsizetype count = i - digits;
        while (i < answer.size() && IsAsciiSpace(answer.at(i))) ++i;
        if (count >= 1 && count <= 4 && QStringView(answer).mid(i).startsWith(close)) return answer.mid(digits, count);
    }
    return QString();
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
    // A count of zero or below adds nothing, but it still creates the reason's entry at zero.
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
    // The activity gets the key as given, before the type cap below, so the day's recent list
    // keeps the peer's label even past MaxTypes.
    m_activity.Add({.At = at,
                    .Kind = key.Kind,
                    .Type = key.Type,
                    .Result = key.Result,
                    .Ok = key.Result == QLatin1String("200"),
                    .Milliseconds = qRound64(seconds * 1000)});
    TRequestKey counted = key;
    // A type already held keeps its own entries. A new type that arrives once MaxTypes types are
    // held is counted under "other".
    if (!m_data.DurationsByType.contains(key.Type) && m_data.DurationsByType.size() >= MaxTypes) {
        counted.Type = QStringLiteral("other");
    }
    ++m_data.Requests[counted];
    TDurations& durations = m_data.DurationsByType[counted.Type];
    // Buckets are not cumulative: only the first bound at or above the duration counts it, so 0.3
    // s lands in the 0.5 bucket. A duration over 30 s fills no bucket but still adds to Count and
    // Sum.
    for (std::size_t i = 0; i < DurationBuckets.size(); ++i) {
        if (seconds <= DurationBuckets[i]) {
            ++durations.Buckets[i];
            break;
        }
    }
    ++durations.Count;
    durations.Sum += seconds;
}

void TServerStats::ErrorSeen()
{
    std::lock_guard guard(m_lock);
    ++m_data.Errors;
}

TServerStats::TSnapshot TServerStats::Snapshot(const QDate& today) const
{
    std::lock_guard guard(m_lock);
    // m_data is copied whole under the lock and the day's totals are laid over it, so the console
    // never sees a half-updated mix.
    TSnapshot copy = m_data;
    const TServerActivity::TToday day = m_activity.Today(today);
    copy.Day = day.Date.toString(QStringLiteral("yyyyMMdd"));
    copy.TodayRequests = day.Requests;
    copy.TodaySucceeded = day.Succeeded;
    copy.TodayFailed = day.Failed;
    return copy;
}

TServerActivity::TToday TServerStats::Activity(const QDateTime& now) const
{
    std::lock_guard guard(m_lock);
    return m_activity.Today(now.date());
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
    // The caps pass the listener's own count, while a refused peer counts one.
    case TListenerEvent::ConnectionCapReached: stats.ConnectionRefused(QStringLiteral("cap"), event.Count); break;
    case TListenerEvent::PeerCapReached: stats.ConnectionRefused(QStringLiteral("peer_cap"), event.Count); break;
    case TListenerEvent::ReceiveTimedOut: break; // the connection's own end counts it
    }
}

TRequestCounter::TRequestCounter(TServerStats* stats, int mode)
    : m_stats(stats), m_exceptionsAtStart(std::uncaught_exceptions()), m_start(std::chrono::steady_clock::now())
{
    // Without stats every method returns at once, so such a counter neither opens nor closes a
    // connection count.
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
    // Only a connection whose request was read adds a request. One closed before that only opens
    // and closes, plus an error if an exception ended it.
    if (m_requestRead) {
        const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - m_start;
        // The handler's own parse is preferred; the saved text is parsed again only when the
        // handler never reported one.
        m_key.Type = m_typeSeen.What == TRequestTypeSeen::NotParsed ? RequestTypeLabel(m_message) : RequestTypeLabel(m_typeSeen);
        m_stats->RequestDone(m_key, taken.count());
    }
    // Closed last, after the request is recorded, so ConnectionsOpen falls only once the
    // connection's figures are in.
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
    return IsPlainWord(seen.Type) ? seen.Type : QStringLiteral("unknown");
}

QString AnswerResultLabel(const QByteArray& answer)
{
    // An empty answer means none went out. A non-empty one without a valid code is "answered". An
    // answer holding <ResultCode>200</ResultCode> gives "200", which RequestDone takes as Ok.
    if (answer.isEmpty()) return QStringLiteral("none");
    const QString code = ResultCodeIn(QString::fromUtf8(answer));
    return code.isEmpty() ? QStringLiteral("answered") : code;
}
