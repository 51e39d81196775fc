/* RFL32: port and guest card functions of the USB card encoder.
 * The card functions behave as those of V9RFL32 (see V9RFL32.h). */
#ifndef RFL32_H
#define RFL32_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#  define RFL32_API __declspec(dllimport)
#  define RFL32_CALL __stdcall
#else
#  define RFL32_API __attribute__((visibility("default")))
#  define RFL32_CALL
#endif

/* Opens the encoder port. Returns 0 when it is open. */
RFL32_API short RFL32_CALL OpenPort(void);

RFL32_API short RFL32_CALL Buzzer(void);
RFL32_API short RFL32_CALL RoomCard(int hotel, int cardIndex, int cardKind, int agent, int reserved,
                                    const char *startTime, const char *endTime, const char *lockNo,
                                    unsigned char room, unsigned char deadbolt, unsigned char guestCode,
                                    char *cardData);
RFL32_API short RFL32_CALL ReadCard(char *text);
RFL32_API short RFL32_CALL LogoutCard(int hotel, int agent, char *text);

#ifdef __cplusplus
}
#endif

#endif
