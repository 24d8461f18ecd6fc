#include "core/unConfig.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/FormatosBR.h"
#include "core/unConfigServicosWeb.h"
#include "core/unWindowsUtils.h"
#include "platform/sys/Encoding.h"
#include "platform/sys/IniFile.h"

namespace vorn {

namespace {

std::mutex& EscritaMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<const TConfiguracao>& Atual() {
    static std::shared_ptr<const TConfiguracao> atual = std::make_shared<const TConfiguracao>();
    return atual;
}

}  // namespace

std::shared_ptr<const TConfiguracao> LerConfig() {
    return std::atomic_load(&Atual());
}

void AlterarConfig(const std::function<void(TConfiguracao&)>& alteracao) {
    const std::lock_guard<std::mutex> lock(EscritaMutex());
    auto copia = std::make_shared<TConfiguracao>(*std::atomic_load(&Atual()));
    alteracao(*copia);
    std::atomic_store(&Atual(), std::shared_ptr<const TConfiguracao>(std::move(copia)));
}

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

void AplicarPadroesInicio() {
    const std::string versao = RetornaVersaoArquivo();
    AlterarConfig([&versao](TConfiguracao& c) {
        c.Config.Appname = "ServerComandas";
        c.Config.SiglaApp = "S05";
        c.Config.LogExtenso = false;
        c.Config.Weblog = false;
        c.Config.VerApp = std::stoll(versao);
        c.Config.AgentUser = c.Config.Appname + " " + versao;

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

        c.UsuarioBancoPadrao = kUsuarioBancoPadrao;
        c.SenhaBancoPadrao = kSenhaBancoPadrao;
    });
}

// ---------------------------------------------------------------------------------------------
// Ini file

std::string LerIni(const std::string& Arquivo, const std::string& Secao, const std::string& Chave,
                   const std::string& Padrao) {
    const std::string caminho =
        ContemSeparador(Arquivo) ? NormalizarSeparadores(Arquivo) : RetornaDiretorioAplicacao() + Arquivo;
    const auto ini = sys::IniFile::Load(caminho);
    if (!ini) return Padrao;
    return ini->Read(Secao, Chave).value_or(Padrao);
}

bool ValorSim(const std::string& valor) {
    return sys::ToUpperUtf8(valor) == "SIM";
}

namespace {

// A whole number of kilobytes above zero (at most 1 GB); `Padrao` for anything else.
int KilobytesPositivos(const std::string& Texto, int Padrao) {
    constexpr int kMaximo = 1024 * 1024;
    int valor = 0;
    const auto aparado = sys::TrimSpacesTabs(Texto);
    const auto [fim, erro] = std::from_chars(aparado.data(), aparado.data() + aparado.size(), valor);
    if (aparado.empty() || erro != std::errc() || fim != aparado.data() + aparado.size() || valor <= 0 ||
        valor > kMaximo) {
        return Padrao;
    }
    return valor;
}

// An amount of the ini file in reais, with a decimal point or comma; nullopt when it is no
// number of 0 or more.
std::optional<double> ValorIniReais(std::string texto) {
    std::replace(texto.begin(), texto.end(), '.', SeparadorDecimalBR);
    const std::optional<double> valor = LerNumeroBR(texto);
    if (!valor || !std::isfinite(*valor) || *valor < 0) return std::nullopt;
    return valor;
}

}  // namespace

TValoresIniServico LerIniServico(const std::string& Arquivo) {
    const auto ler = [&Arquivo](const char* secao, const char* chave, const char* padrao) {
        return LerIni(Arquivo, secao, chave, padrao);
    };
    TValoresIniServico v;
    v.Vorn_URL = ler("CONFIG", "Vorn_URL", "");
    v.Vorn_URL_JSON = ler("CONFIG", "Vorn_URL_JSON", "");
    v.ConexaoIP = ValorSim(ler("CONFIG", "ConexaoIP", "SIM"));
    v.LogDisp = ValorSim(ler("CONFIG", "LogDisp", "NAO"));
    v.NoAuthAllowed = ValorSim(ler("CONFIG", "NoAuthAllowed", ""));
    v.CloseSessionAfterInvocationActive = ValorSim(ler("CONFIG", "CloseSessionAfterInvocationActive", "SIM"));
    v.CloseSessionAfterInvocationSingle = ValorSim(ler("CONFIG", "CloseSessionAfterInvocationSingle", "NAO"));
    v.MaxImagemCategoriaKB =
        KilobytesPositivos(ler("CONFIG", "MaxImagemCategoriaKB", ""), v.MaxImagemCategoriaKB);
    v.DunmarisAtivo = ValorSim(ler("DUNMARIS", "Ativo", ""));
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
    const double limiteNFCe = ValorIniReais(ler("CONFIG", "LimiteNFCeSemDestinatario", ""))
                                  .value_or(kLimiteNFCeSemDestinatarioPadrao);

    AlterarConfig([&](TConfiguracao& c) {
        c.ArquivoIni = Arquivo;
        c.Config.ConexaoIP = v.ConexaoIP;
        c.Config.LogDisp = v.LogDisp;
        c.Config.MaxImagemCategoriaKB = v.MaxImagemCategoriaKB;
        c.ConfigPromocoes.Ativo = v.DunmarisAtivo;
        if (!v.DunmarisServerURL.empty()) c.ConfigPromocoes.ServerURL = v.DunmarisServerURL;
        if (!v.DunmarisUsuario.empty()) c.ConfigPromocoes.Usuario = v.DunmarisUsuario;
        if (!v.DunmarisSenha.empty()) c.ConfigPromocoes.Senha = v.DunmarisSenha;
        if (!usuarioPadrao.empty()) c.UsuarioBancoPadrao = usuarioPadrao;
        if (!senhaPadrao.empty()) c.SenhaBancoPadrao = senhaPadrao;
        c.LimiteNFCeSemDestinatario = limiteNFCe;
    });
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

std::string Texto(bool valor) {
    return valor ? "True" : "False";
}
std::string Texto(int valor) {
    return std::to_string(valor);
}
std::string Texto(int64_t valor) {
    return std::to_string(valor);
}
const std::string& Texto(const std::string& valor) {
    return valor;
}

}  // namespace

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

std::string MontarTextoConfiguracao(const TValoresExternosConfig& externos) {
    return MontarTextoConfiguracao(*LerConfig(), externos);
}

// ---------------------------------------------------------------------------------------------
// Indexes of the back office's tables

bool CriarIndicesIni(const std::string& Arquivo) {
    return ValorSim(LerIni(Arquivo, "CONFIG", "CriarIndices", "SIM"));
}

}  // namespace vorn
