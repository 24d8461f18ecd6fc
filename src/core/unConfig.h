// Process-wide settings: the main record Config and its companion records.
//
// The records are held in one immutable snapshot. Readers take a snapshot with
// LerConfig() and read it without a lock; writers change a copy with
// AlterarConfig(), which swaps it in under a lock. A reader never sees a half
// written text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/unWindowsUtils.h"
#include "platform/sys/DataHora.h"
#include "platform/sys/IniFile.h"

namespace vorn {

// Turnstile models (the turnstile module gives them their meaning).
enum class TTipoCatraca { ACS, TEC, HRY, KLD };

struct TConfig {
    std::string CNPJ;
    std::string Appname;
    std::string SiglaApp;
    bool LogExtenso = false;
    bool Weblog = false;
    std::string AgentUser;
    int64_t VerApp = 0;
    int LogThreshold = 0;
    int MaxMemory = 0;  // megabytes
    bool ConexaoIP = false;
    bool LogDisp = false;
    std::string Banco;
    std::string Instancia;
    std::string RazaoSocial;
    std::string NomeFantasia;
    bool UsaCatraca = false;
    std::string CaracterBipaFicha;
    int IntervaloTicketsIni = 0;
    int IntervaloTicketsFim = 0;
    int IntervaloTicketsOfflineIni = 0;
    int IntervaloTicketsOfflineFim = 0;
    int ResetTickets = 0;
    bool Ativo = false;
    TTipoCatraca TipoCatraca = TTipoCatraca::ACS;
    int TempoEvento = 0;
    int DigitosComanda = 0;
    int State = 0;
    std::string PastaXml;  // at most 255 characters
    bool VerificarBanco = false;
    std::string MacAdd;
    std::string Prefixo;
    std::string IPCatraca;
    int PortaCatraca = 0;
    int TempoGiro = 0;  // seconds
    std::string MensagemPadrao;
    std::string StringCmd;
    // The store CNPJ of the turnstile database (key of ctr_cfg and of the turnstile's cloud calls);
    // kept apart from the store identity CNPJ above, which it never replaces.
    std::string CNPJCatraca;
    // Largest category picture a write may store, in kilobytes (ini "MaxImagemCategoriaKB").
    int MaxImagemCategoriaKB = 1024;
};

struct TWeb {
    int Tempo = 0;         // worker passes
    int LiveInterval = 0;  // seconds
    // date-time of the last heartbeat, SemDataHora = none yet
    TDateTime UltimoLive = SemDataHora;
    bool UsarWebMethods = false;
};

struct TImp {
    bool Ativo = false;
    int Tempo = 0;
    // From the "[IMPRESSAO]" options; unset: the printing module's own value (its PDF and spool
    // folders, no default printer).
    std::optional<std::string> PathPDF;
    std::optional<std::string> PathImp;
    std::optional<std::string> ImpressoraPadrao;
};

struct TMarketplace {
    int IntervaloIni = 0;
    int IntervaloFin = 0;
};

struct TMontagemCardapio {
    bool Ativo = false;
    int Tempo = 0;
};

// The promotions relay of the back-office server (ini section "DUNMARIS").
struct TConfigPromocoes {
    bool Ativo = false;
    std::string ServerURL;
    // Basic authentication of the relay (keys "Usuario" and "Senha"; empty keys keep these).
    std::string Usuario = "tarko";
    std::string Senha = "vumor";  // never logged
};

struct TConfigCatraca {
    int NumCatraca = 0;
    std::string CNPJ;
    TTipoCatraca TipoCatraca = TTipoCatraca::ACS;
    int TempoEvento = 0;
    int DigitosComanda = 0;
    int State = 0;
    std::string PastaXml;
    std::string Prefixo;
    std::string IPCatraca;
    std::string IPCatraca2;
    std::string IPCatraca3;
    std::string IPCatraca4;
    std::string IPCatraca5;
    int PortaCatraca = 0;
    int TempoGiro = 0;
    std::string MensagemPadrao;
};

// Cloud menu record (settings of the cloud menu orders cycle).
struct TCardapio {
    std::string Chave;
    std::string Token;
    int Tempo = 0;
    bool Ativo = false;
};

// The service's ini file in the data root (the --ini option names another).
inline constexpr const char* ArquivoIniServico = "VornServer05.ini";

// Highest total, in reais, of an NFC-e whose buyer is not identified by CPF or CNPJ: R$ 10,000.00
// nationally (rule 750 of the NF-e validation rules); some states set less.
inline constexpr double kLimiteNFCeSemDestinatarioPadrao = 10000.0;

// ---- Fiscal limits, the software house and the SQL Server connections (ini section "CONFIG") ----

// Highest total, in reais, of any NFC-e: R$ 200,000.00 nationally (rule 780); a state may set
// another. Ini key "LimiteTotalNFCe".
inline constexpr double kLimiteTotalNFCePadrao = 200000.0;
// Ini key of the software-house CNPJ of production CF-e SAT (no default: without it a production
// CF-e is refused). Read at start into TConfiguracao::CNPJSoftwareHouse.
inline constexpr const char* kChaveCNPJSoftwareHouse = "CNPJSoftwareHouse";
// Seconds a SQL Server connection may take to connect and log in (ini key "TempoConexaoBanco",
// 1 to 300); a request's own deadline shortens it.
inline constexpr int kTempoConexaoBancoPadrao = 10;
inline constexpr int kTempoConexaoBancoMaximo = 300;

// Everything that the service keeps process-wide, in one value.
struct TConfiguracao {
    TConfig Config;
    TWeb Web;
    TImp Imp;
    TMarketplace Marketplace;
    TMontagemCardapio MontagemCardapio;
    TConfigCatraca ConfigCatraca;
    TConfigPromocoes ConfigPromocoes;
    TCardapio Cardapio;
    // Database account used for every database reached by registry values, stores list or name.
    std::string UsuarioBanco;
    std::string SenhaBanco;
    // Fallback account (a setting; defaults set by the start handler).
    std::string UsuarioBancoPadrao;
    std::string SenhaBancoPadrao;
    // The service's ini file as the service read it at start (the --ini option), for the values
    // read from it later.
    std::string ArquivoIni = ArquivoIniServico;
    // Ini key "LimiteNFCeSemDestinatario" of "CONFIG" (an amount as LerCentavosBR reads it; a
    // value that is not one stops the start).
    double LimiteNFCeSemDestinatario = kLimiteNFCeSemDestinatarioPadrao;

    // ---- Fiscal limits and the SQL Server connections (see the constants above) ----
    double LimiteTotalNFCe = kLimiteTotalNFCePadrao;   // reais, above 0
    int TempoConexaoBanco = kTempoConexaoBancoPadrao;  // seconds
    // Ini key CNPJSoftwareHouse of "CONFIG", blanks around it dropped (empty: not set). The orders
    // and the start judge it by the rule of the CF-e SAT (fiscal/unCFeXML.h).
    std::string CNPJSoftwareHouse;

    // Ini key "CriarIndices" of "CONFIG" (a switch, default "SIM"): whether the start's schema step
    // creates, under names of the service's own, the indexes that the service's statements need and
    // the back office lacks. Owners who manage the back office's indexes themselves set it to "NAO";
    // the step then only reports each missing index in the log.
    bool CriarIndices = true;
};

// The current snapshot; never null.
std::shared_ptr<const TConfiguracao> LerConfig();

// Applies `alteracao` to a copy of the current settings and publishes the copy.
// Writers are serialised; readers are never blocked.
void AlterarConfig(const std::function<void(TConfiguracao&)>& alteracao);

// Back to the zero-initialised state (process start). For tests and for the start handler.
void RedefinirConfig();

// Start values of the records (the start handler's first steps): identity, version and the
// defaults of every cycle. Also sets the fallback database account to its defaults.
void AplicarPadroesInicio();

// Largest ini file the service reads: every setting fits many times over.
inline constexpr std::size_t kTamanhoMaximoIni = 256 * 1024;

// The ini file at `Caminho`, parsed; nullopt when it does not exist. Raises std::runtime_error
// naming the path and the reason, at once, when the file cannot be read, is a folder, is not a
// regular file ("Arquivo de configuração <path> não é um arquivo comum: é um FIFO (pipe
// nomeado)."; a device or a FIFO would never end or never begin) or holds more than
// kTamanhoMaximoIni bytes ("... tem 20480 KB; o limite é 256 KB."). Never waits for a writer.
std::optional<sys::IniFile> CarregarArquivoIni(const std::string& Caminho);

// Value of `Chave` in section `Secao` of an ini file (sections and keys ignore case); `Padrao`
// when the file or the key is missing. `Arquivo` is taken in the data root
// (RetornaDiretorioAplicacao) unless it contains a folder. The file is read on each call
// (CarregarArquivoIni: a file it refuses raises); what the service reads after its start comes
// from the settings read at start (LerIniServico), not from here.
std::string LerIni(const std::string& Arquivo, const std::string& Secao, const std::string& Chave,
                   const std::string& Padrao);

// The path LerIni reads for `Arquivo` (the data root's file unless `Arquivo` contains a folder), for
// the lines that name the file.
std::string CaminhoArquivoIni(const std::string& Arquivo);

// An ini value as a whole number (spaces and tabs around it allowed); nullopt for anything else,
// an empty value included.
std::optional<long long> InteiroIni(std::string_view Texto);

// True when a switch text is on: upper-cased it equals "SIM".
bool ValorSim(const std::string& valor);

// The service's ini values (sections "CONFIG" and "DUNMARIS").
struct TValoresIniServico {
    std::string Vorn_URL;       // empty: the REST module keeps its built-in value
    std::string Vorn_URL_JSON;  // likewise
    bool ConexaoIP = true;
    bool LogDisp = false;
    bool NoAuthAllowed = false;  // the server container's NoAuthGivesUserRole
    bool CloseSessionAfterInvocationActive = true;
    bool CloseSessionAfterInvocationSingle = false;
    int MaxImagemCategoriaKB = 1024;  // a missing or unusable value keeps the default
    bool DunmarisAtivo = false;
    std::string DunmarisServerURL;
    std::string DunmarisUsuario;  // empty: the built-in user is kept
    std::string DunmarisSenha;    // likewise
};

// Reads the service's ini file and applies to the records the values that belong there
// (Config.ConexaoIP, Config.LogDisp, Config.MaxImagemCategoriaKB, ConfigPromocoes; the fallback
// database account when the keys "UsuarioBancoPadrao"/"SenhaBancoPadrao" of "CONFIG" are set; the
// web services' addresses and accounts, TConfigServicosWeb, from the keys "CardapioURL",
// "CardapioEmail", "CardapioSenha", "TerminalURL", "TerminalEmail", "TerminalSenha" of "CONFIG"
// that are set; the NFC-e limits LimiteNFCeSemDestinatario and LimiteTotalNFCe; TempoConexaoBanco;
// CNPJSoftwareHouse; CriarIndices).
// The rest is returned for the modules that own it.
//
// The file is `Arquivo` in the data root unless it names a folder. What is wrong in it is said in
// the day log, one line each, naming the file: a missing ArquivoIniServico (the built-in values are
// used), a file without sections, lines that are no section and no pair, a value that cannot be
// read (with the value used instead), a switch that is neither SIM nor NAO (CNPJSoftwareHouse is
// judged by the cart's start step, on stores that issue CF-e SAT). Raises std::runtime_error naming
// the file (and the key) when the start must not go on: a file named otherwise than
// ArquivoIniServico (the --ini option) that is missing or has no section; a file that
// CarregarArquivoIni refuses (unreadable, not a regular file, too large) or that is no text; a
// fiscal limit that cannot be read, since its default may let through documents the state refuses.
TValoresIniServico LerIniServico(const std::string& Arquivo = ArquivoIniServico);

// Values shown by the configuration text that other modules own.
struct TValoresExternosConfig {
    int Timeout = 0;               // REST module
    int Retry = 0;                 // REST module
    std::string PathPDF;           // printing module
    std::string PathImp;           // printing module
    std::string ImpressoraPadrao;  // printing module
    int FilaCount = 0;             // printing module
};

// The configuration text ("Label = value;" CR LF per line) of the current records.
std::string MontarTextoConfiguracao(const TValoresExternosConfig& externos);
std::string MontarTextoConfiguracao(const TConfiguracao& configuracao,
                                    const TValoresExternosConfig& externos);

}  // namespace vorn
