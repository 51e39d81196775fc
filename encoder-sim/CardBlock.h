#pragma once
// What a simulated card holds and how its 32-hex-digit block is laid out.
//
// A card is its UID, one 16-byte block (the 32 hexadecimal digits that
// RoomCard returns and ReadCard reports) and a second sector. The callers
// rely on the block only for its equality after a write and for the UID at
// characters 19-26, so the block carries what a lock checks at the door and
// the sector the rest of what was written. 16 bytes cannot hold all of it
// (a lock number of up to 16 digits, a 31-bit hotel number and two times
// besides the 32-bit UID), hence the second sector.
//
// Block, 1-based characters, upper-case hexadecimal:
//   1-2    card kind: 00 blank card, C9 guest card (kind 201)
//   3-4    flags: bit 7 cancelled, bit 6 deadbolt, bits 0-3 card index
//   5-6    guest code
//   7-8    room byte
//   9-18   end time as written, "YYMMDDhhnn" (decimal digits are hex digits)
//   19-26  UID, the card number
//   27-32  check: low 24 bits of FNV-1a over characters 1-26 and the sector
// Sector: hotel number, lock number (digits), start time "YYMMDDhhnn", agent.
//
// A blank card is kind 00, everything else zero, with a valid check. A block
// whose check does not match (a write that landed corrupted) is damaged.

#include <string>

namespace encodersim {

struct Sector {
    int hotel = 0;
    std::string lockNo;
    std::string startTime;
    int agent = 0;
};

struct Card {
    std::string uid;   // 8 upper-case hex digits
    std::string block; // 32 upper-case hex digits
    Sector sector;
};

// The decoded fields of a block.
struct BlockFields {
    int kind = 0; // 0 blank, 201 guest, else unknown
    bool cancelled = false;
    bool deadbolt = false;
    int cardIndex = 0;
    int guestCode = 0;
    int room = 0;
    std::string endTime;
};

enum class CardStatus { Blank, Guest, Cancelled, Damaged };

constexpr int kGuestCardKind = 201;

// A blank card with this UID.
Card BlankCard(const std::string& uid);
// The block of a guest card; `uid` lands at characters 19-26.
std::string GuestBlock(const std::string& uid, const BlockFields& fields, const Sector& sector);
// The same block with the cancelled flag set and the check renewed.
std::string CancelledBlock(const Card& card);
// The block as a write that did not land cleanly leaves it: one digit of the
// check altered, so the card is damaged and differs from the block sent.
std::string CorruptedBlock(const std::string& block);

BlockFields DecodeBlock(const std::string& block);
CardStatus StatusOf(const Card& card);
const char* StatusName(CardStatus status);

// Form checks used by the state file and the tool.
bool IsHex(const std::string& text, std::size_t length);
std::string Upper(std::string text);

// "YYMMDDhhnn" with YY = year - 2009: ten digits, a real calendar date of the
// year YY + 2009, hour 0-23, minute 0-59.
bool IsCardTime(const std::string& text);
// "2024-05-01 12:30" for "1505011230"; empty for an empty or bad text.
std::string RealTime(const std::string& cardTime);

// Lock numbers are 1 to 16 decimal digits.
constexpr std::size_t kMaxLockDigits = 16;
bool IsLockNumber(const std::string& text);

} // namespace encodersim
