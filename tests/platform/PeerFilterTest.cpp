// The allowed-peers list: what it reads, what it refuses, whom it lets in.
#include "platform/Errors.h"
#include "platform/PeerFilter.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

namespace {

// Turns dotted text into the number the filter compares. A text that ParseIPv4 refuses fails the
// test with that text shown, and the case goes on with whatever address then holds, starting from
// 0.
std::uint32_t Address(const char* text)
{
    std::uint32_t address = 0;
    EXPECT_TRUE(ParseIPv4(QString::fromLatin1(text), address)) << text;
    return address;
}

} // namespace

TEST(PeerFilter, BlankTextLetsEveryoneIn)
{
    // Empty text, spaces alone and a tab alone each count as no list at all, which lets every peer
    // in rather than none.
    for (const char* text : {"", "  ", "\t"}) {
        const TPeerFilter filter = TPeerFilter::Parse(QString::fromLatin1(text));
        EXPECT_TRUE(filter.AllowsEveryone());
        EXPECT_TRUE(filter.Allows(Address("203.0.113.9")));
    }
}

TEST(PeerFilter, AddressesAndRangesDecideWhoIsAllowed)
{
    const TPeerFilter filter =
        TPeerFilter::Parse(QStringLiteral(" 192.168.1.20 ,10.0.0.0/8, 172.16.5.77/24,198.51.100.1/32"));
    EXPECT_FALSE(filter.AllowsEveryone());
    const struct {
        const char* Peer;
        bool Allowed;
    } cases[] = {
        {"192.168.1.20", true},  {"192.168.1.21", false}, {"10.0.0.0", true},     {"10.255.255.255", true},
        {"11.0.0.1", false},     {"9.255.255.255", false}, {"172.16.5.1", true},  // host bits of a range ignored
        {"172.16.6.1", false},   {"198.51.100.1", true},   {"198.51.100.2", false}, {"0.0.0.0", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filter.Allows(Address(c.Peer)), c.Allowed) << c.Peer;
    }
    // A /0 range matches every address, the highest one included.
    EXPECT_TRUE(TPeerFilter::Parse(QStringLiteral("0.0.0.0/0")).Allows(Address("255.255.255.255")));
}

TEST(PeerFilter, TextThatIsNotAListRefusesToLoad)
{
    // Each of these must fail: read loosely, a typo would either lock the PMS
    // out without a word or, worse, let everyone in.
    const char* bad[] = {"192.168.1",      "192.168.1.256",   "192.168.1.1/33", "192.168.1.1/",  "192.168.1.1/-1",
                         "0x7f.0.0.1",     "127.1",           "any",            "*",             "192.168.1.0/24,",
                         "10.0.0.1,,10.0.0.2", "10.0.0.1 10.0.0.2", "::1",      "1.2.3.4/8/8",   "1.2.3.4.5",
                         "1.2.3.-4",       "1.2.3.0004"};
    // Each text must throw EConvertError with a message ending in the fixed phrase; a Parse that
    // returns normally counts as a failure.
    for (const char* text : bad) {
        try {
            TPeerFilter::Parse(QString::fromLatin1(text));
            ADD_FAILURE() << "accepted: " << text;
        } catch (const EConvertError& e) {
            EXPECT_TRUE(e.Message().endsWith(QStringLiteral("' is not a valid IPv4 address or range"))) << e.Message().toStdString();
        }
    }
    // Only the bad entry is quoted in the message, without the space that came before it in the
    // list.
    try {
        TPeerFilter::Parse(QStringLiteral("10.0.0.1, 10.0.0.300"));
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'10.0.0.300' is not a valid IPv4 address or range"));
    }
}
