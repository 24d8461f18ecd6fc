// Keyed text scrambling and Base64.
//
// The scramblers work on the UTF-16 code units of the text (UTF-8 in, UTF-8 out). For printable
// ASCII text and key the result is printable ASCII and Decifrar(Cifrar(x, k), k) == x.
// They raise std::invalid_argument for an empty key.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

std::string Cifrar(const std::string& Texto, const std::string& Chave);
std::string Decifrar(const std::string& Texto, const std::string& Chave);
// Digits with a key of digits give digits. No inverse.
std::string CifrarNumerico(const std::string& Texto, const std::string& Chave);

// MIME Base64 (lines of 76 characters separated by CR LF) of the text's bytes: UTF-8 when
// `UTF8`, otherwise Windows-1252 (characters that code page cannot hold become '?').
std::string CodificarBase64(const std::string& Texto, bool UTF8);
// Decodes Base64 (CR, LF and blanks are skipped); the bytes are read as UTF-8 when `UTF8`
// (invalid sequences become U+FFFD), otherwise as Windows-1252. Raises std::runtime_error on
// text that is not Base64.
std::string DecodificarBase64(const std::string& Texto, bool UTF8);

// Binary data: Base64 on one line, and back to the raw bytes (same input rules as above).
std::string CodificarBase64Bytes(std::string_view bytes);
std::string DecodificarBase64Bytes(std::string_view texto);

}  // namespace vorn
