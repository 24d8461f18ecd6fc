#include "platform/sys/DataHora.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace vorn {

namespace {

using namespace std::chrono;

std::optional<year_month_day> DataValida(int ano, int mes, int dia) {
    if (ano < 1 || ano > 9999 || mes < 1 || mes > 12 || dia < 1 || dia > 31) return std::nullopt;
    const year_month_day data{year{ano}, month{static_cast<unsigned>(mes)}, day{static_cast<unsigned>(dia)}};
    if (!data.ok()) return std::nullopt;
    return data;
}

bool HoraValida(int h, int m, int s, int ms) {
    return h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 60 && ms >= 0 && ms < 1000;
}

milliseconds Duracao(int h, int m, int s, int ms) {
    return hours{h} + minutes{m} + seconds{s} + milliseconds{ms};
}

}  // namespace

std::optional<TDateTime> CodificarDataHora(const TPartesDataHora& p) {
    const auto data = DataValida(p.Ano, p.Mes, p.Dia);
    if (!data || !HoraValida(p.Hora, p.Minuto, p.Segundo, p.Milissegundo)) return std::nullopt;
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
    const local_days dia = floor<days>(valor);
    const year_month_day data{dia};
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
    return CodificarDataHora({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                              local.tm_min, std::min(local.tm_sec, 59), 0})
        .value_or(SemDataHora);
}

TDateTime DataHoraDe(system_clock::time_point instante) {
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
    local.tm_isdst = -1;
    const std::time_t t = mktime(&local);
    return system_clock::from_time_t(t) + milliseconds(p.Milissegundo);
}

TDateTime Agora() {
    return DataHoraDe(system_clock::now());
}

}  // namespace vorn
