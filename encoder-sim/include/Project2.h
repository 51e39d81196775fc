/* Project2: guest card description for the bench tool. */
#ifndef PROJECT2_H
#define PROJECT2_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#  define PROJECT2_API __declspec(dllimport)
#  define PROJECT2_CALL __stdcall
#else
#  define PROJECT2_API __attribute__((visibility("default")))
#  define PROJECT2_CALL
#endif

/* Describes the card on the encoder in readable text (at least 151 bytes).
 * Returns 1 for a guest card, 2 for a card that is not a guest card, and
 * other values when no card could be read. */
PROJECT2_API int PROJECT2_CALL ReadCardData(char *text);

#ifdef __cplusplus
}
#endif

#endif
