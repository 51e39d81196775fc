// libV9RFL32: the guest card functions, forwarded to the simulated device.
#include "V9RFL32.h"

#include "encoder-sim/EncoderDevice.h"

extern "C" {

// Same device call as the RFL32 Buzzer, so both libraries share one beep count.
V9RFL32_API short V9RFL32_CALL Buzzer(void)
{
    return encodersim::Buzzer();
}

// Arguments are passed through in order, and cardData must hold at least 41 bytes.
V9RFL32_API short V9RFL32_CALL RoomCard(int hotel, int cardIndex, int cardKind, int agent, int reserved,
                                        const char* startTime, const char* endTime, const char* lockNo,
                                        unsigned char room, unsigned char deadbolt, unsigned char guestCode,
                                        char* cardData)
{
    return encodersim::RoomCard(hotel, cardIndex, cardKind, agent, reserved, startTime, endTime, lockNo, room,
                                deadbolt, guestCode, cardData);
}

// The text buffer must be at least 73 bytes.
V9RFL32_API short V9RFL32_CALL ReadCard(char* text)
{
    return encodersim::ReadCard(text);
}

// Forwards to the shared device, so a card cancelled here is cancelled for every library.
V9RFL32_API short V9RFL32_CALL LogoutCard(int hotel, int agent, char* text)
{
    return encodersim::LogoutCard(hotel, agent, text);
}

} // extern "C"
