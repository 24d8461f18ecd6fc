#include "core/unDataHoraCliente.h"

#include <string>

#include "platform/sys/Encoding.h"

namespace vorn {

namespace {

constexpr int kPrimeiroAno = 1753;

bool Digitos(std::string_view t) {
    if (t.empty()) return false;
    for (const char c : t) {
        if (!sys::IsAsciiDigit(c)) return false;
    }
    return true;
}

// "h:mm..." with a one-digit hour as "0h:mm...".
std::string HoraDoisDigitos(std::string_view hora) {
    if (hora.size() >= 2 && hora[1] == ':') return "0" + std::string(hora);
    return std::string(hora);
}

// The text in the form db::parseDateTime reads ("yyyy-mm-dd[ hh:mm[:ss[.f]]]"), or empty when it
// has none of the forms the apps send.
std::string FormaAnoPrimeiro(std::string_view t, TColunaData coluna) {
    if (t.size() >= 10 && t[2] == '/' && t[5] == '/') {
        const std::string_view dia = t.substr(0, 2), mes = t.substr(3, 2), ano = t.substr(6, 4);
        if (!Digitos(dia) || !Digitos(mes) || !Digitos(ano)) return {};
        std::string data = std::string(ano) + "-" + std::string(mes) + "-" + std::string(dia);
        if (t.size() == 10) return data;
        if (t[10] != ' ' || t.size() == 11) return {};
        return data + " " + HoraDoisDigitos(t.substr(11));
    }
    if (t.size() >= 10 && t[4] == '-' && t[7] == '-') {
        if (t.size() <= 11) return std::string(t);  // a lone separator fails in the parse
        return std::string(t.substr(0, 11)) + HoraDoisDigitos(t.substr(11));
    }
    const auto doisPontos = t.find(':');
    if (coluna == TColunaData::DataHora && (doisPontos == 1 || doisPontos == 2)) {
        return "1900-01-01 " + HoraDoisDigitos(t);
    }
    return {};
}

}  // namespace

std::optional<TDateTime> LerDataHoraCliente(std::string_view Texto, TColunaData Coluna) {
    const std::string forma = FormaAnoPrimeiro(sys::TrimSpacesTabs(Texto), Coluna);
    if (forma.empty()) return std::nullopt;
    const std::optional<TDateTime> lida = db::parseDateTime(forma);
    // the parse checks the calendar and the clock
    if (!lida || DecodificarDataHora(*lida).Ano < kPrimeiroAno) return std::nullopt;
    return Coluna == TColunaData::Data ? SomenteDia(*lida) : *lida;
}

}  // namespace vorn
