// The MIME module: what GMime makes of a mail that is more than the wizard's
// one plain text part.
#include "register/decipher/DecipherModules.h"
#include "register/decipher/MailText.h"

#include <gmime/gmime.h>

#include <string>
#include <string_view>

namespace decipher {

namespace {

void StartGmime() {
    static const bool started = [] {
        g_mime_init();
        return true;
    }();
    (void)started;
}

// Drops a GObject reference at the end of a scope.
template <typename T>
class Ref {
public:
    explicit Ref(T* object) : object_(object) {}
    ~Ref() {
        if (object_ != nullptr) g_object_unref(object_);
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* get() const { return object_; }

private:
    T* object_;
};

// The part that holds the text of a mail: the first text/plain part that is
// no attachment, else the first text part of any kind, searched depth first
// through every multipart.
GMimePart* TextPart(GMimeObject* object, bool plainOnly) {
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i) {
            if (GMimePart* part = TextPart(g_mime_multipart_get_part(multipart, i), plainOnly)) return part;
        }
        return nullptr;
    }
    if (!GMIME_IS_PART(object)) return nullptr;
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (type != nullptr && !g_mime_content_type_is_type(type, "text", plainOnly ? "plain" : "*")) return nullptr;
    if (GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object)) {
        if (g_mime_content_disposition_is_attachment(disposition)) return nullptr;
    }
    return GMIME_PART(object);
}

// Whether a base64 body holds only what base64 may hold; the decoder itself
// passes over anything else, which would hide a damaged mail.
bool IsBase64Text(std::string_view text) {
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '/' || c == '=' || c == '\r' || c == '\n' || c == ' ' || c == '\t';
        if (!ok) return false;
    }
    return true;
}

std::optional<DecodedBody> ToUtf8Body(std::string bytes, const char* declared, std::string& error);

std::string StreamBytes(GMimeStream* stream) {
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    return bytes ? std::string(reinterpret_cast<const char*>(bytes->data), bytes->len) : std::string();
}

std::optional<DecodedBody> DecodeMimeBody(const MailParts& mail, std::string& error) {
    StartGmime();
    // A single text part in no transfer encoding (the wizard's own mail) has
    // nothing to decode: only its character set is read.
    const std::string* type = mail.Find("Content-Type");
    const std::string* encodingField = mail.Find("Content-Transfer-Encoding");
    const std::string encoding = encodingField ? LowerToken(*encodingField) : std::string();
    if (encoding.empty() || encoding == "7bit" || encoding == "8bit" || encoding == "binary") {
        if (type == nullptr) return ToUtf8Body(std::string(mail.body), nullptr, error);
        Ref<GMimeContentType> contentType(g_mime_content_type_parse(nullptr, type->c_str()));
        if (contentType.get() && g_mime_content_type_is_type(contentType.get(), "text", "plain")) {
            return ToUtf8Body(std::string(mail.body), g_mime_content_type_get_parameter(contentType.get(), "charset"),
                              error);
        }
    }
    // GMime sees the MIME fields and the body: a registration's body begins
    // without an empty line (its first row is no header field), which a MIME
    // parser would take for a broken field and drop.
    std::string entity;
    for (const auto& header : mail.headers) {
        if (header.name.size() < 8 || LowerToken(header.name.substr(0, 8)) != "content-") continue;
        entity.append(header.name);
        entity += ':';
        entity += header.value;
        entity += '\n';
    }
    entity += '\n';
    entity.append(mail.body);
    Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(entity.data(), entity.size()));
    Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    Ref<GMimeObject> root(g_mime_parser_construct_part(parser.get(), nullptr));
    GMimePart* part = root.get() ? TextPart(root.get(), true) : nullptr;
    if (part == nullptr && root.get()) part = TextPart(root.get(), false);
    if (part == nullptr) {
        error = "the mail holds no text part";
        return std::nullopt;
    }
    const GMimeContentEncoding partEncoding = g_mime_part_get_content_encoding(part);
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (content == nullptr) {
        error = "the mail's text part is empty";
        return std::nullopt;
    }
    if (partEncoding == GMIME_CONTENT_ENCODING_UUENCODE) {
        error = "transfer encoding \"x-uuencode\" is not understood";
        return std::nullopt;
    }
    if (partEncoding == GMIME_CONTENT_ENCODING_BASE64) {
        Ref<GMimeStream> raw(g_mime_stream_mem_new());
        g_mime_stream_reset(g_mime_data_wrapper_get_stream(content));
        g_mime_stream_write_to_stream(g_mime_data_wrapper_get_stream(content), raw.get());
        if (!IsBase64Text(StreamBytes(raw.get()))) {
            error = "the base64 body is damaged";
            return std::nullopt;
        }
    }
    Ref<GMimeStream> decodedStream(g_mime_stream_mem_new());
    if (g_mime_data_wrapper_write_to_stream(content, decodedStream.get()) < 0) {
        error = "the mail's text cannot be decoded";
        return std::nullopt;
    }
    std::string bytes = StreamBytes(decodedStream.get());
    // Mails are handled with LF line ends.
    if (bytes.find('\r') != std::string::npos) {
        std::string lf;
        lf.reserve(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
            lf += bytes[i];
        }
        bytes = std::move(lf);
    }

    return ToUtf8Body(std::move(bytes), g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset"),
                      error);
}

std::optional<DecodedBody> ToUtf8Body(std::string bytes, const char* declared, std::string& error) {
    const std::string_view named = declared ? declared : "";
    if (const auto known = KnownCharset(named)) return BodyAsUtf8(std::move(bytes), *known, error);
    // Any other character set iconv knows.
    const std::string charset = LowerToken(named);
    const iconv_t converter = g_mime_iconv_open("UTF-8", charset.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        error = "character set \"" + charset + "\" is not understood";
        return std::nullopt;
    }
    char* converted = g_mime_iconv_strndup(converter, bytes.data(), bytes.size());
    g_mime_iconv_close(converter);
    if (converted == nullptr) {
        error = "the body is not valid " + charset;
        return std::nullopt;
    }
    bytes = converted;
    g_free(converted);
    return BodyAsUtf8(std::move(bytes), MailCharset::Unstated, error);
}

std::string DecodeEncodedWords(const std::string& plain) {
    StartGmime();
    char* decoded = g_mime_utils_header_decode_text(nullptr, plain.c_str());
    if (decoded == nullptr) return plain;
    std::string out = *ToUtf8(decoded, MailCharset::Unstated);
    g_free(decoded);
    return out;
}

}  // namespace

}  // namespace decipher

REGISTER_DECIPHER_MODULE(mime, MimeModule) {
    static const decipher::MimeModule table{decipher::kModuleInterface, &decipher::DecodeMimeBody,
                                            &decipher::DecodeEncodedWords};
    return &table;
}
