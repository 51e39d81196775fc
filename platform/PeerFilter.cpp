/*
 * Turns a comma-separated list of IPv4 addresses and CIDR ranges into network and mask pairs, and
 * tests a host-order address against them. ParseIPv4 and ParseDecimal do the strict text checks
 * that Parse relies on. Any entry that fails makes Parse throw instead of returning a partial
 * list, and an empty range list admits every address.
 */
#include "platform/PeerFilter.h"

#include "platform/Errors.h"

#include <QStringList>

namespace {

// 1 to `digits` ASCII digits worth at most `highest` (no sign, no blanks).
bool ParseDecimal(const QString& text, int digits, unsigned highest, unsigned& value)
{
    // The digit cap keeps the result from overflowing: three digits reach at most 999, and two
    // reach at most 99.
    if (text.isEmpty() || text.size() > digits) return false;
    unsigned result = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        result = result * 10 + unsigned(c.unicode() - '0');
    }
    if (result > highest) return false;
    value = result;
    return true;
}

} // namespace

bool ParseIPv4(const QString& text, std::uint32_t& address)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    std::uint32_t result = 0;
    for (const QString& part : parts) {
        unsigned value = 0;
        if (!ParseDecimal(part, 3, 255, value)) return false;
        result = (result << 8) | value;
    }
    address = result;
    return true;
}

QString IPv4ToString(std::uint32_t address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xff)
        .arg((address >> 8) & 0xff)
        .arg(address & 0xff);
}


TPeerFilter TPeerFilter::Parse(const QString& text)
{
    TPeerFilter filter;
    if (text.trimmed().isEmpty()) return filter;
    for (const QString& item : text.split(QLatin1Char(','))) {
        const QString entry = item.trimmed();
        const qsizetype slash = entry.indexOf(QLatin1Char('/'));
        std::uint32_t address = 0;
        unsigned length = 32;
        const bool valid = ParseIPv4(slash < 0 ? entry : entry.left(slash), address)
                           && (slash < 0 || ParseDecimal(entry.mid(slash + 1), 2, 32, length));
        if (!valid) {
            throw EConvertError(QStringLiteral("'%1' is not a valid IPv4 address or range").arg(entry));
        }
        // A length of zero is handled on its own because shifting a 32-bit value by 32 is
        // undefined in C++. With this branch, /0 gives mask 0, which matches every address, while
        // /24 gives 0xFFFFFF00.
        const std::uint32_t mask = length == 0 ? 0 : ~std::uint32_t(0) << (32 - length);
        // Host bits in a range ("192.168.1.5/24") are ignored, as routers do.
        filter.m_ranges.push_back({address & mask, mask});
    }
    return filter;
}

bool TPeerFilter::Allows(std::uint32_t address) const
{
    if (m_ranges.empty()) return true;
    for (const Range& r : m_ranges) {
        if ((address & r.Mask) == r.Network) return true;
    }
    return false;
}
