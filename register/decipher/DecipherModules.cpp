/*
 * Loads optional shared modules from a folder that is fixed at build time relative to the running
 * executable, and hands out each module's function table. Load runs once per table type and keeps
 * in statics either the table or the reason it failed. Later calls repeat that first outcome
 * without touching the file system again. Mime and Digest turn a failure into a ModuleMissing
 * exception, while Imap and Postgres return null with the reason. ImapMailbox::Open,
 * OpenPostgresLedger and Sha256Hex forward their work to the loaded tables.
 */
#include "register/decipher/DecipherModules.h"

#include "register/decipher/Sha256.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <dlfcn.h>
#include <unistd.h>

#ifndef REGISTER_DECIPHER_MODULE_DIR
#error "REGISTER_DECIPHER_MODULE_DIR: where the modules lie, relative to the program's folder"
#endif

namespace decipher {

namespace {

// The folder of the running program's own file; the kernel names it, so
// neither the current folder nor the way the program was started matters.
std::string ProgramFolder(std::string& error) {
    char path[PATH_MAX];
    // readlink does not add a NUL, so one byte is held back and the returned length is used to
    // build the string.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        error = std::string("cannot find the program's own folder: ") + std::strerror(errno);
        return {};
    }
    std::string folder(path, static_cast<std::size_t>(length));
    // The trailing slash is kept, so "/opt/app/bin/prog" becomes "/opt/app/bin/".
    folder.erase(folder.rfind('/') + 1);
    return folder;
}

// Loads `name`.so once and returns its table, or null with the reason.
template <typename Table>
const Table* Load(const char* name, const char* what, std::string& error) {
    struct Loaded {
        const Table* table = nullptr;
        std::string error;
    };
    // There is one Loaded and one once_flag per Table type. Each module is therefore tried at most
    // once, even from several threads, and a failed load is remembered and never retried.
    static Loaded loaded;
    static std::once_flag once;
    std::call_once(once, [&] {
        std::string folderError;
        const std::string folder = ProgramFolder(folderError);
        const std::string path =
            std::filesystem::path(folder + REGISTER_DECIPHER_MODULE_DIR "/" + name + ".so").lexically_normal().string();
        const auto missing = [&](const std::string& why) {
            loaded.error = std::string("cannot load the part of register-decipher that ") + what + " (" + why +
                           "); install register-decipher again";
        };
        if (folder.empty()) return missing(folderError);
        // Never unloaded: the rows and mailboxes it makes live until the end.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return missing(::dlerror());
        const std::string symbol = std::string("register_decipher_module_") + name;
        using Entry = const Table* (*)();
        const auto entry = reinterpret_cast<Entry>(::dlsym(handle, symbol.c_str()));
        const Table* table = entry ? entry() : nullptr;
        // The module is refused with the same message if it lacks the entry symbol, returns a null
        // table, or carries another interface number.
        if (table == nullptr || table->interface != kModuleInterface) {
            return missing(path + " belongs to another version of register-decipher");
        }
        loaded.table = table;
    });
    // error is written only on failure; on success the caller's string is left untouched.
    if (loaded.table == nullptr) error = loaded.error;
    return loaded.table;
}

template <typename Table>
const Table& LoadOrThrow(const char* name, const char* what) {
    std::string error;
    const Table* table = Load<Table>(name, what, error);
    if (table == nullptr) throw ModuleMissing(error);
    return *table;
}

}  // namespace

const MimeModule& Mime() { return LoadOrThrow<MimeModule>("mime", "reads MIME mail"); }

const DigestModule& Digest() { return LoadOrThrow<DigestModule>("digest", "computes mail keys"); }

const ImapModule* Imap(std::string& error) { return Load<ImapModule>("imap", "reads IMAP mailboxes", error); }

const PostgresModule* Postgres(std::string& error) {
    return Load<PostgresModule>("postgres", "uses PostgreSQL ledgers", error);
}

std::unique_ptr<ImapMailbox> ImapMailbox::Open(const ImapOptions& options, std::string& error) {
    const ImapModule* module = Imap(error);
    return module ? module->open(options, error) : nullptr;
}

std::unique_ptr<RegistrationLedger> OpenPostgresLedger(const std::string& conninfo, bool forImport, std::string& error) {
    const PostgresModule* module = Postgres(error);
    return module ? module->open(conninfo, forImport, error) : nullptr;
}

std::string Sha256Hex(std::string_view bytes) { return Digest().sha256Hex(bytes); }

}  // namespace decipher
