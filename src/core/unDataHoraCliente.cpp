#include "core/unDataHoraCliente.h"

#include <chrono>
#include <string_view>

#include "platform/sys/DataHora.h"
#include "platform/sys/Encoding.h"

namespace vorn {

namespace {

constexpr int kPrimeiroAno = 1753;

// The dates the apps send, alone or with the time after a blank (after a "T" too for the year
// first); the hour may have one digit, a fraction of the second is read and dropped.
constexpr std::string_view kFormasDataCliente[] = {
    "dd/MM/yyyy",      "dd/MM/yyyy H:mm",    "dd/MM/yyyy H:mm:ss",   "dd/MM/yyyy H:mm:ss.F",
    "yyyy-MM-dd",      "yyyy-MM-dd H:mm",    "yyyy-MM-dd H:mm:ss",   "yyyy-MM-dd H:mm:ss.F",
    "yyyy-MM-ddTH:mm", "yyyy-MM-ddTH:mm:ss", "yyyy-MM-ddTH:mm:ss.F",
};

// A bare time, for a time column only.
constexpr std::string_view kFormasHoraCliente[] = {"H:mm", "H:mm:ss", "H:mm:ss.F"};

// The day SQL Server takes a bare time on.
constexpr TOpcoesLeituraDataHora kHoraEm1900{.DiaSemData =
                                                 std::chrono::local_days{std::chrono::year{1900} / 1 / 1}};

}  // namespace

TColunaData ColunaDataHora(std::string_view NomeColuna) {
    constexpr std::string_view kHora = "HORA";
    return NomeColuna.size() >= kHora.size() &&
                   sys::EqualsIgnoreCaseAscii(NomeColuna.substr(0, kHora.size()), kHora)
               ? TColunaData::Hora
               : TColunaData::DataHora;
}

std::optional<TDateTime> LerDataHoraCliente(std::string_view Texto, TColunaData Coluna) {
    const std::string_view texto = sys::TrimSpacesTabs(Texto);
    std::optional<TDateTime> lida = LerDataHora(texto, kFormasDataCliente);
    if (!lida && Coluna == TColunaData::Hora) lida = LerDataHora(texto, kFormasHoraCliente, kHoraEm1900);
    if (!lida || DecodificarDataHora(*lida).Ano < kPrimeiroAno) return std::nullopt;
    return Coluna == TColunaData::Data ? SomenteDia(*lida) : *lida;
}

}  // namespace vorn
