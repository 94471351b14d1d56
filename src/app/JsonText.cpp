#include "app/JsonText.h"

#include <cstdint>

namespace vantrel::app {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The length of the valid UTF-8 sequence at the start of bytes, or 0 when there is none
// (a stray continuation byte, an overlong form, a surrogate, a value past U+10FFFF, a cut
// sequence).
std::size_t validSequenceLength(std::string_view bytes) {
    const auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byteAt(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        return 0;
    }
    if (bytes.size() < length) return 0;
    if (byteAt(1) < low || byteAt(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byteAt(i) < 0x80 || byteAt(i) > 0xBF) return 0;
    return length;
}

void appendEscape(std::string& out, const char* prefix, std::uint8_t byte) {
    out += prefix;
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0xF];
}

void appendText(std::string& out, const nlohmann::ordered_json& value, int indent, int depth) {
    const std::string inner(static_cast<std::size_t>(indent * (depth + 1)), ' ');
    const std::string outer(static_cast<std::size_t>(indent * depth), ' ');
    if (value.is_object()) {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += ",\n";
            first = false;
            out += inner;
            out += jsonString(key);
            out += ": ";
            appendText(out, member, indent, depth + 1);
        }
        out += '\n';
        out += outer;
        out += '}';
    } else if (value.is_array()) {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ",\n";
            first = false;
            out += inner;
            appendText(out, element, indent, depth + 1);
        }
        out += '\n';
        out += outer;
        out += ']';
    } else if (value.is_string()) {
        out += jsonString(value.get_ref<const std::string&>());
    } else {
        out += value.dump();
    }
}

}  // namespace

std::string jsonString(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 2);
    out += '"';
    while (!bytes.empty()) {
        const auto byte = static_cast<std::uint8_t>(bytes.front());
        const std::size_t length = validSequenceLength(bytes);
        if (length == 0) {
            appendEscape(out, "\\udc", byte);  // U+DC80 + byte: 0x80..0xFF give dc80..dcff
            bytes.remove_prefix(1);
            continue;
        }
        if (length > 1) {
            out.append(bytes.substr(0, length));
        } else if (byte == '"') {
            out += "\\\"";
        } else if (byte == '\\') {
            out += "\\\\";
        } else if (byte == '\b') {
            out += "\\b";
        } else if (byte == '\f') {
            out += "\\f";
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20) {
            appendEscape(out, "\\u00", byte);
        } else {
            out += static_cast<char>(byte);
        }
        bytes.remove_prefix(length);
    }
    out += '"';
    return out;
}

std::string jsonText(const nlohmann::ordered_json& document, int indent) {
    std::string out;
    appendText(out, document, indent, 0);
    return out;
}

}  // namespace vantrel::app
