/*
 * Builds and checks the simulated card's 32-hex-digit block. GuestBlock and BlankCard assemble a
 * 26-character head with Head and append a 6-digit check from Check, computed over the head and
 * the card's Sector. DecodeBlock reads the fields back, and StatusOf classes a card as blank,
 * guest, cancelled or damaged. Because the check covers the sector as well, changing either the
 * block or the sector without renewing the check leaves the card damaged. The time and lock-number
 * tests are shared with the device calls and the tool.
 */
#include "encoder-sim/CardBlock.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

namespace encodersim {

namespace {

// Zero-pads to `digits` upper-case hex digits but never truncates: Hex(0x5, 2) is "05" while
// Hex(0x1FF, 2) is "1FF". Callers therefore mask values to the width first, which keeps every
// field of the block at its fixed position.
std::string Hex(unsigned value, int digits)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    return buffer;
}

// std::stoul throws on text that is not hexadecimal, so callers test the block with IsHex before
// reading fields from it.
unsigned HexValue(const std::string& text, std::size_t pos, std::size_t length)
{
    return static_cast<unsigned>(std::stoul(text.substr(pos, length), nullptr, 16));
}

std::string Check(const std::string& head, const Sector& sector)
{
    // The '|' separators keep fields apart: hotel 1 with lock "23" and hotel 12 with lock "3" hash
    // different strings.
    const std::string data = head + '|' + std::to_string(sector.hotel) + '|' + sector.lockNo + '|'
                             + sector.startTime + '|' + std::to_string(sector.agent);
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : data) {
        hash = (hash ^ c) * 16777619u;
    }
    return Hex(hash & 0xFFFFFFu, 6);
}

// Characters 1-26 of a block.
std::string Head(int kindByte, int flags, int guestCode, int room, const std::string& endTime,
                 const std::string& uid)
{
    // The result is 26 characters only when endTime has 10 and uid has 8, which every caller must
    // provide.
    return Hex(kindByte, 2) + Hex(flags, 2) + Hex(guestCode, 2) + Hex(room, 2) + endTime + uid;
}

int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month must be 1-12; IsCardTime tests that before calling, since && stops at the first false
    // test. For example, 2024 is divisible by 4 and not by 100, so its February has 29 days.
    return month == 2 && leap ? 29 : days[month - 1];
}

int Number(const std::string& text, std::size_t pos)
{
    return (text[pos] - '0') * 10 + (text[pos + 1] - '0');
}

} // namespace

bool IsHex(const std::string& text, std::size_t length)
{
    if (text.size() != length) {
        return false;
    }
    for (unsigned char c : text) {
        if (!std::isxdigit(c)) {
            return false;
        }
    }
    return true;
}

std::string Upper(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

bool IsCardTime(const std::string& text)
{
    if (text.size() != 10) {
        return false;
    }
    for (unsigned char c : text) {
        if (!std::isdigit(c)) {
            return false;
        }
    }
    // YY 15 gives 2024 and YY 00 gives 2009, so "1602290000" fails because 2025 is not a leap
    // year, while "1502290000" passes.
    const int year = 2009 + Number(text, 0);
    const int month = Number(text, 2);
    const int day = Number(text, 4);
    return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month)
           && Number(text, 6) <= 23 && Number(text, 8) <= 59;
}

std::string RealTime(const std::string& cardTime)
{
    if (!IsCardTime(cardTime)) {
        return {};
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%s-%s %s:%s", 2009 + Number(cardTime, 0),
                  cardTime.substr(2, 2).c_str(), cardTime.substr(4, 2).c_str(),
                  cardTime.substr(6, 2).c_str(), cardTime.substr(8, 2).c_str());
    return buffer;
}

bool IsLockNumber(const std::string& text)
{
    if (text.empty() || text.size() > kMaxLockDigits) {
        return false;
    }
    for (unsigned char c : text) {
        if (!std::isdigit(c)) {
            return false;
        }
    }
    return true;
}

Card BlankCard(const std::string& uid)
{
    Card card;
    card.uid = Upper(uid);
    // The head is 18 zeros followed by the UID, and the check covers a default Sector, so the
    // blank card stays valid only while its sector is still default.
    const std::string head = Head(0, 0, 0, 0, "0000000000", card.uid);
    card.block = head + Check(head, card.sector);
    return card;
}

std::string GuestBlock(const std::string& uid, const BlockFields& fields, const Sector& sector)
{
    // Example: deadbolt set, not cancelled, card index 3 gives 0x43, written as "43"; only the
    // index's low 4 bits are kept.
    const int flags = (fields.cancelled ? 0x80 : 0) | (fields.deadbolt ? 0x40 : 0) | (fields.cardIndex & 0x0F);
    const std::string head
        = Head(kGuestCardKind, flags, fields.guestCode & 0xFF, fields.room & 0xFF, fields.endTime, Upper(uid));
    return head + Check(head, sector);
}

std::string CancelledBlock(const Card& card)
{
    BlockFields fields = DecodeBlock(card.block);
    fields.cancelled = true;
    return GuestBlock(card.uid, fields, card.sector);
}

std::string CorruptedBlock(const std::string& block)
{
    std::string corrupted = block;
    char& last = corrupted.back();
    // XOR with 1 always changes the digit ('0' becomes '1', 'F' becomes 'E'), so the check no
    // longer matches and the block differs from the one sent.
    last = Hex(HexValue(block, block.size() - 1, 1) ^ 0x1, 1)[0];
    return corrupted;
}

BlockFields DecodeBlock(const std::string& block)
{
    BlockFields fields;
    // A wrong length or a non-hex digit yields kind -1 with the other fields at their defaults;
    // the check itself is not tested here.
    if (!IsHex(block, 32)) {
        fields.kind = -1;
        return fields;
    }
    const unsigned kind = HexValue(block, 0, 2);
    const unsigned flags = HexValue(block, 2, 2);
    fields.kind = kind == 0 ? 0 : kind == kGuestCardKind ? kGuestCardKind : -1;
    fields.cancelled = (flags & 0x80) != 0;
    fields.deadbolt = (flags & 0x40) != 0;
    fields.cardIndex = static_cast<int>(flags & 0x0F);
    fields.guestCode = static_cast<int>(HexValue(block, 4, 2));
    fields.room = static_cast<int>(HexValue(block, 6, 2));
    fields.endTime = block.substr(8, 10);
    return fields;
}

CardStatus StatusOf(const Card& card)
{
    // Form, the UID at characters 19-26 and the check are all tested before the kind, so any
    // mismatch is reported as damaged.
    if (!IsHex(card.block, 32) || card.block.substr(18, 8) != card.uid
        || card.block.substr(26) != Check(card.block.substr(0, 26), card.sector)) {
        return CardStatus::Damaged;
    }
    const BlockFields fields = DecodeBlock(card.block);
    if (fields.kind == 0) {
        return CardStatus::Blank;
    }
    if (fields.kind != kGuestCardKind || !IsCardTime(fields.endTime)) {
        return CardStatus::Damaged;
    }
    return fields.cancelled ? CardStatus::Cancelled : CardStatus::Guest;
}

const char* StatusName(CardStatus status)
{
    switch (status) {
    case CardStatus::Blank:
        return "blank";
    case CardStatus::Guest:
        return "guest";
    case CardStatus::Cancelled:
        return "cancelled";
    case CardStatus::Damaged:
        break;
    }
    return "damaged";
}

} // namespace encodersim
