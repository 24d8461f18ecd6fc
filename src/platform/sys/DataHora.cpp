/*
 * Converts between TDateTime, a millisecond count on the local-time axis, and civil fields, struct
 * tm and the system clock, and reads date texts against forms the caller gives. Every encoding
 * path ends in CodificarDataHora, which validates fields through DataValida and HoraValida.
 * Conversions to and from the system clock go through localtime_r and mktime, so they follow the
 * process's time zone. LerDataHora tries each form with CasarForma, which walks the form piece by
 * piece using kPecasForma and GuardarCampo, then encodes the first match.
 */
#include "platform/sys/DataHora.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <stdexcept>

#include "platform/sys/Encoding.h"

namespace vorn {

namespace {

using namespace std::chrono;

std::optional<year_month_day> DataValida(int ano, int mes, int dia) {
    // Ranges are checked first so that the ints fit the calendar types, and ok() then rejects days
    // past the month's end: 29/02/2024 passes, while 29/02/2023 gives std::nullopt.
    if (ano < 1 || ano > 9999 || mes < 1 || mes > 12 || dia < 1 || dia > 31) return std::nullopt;
    const year_month_day data{year{ano}, month{static_cast<unsigned>(mes)}, day{static_cast<unsigned>(dia)}};
    if (!data.ok()) return std::nullopt;
    return data;
}

bool HoraValida(int h, int m, int s, int ms) {
    // Seconds stop at 59, so a leap second (60) is invalid here. This is why DataHoraDe(std::tm)
    // clamps tm_sec.
    return h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 60 && ms >= 0 && ms < 1000;
}

milliseconds Duracao(int h, int m, int s, int ms) {
    return hours{h} + minutes{m} + seconds{s} + milliseconds{ms};
}

}  // namespace

std::optional<TDateTime> CodificarDataHora(const TPartesDataHora& p) {
    const auto data = DataValida(p.Ano, p.Mes, p.Dia);
    if (!data || !HoraValida(p.Hora, p.Minuto, p.Segundo, p.Milissegundo)) return std::nullopt;
    // The day's midnight on the local axis plus the time of day: 13:45:07.250 adds 49507 s and 250
    // ms, that is 49507250 ms.
    return local_days{*data} + Duracao(p.Hora, p.Minuto, p.Segundo, p.Milissegundo);
}

TDateTime CodificarData(int Ano, int Mes, int Dia) {
    const auto v = CodificarDataHora({Ano, Mes, Dia, 0, 0, 0, 0});
    if (!v) throw std::invalid_argument(fmt::format("Data inválida: {:02}/{:02}/{:04}", Dia, Mes, Ano));
    return *v;
}

milliseconds CodificarHora(int Hora, int Minuto, int Segundo, int Milissegundo) {
    if (!HoraValida(Hora, Minuto, Segundo, Milissegundo)) {
        throw std::invalid_argument(fmt::format("Hora inválida: {:02}:{:02}:{:02}", Hora, Minuto, Segundo));
    }
    return Duracao(Hora, Minuto, Segundo, Milissegundo);
}

TPartesDataHora DecodificarDataHora(TDateTime valor) {
    // floor rather than truncation, so values before the clock's epoch still fall on their own
    // day. SemDataHora decodes to 30/12/1899 00:00:00.000.
    const local_days dia = floor<days>(valor);
    const year_month_day data{dia};
    // hh_mm_ss over a millisecond span gives its subseconds in milliseconds, which fill
    // Milissegundo directly.
    const hh_mm_ss hora{valor - dia};
    TPartesDataHora p;
    p.Ano = static_cast<int>(data.year());
    p.Mes = static_cast<int>(static_cast<unsigned>(data.month()));
    p.Dia = static_cast<int>(static_cast<unsigned>(data.day()));
    p.Hora = static_cast<int>(hora.hours().count());
    p.Minuto = static_cast<int>(hora.minutes().count());
    p.Segundo = static_cast<int>(hora.seconds().count());
    p.Milissegundo = static_cast<int>(hora.subseconds().count());
    return p;
}

TDateTime DataHoraDe(const std::tm& local) {
    // tm counts years from 1900 and months from 0. An invalid tm yields SemDataHora instead of
    // raising.
    return CodificarDataHora({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                              local.tm_min, std::min(local.tm_sec, 59), 0})
        .value_or(SemDataHora);
}

TDateTime DataHoraDe(system_clock::time_point instante) {
    // floor keeps the leftover fraction non-negative, also before 1970. localtime_r works in whole
    // seconds, so an instant at x.700 s converts x and then adds 700 ms back.
    const auto segundos = floor<seconds>(instante);
    const std::time_t t = system_clock::to_time_t(segundos);
    std::tm local{};
    localtime_r(&t, &local);
    return DataHoraDe(local) + floor<milliseconds>(instante - segundos);
}

system_clock::time_point InstanteDe(TDateTime valor) {
    const TPartesDataHora p = DecodificarDataHora(valor);
    std::tm local{};
    local.tm_year = p.Ano - 1900;
    local.tm_mon = p.Mes - 1;
    local.tm_mday = p.Dia;
    local.tm_hour = p.Hora;
    local.tm_min = p.Minuto;
    local.tm_sec = p.Segundo;
    // -1 lets mktime decide whether summer time applies to that local time.
    local.tm_isdst = -1;
    const std::time_t t = mktime(&local);
    // The milliseconds are added after mktime, because struct tm holds whole seconds only.
    return system_clock::from_time_t(t) + milliseconds(p.Milissegundo);
}

TDateTime Agora() {
    return DataHoraDe(system_clock::now());
}

namespace {

enum class TCampoForma { Ano, Mes, Dia, Hora, Minuto, Segundo, Milissegundos, Fracao };

// A field of a form: its letters, how many digits it takes and whether a year of up to two digits
// falls in the hundred years of the options.
struct TPecaForma {
    std::string_view Letras;
    TCampoForma Campo;
    // Bounds of the greedy digit read in CasarForma. F has no upper bound.
    std::size_t MinDigitos, MaxDigitos;
    // Set only for yy and y, whose years of at most two digits go through AnoNoSeculo.
    bool AnoDoisDigitos = false;
};

// Longest letters first: the first piece a form starts with is the one read.
constexpr TPecaForma kPecasForma[] = {
    {"yyyy", TCampoForma::Ano, 4, 4},
    {"yy", TCampoForma::Ano, 2, 2, true},
    {"y", TCampoForma::Ano, 1, 4, true},
    {"MM", TCampoForma::Mes, 2, 2},
    {"M", TCampoForma::Mes, 1, 2},
    {"dd", TCampoForma::Dia, 2, 2},
    {"d", TCampoForma::Dia, 1, 2},
    {"HH", TCampoForma::Hora, 2, 2},
    {"H", TCampoForma::Hora, 1, 2},
    {"mm", TCampoForma::Minuto, 2, 2},
    {"ss", TCampoForma::Segundo, 2, 2},
    {"z", TCampoForma::Milissegundos, 1, 3},
    {"F", TCampoForma::Fracao, 1, std::numeric_limits<std::size_t>::max()},
};

const TPecaForma* PecaNoInicio(std::string_view forma) {
    for (const TPecaForma& peca : kPecasForma) {
        // Table order decides, so "yyyy" matches before "yy". Letters are case-sensitive: "M" is
        // the month and "mm" the minutes, while a lone "m", "s" or "h" matches nothing here and is
        // read as a literal.
        if (forma.starts_with(peca.Letras)) return &peca;
    }
    return nullptr;
}

// The year of one or two digits in the hundred years that start at `primeiro`.
int AnoNoSeculo(int ano, int primeiro) {
    // With primeiro 1950, 49 becomes 1949, which is below 1950, so the result is 2049. 50 stays
    // 1950, and 99 gives 1999.
    ano += primeiro / 100 * 100;
    return ano < primeiro ? ano + 100 : ano;
}

void GuardarCampo(const TPecaForma& peca, int valor, std::size_t digitos,
                  const TOpcoesLeituraDataHora& opcoes, TPartesDataHora& partes) {
    switch (peca.Campo) {
        case TCampoForma::Ano:
            // A y that read three or four digits keeps them as written. "y" on "2024" gives 2024,
            // and on "24" it also gives 2024 with the default 1950.
            partes.Ano = peca.AnoDoisDigitos && digitos <= 2
                             ? AnoNoSeculo(valor, opcoes.PrimeiroAnoDoisDigitos)
                             : valor;
            break;
        case TCampoForma::Mes:
            partes.Mes = valor;
            break;
        case TCampoForma::Dia:
            partes.Dia = valor;
            break;
        case TCampoForma::Hora:
            partes.Hora = valor;
            break;
        case TCampoForma::Minuto:
            partes.Minuto = valor;
            break;
        case TCampoForma::Segundo:
            partes.Segundo = valor;
            break;
        case TCampoForma::Milissegundos:
            // The digits are scaled to three places: "5" gives 500, "05" gives 50, and "123" stays
            // 123.
            for (std::size_t n = digitos; n < 3; ++n) valor *= 10;
            partes.Milissegundo = valor;
            break;
        case TCampoForma::Fracao:
            // The fraction's digits were only consumed and counted, and nothing is stored.
            break;
    }
}

// The fields of `texto` read by `forma`, or std::nullopt when the text does not match it whole.
std::optional<TPartesDataHora> CasarForma(std::string_view texto, std::string_view forma,
                                          const TOpcoesLeituraDataHora& opcoes) {
    // Fields the form leaves out keep DiaSemData's date, with the time at midnight from
    // TPartesDataHora's zero defaults.
    const year_month_day dia{opcoes.DiaSemData};
    TPartesDataHora partes{static_cast<int>(dia.year()), static_cast<int>(static_cast<unsigned>(dia.month())),
                           static_cast<int>(static_cast<unsigned>(dia.day()))};
    std::size_t pos = 0;
    while (!forma.empty()) {
        const TPecaForma* peca = PecaNoInicio(forma);
        if (peca == nullptr) {
            // A character that begins no piece must equal the text's next character, blanks
            // included.
            if (pos >= texto.size() || texto[pos] != forma.front()) return std::nullopt;
            ++pos;
            forma.remove_prefix(1);
            continue;
        }
        forma.remove_prefix(peca->Letras.size());
        std::size_t digitos = 0;
        int valor = 0;
        // Digits are taken greedily up to MaxDigitos with no backtracking, so "d" on "123" takes
        // "12" and leaves "3" for what follows.
        while (pos + digitos < texto.size() && digitos < peca->MaxDigitos &&
               sys::IsAsciiDigit(texto[pos + digitos])) {
            // F digits are not accumulated, so a long fraction cannot overflow valor.
            if (peca->Campo != TCampoForma::Fracao) valor = valor * 10 + (texto[pos + digitos] - '0');
            ++digitos;
        }
        if (digitos < peca->MinDigitos) return std::nullopt;
        GuardarCampo(*peca, valor, digitos, opcoes, partes);
        pos += digitos;
    }
    // Leftover text fails the match: the form "HH:mm" against "10:30:00" gives std::nullopt.
    if (pos != texto.size()) return std::nullopt;
    return partes;
}

}  // namespace

std::optional<TDateTime> LerDataHora(std::string_view Texto, std::span<const std::string_view> Formas,
                                     const TOpcoesLeituraDataHora& Opcoes) {
    for (const std::string_view forma : Formas) {
        // The first form that matches decides. If its fields are not a valid date and time,
        // std::nullopt is returned and later forms are not tried.
        if (const auto partes = CasarForma(Texto, forma, Opcoes)) return CodificarDataHora(*partes);
    }
    return std::nullopt;
}

}  // namespace vorn
