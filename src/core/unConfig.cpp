/*
 * Keeps the service's configuration as one immutable snapshot that readers take without locking,
 * while each writer copies it, edits the copy and publishes it under a single mutex.
 * AplicarPadroesInicio fills in the start values, and LerIniServico reads the service's ini file
 * through TIniServicoLido, which logs a bad value and falls back to its default, or throws for an
 * unusable file or fiscal amount. All of the file is read before anything is published, so an
 * exception leaves both the configuration and the web-service configuration as they were. An ini
 * value that is empty or absent keeps the earlier value for most keys. MontarTextoConfiguracao
 * renders a snapshot as "label = value;" lines.
 */
#include "core/unConfig.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/FormatosBR.h"
#include "core/Texto.h"
#include "core/unArquivos.h"
#include "core/unConfigServicosWeb.h"
#include "core/unWindowsUtils.h"
#include "platform/sys/Descritor.h"
#include "platform/sys/Encoding.h"
#include "platform/sys/IniFile.h"

namespace vorn {

namespace {

// Only writers (AlterarConfig, RedefinirConfig) take this lock; readers go through the atomic
// load. A function-local static is built on its first use.
std::mutex& EscritaMutex() {
    static std::mutex m;
    return m;
}

// The published snapshot starts as a default-built TConfiguracao, and both stores below publish a
// non-null pointer, so LerConfig never returns null.
std::shared_ptr<const TConfiguracao>& Atual() {
    static std::shared_ptr<const TConfiguracao> atual = std::make_shared<const TConfiguracao>();
    return atual;
}

}  // namespace

// The snapshot stays valid for as long as the caller holds it, even after a writer has published a
// newer one.
std::shared_ptr<const TConfiguracao> LerConfig() {
    return std::atomic_load(&Atual());
}

// Copy, change, publish: without the lock, two concurrent calls could copy the same snapshot and
// the later store would drop the other's changes. If the callback throws, nothing is published and
// readers keep the old snapshot.
void AlterarConfig(const std::function<void(TConfiguracao&)>& alteracao) {
    const std::lock_guard<std::mutex> lock(EscritaMutex());
    auto copia = std::make_shared<TConfiguracao>(*std::atomic_load(&Atual()));
    alteracao(*copia);
    std::atomic_store(&Atual(), std::shared_ptr<const TConfiguracao>(std::move(copia)));
}

// Resets to the default-built values, not to those of AplicarPadroesInicio.
void RedefinirConfig() {
    const std::lock_guard<std::mutex> lock(EscritaMutex());
    std::atomic_store(&Atual(), std::make_shared<const TConfiguracao>());
}

// ---------------------------------------------------------------------------------------------
// Start values

namespace {

// Default of the fallback database account (overridable in the ini file).
constexpr std::string_view kUsuarioBancoPadrao = "Administrador";
constexpr std::string_view kSenhaBancoPadrao = "5908150931059810dc";

}  // namespace

// VerApp is the leading whole number of the version text: std::stoll stops at the first non-digit
// and throws when there is none. The throw happens inside the callback, so nothing is published.
// AgentUser keeps the whole text.
void AplicarPadroesInicio() {
    const std::string versao = RetornaVersaoArquivo();
    AlterarConfig([&versao](TConfiguracao& c) {
        c.Config.Appname = "ServerComandas";
        c.Config.SiglaApp = "S05";
        c.Config.LogExtenso = false;
        c.Config.Weblog = false;
        c.Config.VerApp = std::stoll(versao);
        c.Config.AgentUser = c.Config.Appname + " " + versao;

        // With Limite 0, GravaLog takes this as its count, so every 10th occurrence of an error
        // message in a day is reported to the cloud.
        c.Config.LogThreshold = 10;
        c.Config.MaxMemory = 500;
        c.Config.ConexaoIP = true;
        c.Web.Tempo = 600;
        c.Web.LiveInterval = 3600;
        c.Web.UltimoLive = SemDataHora;
        c.Web.UsarWebMethods = false;
        c.Config.UsaCatraca = false;
        c.Config.CaracterBipaFicha.clear();
        c.Config.IntervaloTicketsIni = 0;
        c.Config.IntervaloTicketsFim = 0;
        c.Config.IntervaloTicketsOfflineIni = 0;
        c.Config.IntervaloTicketsOfflineFim = 0;
        c.Config.ResetTickets = 0;
        c.Imp.Ativo = true;
        c.Imp.Tempo = 5;
        c.Cardapio.Ativo = false;
        c.Cardapio.Tempo = 120;
        c.Marketplace.IntervaloIni = 100000;
        c.Marketplace.IntervaloFin = 999999;
        c.MontagemCardapio.Ativo = false;
        c.MontagemCardapio.Tempo = 10;

        // The fallback database account; LerIniServico replaces each part only when its ini key is
        // not empty.
        c.UsuarioBancoPadrao = kUsuarioBancoPadrao;
        c.SenhaBancoPadrao = kSenhaBancoPadrao;
    });
}

// ---------------------------------------------------------------------------------------------
// Ini file

namespace {

// A name that contains a separator is used as the path, with its separators normalized; a bare
// name such as "x.ini" is placed directly under the data root.
std::string CaminhoIni(const std::string& Arquivo) {
    return ContemSeparador(Arquivo) ? NormalizarSeparadores(Arquivo) : RetornaDiretorioAplicacao() + Arquivo;
}

}  // namespace

// The file is loaded with a size cap of kTamanhoMaximoIni. The result is nullopt when the file is
// missing, and the call may also raise.
std::optional<sys::IniFile> CarregarArquivoIni(const std::string& Caminho) {
    return sys::IniFile::Load(Caminho, kTamanhoMaximoIni);
}

// The file is loaded again on each call; a missing file, section or key gives Padrao.
std::string LerIni(const std::string& Arquivo, const std::string& Secao, const std::string& Chave,
                   const std::string& Padrao) {
    const auto ini = CarregarArquivoIni(CaminhoIni(Arquivo));
    if (!ini) return Padrao;
    return ini->Read(Secao, Chave).value_or(Padrao);
}

std::string CaminhoArquivoIni(const std::string& Arquivo) {
    return CaminhoIni(Arquivo);
}

// The whole trimmed text must be a number: " 42 " gives 42, "4x" stops before the x and gives
// nullopt, and "+5" and values beyond the range of long long also give nullopt, because from_chars
// takes no plus sign.
std::optional<long long> InteiroIni(std::string_view Texto) {
    const std::string_view aparado = sys::TrimSpacesTabs(Texto);
    long long valor = 0;
    const auto [fim, erro] = std::from_chars(aparado.data(), aparado.data() + aparado.size(), valor);
    if (aparado.empty() || erro != std::errc() || fim != aparado.data() + aparado.size()) return std::nullopt;
    return valor;
}

// Not trimmed, so "sim" and "Sim" are true but " SIM" is false.
bool ValorSim(const std::string& valor) {
    return sys::ToUpperUtf8(valor) == "SIM";
}

namespace {

// The service's ini file as the start reads it: its values, and the lines that say what is wrong
// in it, each naming the file.
class TIniServicoLido {
  public:
    // The file counts as named by the operator when its name differs from ArquivoIniServico.
    // Carregar reads caminho_, which is declared before ini_ and so is initialized first.
    TIniServicoLido(const std::string& Arquivo, std::string Caminho)
        : caminho_(std::move(Caminho)), ini_(Carregar(Arquivo != ArquivoIniServico)) {}

    // A missing file, section or key gives Padrao; the value is returned untrimmed.
    std::string Texto(const char* Secao, const char* Chave, const char* Padrao) const {
        if (!ini_) return Padrao;
        return ini_->Read(Secao, Chave).value_or(Padrao);
    }

    // A switch: on when the value is SIM (any case); a value other than SIM, NAO or empty is said.
    bool Chave(const char* Secao, const char* Chave, const char* Padrao) const {
        const std::string valor = Texto(Secao, Chave, Padrao);
        const std::string maiusculo = sys::ToUpperUtf8(valor);
        // "nao" and "não" uppercase to accepted values; an empty value means off without a
        // warning, and something like "yes" is warned about and read as off.
        if (!maiusculo.empty() && maiusculo != "SIM" && maiusculo != "NAO" && maiusculo != "NÃO") {
            Avisar(fmt::format("[{}] {}={} não é SIM nem NAO: lida como NAO.", Secao, Chave, valor));
        }
        return maiusculo == "SIM";
    }

    // A whole number from `Minimo` to `Maximo`; absent or empty: `Padrao`; anything else is said
    // and gives `Padrao`.
    int Inteiro(const char* Secao, const char* Chave, int Padrao, int Minimo, int Maximo) const {
        // Reading with an empty default makes an absent key and a blank value alike: both give
        // Padrao silently. With the range 1 to 1048576, "0" is warned about and gives Padrao,
        // while "2048" gives 2048. The range check comes before the cast, so the value fits in an
        // int.
        const std::string texto = Texto(Secao, Chave, "");
        if (sys::TrimSpacesTabs(texto).empty()) return Padrao;
        const std::optional<long long> valor = InteiroIni(texto);
        if (valor && *valor >= Minimo && *valor <= Maximo) return static_cast<int>(*valor);
        Avisar(fmt::format("[{}] {}={} não é um número inteiro de {} a {}: usando {}.", Secao, Chave, texto,
                           Minimo, Maximo, Padrao));
        return Padrao;
    }

    // An amount in reais (LerCentavosBR), at least `Minimo` cents; absent or empty: `Padrao`.
    // Anything else stops the start: these are fiscal limits, and a default in place of a value the
    // store set may let through documents its state refuses.
    double Reais(const char* Secao, const char* Chave, double Padrao, std::int64_t Minimo) const {
        // A value read as 500000 cents returns 5000.0. A Minimo of 0 accepts zero but not a
        // negative amount; a Minimo of 1 requires at least one cent.
        const std::string texto = Texto(Secao, Chave, "");
        if (sys::TrimSpacesTabs(texto).empty()) return Padrao;
        const std::optional<std::int64_t> centavos = LerCentavosBR(texto);
        if (!centavos) {
            Falhar(
                fmt::format("[{}] {}={} não é um valor em reais (escreva, por exemplo, 5.000,00); corrija "
                            "o valor ou apague a linha para usar o padrão {}.",
                            Secao, Chave, texto, FormatarNumeroBR(Padrao, 2)));
        }
        // Falhar never returns, so centavos is known to hold a value here.
        if (*centavos < Minimo) {
            Falhar(fmt::format("[{}] {}={} deve ser maior que zero.", Secao, Chave, texto));
        }
        return static_cast<double>(*centavos) / 100.0;
    }

    // A line about a value of the file.
    void Avisar(const std::string& Mensagem) const {
        // Level 0, so the line always reaches the day log.
        GravaLog(fmt::format("Arquivo de configuração {}: {}", caminho_, Mensagem), 0);
    }

  private:
    // The exception leaves the constructor or LerIniServico with the file's path in its message.
    [[noreturn]] void Falhar(const std::string& Mensagem) const {
        throw std::runtime_error(fmt::format("Arquivo de configuração {}: {}", caminho_, Mensagem));
    }
    // About the file as a whole: "Arquivo de configuração <path> não encontrado."
    void AvisarArquivo(const std::string& Mensagem) const {
        GravaLog(fmt::format("Arquivo de configuração {} {}", caminho_, Mensagem), 0);
    }
    [[noreturn]] void FalharArquivo(const std::string& Mensagem) const {
        throw std::runtime_error(fmt::format("Arquivo de configuração {} {}", caminho_, Mensagem));
    }

    // The file, or nullopt when it is missing and was not named by the operator. `Nomeado`: the file
    // was named (the --ini option), so that a missing or empty one is a mistake to stop at.
    std::optional<sys::IniFile> Carregar(bool Nomeado) const {
        std::optional<sys::IniFile> ini = CarregarArquivoIni(caminho_);  // raises naming the file
        if (!ini) {
            // A missing named file stops the start; a missing default file is logged and leaves
            // ini_ empty, so every Texto call returns its default.
            if (Nomeado) FalharArquivo("não encontrado.");
            AvisarArquivo("não encontrado: usando os valores padrão.");
            return ini;
        }
        // UTF-16 and binary content are refused even for the default file.
        if (ini->Kind() == sys::IniFile::Content::Utf16) {
            FalharArquivo("está gravado em UTF-16; salve-o como texto UTF-8 ou ANSI.");
        }
        if (ini->Kind() == sys::IniFile::Content::Binary) {
            FalharArquivo(fmt::format("não é um arquivo de texto (caractere de controle na linha {}).",
                                      ini->FirstBinaryLine()));
        }
        // For the default file the loaded content is still kept after the warning.
        if (!ini->HasSections()) {
            if (Nomeado) FalharArquivo("não tem nenhuma seção ([CONFIG], [DUNMARIS]).");
            AvisarArquivo("não tem nenhuma seção: usando os valores padrão.");
        }
        // The numbers of the ignored lines are joined with ", " into one warning.
        if (!ini->IgnoredLines().empty()) {
            Avisar(fmt::format("linhas ignoradas (nem [seção] nem chave=valor dentro de uma seção): {}.",
                               fmt::join(ini->IgnoredLines(), ", ")));
        }
        return ini;
    }

    // The order of these members matters, since ini_ is built from caminho_.
    const std::string caminho_;
    const std::optional<sys::IniFile> ini_;
};

// A whole number of kilobytes above zero, at most 1 GB.
constexpr int kMaximoImagemCategoriaKB = 1024 * 1024;

// The settings of the fiscal limits and of the SQL Server connections.
struct TAjustesFiscaisConexao {
    // Each of these defaults is overwritten by LerAjustesFiscaisConexao.
    double LimiteNFCeSemDestinatario = kLimiteNFCeSemDestinatarioPadrao;
    double LimiteTotalNFCe = kLimiteTotalNFCePadrao;
    int TempoConexaoBanco = kTempoConexaoBancoPadrao;
};

// Reais may throw here, which stops LerIniServico before anything is published.
TAjustesFiscaisConexao LerAjustesFiscaisConexao(const TIniServicoLido& ini) {
    TAjustesFiscaisConexao a;
    a.LimiteNFCeSemDestinatario =
        ini.Reais("CONFIG", "LimiteNFCeSemDestinatario", kLimiteNFCeSemDestinatarioPadrao, 0);
    a.LimiteTotalNFCe = ini.Reais("CONFIG", "LimiteTotalNFCe", kLimiteTotalNFCePadrao, 1);
    a.TempoConexaoBanco =
        ini.Inteiro("CONFIG", "TempoConexaoBanco", kTempoConexaoBancoPadrao, 1, kTempoConexaoBancoMaximo);
    return a;
}

}  // namespace

// The TIniServicoLido constructor already logs or throws for the file as a whole. The snapshot and
// the web-service settings are published by two separate calls, so a reader can briefly see the
// new configuration alongside the old web-service values.
TValoresIniServico LerIniServico(const std::string& Arquivo) {
    const TIniServicoLido lido(Arquivo, CaminhoIni(Arquivo));
    const auto ler = [&lido](const char* secao, const char* chave, const char* padrao) {
        return lido.Texto(secao, chave, padrao);
    };
    const auto sim = [&lido](const char* secao, const char* chave, const char* padrao) {
        return lido.Chave(secao, chave, padrao);
    };
    TValoresIniServico v;
    v.Vorn_URL = ler("CONFIG", "Vorn_URL", "");
    v.Vorn_URL_JSON = ler("CONFIG", "Vorn_URL_JSON", "");
    // When the key is absent, ConexaoIP is on; NoAuthAllowed and DUNMARIS Ativo are off, because
    // an empty default reads as off.
    v.ConexaoIP = sim("CONFIG", "ConexaoIP", "SIM");
    v.LogDisp = sim("CONFIG", "LogDisp", "NAO");
    v.NoAuthAllowed = sim("CONFIG", "NoAuthAllowed", "");
    v.CloseSessionAfterInvocationActive = sim("CONFIG", "CloseSessionAfterInvocationActive", "SIM");
    v.CloseSessionAfterInvocationSingle = sim("CONFIG", "CloseSessionAfterInvocationSingle", "NAO");
    // The default value of the TValoresIniServico field is the fallback for an absent or invalid
    // entry.
    v.MaxImagemCategoriaKB =
        lido.Inteiro("CONFIG", "MaxImagemCategoriaKB", v.MaxImagemCategoriaKB, 1, kMaximoImagemCategoriaKB);
    v.DunmarisAtivo = sim("DUNMARIS", "Ativo", "");
    v.DunmarisServerURL = ler("DUNMARIS", "ServerURL", "");
    v.DunmarisUsuario = ler("DUNMARIS", "Usuario", "");
    v.DunmarisSenha = ler("DUNMARIS", "Senha", "");
    const std::string usuarioPadrao = ler("CONFIG", "UsuarioBancoPadrao", "");
    const std::string senhaPadrao = ler("CONFIG", "SenhaBancoPadrao", "");
    // Addresses and service accounts of the cloud menu API and the terminal API.
    const std::string cardapioURL = ler("CONFIG", "CardapioURL", "");
    const std::string cardapioEmail = ler("CONFIG", "CardapioEmail", "");
    const std::string cardapioSenha = ler("CONFIG", "CardapioSenha", "");
    const std::string terminalURL = ler("CONFIG", "TerminalURL", "");
    const std::string terminalEmail = ler("CONFIG", "TerminalEmail", "");
    const std::string terminalSenha = ler("CONFIG", "TerminalSenha", "");
    const TAjustesFiscaisConexao ajustes = LerAjustesFiscaisConexao(lido);
    // Trimmed of spaces and tabs, and stored even when empty, so an absent key clears the CNPJ.
    const std::string softwareHouse(sys::TrimSpacesTabs(ler("CONFIG", kChaveCNPJSoftwareHouse, "")));
    const bool criarIndices = sim("CONFIG", "CriarIndices", "SIM");

    // The locals are captured by reference; this is sound because AlterarConfig runs the callback
    // before returning.
    AlterarConfig([&](TConfiguracao& c) {
        c.ArquivoIni = Arquivo;
        c.Config.ConexaoIP = v.ConexaoIP;
        c.Config.LogDisp = v.LogDisp;
        c.Config.MaxImagemCategoriaKB = v.MaxImagemCategoriaKB;
        c.ConfigPromocoes.Ativo = v.DunmarisAtivo;
        // Empty values keep the earlier ones. Ativo, the fiscal limits, the connection time, the
        // CNPJ and CriarIndices are always overwritten.
        if (!v.DunmarisServerURL.empty()) c.ConfigPromocoes.ServerURL = v.DunmarisServerURL;
        if (!v.DunmarisUsuario.empty()) c.ConfigPromocoes.Usuario = v.DunmarisUsuario;
        if (!v.DunmarisSenha.empty()) c.ConfigPromocoes.Senha = v.DunmarisSenha;
        if (!usuarioPadrao.empty()) c.UsuarioBancoPadrao = usuarioPadrao;
        if (!senhaPadrao.empty()) c.SenhaBancoPadrao = senhaPadrao;
        // Fiscal limits and the SQL Server connections.
        c.LimiteNFCeSemDestinatario = ajustes.LimiteNFCeSemDestinatario;
        c.LimiteTotalNFCe = ajustes.LimiteTotalNFCe;
        c.TempoConexaoBanco = ajustes.TempoConexaoBanco;
        c.CNPJSoftwareHouse = softwareHouse;
        c.CriarIndices = criarIndices;
    });
    // An empty key leaves the earlier web-service value, as in the block above.
    AlterarConfigServicosWeb([&](TConfigServicosWeb& s) {
        if (!cardapioURL.empty()) s.CardapioURL = cardapioURL;
        if (!cardapioEmail.empty()) s.CardapioEmail = cardapioEmail;
        if (!cardapioSenha.empty()) s.CardapioSenha = cardapioSenha;
        if (!terminalURL.empty()) s.TerminalURL = terminalURL;
        if (!terminalEmail.empty()) s.TerminalEmail = terminalEmail;
        if (!terminalSenha.empty()) s.TerminalSenha = terminalSenha;
    });
    return v;
}

// ---------------------------------------------------------------------------------------------
// Configuration text

namespace {

// Booleans are written as "True" or "False".
std::string Texto(bool valor) {
    return valor ? "True" : "False";
}
std::string Texto(int valor) {
    return std::to_string(valor);
}
std::string Texto(int64_t valor) {
    return std::to_string(valor);
}
// A reference is returned so the string is not copied; linha takes a const reference as well.
const std::string& Texto(const std::string& valor) {
    return valor;
}

}  // namespace

// Each setting becomes "label = value;\r\n", for example "LogThreshold = 10;\r\n". Values are
// written as they are, without escaping.
std::string MontarTextoConfiguracao(const TConfiguracao& c, const TValoresExternosConfig& e) {
    std::string out;
    const auto linha = [&out](std::string_view rotulo, const std::string& valor) {
        out += rotulo;
        out += " = ";
        out += valor;
        out += ";\r\n";
    };
    linha("App", Texto(c.Config.Appname));
    linha("VerApp", Texto(c.Config.VerApp));
    linha("CNPJ", Texto(c.Config.CNPJ));
    linha("RazaoSocial", Texto(c.Config.RazaoSocial));
    linha("Fantasia", Texto(c.Config.NomeFantasia));
    linha("LogExtenso", Texto(c.Config.LogExtenso));
    linha("LogThreshold", Texto(c.Config.LogThreshold));
    linha("Weblog", Texto(c.Config.Weblog));
    linha("Banco", Texto(c.Config.Banco));
    linha("Instancia", Texto(c.Config.Instancia));
    linha("Web.Tempo", Texto(c.Web.Tempo));
    linha("Web.LiveInterval", Texto(c.Web.LiveInterval));
    linha("Web.UsarWebMethods", Texto(c.Web.UsarWebMethods));
    // The REST and printer values come from the caller's TValoresExternosConfig, not from the
    // snapshot.
    linha("REST.Timeout", Texto(e.Timeout));
    linha("REST.Retry", Texto(e.Retry));
    linha("UsaCatraca", Texto(c.Config.UsaCatraca));
    linha("CaracterBipaFicha", Texto(c.Config.CaracterBipaFicha));
    linha("IntervaloTicketsIni", Texto(c.Config.IntervaloTicketsIni));
    linha("IntervaloTicketsFim", Texto(c.Config.IntervaloTicketsFim));
    linha("IntervaloTicketsOfflineIni", Texto(c.Config.IntervaloTicketsOfflineIni));
    linha("IntervaloTicketsOfflineFim", Texto(c.Config.IntervaloTicketsOfflineFim));
    linha("ResetTickets", Texto(c.Config.ResetTickets));
    linha("Imp.PathPDF", Texto(e.PathPDF));
    linha("Imp.PathImp", Texto(e.PathImp));
    linha("Imp.ImpressoraPadrao", Texto(e.ImpressoraPadrao));
    linha("Imp.FilaCount", Texto(e.FilaCount));
    linha("Cardapio.Tempo", Texto(c.Cardapio.Tempo));
    linha("Cardapio.Ativo", Texto(c.Cardapio.Ativo));
    linha("MontagemCardapio.Tempo", Texto(c.MontagemCardapio.Tempo));
    linha("MontagemCardapio.Ativo", Texto(c.MontagemCardapio.Ativo));
    return out;
}

// The current snapshot is held for the whole call, so every line comes from one consistent
// configuration.
std::string MontarTextoConfiguracao(const TValoresExternosConfig& externos) {
    return MontarTextoConfiguracao(*LerConfig(), externos);
}

}  // namespace vorn
