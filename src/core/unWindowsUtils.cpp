#include "core/unWindowsUtils.h"

#include <fmt/format.h>
#include <malloc.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <system_error>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "Version.h"
#include "platform/sys/RegistryStore.h"

namespace vorn {

namespace {

std::string ComBarraFinal(std::string pasta) {
    pasta = NormalizarSeparadores(pasta);
    if (!pasta.empty() && pasta.back() != '/') pasta.push_back('/');
    return pasta;
}

std::filesystem::path CaminhoExecutavel() {
    std::error_code ec;
    auto caminho = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : caminho;
}

// Settings of this unit that tests and the command line may override.
struct Pastas {
    std::mutex mutex;
    std::string dataRoot;      // empty: the executable's folder
    std::string registryFile;  // empty: data root + registry.ini
};

Pastas& PastasConfiguradas() {
    static Pastas pastas;
    return pastas;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Process and machine

std::string RetornaTokenDispositivo() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return {};
    return fmt::format("{:08X}{:08X}", edx, eax);
#else
    return {};
#endif
}

std::string RetornaVersaoArquivo() {
    return fmt::format("{}{}{}{}", VORN_VERSION_MAJOR, VORN_VERSION_MINOR, VORN_VERSION_PATCH,
                       VORN_VERSION_TWEAK);
}

std::string RetornaVersaoTexto() {
    return VORN_VERSION_STRING;
}

std::string RetornaNomeComputador() {
    std::array<char, 261> buffer{};
    if (gethostname(buffer.data(), buffer.size() - 1) != 0) return {};
    return std::string(buffer.data());
}

uint64_t RetornaMemoriaProcesso(const std::string& Unidade) {
    std::ifstream statm("/proc/self/statm");
    uint64_t total = 0;
    uint64_t residentes = 0;
    if (!(statm >> total >> residentes)) return 0;
    const long pagina = sysconf(_SC_PAGESIZE);
    if (pagina <= 0) return 0;
    const uint64_t bytes = residentes * static_cast<uint64_t>(pagina);
    std::string unidade = Unidade;
    std::transform(unidade.begin(), unidade.end(), unidade.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (unidade == "KB") return bytes / 1024;
    if (unidade == "MB") return bytes / (1024 * 1024);
    return bytes;
}

void LiberarMemoria() {
    malloc_trim(0);
}

void DefinirArquivoRegistro(const std::string& caminho) {
    auto& p = PastasConfiguradas();
    const std::lock_guard<std::mutex> lock(p.mutex);
    p.registryFile = NormalizarSeparadores(caminho);
}

std::string RetornaArquivoRegistro() {
    {
        auto& p = PastasConfiguradas();
        const std::lock_guard<std::mutex> lock(p.mutex);
        if (!p.registryFile.empty()) return p.registryFile;
    }
    return RetornaDiretorioAplicacao() + "registry.ini";
}

std::string LerRegistro(const std::string& Chave, const std::string& Nome) {
    const sys::RegistryStore store(RetornaArquivoRegistro());
    return store.ReadString(Chave, Nome).value_or("");
}

// ---------------------------------------------------------------------------------------------
// Files and folders

std::string RetornaDiretorioExecutavel() {
    const auto caminho = CaminhoExecutavel();
    if (caminho.empty()) return "./";
    return ComBarraFinal(caminho.parent_path().string());
}

std::string RetornaDiretorioAplicacao() {
    {
        auto& p = PastasConfiguradas();
        const std::lock_guard<std::mutex> lock(p.mutex);
        if (!p.dataRoot.empty()) return p.dataRoot;
    }
    return RetornaDiretorioExecutavel();
}

void DefinirDiretorioAplicacao(const std::string& pasta) {
    auto& p = PastasConfiguradas();
    const std::lock_guard<std::mutex> lock(p.mutex);
    p.dataRoot = ComBarraFinal(pasta);
}

std::string NomeAplicacaoDe(std::string_view caminhoExecutavel) {
    std::string caminho = NormalizarSeparadores(caminhoExecutavel);
    const size_t barra = caminho.rfind('/');
    std::string nome = (barra == std::string::npos) ? caminho : caminho.substr(barra + 1);
    const size_t ponto = nome.rfind('.');
    if (ponto != std::string::npos && ponto > 0) nome.resize(ponto);
    return nome;
}

std::string RetornaNomeAplicacao() {
    return NomeAplicacaoDe(CaminhoExecutavel().string());
}

bool CriarDiretorio(const std::string& Pasta) {
    std::error_code ec;
    const std::filesystem::path pasta(NormalizarSeparadores(Pasta));
    if (std::filesystem::is_directory(pasta, ec)) return true;
    std::filesystem::create_directories(pasta, ec);
    if (!ec && std::filesystem::is_directory(pasta, ec)) return true;
    const int codigo = ec ? ec.value() : ENOTDIR;
    // Never through the log: the log writer itself creates its folders with this function.
    std::cerr << "Erro ao criar diretório: " << codigo << '\n';
    return false;
}

bool ContemSeparador(std::string_view nome) {
    return nome.find('/') != std::string_view::npos || nome.find('\\') != std::string_view::npos;
}

std::string NormalizarSeparadores(std::string_view caminho) {
    std::string out(caminho);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

void GravarArquivoTexto(const std::string& NomeArquivo, const std::string& Texto) {
    const std::string caminho = ContemSeparador(NomeArquivo) ? NormalizarSeparadores(NomeArquivo)
                                                             : RetornaDiretorioAplicacao() + NomeArquivo;
    std::ofstream out(caminho, std::ios::binary | std::ios::app);
    if (!out) throw std::runtime_error("Não foi possível abrir o arquivo " + caminho);
    out << Texto << '\n';
    out.flush();
    if (!out) throw std::runtime_error("Erro ao gravar o arquivo " + caminho);
}

// ---------------------------------------------------------------------------------------------
// Date-time values

namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DiasDeCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilDeDias(int64_t z, int& ano, int& mes, int& dia) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    dia = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    mes = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    ano = static_cast<int>(y + (mes <= 2));
}

constexpr int64_t kDiasAte1970 = 25569;  // 30/12/1899 -> 01/01/1970
constexpr double kMsPorDia = 86400000.0;

bool DataValida(int ano, int mes, int dia) {
    if (ano < 1 || ano > 9999 || mes < 1 || mes > 12 || dia < 1) return false;
    static constexpr std::array<int, 12> dias = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool bissexto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
    const int maximo = (mes == 2 && bissexto) ? 29 : dias[static_cast<size_t>(mes - 1)];
    return dia <= maximo;
}

bool HoraValida(int h, int m, int s, int ms) {
    return h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 60 && ms >= 0 && ms < 1000;
}

}  // namespace

std::optional<TDateTime> CodificarDataHora(const TPartesDataHora& p) {
    if (!DataValida(p.Ano, p.Mes, p.Dia) || !HoraValida(p.Hora, p.Minuto, p.Segundo, p.Milissegundo)) {
        return std::nullopt;
    }
    const int64_t dias =
        DiasDeCivil(p.Ano, static_cast<unsigned>(p.Mes), static_cast<unsigned>(p.Dia)) + kDiasAte1970;
    const double fracao =
        (((p.Hora * 60.0 + p.Minuto) * 60.0 + p.Segundo) * 1000.0 + p.Milissegundo) / kMsPorDia;
    return static_cast<double>(dias) + fracao;
}

TDateTime CodificarData(int Ano, int Mes, int Dia) {
    const auto v = CodificarDataHora({Ano, Mes, Dia, 0, 0, 0, 0});
    if (!v) throw std::invalid_argument(fmt::format("Data inválida: {:02}/{:02}/{:04}", Dia, Mes, Ano));
    return *v;
}

TDateTime CodificarHora(int Hora, int Minuto, int Segundo, int Milissegundo) {
    if (!HoraValida(Hora, Minuto, Segundo, Milissegundo)) {
        throw std::invalid_argument(fmt::format("Hora inválida: {:02}:{:02}:{:02}", Hora, Minuto, Segundo));
    }
    return (((Hora * 60.0 + Minuto) * 60.0 + Segundo) * 1000.0 + Milissegundo) / kMsPorDia;
}

TPartesDataHora DecodificarDataHora(TDateTime valor) {
    // Round to the millisecond first so that 0.9999999 of a day does not give 23:59:59.999 wrongly.
    const auto msTotal = static_cast<int64_t>(std::llround(valor * kMsPorDia));
    int64_t dias = msTotal / 86400000;
    int64_t ms = msTotal % 86400000;
    if (ms < 0) {
        ms += 86400000;
        --dias;
    }
    TPartesDataHora p;
    CivilDeDias(dias - kDiasAte1970, p.Ano, p.Mes, p.Dia);
    p.Hora = static_cast<int>(ms / 3600000);
    p.Minuto = static_cast<int>(ms / 60000 % 60);
    p.Segundo = static_cast<int>(ms / 1000 % 60);
    p.Milissegundo = static_cast<int>(ms % 1000);
    return p;
}

TDateTime DataHoraDe(const std::tm& local) {
    return CodificarDataHora({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                              local.tm_min, std::min(local.tm_sec, 59), 0})
        .value_or(0.0);
}

TDateTime DataHoraDe(std::chrono::system_clock::time_point instante) {
    const std::time_t t = std::chrono::system_clock::to_time_t(instante);
    std::tm local{};
    localtime_r(&t, &local);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(instante.time_since_epoch()).count() % 1000;
    return DataHoraDe(local) + static_cast<double>(ms < 0 ? ms + 1000 : ms) / kMsPorDia;
}

std::chrono::system_clock::time_point InstanteDe(TDateTime valor) {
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
    return std::chrono::system_clock::from_time_t(t) + std::chrono::milliseconds(p.Milissegundo);
}

TDateTime Agora() {
    return DataHoraDe(std::chrono::system_clock::now());
}

// ---------------------------------------------------------------------------------------------
// Brazilian formats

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

std::string FormatarDataLongaBR(TDateTime valor) {
    const auto p = DecodificarDataHora(valor);
    // 30/12/1899 was a Saturday.
    const auto dias = static_cast<int64_t>(std::floor(valor));
    const auto diaSemana = static_cast<size_t>(((dias % 7) + 7 + 6) % 7);
    return fmt::format("{}, {}. {} {:04}", NomesDiasBR[diaSemana], p.Dia,
                       NomesMesesBR[static_cast<size_t>(p.Mes - 1)], p.Ano);
}

std::string FormatarNumeroBR(double valor, int casas, bool milhar) {
    casas = std::clamp(casas, 0, 18);
    std::string base = fmt::format("{:.{}f}", std::fabs(valor), casas);
    const bool negativo = std::signbit(valor) && base.find_first_not_of("0.") != std::string::npos;
    const size_t ponto = base.find('.');
    std::string inteiros = base.substr(0, ponto);
    const std::string decimais = (ponto == std::string::npos) ? "" : base.substr(ponto + 1);
    std::string out;
    for (size_t i = 0; i < inteiros.size(); ++i) {
        if (milhar && i > 0 && (inteiros.size() - i) % 3 == 0) out.push_back(SeparadorMilharBR);
        out.push_back(inteiros[i]);
    }
    if (!decimais.empty()) {
        out.push_back(SeparadorDecimalBR);
        out += decimais;
    }
    return negativo ? "-" + out : out;
}

std::string FormatarMoedaBR(double valor) {
    const std::string numero = FormatarNumeroBR(valor, CasasMoedaBR);
    if (!numero.empty() && numero.front() == '-') return "-" + std::string(SimboloMoedaBR) + numero.substr(1);
    return std::string(SimboloMoedaBR) + numero;
}

namespace {

// Reads 1..maxDigits digits at `pos`.
std::optional<int> LerDigitos(std::string_view t, size_t& pos, size_t minDigitos, size_t maxDigitos) {
    size_t n = 0;
    int valor = 0;
    while (pos + n < t.size() && n < maxDigitos && t[pos + n] >= '0' && t[pos + n] <= '9') {
        valor = valor * 10 + (t[pos + n] - '0');
        ++n;
    }
    if (n < minDigitos) return std::nullopt;
    pos += n;
    return valor;
}

}  // namespace

TDateTime LerDataCurtaBR(std::string_view Texto, TDateTime Agora) {
    const auto invalida = [&] {
        return std::invalid_argument("'" + std::string(Texto) + "' is not a valid date");
    };
    std::string_view t = Texto;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    int partes[3] = {0, 0, 0};
    std::size_t digitos[3] = {0, 0, 0};
    int parte = 0;
    for (const char c : t) {
        if (c == SeparadorDataBR) {
            if (++parte > 2) throw invalida();
            continue;
        }
        if (c < '0' || c > '9' || digitos[parte] >= 4) throw invalida();
        partes[parte] = partes[parte] * 10 + (c - '0');
        ++digitos[parte];
    }
    if (parte != 2 || digitos[0] == 0 || digitos[0] > 2 || digitos[1] == 0 || digitos[1] > 2 ||
        digitos[2] == 0) {
        throw invalida();
    }
    int ano = partes[2];
    if (digitos[2] <= 2) {
        // The century that puts the year between 50 years back and 49 ahead.
        const int base = DecodificarDataHora(Agora).Ano - 50;
        ano += base / 100 * 100;
        if (ano < base) ano += 100;
    }
    try {
        return CodificarData(ano, partes[1], partes[0]);
    } catch (const std::exception&) {
        throw invalida();
    }
}

std::optional<TDateTime> LerDataHoraBR(std::string_view texto) {
    while (!texto.empty() && texto.front() == ' ') texto.remove_prefix(1);
    while (!texto.empty() && texto.back() == ' ') texto.remove_suffix(1);
    size_t pos = 0;
    TPartesDataHora p;
    const auto dia = LerDigitos(texto, pos, 1, 2);
    if (!dia || pos >= texto.size() || texto[pos++] != '/') return std::nullopt;
    const auto mes = LerDigitos(texto, pos, 1, 2);
    if (!mes || pos >= texto.size() || texto[pos++] != '/') return std::nullopt;
    const auto ano = LerDigitos(texto, pos, 4, 4);
    if (!ano) return std::nullopt;
    p.Dia = *dia;
    p.Mes = *mes;
    p.Ano = *ano;
    if (pos < texto.size()) {
        if (texto[pos++] != ' ') return std::nullopt;
        while (pos < texto.size() && texto[pos] == ' ') ++pos;
        const auto h = LerDigitos(texto, pos, 1, 2);
        if (!h || pos >= texto.size() || texto[pos++] != ':') return std::nullopt;
        const auto m = LerDigitos(texto, pos, 2, 2);
        if (!m) return std::nullopt;
        p.Hora = *h;
        p.Minuto = *m;
        if (pos < texto.size()) {
            if (texto[pos++] != ':') return std::nullopt;
            const auto s = LerDigitos(texto, pos, 2, 2);
            if (!s || pos != texto.size()) return std::nullopt;
            p.Segundo = *s;
        }
    }
    return CodificarDataHora(p);
}

std::optional<double> LerNumeroBR(std::string_view texto) {
    while (!texto.empty() && (texto.front() == ' ' || texto.front() == '\t')) texto.remove_prefix(1);
    while (!texto.empty() && (texto.back() == ' ' || texto.back() == '\t')) texto.remove_suffix(1);
    if (texto.empty()) return std::nullopt;
    std::string normal;
    normal.reserve(texto.size());
    size_t i = 0;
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
    if (i != texto.size()) return std::nullopt;
    const char* inicio = normal.data();
    if (*inicio == '+') ++inicio;
    double valor = 0;
    const auto [fim, erro] = std::from_chars(inicio, normal.data() + normal.size(), valor);
    if (erro != std::errc() || fim != normal.data() + normal.size() || !std::isfinite(valor))
        return std::nullopt;
    return valor;
}

// ---------------------------------------------------------------------------------------------
// Texts

std::string_view Aparado(std::string_view Texto) {
    const auto inicio = Texto.find_first_not_of(" \t\r\n");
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

std::string RetornaTextoEntre(std::string_view Inicio, std::string_view Fim, std::string_view Texto) {
    const size_t a = Texto.find(Inicio);
    if (a == std::string_view::npos) return {};
    const size_t inicio = a + Inicio.size();
    const size_t b = Texto.find(Fim, inicio);
    if (b == std::string_view::npos) return {};
    return std::string(Texto.substr(inicio, b - inicio));
}

int ContarOcorrencias(std::string_view Trecho, std::string_view Texto) {
    if (Trecho.empty()) return 0;
    int n = 0;
    size_t pos = Texto.find(Trecho);
    while (pos != std::string_view::npos) {
        ++n;
        pos = Texto.find(Trecho, pos + Trecho.size());
    }
    return n;
}

std::string GerarGUID() {
    std::array<unsigned char, 16> bytes{};
    size_t lidos = 0;
    while (lidos < bytes.size()) {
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

}  // namespace vorn
