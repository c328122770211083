#pragma once
// Read-only registry with the desktop's calling shape: predefined roots, keys
// opened by path, values queried into a caller's buffer with type and size.
//
// By default the registry is the one of the Wine prefix ($WINEPREFIX, else
// ~/.wine): HKEY_CURRENT_USER is its user.reg, HKEY_LOCAL_MACHINE its
// system.reg and HKEY_CLASSES_ROOT the machine's Software\Classes. A missing
// or unreadable hive is simply an empty registry. Tests install a store of
// their own with SetRegistryStore or UseRegistryFolder.
//
// String values come back in UTF-8 (the locale's character set) and their
// sizes follow the desktop's rules for the 8-bit calls: a REG_SZ stored with
// its terminating NUL counts that NUL, one stored without it does not.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/registry/RegistryStore.h"

namespace platform {

using LONG = std::int32_t;

inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_MORE_DATA = 234;

// Access masks are accepted and recorded nowhere: the view is read only, so a
// request that includes write rights still opens an existing key for reading.
inline constexpr DWORD KEY_QUERY_VALUE = 0x0001;
inline constexpr DWORD KEY_SET_VALUE = 0x0002;
inline constexpr DWORD KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr DWORD KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr DWORD KEY_CREATE_LINK = 0x0020;
inline constexpr DWORD KEY_READ = 0x20019;
inline constexpr DWORD KEY_ALL_ACCESS = 0xF003F;

// Opens `subKey` (backslash-separated, any letter case; empty or null opens
// `key` itself again) below a predefined root or an open key. On success
// *result is a handle for RegQueryValueEx and RegCloseKey; on failure it is 0.
LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD options, DWORD samDesired, HKEY* result);

// Reads the value `valueName` (empty or null: the key's default value).
// With `data` null only the size is reported. When *dataSize is too small the
// call fails with ERROR_MORE_DATA and *dataSize holds the size needed.
// `type` (if not null) receives the value's type whenever the value exists.
LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD* reserved, DWORD* type,
                     unsigned char* data, DWORD* dataSize);

LONG RegCloseKey(HKEY key);

// Replaces the store behind the calls above; null returns to the Wine prefix.
// Keys already open keep reading the store they were opened in.
void SetRegistryStore(std::shared_ptr<const RegistryStore> store);

// Reads the hives user.reg and system.reg of `folder` from now on.
void UseRegistryFolder(const std::filesystem::path& folder);

// $WINEPREFIX, else ~/.wine.
std::filesystem::path DefaultWinePrefix();

}  // namespace platform
