// VornServer05: the store's application server. Runs in the foreground under systemd.
#include <malloc.h>

#include <charconv>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "Version.h"
#include "app/ServicoLoja.h"
#include "core/unWindowsUtils.h"
#include "platform/sys/FolderLock.h"
#include "platform/sys/ServiceHost.h"
#include "service/unService.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitStartFailed = vorn::sys::ServiceHost::kExitStartFailed;

// The file in the data folder whose lock says a server runs on the folder.
constexpr const char* kArquivoTrava = "vornserver05.lock";

// The transport fixes the allocator's mmap threshold (blocks of 256 KB and more are mapped one by
// one), which also freezes the trim threshold at glibc's default of 128 KB: every burst of small
// frees (SQLite's statement journal after each commit) then gave the top of the heap back to the
// kernel, and the next order faulted it in again. Free memory at the top of a heap is kept up to
// this much and reused instead; large blocks still go back at once, and the transport still
// trims the heap after a large reply.
constexpr int kHeapTrimThreshold = 16 * 1024 * 1024;

void KeepFreedHeapForReuse() {
    mallopt(M_TRIM_THRESHOLD, kHeapTrimThreshold);
}

struct Opcoes {
    std::string pastaDados;
    std::string arquivoIni;
    std::string arquivoRegistro;
    std::optional<std::uint16_t> porta;
    std::string endereco;
};

void Ajuda(std::ostream& saida) {
    saida << "Usage: vornserver05 [options]\n"
             "  --data-dir DIR     data root, an existing folder: logs, ini file and registry file\n"
             "                     (default: the executable's folder)\n"
             "  --ini FILE         the service's ini file, a text file of at most 256 KB read once at\n"
             "                     start (default: VornServer05.ini in the data root)\n"
             "  --registry FILE    the registry file (default: registry.ini in the data root)\n"
             "  --port N           listen on port N instead of the port of the cloud configuration (0: any)\n"
             "  --bind ADDRESS     listen on this address (default 0.0.0.0)\n"
             "  --version          print the version and exit\n"
             "  --help             print this text and exit\n"
             "Signals: SIGTERM/SIGINT stop (also during the start), SIGUSR1 pauses, SIGUSR2 continues,\n"
             "SIGHUP is logged and ignored. One server per data folder (lock file " +
                 std::string(kArquivoTrava) + ").\n";
}

bool LerPorta(std::string_view texto, std::uint16_t& porta) {
    unsigned valor = 0;
    const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
    if (texto.empty() || erro != std::errc() || fim != texto.data() + texto.size() || valor > 65535)
        return false;
    porta = static_cast<std::uint16_t>(valor);
    return true;
}

// 0 to run, otherwise the exit code (-1: exit 0 after --version/--help).
int LerOpcoes(int argc, char** argv, Opcoes& opcoes) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool temValor = i + 1 < argc;
        if (arg == "--version") {
            std::cout << "VornServer05 " << VORN_VERSION_STRING << " (" << vorn::RetornaVersaoArquivo()
                      << ")\n";
            return -1;
        }
        if (arg == "--help" || arg == "-h") {
            Ajuda(std::cout);
            return -1;
        }
        if (arg == "--data-dir" && temValor) {
            opcoes.pastaDados = argv[++i];
        } else if (arg == "--ini" && temValor) {
            opcoes.arquivoIni = argv[++i];
        } else if (arg == "--registry" && temValor) {
            opcoes.arquivoRegistro = argv[++i];
        } else if (arg == "--bind" && temValor) {
            opcoes.endereco = argv[++i];
        } else if (arg == "--port" && temValor) {
            std::uint16_t porta = 0;
            if (!LerPorta(argv[++i], porta)) {
                std::cerr << "vornserver05: invalid port " << argv[i] << "\n";
                return kExitUsage;
            }
            opcoes.porta = porta;
        } else {
            std::cerr << "vornserver05: unknown option or missing value: " << arg << "\n";
            Ajuda(std::cerr);
            return kExitUsage;
        }
    }
    return 0;
}

// The data root, ending with "/": the folder given, which must exist, or the executable's folder.
std::optional<std::string> PastaDados(const Opcoes& opcoes) {
    if (opcoes.pastaDados.empty()) return vorn::RetornaDiretorioAplicacao();
    const std::string& pasta = opcoes.pastaDados;
    std::error_code erro;
    if (!std::filesystem::is_directory(pasta, erro)) {
        std::cerr << "vornserver05: the data folder " << pasta << " (--data-dir) "
                  << (std::filesystem::exists(pasta, erro) ? "is not a folder" : "does not exist") << "\n";
        return std::nullopt;
    }
    return pasta.back() == '/' ? pasta : pasta + '/';
}

// Runs the service on the data folder; the exit code.
int Executar(const Opcoes& opcoes) {
    const auto pasta = PastaDados(opcoes);
    if (!pasta) return kExitStartFailed;
    if (!opcoes.pastaDados.empty()) vorn::DefinirDiretorioAplicacao(*pasta);
    // Held until the process ends: a second server on the same folder would write the same
    // databases and logs.
    std::optional<vorn::sys::FolderLock> trava;
    try {
        trava.emplace(vorn::sys::FolderLock::Acquire(*pasta, kArquivoTrava));
    } catch (const vorn::sys::FolderLockBusy& ocupada) {
        std::cerr << "vornserver05: the data folder " << *pasta << " is in use by another server (pid "
                  << ocupada.Holder() << ", lock file " << kArquivoTrava << ")\n";
        return kExitStartFailed;
    }
    if (!opcoes.arquivoRegistro.empty()) vorn::DefinirArquivoRegistro(opcoes.arquivoRegistro);

    vorn::TOpcoesServico servico;
    if (!opcoes.arquivoIni.empty()) servico.ArquivoIni = opcoes.arquivoIni;
    servico.Porta = opcoes.porta;
    if (!opcoes.endereco.empty()) servico.EnderecoEscuta = opcoes.endereco;

    vorn::TVornS05 servicoVorn(servico, vorn::PassosServicoLoja(servico.ArquivoIni));
    vorn::RegistrarClassesLoja(servicoVorn.Servidor());
    return servicoVorn.Executar();
}

// One line, whatever the message holds.
std::string UmaLinha(std::string texto) {
    for (char& c : texto) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return texto;
}

}  // namespace

int main(int argc, char** argv) {
    KeepFreedHeapForReuse();
    // Before any thread exists, so that every thread inherits the blocked control signals.
    vorn::sys::ServiceHost::BlockControlSignals();

    Opcoes opcoes;
    const int resultado = LerOpcoes(argc, argv, opcoes);
    if (resultado != 0) return resultado < 0 ? 0 : resultado;

    // Whatever escapes the start (the host reports the failures of the start handler itself) ends
    // the process with one line and a failing code.
    try {
        return Executar(opcoes);
    } catch (const std::exception& e) {
        std::cerr << "vornserver05: " << UmaLinha(e.what()) << "\n";
    } catch (...) {
        std::cerr << "vornserver05: unknown error\n";
    }
    return kExitStartFailed;
}
