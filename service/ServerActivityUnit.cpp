#include "service/ServerActivityUnit.h"

#include <QLatin1String>

namespace {

// The count a successful request adds to, by what it did to a card; null
// for anything else (the police's requests, unknown types).
std::uint64_t* CountOf(TServerActivity::THourCounts& counts, const QString& type)
{
    if (type == QLatin1String("IssueCard") || type == QLatin1String("WriteMemberCard")) return &counts.Issued;
    if (type == QLatin1String("ReadCard") || type == QLatin1String("ReadMemberCard")) return &counts.Read;
    if (type == QLatin1String("EraseCard")) return &counts.Cancelled;
    return nullptr;
}

} // namespace

bool TServerActivity::IsFailure(const QString& result)
{
    // As the day's count in the status: no answer counts, an answer without
    // a result code does not.
    return result != QLatin1String("200") && result != QLatin1String("answered");
}

void TServerActivity::Add(const TRequestSeen& seen)
{
    const QDate date = seen.At.date();
    if (date != m_today.Date) {
        // Another day (the clock may also have been put back): from zero.
        m_today = TToday{};
        m_today.Date = date;
    }
    THourCounts& counts = m_today.ByHour[std::size_t(seen.At.time().hour())];
    ++m_today.Requests;
    if (seen.Ok) {
        ++m_today.Succeeded;
        if (std::uint64_t* count = CountOf(counts, seen.Type)) ++*count;
    } else if (IsFailure(seen.Result)) {
        ++m_today.Failed;
        ++counts.Failed;
    }
    m_today.Recent.prepend(seen);
    if (m_today.Recent.size() > MaxRecent) m_today.Recent.removeLast();
}

TServerActivity::TToday TServerActivity::Today(const QDate& day) const
{
    if (day == m_today.Date) return m_today;
    TToday empty;
    empty.Date = day;
    return empty;
}
