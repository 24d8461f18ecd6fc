/*
 * Standalone text helpers that read `std::string_view` input and return new strings, indexes or
 * counts, with no shared state between calls. Searches go left to right and match exact bytes,
 * except `ContemSaixa`, which ignores ASCII case. `GerarGUID` alone reads from the system, taking
 * random bytes from `getrandom`.
 */
#include "core/Texto.h"

#include <fmt/format.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/sys/Encoding.h"

namespace vorn {

std::string_view Aparado(std::string_view Texto) {
    const auto inicio = Texto.find_first_not_of(" \t\r\n");
    // Blank or empty text gives an empty view here, before `fim - inicio` could be computed from
    // npos.
    if (inicio == std::string_view::npos) return {};
    const auto fim = Texto.find_last_not_of(" \t\r\n");
    return Texto.substr(inicio, fim - inicio + 1);
}

std::string SomenteNumeros(std::string_view Texto) {
    std::string out;
    for (const char c : Texto) {
        if (c >= '0' && c <= '9') out.push_back(c);
    }
    return out;
}

std::string SomenteAlfanumericos(std::string_view Texto) {
    std::string out;
    for (const char c : Texto) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) out.push_back(c);
    }
    return out;
}

// Takes the first `Inicio`, then the first `Fim` after it. For example, "<a>", "</a>" in
// "x<a>12</a>" gives "12". A missing marker and adjacent markers both give an empty string.
std::string RetornaTextoEntre(std::string_view Inicio, std::string_view Fim, std::string_view Texto) {
    const size_t a = Texto.find(Inicio);
    if (a == std::string_view::npos) return {};
    const size_t inicio = a + Inicio.size();
    const size_t b = Texto.find(Fim, inicio);
    if (b == std::string_view::npos) return {};
    return std::string(Texto.substr(inicio, b - inicio));
}

int ContarOcorrencias(std::string_view Trecho, std::string_view Texto) {
    // An empty `Trecho` would be found again at the same position forever, so it counts as zero.
    if (Trecho.empty()) return 0;
    int n = 0;
    size_t pos = Texto.find(Trecho);
    while (pos != std::string_view::npos) {
        ++n;
        // Matches do not overlap: "aa" in "aaaa" counts 2.
        pos = Texto.find(Trecho, pos + Trecho.size());
    }
    return n;
}

// 32 uppercase hex digits without hyphens. An empty string when `getrandom` fails for any reason
// other than an interrupt.
std::string GerarGUID() {
    std::array<unsigned char, 16> bytes{};
    size_t lidos = 0;
    while (lidos < bytes.size()) {
        // `getrandom` may return fewer bytes than asked, so the loop keeps asking until all 16 are
        // filled.
        const ssize_t n = getrandom(bytes.data() + lidos, bytes.size() - lidos, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {};
        }
        lidos += static_cast<size_t>(n);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string out;
    out.reserve(32);
    for (const unsigned char b : bytes) out += fmt::format("{:02X}", b);
    return out;
}

// The first exact, case-sensitive match; -1 when there is none.
int IndiceTexto(std::string_view Texto, std::span<const std::string> Lista) {
    for (size_t i = 0; i < Lista.size(); ++i) {
        if (Lista[i] == Texto) return static_cast<int>(i);
    }
    return -1;
}

int IndiceTexto(std::string_view Texto, std::initializer_list<std::string_view> Lista) {
    int i = 0;
    for (const auto& item : Lista) {
        if (item == Texto) return i;
        ++i;
    }
    return -1;
}

bool ContemSemCaixa(std::span<const std::string> Lista, std::string_view Texto) {
    return std::any_of(Lista.begin(), Lista.end(),
                       [&](const std::string& item) { return sys::EqualsIgnoreCaseAscii(item, Texto); });
}

std::string SubstituirTodos(std::string_view Texto, std::string_view De, std::string_view Para) {
    if (De.empty()) return std::string(Texto);
    std::string saida;
    saida.reserve(Texto.size());
    std::size_t inicio = 0;
    // The search resumes in the source after each match, so the replacement is never searched
    // again: replacing "aa" by "b" in "aaa" gives "ba".
    for (std::size_t pos = Texto.find(De); pos != std::string_view::npos; pos = Texto.find(De, inicio)) {
        saida.append(Texto.substr(inicio, pos - inicio));
        saida.append(Para);
        inicio = pos + De.size();
    }
    saida.append(Texto.substr(inicio));
    return saida;
}

}  // namespace vorn
