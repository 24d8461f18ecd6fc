/*
 * Answers questions about the process, the machine and the file system: version texts, host name,
 * resident memory, the registry store and the data root. A zero-initialized settings block behind
 * one mutex holds the two overrides: the data root and the registry file. Each reader falls back
 * to a default when its override is empty, so setting an empty text restores that default. Paths
 * go through NormalizarSeparadores, so "\" and "/" both work as input and "/" is the only
 * separator in output.
 */
#include "core/unWindowsUtils.h"

#include <fmt/format.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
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

// Empty stays empty so that DefinirDiretorioAplicacao("") clears the override; otherwise "a\b"
// becomes "a/b/" and "a/b/" is kept as it is.
std::string ComBarraFinal(std::string pasta) {
    pasta = NormalizarSeparadores(pasta);
    if (!pasta.empty() && pasta.back() != '/') pasta.push_back('/');
    return pasta;
}

std::filesystem::path CaminhoExecutavel() {
    std::error_code ec;
    // On an error, such as no /proc, this gives an empty path, which callers turn into "./" or an
    // empty name.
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
    // A zero return means leaf 1 cannot be read, and the token is then empty. Otherwise edx comes
    // first and eax second, each as 8 uppercase hex digits.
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
    // One byte fewer than the buffer is passed, and the buffer starts zeroed, so the text stays
    // terminated even when the name is cut.
    if (gethostname(buffer.data(), buffer.size() - 1) != 0) return {};
    return std::string(buffer.data());
}

uint64_t RetornaMemoriaProcesso(const std::string& Unidade) {
    std::ifstream statm("/proc/self/statm");
    uint64_t total = 0;
    uint64_t residentes = 0;
    // The second field of statm counts resident pages, not bytes. The first field, total pages, is
    // read only to get past it.
    if (!(statm >> total >> residentes)) return 0;
    const long pagina = sysconf(_SC_PAGESIZE);
    if (pagina <= 0) return 0;
    // With 25000 pages of 4096 bytes this gives 102400000 bytes: "mb" gives 97 (the fraction is
    // dropped) and "kb" gives 100000.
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
    // A missing key or value gives "". An error from the store's constructor or from its read is
    // passed on to the caller.
    return store.ReadString(Chave, Nome).value_or("");
}

// ---------------------------------------------------------------------------------------------
// Files and folders

std::string RetornaDiretorioExecutavel() {
    const auto caminho = CaminhoExecutavel();
    // If the executable's path cannot be read, the current folder stands in.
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
    // Requiring ponto > 0 keeps a name that only starts with a dot, such as ".cfg", whole. Only
    // the last extension goes, so "b.tar.gz" becomes "b.tar".
    if (ponto != std::string::npos && ponto > 0) nome.resize(ponto);
    return nome;
}

std::string RetornaNomeAplicacao() {
    return NomeAplicacaoDe(CaminhoExecutavel().string());
}

int CriarDiretorioErro(const std::string& Pasta) {
    std::error_code ec;
    const std::filesystem::path pasta(NormalizarSeparadores(Pasta));
    if (std::filesystem::is_directory(pasta, ec)) return 0;
    std::filesystem::create_directories(pasta, ec);
    // The second check catches a path that already exists as a file. When no error code was set in
    // that case, ENOTDIR is reported.
    if (!ec && std::filesystem::is_directory(pasta, ec)) return 0;
    return ec ? ec.value() : ENOTDIR;
}

std::string MensagemErroCriarDiretorio(const std::string& Pasta, int Codigo) {
    return fmt::format("Erro ao criar diretório: {}: {} ({})", NormalizarSeparadores(Pasta),
                       std::system_category().message(Codigo), Codigo);
}

bool CriarDiretorio(const std::string& Pasta) {
    const int codigo = CriarDiretorioErro(Pasta);
    if (codigo == 0) return true;
    // Never through the log: the log writer creates its folders itself.
    std::cerr << MensagemErroCriarDiretorio(Pasta, codigo) << std::endl;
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
    // Binary mode writes '\n' unchanged, and append mode keeps earlier lines.
    std::ofstream out(caminho, std::ios::binary | std::ios::app);
    if (!out) throw std::runtime_error("Não foi possível abrir o arquivo " + caminho);
    out << Texto << '\n';
    // The stream is flushed before the check, so a failed write raises here and is not lost when
    // the stream closes.
    out.flush();
    if (!out) throw std::runtime_error("Erro ao gravar o arquivo " + caminho);
}

}  // namespace vorn
