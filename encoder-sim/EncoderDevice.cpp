/*
 * Runs each device call as a lambda handed to Run. Run takes the device lock on the state file,
 * reads the state, lets the lambda pick the result and the caller's text, and appends a log line
 * of arguments, result and text. It then writes the state back before anything reaches the
 * caller's buffer. Card calls test in order: unplugged, a forced open fault, the call's own forced
 * fault, then arguments and card presence. RoomCard and LogoutCard store a corrupted block when
 * verify is set but still return the clean one.
 */
#include "encoder-sim/EncoderDevice.h"

#include "encoder-sim/CardBlock.h"
#include "encoder-sim/EncoderState.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include <unistd.h>

namespace encodersim {

namespace {

// 32 zeros: the block reported when no card was read.
const std::string kZeroBlock(32, '0');

// What a call answers: its result and the text for the caller's buffer.
struct Outcome {
    int code = kOk;
    std::string text;
    // Separates "no text" from an empty text: without text, the caller's buffer is left untouched
    // and the log line omits the text.
    bool hasText = false;
};

Outcome Result(int code)
{
    return Outcome{code, {}, false};
}

Outcome Result(int code, std::string text)
{
    return Outcome{code, std::move(text), true};
}

// Copies text into a caller's buffer of `size` bytes, always terminated.
void Put(char* out, std::size_t size, const std::string& text)
{
    // size must be at least 1, and longer text is cut: 200 characters written into a 151-byte
    // buffer keep 150 characters plus the NUL.
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

// A caller's text for the call log: quoted, escaped, cut at 64 characters.
std::string Quote(const char* text)
{
    if (!text) {
        return "NULL";
    }
    const std::size_t limit = 64;
    // strnlen stops at 65 bytes, so a long or unterminated argument is never scanned further; a
    // 65th byte only adds "..." after the closing quote.
    const std::size_t length = ::strnlen(text, limit + 1);
    std::string quoted = "\"";
    for (std::size_t i = 0; i < std::min(length, limit); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            quoted += "\\n";
        } else if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            quoted += escaped;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    quoted += length > limit ? "\"..." : "\"";
    return quoted;
}

std::string Quote(const std::string& text)
{
    return Quote(text.c_str());
}

std::string Stamp()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char buffer[128];
    // Milliseconds come from tv_nsec, so 123456789 ns gives 123; the process id tells apart calls
    // from different programs sharing the state file.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03ld pid %ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  now.tv_nsec / 1000000, static_cast<long>(::getpid()));
    return buffer;
}

// Runs one call against the device under its lock and records it. The
// caller's buffer is filled only once the new state is safely written.
template <typename Act>
int Run(const std::string& call, const char* textName, char* out, std::size_t outSize, Act act,
        Outcome onStateError)
{
    Outcome outcome;
    try {
        // Any exception from the lock, Read, act or Write lands in the catch; because Write comes
        // last, a failure before it saves nothing of the call.
        LockedState locked(StatePath());
        EncoderState state = locked.Read();
        outcome = act(state);
        // The line carries the result and the text exactly as the caller will receive them.
        std::string line = Stamp() + ' ' + call + " = " + std::to_string(outcome.code);
        if (outcome.hasText) {
            line += std::string(", ") + textName + '=' + Quote(outcome.text);
        }
        state.RecordCall(line);
        locked.Write(state);
    } catch (...) {
        // Nothing may cross the C boundary; the device did not act.
        outcome = onStateError;
    }
    if (out && outcome.hasText) {
        Put(out, outSize, outcome.text);
    }
    return outcome.code;
}

std::optional<int> Forced(const EncoderState& state, const char* op)
{
    // faults maps an op name to the code that `fail` set; an absent name means the call behaves
    // normally.
    const auto found = state.faults.find(op);
    if (found == state.faults.end()) {
        return std::nullopt;
    }
    return found->second;
}

// A forced `open` fault stands for a port that could not be opened: every
// card call fails with its code as well, until it is healed. (A good open is
// only possible once it is healed.) The buzzer is not a card call.
std::optional<int> PortClosed(const EncoderState& state)
{
    return Forced(state, "open");
}

// The ReadCard text for a call that read no card.
std::string ReadFailure(int code)
{
    char status[8];
    // The cast turns negative codes into their 16-bit form: kUnplugged -1 gives "FFFF" and
    // kStateError -2 gives "FFFE". kNoCard gives "0001", then "00" and 32 zeros, 38 characters in
    // all.
    std::snprintf(status, sizeof status, "%04X", static_cast<unsigned short>(code));
    return std::string(status) + "00" + kZeroBlock;
}

const char* ReadStatus(CardStatus status)
{
    switch (status) {
    case CardStatus::Guest:
        return "01";
    case CardStatus::Blank:
        return "02";
    case CardStatus::Cancelled:
        return "03";
    case CardStatus::Damaged:
        break;
    }
    return "04";
}

std::string Describe(const Card& card)
{
    const BlockFields fields = DecodeBlock(card.block);
    // This buffer is 64 bytes larger than the caller's; snprintf cuts at its end, and Put then
    // trims the text to the caller's 151 bytes.
    char text[kReadCardDataTextSize + 64];
    std::snprintf(text, sizeof text,
                  "Card: %s\nHotel: %d\nRoom: %d\nLock: %s\nStart: %s\nEnd: %s\nDeadbolt: %s\nGuest code: %d",
                  card.uid.c_str(), card.sector.hotel, fields.room, card.sector.lockNo.c_str(),
                  RealTime(card.sector.startTime).c_str(), RealTime(fields.endTime).c_str(),
                  fields.deadbolt ? "yes" : "no", fields.guestCode);
    return text;
}

} // namespace

short OpenPort()
{
    // OpenPort needs no card and writes no text; a forced open fault stays its result until
    // healed.
    return static_cast<short>(Run("OpenPort()", "", nullptr, 0,
                                  [](EncoderState& state) {
                                      if (!state.plugged) {
                                          return Result(kUnplugged);
                                      }
                                      return Result(Forced(state, "open").value_or(kOk));
                                  },
                                  Result(kStateError)));
}

short Buzzer()
{
    return static_cast<short>(Run("Buzzer()", "", nullptr, 0,
                                  [](EncoderState& state) {
                                      if (!state.plugged) {
                                          return Result(kUnplugged);
                                      }
                                      // The count is stored with the state, and the tool's `show`
                                      // prints it as beeps.
                                      ++state.beeps;
                                      return Result(kOk);
                                  },
                                  Result(kStateError)));
}

short RoomCard(int hotel, int cardIndex, int cardKind, int agent, int reserved, const char* startTime,
               const char* endTime, const char* lockNo, unsigned char room, unsigned char deadbolt,
               unsigned char guestCode, char* cardData)
{
    // Built before Run so the log records every argument, even for a call that fails; Quote prints
    // a null pointer as NULL.
    const std::string call = "RoomCard(hotel=" + std::to_string(hotel) + ", cardIndex=" + std::to_string(cardIndex)
                             + ", cardKind=" + std::to_string(cardKind) + ", agent=" + std::to_string(agent)
                             + ", reserved=" + std::to_string(reserved) + ", startTime=" + Quote(startTime)
                             + ", endTime=" + Quote(endTime) + ", lockNo=" + Quote(lockNo)
                             + ", room=" + std::to_string(room) + ", deadbolt=" + std::to_string(deadbolt)
                             + ", guestCode=" + std::to_string(guestCode) + ")";
    auto act = [&](EncoderState& state) {
        if (!state.plugged) {
            return Result(kUnplugged);
        }
        if (const auto closed = PortClosed(state)) {
            return Result(*closed);
        }
        // Forced faults are tested before the arguments, so a forced roomcard result wins even
        // over a bad call.
        if (const auto forced = Forced(state, "roomcard")) {
            return Result(*forced);
        }
        // cardIndex 0-15 fits the 4 flag bits; room and guestCode are unsigned char, so they
        // always fit two hex digits; reserved is only recorded.
        if (!cardData || !startTime || !endTime || !lockNo || cardKind != kGuestCardKind || cardIndex < 0
            || cardIndex > 15 || hotel < 0 || !IsCardTime(startTime) || !IsCardTime(endTime)
            || !IsLockNumber(lockNo)) {
            return Result(kBadArgument);
        }
        if (!state.card) {
            return Result(kNoCard);
        }
        Card& card = *state.card;
        // The sector is set before GuestBlock runs because the check covers it.
        card.sector = Sector{hotel, lockNo, startTime, agent};
        BlockFields fields;
        fields.kind = kGuestCardKind;
        fields.deadbolt = deadbolt != 0;
        fields.cardIndex = cardIndex;
        fields.guestCode = guestCode;
        fields.room = room;
        fields.endTime = endTime;
        const std::string block = GuestBlock(card.uid, fields, card.sector);
        // With verify on, the card keeps the corrupted block while the caller gets the clean one,
        // so a read-back comparison finds a mismatch.
        card.block = state.verify ? CorruptedBlock(block) : block;
        return Result(kOk, block);
    };
    return static_cast<short>(Run(call, "cardData", cardData, kRoomCardTextSize, act, Result(kStateError)));
}

short ReadCard(char* text)
{
    auto act = [&](EncoderState& state) {
        // A null buffer returns without text, since there is nowhere to put it.
        if (!text) {
            return Result(kBadArgument);
        }
        if (!state.plugged) {
            return Result(kUnplugged, ReadFailure(kUnplugged));
        }
        if (const auto closed = PortClosed(state)) {
            return Result(*closed, ReadFailure(*closed));
        }
        if (const auto forced = Forced(state, "readcard")) {
            return Result(*forced, ReadFailure(*forced));
        }
        if (!state.card) {
            return Result(kNoCard, ReadFailure(kNoCard));
        }
        // A damaged card still returns kOk, with "04" as its state: "000004" followed by the
        // block.
        return Result(kOk, std::string("0000") + ReadStatus(StatusOf(*state.card)) + state.card->block);
    };
    // Even a state error fills the buffer, with "FFFE00" and zeros.
    return static_cast<short>(Run("ReadCard()", "text", text, kReadCardTextSize, act,
                                  Result(kStateError, ReadFailure(kStateError))));
}

short LogoutCard(int hotel, int agent, char* text)
{
    // The two integers are recorded only: callers pass different things in
    // them (the hotel and 0, or 2 and an agent code).
    const std::string call = "LogoutCard(hotel=" + std::to_string(hotel) + ", agent=" + std::to_string(agent) + ")";
    auto act = [&](EncoderState& state) {
        if (!state.plugged) {
            return Result(kUnplugged);
        }
        if (const auto closed = PortClosed(state)) {
            return Result(*closed);
        }
        if (const auto forced = Forced(state, "logout")) {
            return Result(*forced);
        }
        // Unlike ReadCard, this call tests the buffer after the forced faults.
        if (!text) {
            return Result(kBadArgument);
        }
        if (!state.card) {
            return Result(kNoCard);
        }
        Card& card = *state.card;
        const CardStatus status = StatusOf(card);
        // A cancelled card is accepted again: its block is rebuilt with the flag already set and a
        // fresh check.
        if (status != CardStatus::Guest && status != CardStatus::Cancelled) {
            return Result(kNotGuestCard);
        }
        const std::string block = CancelledBlock(card);
        card.block = state.verify ? CorruptedBlock(block) : block;
        return Result(kOk, block);
    };
    return static_cast<short>(Run(call, "text", text, kLogoutCardTextSize, act, Result(kStateError)));
}

int ReadCardData(char* text)
{
    auto act = [&](EncoderState& state) {
        if (!text) {
            return Result(kDataBadArgument);
        }
        if (!state.plugged) {
            return Result(kUnplugged, "Encoder not connected");
        }
        if (const auto closed = PortClosed(state)) {
            // 1 would read as a guest card here.
            return Result(*closed == kDataGuestCard ? kForcedFault : *closed, "Encoder port not open");
        }
        if (const auto forced = Forced(state, "readdata")) {
            return Result(*forced, "Card could not be read");
        }
        if (!state.card) {
            return Result(kDataNoCard, "No card on the encoder");
        }
        const Card& card = *state.card;
        const CardStatus status = StatusOf(card);
        // Cancelled cards get result 2 here, unlike in LogoutCard, which accepts them.
        if (status != CardStatus::Guest) {
            return Result(kDataNotGuestCard, std::string("Not a guest card: ") + card.uid + ' ' + StatusName(status));
        }
        return Result(kDataGuestCard, Describe(card));
    };
    return Run("ReadCardData()", "text", text, kReadCardDataTextSize, act,
               Result(kStateError, "Encoder state file unusable"));
}

} // namespace encodersim
