// libRFL32: the port and guest card functions, forwarded to the simulated device.
#include "RFL32.h"

#include "encoder-sim/EncoderDevice.h"

extern "C" {

// Each exported function is a thin C entry point that forwards to the shared simulated device, so
// both libraries act on the same state file.
RFL32_API short RFL32_CALL OpenPort(void)
{
    return encodersim::OpenPort();
}

// Returns whatever the simulated device reports.
RFL32_API short RFL32_CALL Buzzer(void)
{
    return encodersim::Buzzer();
}

// All twelve arguments are passed through unchanged, including cardData, which must be at least 41
// bytes.
RFL32_API short RFL32_CALL RoomCard(int hotel, int cardIndex, int cardKind, int agent, int reserved,
                                    const char* startTime, const char* endTime, const char* lockNo,
                                    unsigned char room, unsigned char deadbolt, unsigned char guestCode,
                                    char* cardData)
{
    return encodersim::RoomCard(hotel, cardIndex, cardKind, agent, reserved, startTime, endTime, lockNo, room,
                                deadbolt, guestCode, cardData);
}

// The text buffer must be at least 73 bytes.
RFL32_API short RFL32_CALL ReadCard(char* text)
{
    return encodersim::ReadCard(text);
}

// Forwards the cancel request unchanged.
RFL32_API short RFL32_CALL LogoutCard(int hotel, int agent, char* text)
{
    return encodersim::LogoutCard(hotel, agent, text);
}

} // extern "C"
