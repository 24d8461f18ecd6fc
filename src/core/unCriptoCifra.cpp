/*
 * Scrambles text against a repeating key, one UTF-16 code unit at a time through a chosen step
 * function, and wraps the platform Base64 with the text and byte conversions.
 */
#include "core/unCriptoCifra.h"

#include <stdexcept>
#include <utility>

#include "platform/sys/Encoding.h"

namespace vorn {

namespace {

// Walks the text's UTF-16 code units with the key repeating from its first character; the
// arithmetic wraps like 16-bit character codes.
std::string Embaralhar(const std::string& Texto, const std::string& Chave, int (*passo)(int t, int c)) {
    const std::u16string texto = sys::Utf8ToUtf16(Texto);
    const std::u16string chave = sys::Utf8ToUtf16(Chave);
    if (chave.empty()) throw std::invalid_argument("A chave de cifragem não pode ser vazia.");
    std::u16string saida(texto.size(), u'\0');
    for (size_t i = 0; i < texto.size(); ++i) {
        // Position i pairs with key unit i modulo the key length, so a 3-unit key reuses its first
        // unit at i = 3.
        const int r = passo(texto[i], chave[i % chave.size()]);
        saida[i] = static_cast<char16_t>(r & 0xFFFF);
    }
    return sys::Utf16ToUtf8(saida);
}

// Example: 'A' (65) with key 'B' (66) sums to 131, neither at least 222 nor below 127, so 131 - 95
// = 36, '$'.
int PassoCifrar(int t, int c) {
    const int s = t + c;
    if (s >= 222) return s - 190;
    if (s < 127) return s;
    return s - 95;
}

// Undoes PassoCifrar branch by branch: 36 ('$') with key 66 gives -30, neither at least 32 nor
// below -63, so -30 + 95 = 65, 'A'.
int PassoDecifrar(int t, int c) {
    const int d = t - c;
    if (d >= 32) return d;
    if (d < -63) return d + 190;
    return d + 95;
}

// '7' (55) with key '8' (56) sums to 111, at least 108, so 111 - 60 = 51, '3'.
int PassoNumerico(int t, int c) {
    const int s = t + c;
    if (s >= 108) return s - 60;
    if (s >= 98) return s - 50;
    if (s >= 88) return s - 40;
    if (s >= 78) return s - 30;
    if (s >= 68) return s - 20;
    if (s >= 58) return s - 10;
    return s;
}

constexpr size_t kCaracteresPorLinha = 76;

std::string Codificar(std::string_view bytes, size_t porLinha) {
    return sys::Base64Encode(bytes, porLinha);
}

std::string Decodificar(std::string_view texto) {
    auto bytes = sys::Base64Decode(texto, sys::Base64Reading::kMime);
    if (!bytes) throw std::runtime_error("Texto Base64 inválido.");
    return std::move(*bytes);
}

}  // namespace

std::string Cifrar(const std::string& Texto, const std::string& Chave) {
    return Embaralhar(Texto, Chave, PassoCifrar);
}

std::string Decifrar(const std::string& Texto, const std::string& Chave) {
    return Embaralhar(Texto, Chave, PassoDecifrar);
}

std::string CifrarNumerico(const std::string& Texto, const std::string& Chave) {
    return Embaralhar(Texto, Chave, PassoNumerico);
}

std::string CodificarBase64(const std::string& Texto, bool UTF8) {
    return Codificar(UTF8 ? Texto : sys::Utf8ToCp1252(Texto), kCaracteresPorLinha);
}

std::string DecodificarBase64(const std::string& Texto, bool UTF8) {
    const std::string bytes = Decodificar(Texto);
    return UTF8 ? sys::Utf16ToUtf8(sys::Utf8ToUtf16(bytes)) : sys::Cp1252ToUtf8(bytes);
}

std::string CodificarBase64Bytes(std::string_view bytes) {
    // A line length of 0 gives the single-line form, unlike the 76 per line of CodificarBase64.
    return Codificar(bytes, 0);
}

std::string DecodificarBase64Bytes(std::string_view texto) {
    return Decodificar(texto);
}

}  // namespace vorn
