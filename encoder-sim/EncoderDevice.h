#pragma once
// The behaviour of the simulated encoder behind the vendor functions.
//
// Every call reads the state file under the device's lock, acts, records
// itself in the call log and writes the state back (EncoderState.h). The
// exported functions of libV9RFL32, libRFL32 and libProject2 only forward
// here.
//
// Texts (1-based characters):
//   RoomCard    the 32-character block written (layout in CardBlock.h);
//               the card number at 19-26. Nothing on failure.
//   ReadCard    38 characters: 1-4 the result as 4 hex digits, 5-6 the card
//               state (00 none or unreadable, 01 valid guest card, 02 blank,
//               03 cancelled, 04 damaged), 7-38 the block, so the card number
//               sits at 25-32. On failure "00" and a block of zeros.
//   LogoutCard  the 32-character cancelled block: its characters 6-32 are a
//               following ReadCard's 12-38. Nothing on failure.
//   ReadCardData a few readable lines (card, hotel, room, lock, start and end
//               in real years, deadbolt, guest code), or why there is none.
// No text is longer than the smallest buffer a caller passes for it.

#include <cstddef>

namespace encodersim {

// 16-bit results of OpenPort, Buzzer, RoomCard, ReadCard and LogoutCard.
constexpr short kOk = 0;
constexpr short kNoCard = 1;        // no card on the encoder
constexpr short kBadArgument = 2;   // a missing buffer, bad time, lock number, kind or index
constexpr short kNotGuestCard = 3;  // LogoutCard on a blank or damaged card
constexpr short kForcedFault = 5;   // default result of `encoder-sim fail OP`
constexpr short kUnplugged = -1;    // the device is unplugged (65535 unsigned)
constexpr short kStateError = -2;   // the state file is damaged or cannot be written

// Results of ReadCardData.
constexpr int kDataGuestCard = 1;
constexpr int kDataNotGuestCard = 2; // blank, cancelled or damaged
constexpr int kDataNoCard = 0;
constexpr int kDataBadArgument = -3;
// kUnplugged, kStateError and forced results as above.

// The smallest buffers callers pass, terminating NUL included.
constexpr std::size_t kRoomCardTextSize = 41;
constexpr std::size_t kReadCardTextSize = 73;
constexpr std::size_t kLogoutCardTextSize = 41;
constexpr std::size_t kReadCardDataTextSize = 151;

short OpenPort();
short Buzzer();
short RoomCard(int hotel, int cardIndex, int cardKind, int agent, int reserved, const char* startTime,
               const char* endTime, const char* lockNo, unsigned char room, unsigned char deadbolt,
               unsigned char guestCode, char* cardData);
short ReadCard(char* text);
short LogoutCard(int hotel, int agent, char* text);
int ReadCardData(char* text);

} // namespace encodersim
