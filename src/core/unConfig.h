// Process-wide settings: the main record Config and its companion records.
//
// The records are held in one immutable snapshot. Readers take a snapshot with
// LerConfig() and read it without a lock; writers change a copy with
// AlterarConfig(), which swaps it in under a lock. A reader never sees a half
// written text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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
};

struct TWeb {
    int Tempo = 0;         // worker passes
    int LiveInterval = 0;  // seconds
    double UltimoLive = 0; // date-time of the last heartbeat, 0 = none yet (days since 1899-12-30)
    bool UsarWebMethods = false;
};

struct TImp {
    bool Ativo = false;
    int Tempo = 0;
};

struct TMarketplace {
    int IntervaloIni = 0;
    int IntervaloFin = 0;
};

struct TMontagemCardapio {
    bool Ativo = false;
    int Tempo = 0;
};

struct TConfigPromocoes {
    bool Ativo = false;
    std::string ServerURL;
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
};

// The current snapshot; never null.
std::shared_ptr<const TConfiguracao> LerConfig();

// Applies `alteracao` to a copy of the current settings and publishes the copy.
// Writers are serialised; readers are never blocked.
void AlterarConfig(const std::function<void(TConfiguracao&)>& alteracao);

// Back to the zero-initialised state (process start). For tests and for the start handler.
void RedefinirConfig();

}  // namespace vorn
