// The body and the header text of a mail: the wizard's own mail (one text
// part, no Content-Type, no transfer encoding) is read here; anything MIME
// makes of a mail goes to GMime, in its module, loaded by the first such mail.
#include "register/decipher/DecipherModules.h"
#include "register/decipher/MailText.h"

namespace decipher {

std::optional<DecodedBody> DecodeBody(const MailParts& mail, std::string& error) {
    if (mail.Find("Content-Type") == nullptr) {
        const std::string* encodingField = mail.Find("Content-Transfer-Encoding");
        const std::string encoding = encodingField ? LowerToken(*encodingField) : std::string();
        if (encoding.empty() || encoding == "7bit" || encoding == "8bit" || encoding == "binary") {
            return BodyAsUtf8(std::string(mail.body), MailCharset::Unstated, error);
        }
    }
    return Mime().decodeBody(mail, error);
}

std::string DecodeHeaderText(std::string_view value) {
    std::string plain = *ToUtf8(value, MailCharset::Unstated);
    if (plain.find("=?") == std::string::npos) return plain;
    return Mime().decodeEncodedWords(plain);
}

}  // namespace decipher
