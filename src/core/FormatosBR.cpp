/*
 * Formats and parses Brazilian dates, times, numbers and money amounts. Every date formatter goes
 * through TDateTime and DecodificarDataHora, so a std::tm or a clock instant is first turned into
 * local day-count form. The parsers trim blanks, then either rewrite the text into the form the
 * standard parser takes or count the digits themselves. They answer nullopt on anything else, or
 * throw in the case of dates.
 */
#include "core/FormatosBR.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <system_error>

namespace vorn {

// Indexed by month minus one; the day tables start at Sunday.
const std::string_view NomesMesesBR[12] = {"Janeiro",  "Fevereiro", "Março",    "Abril",
                                           "Maio",     "Junho",     "Julho",    "Agosto",
                                           "Setembro", "Outubro",   "Novembro", "Dezembro"};
const std::string_view NomesMesesCurtosBR[12] = {"Jan", "Fev", "Mar", "Abr", "Mai", "Jun",
                                                 "Jul", "Ago", "Set", "Out", "Nov", "Dez"};
const std::string_view NomesDiasBR[7] = {"Domingo", "Segunda", "Terça", "Quarta",
                                         "Quinta",  "Sexta",   "Sábado"};
const std::string_view NomesDiasCurtosBR[7] = {"Dom", "Seg", "Ter", "Qua", "Qui", "Sex", "Sáb"};

std::string FormatarDataBR(TDateTime valor) {
    const auto p = DecodificarDataHora(valor);
    return fmt::format("{:02}/{:02}/{:04}", p.Dia, p.Mes, p.Ano);
}

std::string FormatarDataBR(const std::tm& local) {
    return FormatarDataBR(DataHoraDe(local));
}

std::string FormatarDataBR(std::chrono::system_clock::time_point instante) {
    return FormatarDataBR(DataHoraDe(instante));
}

std::string FormatarHoraBR(TDateTime valor) {
    const auto p = DecodificarDataHora(valor);
    return fmt::format("{:02}:{:02}:{:02}", p.Hora, p.Minuto, p.Segundo);
}

std::string FormatarDataHoraBR(TDateTime valor) {
    return FormatarDataBR(valor) + " " + FormatarHoraBR(valor);
}

std::string FormatarDataHoraBR(const std::tm& local) {
    return FormatarDataHoraBR(DataHoraDe(local));
}

std::string FormatarDataHoraBR(std::chrono::system_clock::time_point instante) {
    return FormatarDataHoraBR(DataHoraDe(instante));
}

std::string FormatarNumeroBR(double valor, int casas, bool milhar) {
    // Places outside 0..18 are clamped. The absolute value is formatted and the sign is added at
    // the end, so the grouping loop sees only digits.
    casas = std::clamp(casas, 0, 18);
    std::string base = fmt::format("{:.{}f}", std::fabs(valor), casas);
    // The minus is written only when the rounded text has a nonzero digit: -0.004 with 2 places
    // gives "0,00", not "-0,00".
    const bool negativo = std::signbit(valor) && base.find_first_not_of("0.") != std::string::npos;
    const size_t ponto = base.find('.');
    std::string inteiros = base.substr(0, ponto);
    const std::string decimais = (ponto == std::string::npos) ? "" : base.substr(ponto + 1);
    std::string out;
    for (size_t i = 0; i < inteiros.size(); ++i) {
        // A dot goes before each digit that has a multiple of three digits after it; for example,
        // "1234567" gets dots at i = 1 and i = 4, giving "1.234.567".
        if (milhar && i > 0 && (inteiros.size() - i) % 3 == 0) out.push_back(SeparadorMilharBR);
        out.push_back(inteiros[i]);
    }
    if (!decimais.empty()) {
        out.push_back(SeparadorDecimalBR);
        out += decimais;
    }
    return negativo ? "-" + out : out;
}

TDateTime LerDataCurtaBR(std::string_view Texto, TDateTime Agora) {
    // Only day/month/year is accepted. The text is trimmed of spaces before it is parsed, but the
    // error message quotes it as given.
    static constexpr std::string_view kFormas[] = {"d/M/y"};
    std::string_view t = Texto;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    // Two-digit years fall between 50 years back and 49 ahead.
    const std::optional<TDateTime> data =
        LerDataHora(t, kFormas, {.PrimeiroAnoDoisDigitos = DecodificarDataHora(Agora).Ano - 50});
    if (!data) throw std::invalid_argument("'" + std::string(Texto) + "' is not a valid date");
    return *data;
}

std::optional<double> LerNumeroBR(std::string_view texto) {
    while (!texto.empty() && (texto.front() == ' ' || texto.front() == '\t')) texto.remove_prefix(1);
    while (!texto.empty() && (texto.back() == ' ' || texto.back() == '\t')) texto.remove_suffix(1);
    if (texto.empty()) return std::nullopt;
    std::string normal;
    normal.reserve(texto.size());
    size_t i = 0;
    // The text is copied into C form (sign, digits, '.', digits, 'e' exponent) while it is
    // checked; for example, "-1,5E3" becomes "-1.5e3", which is -1500.
    if (texto[i] == '+' || texto[i] == '-') normal.push_back(texto[i++]);
    size_t digitos = 0;
    while (i < texto.size() && texto[i] >= '0' && texto[i] <= '9') {
        normal.push_back(texto[i++]);
        ++digitos;
    }
    if (i < texto.size() && texto[i] == SeparadorDecimalBR) {
        normal.push_back('.');
        ++i;
        while (i < texto.size() && texto[i] >= '0' && texto[i] <= '9') {
            normal.push_back(texto[i++]);
            ++digitos;
        }
    }
    // Digits on either side of the comma count toward the one required, so a lone sign or a lone
    // comma is refused.
    if (digitos == 0) return std::nullopt;
    if (i < texto.size() && (texto[i] == 'e' || texto[i] == 'E')) {
        normal.push_back('e');
        ++i;
        if (i < texto.size() && (texto[i] == '+' || texto[i] == '-')) normal.push_back(texto[i++]);
        size_t expDigitos = 0;
        while (i < texto.size() && texto[i] >= '0' && texto[i] <= '9') {
            normal.push_back(texto[i++]);
            ++expDigitos;
        }
        if (expDigitos == 0) return std::nullopt;
    }
    // Anything left over, such as the thousands dot in "1.234", makes the text invalid.
    if (i != texto.size()) return std::nullopt;
    const char* inicio = normal.data();
    // std::from_chars does not accept a leading '+'.
    if (*inicio == '+') ++inicio;
    double valor = 0;
    const auto [fim, erro] = std::from_chars(inicio, normal.data() + normal.size(), valor);
    // A value too large for a double is refused instead of being given as infinity.
    if (erro != std::errc() || fim != normal.data() + normal.size() || !std::isfinite(valor))
        return std::nullopt;
    return valor;
}

}  // namespace vorn

namespace vorn {

namespace {

bool SoDigitos(std::string_view texto) {
    return !texto.empty() &&
           std::all_of(texto.begin(), texto.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The whole reais of an amount: plain digits, or digits grouped by thousands with "." (a first
// group of one to three digits, then groups of three). nullopt otherwise.
std::optional<std::string> ReaisAgrupados(std::string_view texto) {
    // Without dots the whole part must be digits only; an empty part is refused here too, because
    // SoDigitos needs at least one digit.
    if (texto.find(SeparadorMilharBR) == std::string_view::npos) {
        if (!SoDigitos(texto)) return std::nullopt;
        return std::string(texto);
    }
    std::string digitos;
    std::size_t inicio = 0;
    for (bool primeiro = true;; primeiro = false) {
        const std::size_t ponto = texto.find(SeparadorMilharBR, inicio);
        const std::string_view grupo =
            texto.substr(inicio, ponto == std::string_view::npos ? std::string_view::npos : ponto - inicio);
        // For example, "1.234.567" gives "1234567", while "1.00.000" fails at the group "00",
        // "1234.567" at a first group of four, and "1..234" at an empty group.
        const bool tamanhoCerto = primeiro ? grupo.size() >= 1 && grupo.size() <= 3 : grupo.size() == 3;
        if (!tamanhoCerto || !SoDigitos(grupo)) return std::nullopt;
        digitos += grupo;
        if (ponto == std::string_view::npos) return digitos;
        inicio = ponto + 1;
    }
}

}  // namespace

std::optional<std::int64_t> LerCentavosBR(std::string_view texto) {
    const auto aparar = [](std::string_view t) {
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
        return t;
    };
    texto = aparar(texto);
    // The currency symbol is matched case-sensitively and may be followed by blanks.
    if (texto.substr(0, SimboloMoedaBR.size()) == SimboloMoedaBR)
        texto = aparar(texto.substr(SimboloMoedaBR.size()));

    // Where the decimals start: the comma, or a lone point followed by one or two digits.
    std::string_view reais = texto;
    std::string_view decimais;
    const std::size_t virgula = texto.find(SeparadorDecimalBR);
    // The first comma and the last point are taken; a point can be the decimal separator only when
    // it is the only one.
    const std::size_t ponto = texto.rfind(SeparadorMilharBR);
    if (virgula != std::string_view::npos) {
        if (texto.find(SeparadorDecimalBR, virgula + 1) != std::string_view::npos) return std::nullopt;
        reais = texto.substr(0, virgula);
        decimais = texto.substr(virgula + 1);
        // A trailing separator with no digits after it, as in "5,", is refused.
        if (decimais.empty()) return std::nullopt;
    } else if (ponto != std::string_view::npos && texto.find(SeparadorMilharBR) == ponto &&
               texto.size() - ponto - 1 <= 2) {
        reais = texto.substr(0, ponto);
        decimais = texto.substr(ponto + 1);
        if (decimais.empty()) return std::nullopt;
    }
    if (decimais.size() > 2 || (!decimais.empty() && !SoDigitos(decimais))) return std::nullopt;
    const std::optional<std::string> digitos = ReaisAgrupados(reais);
    // A limit of 15 digits keeps the result near 10^17 cents at most, well inside int64.
    if (!digitos || digitos->size() > 15) return std::nullopt;

    std::int64_t centavos = 0;
    for (const char c : *digitos) centavos = centavos * 10 + (c - '0');
    centavos *= 100;
    if (!decimais.empty())
        centavos += (decimais[0] - '0') * 10 + (decimais.size() == 2 ? decimais[1] - '0' : 0);
    return centavos;
}

}  // namespace vorn
