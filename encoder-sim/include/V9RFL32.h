/* V9RFL32: guest card functions of the USB card encoder.
 *
 * Texts are NUL-terminated; every out buffer belongs to the caller, is
 * zero-filled by the caller and is never written past the smallest size the
 * documentation names for it. */
#ifndef V9RFL32_H
#define V9RFL32_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#  define V9RFL32_API __declspec(dllimport)
#  define V9RFL32_CALL __stdcall
#else
#  define V9RFL32_API __attribute__((visibility("default")))
#  define V9RFL32_CALL
#endif

/* Sounds the encoder's buzzer. The result carries no meaning. */
V9RFL32_API short V9RFL32_CALL Buzzer(void);

/* Writes a guest card.
 *   hotel       hotel number
 *   cardIndex   card index 0..15 (a later index overrides an earlier card)
 *   cardKind    201 for a guest card
 *   agent       agent / issuer code
 *   reserved    0
 *   startTime   "YYMMDDhhnn", YY = year - 2009
 *   endTime     "YYMMDDhhnn", YY = year - 2009
 *   lockNo      lock number (digits)
 *   room        room byte
 *   deadbolt    non-zero: the card opens a deadbolted door
 *   guestCode   guest code byte
 *   cardData    out, at least 41 bytes: characters 1-32 are the block written
 *               to the card, 19-26 of them the card number (8 hex digits)
 * Returns 0 when the encoder accepted the write. */
V9RFL32_API short V9RFL32_CALL RoomCard(int hotel, int cardIndex, int cardKind, int agent, int reserved,
                                        const char *startTime, const char *endTime, const char *lockNo,
                                        unsigned char room, unsigned char deadbolt, unsigned char guestCode,
                                        char *cardData);

/* Reads the card on the encoder into text (at least 73 bytes):
 * characters 5-6 are "01" for a valid guest card, 7-38 the card's block,
 * 25-32 the card number. Returns 0 when a card was read. */
V9RFL32_API short V9RFL32_CALL ReadCard(char *text);

/* Cancels the card on the encoder. text (at least 41 bytes) receives the
 * cancelled block: its characters 6-32 equal characters 12-38 of a
 * following ReadCard. Returns 0 when the card was cancelled. */
V9RFL32_API short V9RFL32_CALL LogoutCard(int hotel, int agent, char *text);

#ifdef __cplusplus
}
#endif

#endif
