/*
 * Serves the 8-bit registry calls over one current store, with a single mutex guarding the store,
 * the table of open handles and the next handle number. The store is built from the Wine prefix on
 * first lookup, and again after it has been reset to null. Each open handle keeps a shared_ptr to
 * the store it was opened in, so its key pointer stays valid after SetRegistryStore swaps stores.
 * Every query converts the stored value to caller form afresh.
 */
#include "platform/registry/Registry.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <pwd.h>
#include <unistd.h>

namespace platform {
namespace {

struct OpenKey {
  std::shared_ptr<const RegistryStore> store;  // keeps the key alive after a store change
  const RegistryKey* key;
};

// The send worker reads the registry while the window thread may too.
std::mutex mutex;
std::shared_ptr<const RegistryStore> currentStore;
std::map<HKEY, OpenKey> openKeys;
// Handles start at 0x1000 and step by 4, wrapping back to 0x1000 past 0x7FFFFFF0. They so stay
// below the predefined roots at 0x80000000.
HKEY nextHandle = 0x1000;

bool IsPredefined(HKEY key) {
  return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE;
}

std::shared_ptr<const RegistryStore> StoreLocked() {
  // Called with the mutex held, so only one thread builds the default store.
  if (!currentStore) currentStore = std::make_shared<HiveRegistry>(DefaultWinePrefix());
  return currentStore;
}

// Resolves a predefined root or an open handle; false for anything else.
bool Resolve(HKEY key, OpenKey& out) {
  if (IsPredefined(key)) {
    out.store = StoreLocked();
    // Null only for HKEY_CLASSES_ROOT when the machine hive has no Software\Classes; callers turn
    // that into ERROR_FILE_NOT_FOUND.
    out.key = out.store->FindKey(key, "");
    return true;
  }
  const auto it = openKeys.find(key);
  if (it == openKeys.end()) return false;
  out = it->second;
  return true;
}

// The value's bytes as the 8-bit calls hand them out.
std::vector<unsigned char> CallerForm(const RegistryValue& value) {
  // String data becomes UTF-8, so a stored NUL shrinks to one zero byte. "ab" stored with its NUL
  // is 6 bytes and comes out as 3.
  if (!IsStringType(value.type)) return value.data;
  const std::string text = Utf16LeToUtf8(value.data.data(), value.data.size());
  return {text.begin(), text.end()};
}

}  // namespace

std::filesystem::path DefaultWinePrefix() {
  // An empty WINEPREFIX counts as unset. Without HOME, the home folder comes from the password
  // database.
  if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && *prefix != '\0') return prefix;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    const passwd* entry = getpwuid(getuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  return std::filesystem::path(home != nullptr ? home : "/nonexistent") / ".wine";
}

void SetRegistryStore(std::shared_ptr<const RegistryStore> store) {
  const std::lock_guard lock(mutex);
  currentStore = std::move(store);
}

void UseRegistryFolder(const std::filesystem::path& folder) {
  SetRegistryStore(std::make_shared<HiveRegistry>(folder));
}

LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD /*options*/, DWORD /*samDesired*/, HKEY* result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = 0;
  const std::lock_guard lock(mutex);
  OpenKey parent;
  if (!Resolve(key, parent)) return ERROR_INVALID_HANDLE;
  if (parent.key == nullptr) return ERROR_FILE_NOT_FOUND;
  const RegistryKey* found = parent.key;
  std::string_view path = subKey != nullptr ? subKey : "";
  // Empty parts from doubled or edge backslashes are skipped. Child matches each part in any
  // letter case.
  while (found != nullptr && !path.empty()) {
    const auto slash = path.find('\\');
    const auto part = path.substr(0, slash);
    if (!part.empty()) found = found->Child(part);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  if (found == nullptr) return ERROR_FILE_NOT_FOUND;
  const HKEY handle = nextHandle;
  nextHandle = nextHandle >= 0x7FFFFFF0u ? 0x1000 : nextHandle + 4;
  // The handle keeps the store the key was found in.
  openKeys[handle] = {parent.store, found};
  *result = handle;
  return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD* reserved, DWORD* type,
                     unsigned char* data, DWORD* dataSize) {
  if (reserved != nullptr || (data != nullptr && dataSize == nullptr)) return ERROR_INVALID_PARAMETER;
  const std::lock_guard lock(mutex);
  OpenKey open;
  if (!Resolve(key, open)) return ERROR_INVALID_HANDLE;
  if (open.key == nullptr) return ERROR_FILE_NOT_FOUND;
  const RegistryValue* value = open.key->Value(valueName != nullptr ? valueName : "");
  if (value == nullptr) return ERROR_FILE_NOT_FOUND;
  if (type != nullptr) *type = value->type;
  const auto bytes = CallerForm(*value);
  const auto size = static_cast<DWORD>(bytes.size());
  // With dataSize null only the type is reported, even when `data` is given.
  if (dataSize == nullptr) return ERROR_SUCCESS;
  // A buffer that is too small gets the needed size. With `data` null, the size alone is written
  // and the call succeeds.
  if (data != nullptr && *dataSize < size) {
    *dataSize = size;
    return ERROR_MORE_DATA;
  }
  if (data != nullptr && size != 0) std::memcpy(data, bytes.data(), size);
  *dataSize = size;
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  // Predefined roots are never in the table, so closing one always succeeds.
  if (IsPredefined(key)) return ERROR_SUCCESS;
  const std::lock_guard lock(mutex);
  return openKeys.erase(key) != 0 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

}  // namespace platform
