#pragma once
// register.dat: the configuration the registration program reads once at
// start-up, from the current directory, and never writes.

#include "register/core/FailureReport.h"
#include "register/core/RegistrationRecord.h"

#include <memory>
#include <string>

namespace reg {

inline constexpr char kConfigFileName[] = "register.dat";

// The cipher key used when register.dat names none ([Information] CipherKey).
// Whoever deciphers the card fields needs the same sentence.
inline constexpr char kBuiltInCipherKey[] =
    "Every registration card that travels through the post office is sealed against curious eyes now.";
static_assert(sizeof(kBuiltInCipherKey) == 97, "the built-in key is a 96-character sentence");

// Where registrations go when register.dat names no Username.
inline constexpr char kBuiltInRecipientEmail[] = "registrations@vendor.example";

// Text of an introduction line that register.dat announces but does not hold.
inline constexpr char kMissingLineText[] = "** LINE ERROR **";

// Values are read through a buffer of this size, as the desktop's profile
// reading does: at most 255 characters.
inline constexpr std::size_t kProfileBufferSize = 256;

// "<current directory>/register.dat". When the current directory cannot be
// found, reports "Getting current directory failed" / "FAIL" and returns the
// bare file name, which the system resolves against wherever we are.
std::string ConfigPathInCurrentDirectory(FailureReport& report);

// Reads the [Information] keys and the [CustomerIntroduction] lines of
// `configPath` into `record`. A missing file, or one that is not a regular
// file, gives every default. Values arrive as UTF-8, the record's encoding; an
// older file in Windows-1252 is converted.
void LoadRegistrationConfig(RegistrationRecord& record, const std::string& configPath, FailureReport& report);

// Creates the record and loads register.dat from the current directory into
// it. Returns null after reporting "Memory Allocation Error" / "ERROR" when
// the record cannot be allocated.
std::unique_ptr<RegistrationRecord> CreateRegistrationRecord(FailureReport& report);

// [Information] CipherKey of `configPath` (at most 255 characters), or the
// built-in sentence when the file, the key or its value is missing.
std::string ReadCipherKey(const std::string& configPath);

}  // namespace reg
