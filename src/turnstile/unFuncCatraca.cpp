/*
 * Maps turnstile models to codes and display names through one table, builds and parses the HRY
 * message texts, formats status times and builds a few identifier texts. The unnamed-namespace
 * helpers do the shared work: UTF-8 character counting for the display line and strict integer
 * reading for the tab number.
 */
#include "turnstile/unFuncCatraca.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <limits>

#include "core/Texto.h"
#include "platform/net/NetworkAdapters.h"
#include "platform/sys/DataHora.h"
#include "platform/sys/Encoding.h"

namespace vorn {

namespace {

struct TModelo {
    TTipoCatraca Tipo;
    const char* Codigo;
    const char* Nome;
};

constexpr TModelo kModelos[] = {
    {TTipoCatraca::ACS, "ACS", "Acesso"},
    {TTipoCatraca::TEC, "TEC", "Tecnibra"},
    {TTipoCatraca::HRY, "HRY", "Henry"},
    {TTipoCatraca::KLD, "KLD", "Kelda"},
};

// An unknown type falls back to the first entry, so its code and log line come out as ACS.
const TModelo& Modelo(TTipoCatraca Tipo) {
    for (const auto& m : kModelos) {
        if (m.Tipo == Tipo) return m;
    }
    return kModelos[0];
}

// The first `n` characters of a UTF-8 text.
std::string_view PrimeirosCaracteres(std::string_view texto, std::size_t n) {
    std::size_t i = 0;
    std::size_t contados = 0;
    // Each step passes one lead byte and then its continuation bytes (10xxxxxx); for "Pão" with n
    // = 2 it stops at byte 3, giving "Pã" without splitting the two-byte ã.
    while (i < texto.size() && contados < n) {
        ++i;
        while (i < texto.size() && (static_cast<unsigned char>(texto[i]) & 0xC0) == 0x80) ++i;
        ++contados;
    }
    return texto.substr(0, i);
}

std::optional<int> Inteiro(std::string_view texto) {
    int valor = 0;
    const char* fim = texto.data() + texto.size();
    if (texto.empty()) return std::nullopt;
    const auto [ptr, erro] = std::from_chars(texto.data(), fim, valor);
    // The whole text must be consumed, and a value outside the int range sets an error, so both
    // "12a" and "99999999999" give nullopt.
    if (erro != std::errc() || ptr != fim) return std::nullopt;
    return valor;
}

bool Digitos(std::string_view texto) {
    if (texto.empty()) return false;
    for (const char c : texto) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace

std::optional<TTipoCatraca> TextoParaTipoCatraca(std::string_view Texto) {
    for (const auto& m : kModelos) {
        if (Texto == m.Codigo) return m.Tipo;
    }
    return std::nullopt;
}

const char* TipoCatracaParaTexto(TTipoCatraca Tipo) {
    return Modelo(Tipo).Codigo;
}

std::string LinhaTipoCatraca(TTipoCatraca Tipo) {
    return std::string("Catraca: ") + Modelo(Tipo).Nome;
}

std::string CampoIPCatraca(int NumCatraca) {
    // Zero and negative numbers also give the bare name; 2 gives "ip_catraca2".
    return NumCatraca <= 1 ? std::string("ip_catraca") : "ip_catraca" + std::to_string(NumCatraca);
}

std::string MensagemDisplayCatraca(std::string_view Texto) {
    return "07+EC+00+MSG_LINHA1[" + std::string(PrimeirosCaracteres(Texto, 16));
}

std::string MensagemAcertarRelogio(TDateTime Agora) {
    const TPartesDataHora p = DecodificarDataHora(Agora);
    // The year is cut to two digits (2024 gives 24), and each field is zero-padded to two.
    return fmt::format("05+EH+00+{:02}/{:02}/{:02} {:02}:{:02}:{:02}]00/00/00]00/00/00", p.Dia, p.Mes,
                       p.Ano % 100, p.Hora, p.Minuto, p.Segundo);
}

std::string MensagemLiberarCatraca(int TempoGiro) {
    return "15+REON+00+6]" + std::to_string(TempoGiro) + "]ACESSO LIBERADO]";
}

bool EhPedidoAcesso(std::string_view Carga) {
    // The size check keeps substr from throwing on payloads shorter than two characters and
    // rejects any payload too short to hold the marker.
    return Carga.size() >= 13 && Carga.substr(2, 11) == "+REON+000+0";
}

std::optional<int> NumeroComandaEvento(std::string_view Carga) {
    if (Carga.size() < 15) return std::nullopt;
    std::string_view resto = Carga.substr(14, 100);
    const std::size_t fecha = resto.find(']');
    // A "]" at position 0 is not cut, so it stays in the text and Digitos rejects it; the rest
    // "00042]x" becomes "00042" and reads as 42.
    if (fecha != std::string_view::npos && fecha > 0) resto = resto.substr(0, fecha);
    if (!Digitos(resto)) return std::nullopt;
    return Inteiro(resto);  // leading zeros of the turnstile's fixed-width field are read away
}

TDateTime LerRelogioCatraca(std::string_view Resposta) {
    static constexpr std::string_view kFormaRelogio[] = {"dd/MM/yy HH:mm:ss"};
    if (Resposta.size() < 27) return SemDataHora;
    // The 17-character date starts at index 10, hence the minimum of 27.
    return LerDataHora(Resposta.substr(10, 17), kFormaRelogio, {.PrimeiroAnoDoisDigitos = 1950})
        .value_or(SemDataHora);
}

std::string DataHoraOuNull(TDateTime Valor) {
    if (!(Valor > SemDataHora)) return "Null";
    return db::dateTimeText(Valor);
}

TDateTime DataHoraDeBanco(const db::Value& Valor) {
    return Valor.toDateTime().value_or(SemDataHora);
}

std::string RemoverTrecho(std::string_view Texto, std::string_view Trecho) {
    // Finding an empty pattern always succeeds at inicio, which would then never advance, so an
    // empty Trecho returns the text unchanged.
    if (Trecho.empty()) return std::string(Texto);
    std::string resultado;
    std::size_t inicio = 0;
    for (std::size_t achado = Texto.find(Trecho); achado != std::string_view::npos;
         achado = Texto.find(Trecho, inicio)) {
        resultado.append(Texto.substr(inicio, achado - inicio));
        inicio = achado + Trecho.size();
    }
    resultado.append(Texto.substr(inicio));
    return resultado;
}

std::string EnderecoMAC() {
    const auto endereco = net::FirstHardwareAddress();
    std::string texto = "-----";
    if (endereco) {
        texto = fmt::format("{:02X}-{:02X}-{:02X}-{:02X}-{:02X}-{:02X}", (*endereco)[0], (*endereco)[1],
                            (*endereco)[2], (*endereco)[3], (*endereco)[4], (*endereco)[5]);
    }
    // Without an adapter the placeholder "-----" loses all its dashes, which gives the empty
    // result.
    return RemoverTrecho(texto, "-");
}

std::string CodigoComandaTec(std::string_view Prefixo, int NumComanda) {
    // Prepending three zeros before keeping the last three digits pads short numbers: 5 gives
    // "0005", then "005"; 1234 gives "0001234", then "234".
    const std::string numero = "000" + std::to_string(NumComanda);
    return "000000000000" + std::string(Prefixo) + numero.substr(numero.size() - 3);
}

std::string ChaveNFeDoQRCode(std::string_view Texto) {
    std::string chave = RetornaTextoEntre("=", "|", Texto);
    if (chave.empty()) chave = RetornaTextoEntre("=", ">", Texto);
    return chave;
}

}  // namespace vorn
