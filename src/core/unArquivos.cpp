#include "core/unArquivos.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "core/Texto.h"
#include "core/unConfig.h"
#include "core/unWindowsUtils.h"
#include "platform/sys/DataHora.h"
#include "platform/sys/Encoding.h"

namespace vorn {

namespace {

struct EstadoLog {
    std::mutex escrita;  // every line of every log file is written under this lock
    std::mutex ajustes;  // cloud sink and clock
    std::shared_ptr<ILogNuvem> nuvem;
    RelogioLog relogio;
    // Log folders whose lines cannot be written, with the reason already said on standard error
    // (guarded by `escrita`): a reason is said once, not once per line.
    std::map<std::string, std::string> falhas;
};

EstadoLog& Estado() {
    static EstadoLog estado;
    return estado;
}

thread_local std::string tlsEnderecoCliente;
// Set while this thread is inside a cloud call of the log, so that a cloud call that logs does
// not send to the cloud again.
thread_local bool tlsEnviandoNuvem = false;

std::shared_ptr<ILogNuvem> NuvemAtual() {
    auto& e = Estado();
    const std::lock_guard<std::mutex> lock(e.ajustes);
    return e.nuvem;
}

std::tm Local(std::chrono::system_clock::time_point instante) {
    const std::time_t t = std::chrono::system_clock::to_time_t(instante);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

std::string AnoMes(const std::tm& t) {
    return fmt::format("{:04}{:02}", t.tm_year + 1900, t.tm_mon + 1);
}

std::string DiaMesAno(const std::tm& t) {
    return fmt::format("{:02}{:02}{:02}", t.tm_mday, t.tm_mon + 1, (t.tm_year + 1900) % 100);
}

std::string Carimbo(const std::tm& t) {
    return fmt::format("{:02}/{:02}/{:02} {:02}:{:02}:{:02}", t.tm_mday, t.tm_mon + 1,
                       (t.tm_year + 1900) % 100, t.tm_hour, t.tm_min, t.tm_sec);
}

std::string PastaComBarra(const std::string& pasta) {
    std::string p = NormalizarSeparadores(pasta);
    if (!p.empty() && p.back() != '/') p.push_back('/');
    return p;
}

std::string PastaLogsAplicacao() {
    return RetornaNomeAplicacao() + "/Logs/";
}

// One append of a whole line: a single write() on a file opened for appending. 0 when written,
// else the system's error number.
int AnexarLinha(const std::string& caminho, const std::string& linha) {
    const int fd = ::open(caminho.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    int erro = 0;
    size_t escrito = 0;
    while (escrito < linha.size()) {
        const ssize_t n = ::write(fd, linha.data() + escrito, linha.size() - escrito);
        if (n < 0) {
            if (errno == EINTR) continue;
            erro = errno;
            break;
        }
        escrito += static_cast<size_t>(n);
    }
    ::close(fd);
    return erro;
}

// Says on standard error, once, why the lines of the log folder `pasta` cannot be written, and once
// that they are written again. Called under the write lock.
void NotarResultadoLog(EstadoLog& estado, const std::string& pasta, const std::string& falha) {
    const auto anterior = estado.falhas.find(pasta);
    if (falha.empty()) {
        if (anterior == estado.falhas.end()) return;
        estado.falhas.erase(anterior);
        std::cerr << "Log gravado novamente em " << pasta << std::endl;
        return;
    }
    if (anterior != estado.falhas.end() && anterior->second == falha) return;
    constexpr std::size_t kMaximoFalhasLembradas = 64;
    if (estado.falhas.size() >= kMaximoFalhasLembradas) estado.falhas.clear();
    estado.falhas[pasta] = falha;
    std::cerr << falha << "; as mensagens deste log vão só para a saída de erro" << std::endl;
}

// Writes one line; false when it could not be written (the reason is said by NotarResultadoLog).
bool EscreverLinhaLog(const std::string& NomeArquivo, const std::string& Mensagem, const std::string& Pasta) {
    const std::tm agora = Local(AgoraLog());
    const std::string base =
        RetornaDiretorioAplicacao() + (Pasta.empty() ? std::string("LOG/") : PastaComBarra(Pasta));
    const std::string pasta = base + AnoMes(agora) + "/";
    auto& estado = Estado();
    int erro = CriarDiretorioErro(base);
    const std::string& falhou = erro != 0 ? base : pasta;
    if (erro == 0) erro = CriarDiretorioErro(pasta);
    if (erro != 0) {
        const std::lock_guard<std::mutex> lock(estado.escrita);
        NotarResultadoLog(estado, base, MensagemErroCriarDiretorio(falhou, erro));
        return false;
    }
    const std::string caminho =
        ContemSeparador(NomeArquivo) ? NormalizarSeparadores(NomeArquivo) : pasta + NomeArquivo;
    const std::string linha = Carimbo(agora) + " - " + EscaparTextoLog(Mensagem) + "\n";
    const std::lock_guard<std::mutex> lock(estado.escrita);
    erro = AnexarLinha(caminho, linha);
    NotarResultadoLog(estado, base,
                      erro == 0 ? std::string()
                                : fmt::format("Erro ao gravar o log {}: {} ({})", caminho,
                                              std::system_category().message(erro), erro));
    return erro == 0;
}

}  // namespace

// "ERRO" in any case. Upper-casing maps no letter beyond ASCII onto E, R or O, so this is the
// test on the upper-cased text without making it. Long messages (whole documents) pass here, so
// it looks for "rr" eight bytes at a time and at the letters around only where it finds one.
bool ContemErro(std::string_view t) {
    const auto letra = [&](std::size_t p, char minuscula) { return (t[p] | 0x20) == minuscula; };
    const auto erroEm = [&](std::size_t p) {  // "rr" at p and p + 1
        return p >= 1 && p + 2 < t.size() && letra(p - 1, 'e') && letra(p + 2, 'o');
    };
    constexpr std::uint64_t k01 = 0x0101010101010101ULL;
    constexpr std::uint64_t k7F = 0x7F7F7F7F7F7F7F7FULL;
    std::size_t i = 0;
    for (; i + 8 <= t.size(); i += 7) {  // windows overlap by one byte: no pair is missed
        std::uint64_t w = 0;
        std::memcpy(&w, t.data() + i, sizeof w);
        const std::uint64_t x = (w | (k01 * 0x20)) ^ (k01 * 'r');  // zero bytes: 'r' or 'R'
        const std::uint64_t erres = ~(((x & k7F) + k7F) | x | k7F);
        std::uint64_t pares = erres & (erres >> 8);  // byte k: bytes k and k + 1 are both r
        for (; pares != 0; pares &= pares - 1) {
            if (erroEm(i + static_cast<std::size_t>(__builtin_ctzll(pares)) / 8)) return true;
        }
    }
    for (std::size_t p = i; p + 1 < t.size(); ++p) {
        if (letra(p, 'r') && letra(p + 1, 'r') && erroEm(p)) return true;
    }
    return false;
}

namespace {

// True when the error count may take the message (counting is on and the message names an
// error). Masking never makes "ERRO" appear, so the unmasked message may be tested.
bool ContaErro(std::string_view mensagem, int limite, const TConfig& config) {
    if (limite == 0) limite = config.LogThreshold;
    return limite > 0 && ContemErro(mensagem);
}

void ContarErro(const std::string& mensagem, int limite, const TConfig& config) {
    if (!ContaErro(mensagem, limite, config)) return;
    if (limite == 0) limite = config.LogThreshold;
    std::string log;
    try {
        log = LerLogData(DataHoraDe(AgoraLog()));
    } catch (const std::exception&) {
        return;  // no day log yet: nothing counted
    }
    const int n = ContarOcorrencias(sys::ToUpperUtf8(EscaparTextoLog(mensagem)), sys::ToUpperUtf8(log));
    if (n > 0 && n % limite == 0) {
        if (auto nuvem = NuvemAtual()) nuvem->GravaLogWebErro(mensagem, n);
    }
}

}  // namespace

void DefinirLogNuvem(std::shared_ptr<ILogNuvem> nuvem) {
    auto& e = Estado();
    const std::lock_guard<std::mutex> lock(e.ajustes);
    e.nuvem = std::move(nuvem);
}

void DefinirRelogioLog(RelogioLog relogio) {
    auto& e = Estado();
    const std::lock_guard<std::mutex> lock(e.ajustes);
    e.relogio = std::move(relogio);
}

std::chrono::system_clock::time_point AgoraLog() {
    RelogioLog relogio;
    {
        auto& e = Estado();
        const std::lock_guard<std::mutex> lock(e.ajustes);
        relogio = e.relogio;
    }
    return relogio ? relogio() : std::chrono::system_clock::now();
}

EscopoClienteLog::EscopoClienteLog(std::string enderecoCliente)
    : anterior_(std::exchange(tlsEnderecoCliente, std::move(enderecoCliente))) {}

EscopoClienteLog::~EscopoClienteLog() {
    tlsEnderecoCliente = std::move(anterior_);
}

std::string EnderecoClienteAtual() {
    return tlsEnderecoCliente;
}

void GravarLogArquivo(const std::string& NomeArquivo, const std::string& Mensagem, const std::string& Pasta) {
    try {
        EscreverLinhaLog(NomeArquivo, Mensagem, Pasta);
    } catch (...) {
        // A line that cannot be written is dropped.
    }
}

bool GravarLogDiario(const std::string& Mensagem, const std::string& NomeArquivo) {
    try {
        const std::string nome = NomeArquivo.empty() ? DiaMesAno(Local(AgoraLog())) + ".log" : NomeArquivo;
        return EscreverLinhaLog(nome, Mensagem, PastaLogsAplicacao());
    } catch (...) {
        return false;
    }
}

std::string LerArquivoLog(const std::string& NomeArquivo, const std::string& Pasta) {
    const std::string caminho = ContemSeparador(NomeArquivo)
                                    ? NormalizarSeparadores(NomeArquivo)
                                    : RetornaDiretorioAplicacao() +
                                          (Pasta.empty() ? std::string("LOG/") : PastaComBarra(Pasta)) +
                                          NomeArquivo;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(caminho, ec))
        throw std::runtime_error("Arquivo .log não encontrado.");
    std::ifstream in(caminho, std::ios::binary);
    if (!in) throw std::runtime_error("Arquivo .log não encontrado.");
    std::string resultado;
    std::string linha;
    while (std::getline(in, linha)) {
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        resultado += linha;
        resultado += "\r\n";
    }
    return resultado;
}

std::string LerLogDia(TDateTime Data) {
    const TPartesDataHora p = DecodificarDataHora(Data);
    const std::string nome = fmt::format("{:02}{:02}{:02}.log", p.Dia, p.Mes, p.Ano % 100);
    return LerArquivoLog(nome, PastaLogsAplicacao() + fmt::format("{:04}{:02}/", p.Ano, p.Mes));
}

std::string LerLogData(TDateTime Data) {
    return LerLogDia(Data);
}

bool GravaLogTemDestino(int Nivel) {
    const auto snapshot = LerConfig();
    const TConfig& config = snapshot->Config;
    return (config.LogDisp && !tlsEnderecoCliente.empty()) || Nivel == 0 ||
           (Nivel == 1 && config.LogExtenso) || (!tlsEnviandoNuvem && config.Weblog);
}

namespace {

// GravaLog, and with `Jornal` the line on standard error whether or not the day log took it.
void GravarMensagem(const std::string& Mensagem, int Nivel, int Limite, bool Jornal) {
    try {
        const auto snapshot = LerConfig();
        const TConfig& config = snapshot->Config;
        // Most messages go nowhere (a detail while extended logging is off): they are neither
        // masked nor formatted.
        const bool dispositivo = config.LogDisp && !tlsEnderecoCliente.empty();
        const bool dia = Nivel == 0 || (Nivel == 1 && config.LogExtenso);
        const bool nuvem = !tlsEnviandoNuvem && (config.Weblog || ContaErro(Mensagem, Limite, config));
        if (!dispositivo && !dia && !nuvem && !Jornal) return;
        const std::string mensagem = MascararSegredos(Mensagem);

        if (dispositivo) {
            GravarLogDiario(mensagem,
                            DiaMesAno(Local(AgoraLog())) + "_" + SomenteNumeros(tlsEnderecoCliente) + ".log");
        }

        // A day log that cannot be written (its folder cannot be made, a full disk) still leaves
        // the message on standard error, which the service manager keeps.
        const bool gravado = dia && GravarLogDiario(mensagem);
        if ((dia && !gravado) || Jornal) std::cerr << EscaparTextoLog(mensagem) << std::endl;

        if (tlsEnviandoNuvem) return;
        tlsEnviandoNuvem = true;
        struct Fim {
            ~Fim() { tlsEnviandoNuvem = false; }
        } fim;

        try {
            ContarErro(mensagem, Limite, config);
        } catch (...) {
            // failures of the cloud call are the REST module's business
        }
        if (config.Weblog) {
            if (auto nuvem = NuvemAtual()) nuvem->GravaLogWeb(mensagem);
        }
    } catch (...) {
        // The log never raises to its caller.
    }
}

}  // namespace

void GravaLog(const std::string& Mensagem, int Nivel, int Limite) {
    GravarMensagem(Mensagem, Nivel, Limite, false);
}

void GravaLogJornal(const std::string& Mensagem) {
    GravarMensagem(Mensagem, 0, 0, true);
}

std::string EscaparTextoLog(std::string_view texto) {
    while (!texto.empty() && (texto.back() == '\r' || texto.back() == '\n')) texto.remove_suffix(1);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(texto.size());
    for (size_t i = 0; i < texto.size(); ++i) {
        const auto c = static_cast<unsigned char>(texto[i]);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        } else if (c == 0xC2 && i + 1 < texto.size() && static_cast<unsigned char>(texto[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(texto[i + 1]) <= 0x9F) {
            // C1 controls (U+0080..U+009F), NEL among them
            const auto d = static_cast<unsigned char>(texto[++i]);
            out += "\\u00";
            out.push_back(kHex[d >> 4]);
            out.push_back(kHex[d & 0x0F]);
        } else if (c == 0xE2 && i + 2 < texto.size() && static_cast<unsigned char>(texto[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(texto[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(texto[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(texto[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

bool NomeArquivoSeguro(const std::string& nome) {
    if (nome.empty() || nome == "." || nome.find("..") != std::string::npos) return false;
    for (const char c : nome) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Masking of secrets

namespace {

bool CaractereNome(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool Digito(char c) {
    return c >= '0' && c <= '9';
}

bool TerminaCom(std::string_view nome, std::string_view fim) {
    const std::string minusculo = sys::ToLowerUtf8(nome);
    return std::string_view(minusculo).ends_with(fim);
}

bool NomeSecreto(std::string_view nome) {
    static constexpr std::string_view chaves[] = {"senha", "password", "passwd",
                                                  "pwd",   "token",    "authorization"};
    for (const auto chave : chaves) {
        if (TerminaCom(nome, chave)) return true;
    }
    return false;
}

// True when the name starting at `i` is the first thing on its line (blanks aside): the form of a
// header line ("X-Auth-Token: abc"), unlike a name inside a sentence ("Erro ao buscar
// device_token: <reason>").
bool InicioDeLinha(std::string_view t, size_t i) {
    while (i > 0 && (t[i - 1] == ' ' || t[i - 1] == '\t')) --i;
    return i == 0 || t[i - 1] == '\n' || t[i - 1] == '\r';
}

// A value that begins with an HTTP authentication scheme ("Basic ...", "Bearer ...").
bool ValorComEsquemaAutenticacao(std::string_view valor) {
    static constexpr std::string_view esquemas[] = {"basic ", "bearer ", "digest "};
    for (const auto esquema : esquemas) {
        if (sys::EqualsIgnoreCaseAscii(valor.substr(0, esquema.size()), esquema)) return true;
    }
    return false;
}

void PularBrancos(std::string_view t, size_t& k) {
    while (k < t.size() && (t[k] == ' ' || t[k] == '\t')) ++k;
}

// Finds the closing quote `aspas` of a quoted value that starts at `k` ("\"" skips escaped quotes).
size_t FimAspas(std::string_view t, size_t k, std::string_view aspas) {
    if (aspas == "\"") {
        for (size_t i = k; i < t.size(); ++i) {
            if (t[i] == '\\') {
                ++i;
                continue;
            }
            if (t[i] == '"') return i;
        }
        return std::string_view::npos;
    }
    return t.find(aspas, k);
}

// Masks the value that follows the secret name that spans [i, j); appends what it consumed to
// `out` and gives the position after it, or npos when no value follows. The "Name: value" form
// without quotes is a credential only as a header: an authorization name, a name that starts its
// line, or a value that starts with an authentication scheme; after any other name the colon
// ends a message's label and the reason that follows stays readable.
size_t MascararValor(std::string_view t, size_t i, size_t j, std::string& out) {
    size_t k = j;
    std::string_view aspas;
    if (t.substr(k, 2) == "\\\"") {
        aspas = "\\\"";
    } else if (k < t.size() && t[k] == '"') {
        aspas = "\"";
    }
    k += aspas.size();
    PularBrancos(t, k);
    if (k >= t.size() || (t[k] != '=' && t[k] != ':')) return std::string_view::npos;
    const char separador = t[k++];
    PularBrancos(t, k);
    size_t fim = k;
    std::string_view fecho;
    if (!aspas.empty() && t.substr(k, aspas.size()) == aspas) {
        // quoted value of a JSON pair
        k += aspas.size();
        const size_t f = FimAspas(t, k, aspas);
        fim = (f == std::string_view::npos) ? t.size() : f;
        fecho = (f == std::string_view::npos) ? std::string_view() : aspas;
    } else if (!aspas.empty()) {
        // unquoted JSON value (number, word)
        while (fim < t.size() && t[fim] != ',' && t[fim] != '}' && t[fim] != ']' && t[fim] != ' ' &&
               t[fim] != '\r' && t[fim] != '\n') {
            ++fim;
        }
    } else if (separador == '=' && k < t.size() && t[k] == '{') {
        // braced value of a connection text ("}}" stands for one "}")
        size_t f = k + 1;
        while (f < t.size() && !(t[f] == '}' && (f + 1 >= t.size() || t[f + 1] != '}'))) {
            f += (t[f] == '}') ? 2 : 1;
        }
        if (f >= t.size()) f = std::string_view::npos;
        ++k;
        fim = (f == std::string_view::npos) ? t.size() : f;
        fecho = (f == std::string_view::npos) ? std::string_view() : "}";
    } else if (separador == '=' && k < t.size() && (t[k] == '\'' || t[k] == '"')) {
        // quoted value ("senha='1234'", "senha = \"1234\""); a doubled quote belongs to the value
        const char aspa = t[k];
        size_t f = k + 1;
        while (f < t.size()) {
            if (t[f] == aspa) {
                if (f + 1 < t.size() && t[f + 1] == aspa) {
                    f += 2;
                    continue;
                }
                break;
            }
            ++f;
        }
        ++k;
        fim = (f >= t.size()) ? t.size() : f;
        fecho = (f >= t.size()) ? std::string_view() : t.substr(f, 1);
    } else if (separador == '=') {
        static constexpr std::string_view delimitadores = "&;\"' \t\r\n<>";
        while (fim < t.size() && delimitadores.find(t[fim]) == std::string_view::npos) ++fim;
    } else {
        // "Name: value" header: the rest of the line
        const bool cabecalho = TerminaCom(t.substr(i, j - i), "authorization") || InicioDeLinha(t, i) ||
                               ValorComEsquemaAutenticacao(t.substr(k));
        if (!cabecalho) return std::string_view::npos;
        while (fim < t.size() && t[fim] != '\r' && t[fim] != '\n') ++fim;
    }
    out.append(t.substr(j, k - j));
    if (fim > k) out += "***";
    out.append(fecho);
    return fim + fecho.size();
}

bool Luhn(std::string_view digitos) {
    int soma = 0;
    bool dobrar = false;
    for (size_t i = digitos.size(); i-- > 0;) {
        int d = digitos[i] - '0';
        if (dobrar) {
            d *= 2;
            if (d > 9) d -= 9;
        }
        soma += d;
        dobrar = !dobrar;
    }
    return soma % 10 == 0;
}

// Card numbers: one run of 13-19 digits, or groups of 4 to 6 digits joined by single blanks or
// hyphens, that pass the Luhn check. Keeps the last 4 digits.
std::string MascararCartoes(const std::string& texto) {
    std::string out = texto;
    size_t i = 0;
    while (i < out.size()) {
        if (!Digito(out[i]) || (i > 0 && (Digito(out[i - 1]) || CaractereNome(out[i - 1])))) {
            ++i;
            continue;
        }
        // Take the longest candidate starting here.
        size_t fim = i;
        std::string digitos;
        bool agrupado = false;
        bool gruposOk = true;
        size_t inicioGrupo = i;
        while (fim < out.size()) {
            if (Digito(out[fim])) {
                digitos.push_back(out[fim]);
                ++fim;
                continue;
            }
            if ((out[fim] == ' ' || out[fim] == '-') && fim + 1 < out.size() && Digito(out[fim + 1])) {
                const size_t tamanhoGrupo = fim - inicioGrupo;
                if (tamanhoGrupo < 4 || tamanhoGrupo > 6) break;
                agrupado = true;
                ++fim;
                inicioGrupo = fim;
                continue;
            }
            break;
        }
        // the last group of a grouped number must have 4 to 6 digits too
        size_t ultimo = fim;
        while (ultimo > i && Digito(out[ultimo - 1])) --ultimo;
        if (agrupado && (fim - ultimo < 1 || fim - ultimo > 6)) gruposOk = false;
        const bool delimitadoFim = fim >= out.size() || !CaractereNome(out[fim]);
        if (gruposOk && delimitadoFim && digitos.size() >= 13 && digitos.size() <= 19 && Luhn(digitos)) {
            size_t mascarar = digitos.size() - 4;
            for (size_t k = i; k < fim && mascarar > 0; ++k) {
                if (Digito(out[k])) {
                    out[k] = '*';
                    --mascarar;
                }
            }
        }
        i = fim + 1;
    }
    return out;
}

}  // namespace

std::string MascararSegredos(std::string_view texto) {
    std::string out;
    out.reserve(texto.size());
    size_t i = 0;
    while (i < texto.size()) {
        if (!CaractereNome(texto[i]) || (i > 0 && CaractereNome(texto[i - 1]))) {
            out.push_back(texto[i++]);
            continue;
        }
        size_t j = i;
        while (j < texto.size() && CaractereNome(texto[j])) ++j;
        out.append(texto.substr(i, j - i));
        if (NomeSecreto(texto.substr(i, j - i))) {
            const size_t depois = MascararValor(texto, i, j, out);
            if (depois != std::string_view::npos) {
                i = depois;
                continue;
            }
        }
        i = j;
    }
    return MascararCartoes(out);
}

}  // namespace vorn
