/*
 * tamblik32: the cipher that protects the card fields of a registration mail.
 *
 * Each Encrypt function works in place on the first `length` bytes of
 * `buffer`, keeps the length, turns a non-NUL byte only into a non-NUL byte
 * (and a NUL into a NUL), and undoes itself when called again with the same
 * key. Deciphering is therefore the same three calls in reverse order.
 * `key` is a NUL-terminated text; a null pointer counts as the empty key.
 *
 * Binary3toASCII4 turns 3 bytes into 4 printable characters (never a blank,
 * CR or LF) followed by a NUL; ASCII4toBinary3 turns those 4 characters back
 * into the same 3 bytes. Characters outside the encoding's set read as 0.
 */
#ifndef TAMBLIK32_TAMBLIK32_H
#define TAMBLIK32_TAMBLIK32_H

#include <stddef.h>

#if defined(TAMBLIK32_BUILDING)
#define TAMBLIK32_API __attribute__((visibility("default")))
#else
#define TAMBLIK32_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

TAMBLIK32_API void EncryptSubstitutionBlock(char *buffer, size_t length, const char *key);
TAMBLIK32_API void EncryptXORBlock(char *buffer, size_t length, const char *key);
TAMBLIK32_API void EncryptTranspositionBlock(char *buffer, size_t length, const char *key);

/* Writes 5 bytes: 4 characters and a NUL that the next group may overwrite. */
TAMBLIK32_API void Binary3toASCII4(const char *source, char *destination);
/* Reads 4 characters, writes 3 bytes. */
TAMBLIK32_API void ASCII4toBinary3(const char *source, char *destination);

#ifdef __cplusplus
}
#endif

#endif
