#include "turnstile/QuadroCatraca.h"

#include <fmt/format.h>

#include <stdexcept>

#include "platform/sys/Encoding.h"

namespace vorn {

namespace {

std::uint8_t Byte(char c) {
    return static_cast<std::uint8_t>(c);
}

TQuadroRecebido Descartado(std::string motivo, std::string_view bytes) {
    TQuadroRecebido q;
    q.Motivo = std::move(motivo);
    q.Bytes = std::string(bytes);
    return q;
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
    std::vector<TQuadroRecebido> prontos;
    while (!pendente_.empty()) {
        if (pendente_[0] != kInicioQuadro) {
            const std::size_t inicio = pendente_.find(kInicioQuadro);
            const std::size_t fora = inicio == std::string::npos ? pendente_.size() : inicio;
            prontos.push_back(
                Descartado("bytes fora de quadro", std::string_view(pendente_).substr(0, fora)));
            pendente_.erase(0, fora);
            continue;
        }
        if (pendente_.size() < 3) break;
        const std::uint8_t baixo = Byte(pendente_[1]);
        const std::uint8_t alto = Byte(pendente_[2]);
        const std::size_t tamanho = static_cast<std::size_t>(baixo) | static_cast<std::size_t>(alto) << 8;
        if (tamanho > kMaximoCargaQuadro) {
            // Not a frame start after all: drop the 0x02 and look for the next one.
            prontos.push_back(Descartado("comprimento inválido", std::string_view(pendente_).substr(0, 1)));
            pendente_.erase(0, 1);
            continue;
        }
        if (pendente_.size() < tamanho + 5) break;
        const std::string_view quadro = std::string_view(pendente_).substr(0, tamanho + 5);
        if (quadro[tamanho + 4] != kFimQuadro) {
            prontos.push_back(Descartado("fim de quadro ausente", quadro.substr(0, 1)));
            pendente_.erase(0, 1);
            continue;
        }
        const std::string_view carga = quadro.substr(3, tamanho);
        if (ChecksumQuadro(baixo, alto, carga) != Byte(quadro[tamanho + 3])) {
            prontos.push_back(Descartado("checksum inválido", quadro));
        } else {
            TQuadroRecebido q;
            q.Valido = true;
            q.Carga = sys::Cp1252ToUtf8(carga);
            q.Bytes = std::string(quadro);
            prontos.push_back(std::move(q));
        }
        pendente_.erase(0, tamanho + 5);
    }
    return prontos;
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
