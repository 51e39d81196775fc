#pragma once
// Who may connect to the listener: a list of IPv4 addresses and CIDR ranges
// ("192.168.1.20, 10.0.0.0/8"). An empty list lets everyone in.

#include <QString>

#include <cstdint>
#include <vector>

class TPeerFilter {
public:
    // Everyone.
    TPeerFilter() = default;

    // Entries separated by commas, blanks around them ignored; blank text
    // means everyone. Anything else that is not an address or range throws
    // EConvertError "'%s' is not a valid IPv4 address or range": a list that
    // cannot be read must never open the door to everyone.
    static TPeerFilter Parse(const QString& text);

    bool AllowsEveryone() const { return m_ranges.empty(); }
    // The address in host byte order.
    bool Allows(std::uint32_t address) const;

private:
    struct Range {
        std::uint32_t Network;
        std::uint32_t Mask;
    };
    std::vector<Range> m_ranges;
};

// "a.b.c.d" with four decimal parts of 0 to 255; false for anything else
// (no shortened, octal or hexadecimal forms).
bool ParseIPv4(const QString& text, std::uint32_t& address);
QString IPv4ToString(std::uint32_t address);
