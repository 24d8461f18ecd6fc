#include "turnstile/QuadroCatraca.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/sys/Encoding.h"

namespace vorn {

namespace {

std::uint8_t Byte(char c) {
    return static_cast<std::uint8_t>(c);
}

// Adds dropped bytes to the pieces, joining them to the last piece when it was dropped for the same
// reason (a run of stray bytes is one piece, not one per byte).
void Descartar(std::vector<TQuadroRecebido>& Prontos, std::string_view Motivo, std::string_view Bytes) {
    if (!Prontos.empty() && !Prontos.back().Valido && Prontos.back().Motivo == Motivo) {
        Prontos.back().Bytes.append(Bytes);
        return;
    }
    TQuadroRecebido q;
    q.Motivo = std::string(Motivo);
    q.Bytes = std::string(Bytes);
    Prontos.push_back(std::move(q));
}

enum class TEstadoQuadro { Incompleto, ComprimentoInvalido, SemFim, Interrompido, ChecksumInvalido, Valido };

struct TExameQuadro {
    TEstadoQuadro Estado = TEstadoQuadro::Incompleto;
    std::size_t Tamanho = 0;  // the whole frame's size, once its length is known
};

std::size_t ComprimentoCarga(std::string_view Bytes, std::size_t Inicio) {
    return static_cast<std::size_t>(Byte(Bytes[Inicio + 1])) |
           static_cast<std::size_t>(Byte(Bytes[Inicio + 2])) << 8;
}

// What the bytes starting with a frame start (0x02) hold. A payload is message text: a frame start
// inside it means this start was a stray byte (a run of stray 0x02 before a frame could otherwise
// pass every check and swallow the frame).
TExameQuadro Examinar(std::string_view Bytes) {
    if (Bytes.size() < 3) return {};
    const std::size_t carga = ComprimentoCarga(Bytes, 0);
    if (carga > kMaximoCargaQuadro) return {TEstadoQuadro::ComprimentoInvalido, 0};
    const std::size_t tamanho = carga + 5;
    if (Bytes.size() < tamanho) return {TEstadoQuadro::Incompleto, tamanho};
    if (Bytes[tamanho - 1] != kFimQuadro) return {TEstadoQuadro::SemFim, tamanho};
    if (Bytes.substr(3, carga).find(kInicioQuadro) != std::string_view::npos)
        return {TEstadoQuadro::Interrompido, tamanho};
    const std::uint8_t soma = ChecksumQuadro(Byte(Bytes[1]), Byte(Bytes[2]), Bytes.substr(3, carga));
    if (soma != Byte(Bytes[tamanho - 2])) return {TEstadoQuadro::ChecksumInvalido, tamanho};
    return {TEstadoQuadro::Valido, tamanho};
}

// The offset of the first frame start after the first byte that begins a complete valid frame, or
// npos. Runs over the waiting bytes at every read while a frame start waits, so the checksums come
// from running XORs: the work stays linear in the bytes waiting whatever they hold.
std::size_t ProximoQuadroValido(std::string_view Bytes) {
    std::vector<std::uint8_t> xorAte(Bytes.size() + 1, 0);  // XOR of the bytes before index i
    for (std::size_t i = 0; i < Bytes.size(); ++i) xorAte[i + 1] = xorAte[i] ^ Byte(Bytes[i]);
    for (std::size_t j = Bytes.find(kInicioQuadro, 1); j != std::string_view::npos;
         j = Bytes.find(kInicioQuadro, j + 1)) {
        if (Bytes.size() - j < 5) break;
        const std::size_t carga = ComprimentoCarga(Bytes, j);
        if (carga > kMaximoCargaQuadro || Bytes.size() - j < carga + 5) continue;
        if (Bytes[j + carga + 4] != kFimQuadro) continue;
        if (Bytes.find(kInicioQuadro, j + 3) < j + 3 + carga) continue;
        // The checksum covers the two length bytes and the payload: indexes j + 1 to j + 2 + carga.
        if ((xorAte[j + carga + 3] ^ xorAte[j + 1]) == Byte(Bytes[j + carga + 3])) return j;
    }
    return std::string_view::npos;
}

}  // namespace

std::uint8_t ChecksumQuadro(std::uint8_t Baixo, std::uint8_t Alto, std::string_view Carga) {
    std::uint8_t soma = Baixo ^ Alto;
    for (const char c : Carga) soma ^= Byte(c);
    return soma;
}

std::string MontarQuadroCatraca(std::string_view Texto) {
    const std::string carga = sys::Utf8ToCp1252(Texto);
    if (carga.size() > 0xFFFF) throw std::length_error("Mensagem longa demais para a catraca.");
    const auto baixo = static_cast<std::uint8_t>(carga.size() & 0xFF);
    const auto alto = static_cast<std::uint8_t>(carga.size() >> 8);
    std::string quadro;
    quadro.reserve(carga.size() + 5);
    quadro += kInicioQuadro;
    quadro += static_cast<char>(baixo);
    quadro += static_cast<char>(alto);
    quadro += carga;
    quadro += static_cast<char>(ChecksumQuadro(baixo, alto, carga));
    quadro += kFimQuadro;
    return quadro;
}

std::vector<TQuadroRecebido> TMontadorQuadros::Acrescentar(std::string_view Bytes) {
    pendente_.append(Bytes);
    const std::string_view dados(pendente_);
    std::vector<TQuadroRecebido> prontos;
    std::size_t usados = 0;
    while (usados < dados.size()) {
        const std::string_view resto = dados.substr(usados);
        if (resto[0] != kInicioQuadro) {
            const std::size_t fora = std::min(resto.find(kInicioQuadro), resto.size());
            Descartar(prontos, "bytes fora de quadro", resto.substr(0, fora));
            usados += fora;
            continue;
        }
        const TExameQuadro exame = Examinar(resto);
        switch (exame.Estado) {
            case TEstadoQuadro::Incompleto: {
                const std::size_t proximo = ProximoQuadroValido(resto);
                if (proximo == std::string_view::npos) {
                    pendente_.erase(0, usados);
                    return prontos;
                }
                Descartar(prontos, "quadro interrompido", resto.substr(0, proximo));
                usados += proximo;
                break;
            }
            // Not a frame start after all: drop the 0x02 and look for the next one.
            case TEstadoQuadro::ComprimentoInvalido:
                Descartar(prontos, "comprimento inválido", resto.substr(0, 1));
                usados += 1;
                break;
            case TEstadoQuadro::SemFim:
                Descartar(prontos, "fim de quadro ausente", resto.substr(0, 1));
                usados += 1;
                break;
            case TEstadoQuadro::Interrompido:
                Descartar(prontos, "quadro interrompido", resto.substr(0, 1));
                usados += 1;
                break;
            case TEstadoQuadro::ChecksumInvalido:
                Descartar(prontos, "checksum inválido", resto.substr(0, exame.Tamanho));
                usados += exame.Tamanho;
                break;
            case TEstadoQuadro::Valido: {
                TQuadroRecebido q;
                q.Valido = true;
                q.Carga = sys::Cp1252ToUtf8(resto.substr(3, exame.Tamanho - 5));
                q.Bytes = std::string(resto.substr(0, exame.Tamanho));
                prontos.push_back(std::move(q));
                usados += exame.Tamanho;
                break;
            }
        }
    }
    pendente_.clear();
    return prontos;
}

std::optional<TQuadroRecebido> TMontadorQuadros::Encerrar() {
    if (pendente_.empty()) return std::nullopt;
    TQuadroRecebido q;
    q.Motivo = "quadro incompleto";
    q.Bytes = std::exchange(pendente_, {});
    return q;
}

void TDescarteQuadros::Acrescentar(const TQuadroRecebido& Descartado) {
    if (Descartado.Bytes.empty()) return;
    bytes_ += Descartado.Bytes.size();
    if (amostra_.size() < kBytesAmostra)
        amostra_.append(Descartado.Bytes, 0, kBytesAmostra - amostra_.size());
    if (std::find(motivos_.begin(), motivos_.end(), Descartado.Motivo) == motivos_.end())
        motivos_.push_back(Descartado.Motivo);
}

std::string TDescarteQuadros::Encerrar() {
    if (bytes_ == 0) return {};
    const std::string linha =
        fmt::format("Dados da catraca descartados ({}): {}{} ({} bytes)", fmt::join(motivos_, ", "),
                    HexQuadro(amostra_), bytes_ > amostra_.size() ? " ..." : "", bytes_);
    *this = {};
    return linha;
}

std::string HexQuadro(std::string_view Bytes) {
    std::string texto;
    for (std::size_t i = 0; i < Bytes.size(); ++i) {
        if (i > 0) texto += ' ';
        texto += fmt::format("{:02X}", Byte(Bytes[i]));
    }
    return texto;
}

}  // namespace vorn
