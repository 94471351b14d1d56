#pragma once
// JSON text for any string the system can hold, paths above all: a path on Linux is any
// bytes but NUL and '/', not necessarily UTF-8, and the JSON library refuses (throws at)
// bytes that are not. Text that is UTF-8 is written as it is (with the JSON escapes); each
// byte that is not part of valid UTF-8 is written as the escape "\udcXX", the lone low
// surrogate U+DC80 + the byte (the "surrogateescape" convention). No valid UTF-8 text can
// hold a lone surrogate, so the bytes come back exactly: Python's
// os.fsencode(json.loads(text)) gives them again.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantrel::app {

// The JSON string literal of bytes, quotes included.
std::string jsonString(std::string_view bytes);

// The document as the JSON library's dump(indent) lays it out, with every string written by
// jsonString.
std::string jsonText(const nlohmann::ordered_json& document, int indent);

}  // namespace vantrel::app
