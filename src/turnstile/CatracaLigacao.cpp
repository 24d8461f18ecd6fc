// TDMCatraca: the TCP link to an HRY turnstile, its messages and the answer to access requests.
#include <stdexcept>

#include "core/unArquivos.h"
#include "core/unWindowsUtils.h"
#include "platform/sys/DataHora.h"
#include "sql/Catraca.h"
#include "turnstile/unDMCatraca.h"
#include "turnstile/unFuncCatraca.h"

namespace vorn {

void TDMCatraca::AbrirCatraca() {
    const auto config = LerConfig();
    const std::string host = config->Config.IPCatraca;
    const int porta = config->Config.PortaCatraca;
    if (socket_.IsOpen()) {
        socket_.Close();
        EncerrarDescartes();
        GravaLog("Desconectado!", 0);
    }
    GravaLog("Conectando: " + host + " ...", 0);
    socket_.Close();
    EncerrarDescartes();  // no reader runs between the close and the connect
    if (host.empty() || porta <= 0 || porta > 65535) {
        throw std::runtime_error("Endereço da catraca inválido.");
    }
    socket_.Connect(host, static_cast<std::uint16_t>(porta), opcoes_.TempoConexaoCatraca);
    AoConectar();
}

void TDMCatraca::AoConectar() {
    GravaLog("Conectado:" + RetornaNomeComputador(), 0);
    MostrarMensagemCatraca("Sorvanta");
    Pausar(opcoes_.PausaConexao);
    AcertarRelogioCatraca();
    Pausar(opcoes_.PausaConexao);
    MostrarMensagemCatraca(LerConfig()->Config.MensagemPadrao);
}

void TDMCatraca::EnviarMensagemCatraca(const std::string& Texto) {
    try {
        const std::string quadro = MontarQuadroCatraca(Texto);
        {
            const std::lock_guard<std::mutex> trava(mutexResposta_);
            respostaCatraca_.clear();
        }
        socket_.Send(quadro);
        GravaLog("Enviando: " + Texto, 0);
    } catch (const std::exception&) {
        GravaLog("Erro ao enviar dados" + Texto, 0);
    }
}

void TDMCatraca::MostrarMensagemCatraca(const std::string& Texto) {
    EnviarMensagemCatraca(MensagemDisplayCatraca(Texto));
}

void TDMCatraca::AcertarRelogioCatraca() {
    EnviarMensagemCatraca(MensagemAcertarRelogio(Agora()));
}

// Waits for a message that carries the turnstile's clock; other messages that arrive meanwhile
// (an access request) do not end the wait, so a customer at the gate during the check does not make
// the turnstile look dead.
TDateTime TDMCatraca::ConsultarRelogioCatraca() {
    std::uint64_t antes = 0;
    {
        const std::lock_guard<std::mutex> trava(mutexResposta_);
        antes = relogiosRecebidos_;
    }
    EnviarMensagemCatraca(kMensagemConsultarRelogio);
    std::string texto;
    TDateTime relogio = SemDataHora;
    {
        std::unique_lock<std::mutex> trava(mutexResposta_);
        const bool chegou = respostaMudou_.wait_for(trava, opcoes_.EsperaRelogio, [&] {
            return relogiosRecebidos_ != antes || parando_.load();
        }) && relogiosRecebidos_ != antes;
        texto = chegou ? textoRelogio_ : respostaCatraca_;
        relogio = chegou ? ultimoRelogio_ : SemDataHora;
    }
    GravaLog(texto, 0);
    return relogio;
}

// Receipt (reader thread): every read counts as traffic; each complete frame is logged, kept as
// the answer and handled; dropped bytes are counted until the burst ends.
void TDMCatraca::AoReceber(std::string_view Bytes) {
    try {
        ReiniciarStatus();
        MarcarStatus(false, true);
        for (const TQuadroRecebido& quadro : montador_.Acrescentar(Bytes)) {
            if (!quadro.Valido) {
                Descartar(quadro);
                continue;
            }
            RegistrarDescartes();
            GravaLog("Receiver:" + quadro.Carga, 0);
            {
                const std::lock_guard<std::mutex> trava(mutexResposta_);
                respostaCatraca_ += quadro.Carga;
                if (const TDateTime relogio = LerRelogioCatraca(quadro.Carga); relogio != SemDataHora) {
                    ++relogiosRecebidos_;
                    ultimoRelogio_ = relogio;
                    textoRelogio_ = quadro.Carga;
                }
            }
            respostaMudou_.notify_all();
            TratarEventoCatraca(quadro.Carga);
        }
    } catch (...) {
        GravaLog("Falha ao receber dados do equipamento.", 0);
    }
}

// The turnstile dropped the link (reader thread).
void TDMCatraca::AoDesconectar(int Erro) {
    EncerrarDescartes();
    if (Erro != 0) GravaLog("Erro:" + std::to_string(Erro), 0);
    GravaLog("Desconectado!", 0);
}

void TDMCatraca::Descartar(const TQuadroRecebido& Descartado) {
    const std::lock_guard<std::mutex> trava(mutexDescarte_);
    descarte_.Acrescentar(Descartado);
}

void TDMCatraca::RegistrarDescartes() {
    const std::lock_guard<std::mutex> trava(mutexDescarte_);
    const std::string linha = descarte_.Encerrar();
    if (!linha.empty()) GravaLog(linha, 0);
}

void TDMCatraca::EncerrarDescartes() noexcept {
    try {
        if (const auto resto = montador_.Encerrar()) Descartar(*resto);
        RegistrarDescartes();
    } catch (...) {
        // logging is best effort while the link goes down
    }
}

void TDMCatraca::TratarEventoCatraca(const std::string& Carga) {
    if (!EhPedidoAcesso(Carga)) return;
    bool liberar = false;
    const std::optional<int> numero = NumeroComandaEvento(Carga);
    if (!numero) {
        GravaLog("Número de comanda ilegível no pedido de acesso: " + Carga, 0);
    } else {
        try {
            const std::lock_guard<std::recursive_mutex> trava(trava_);
            const db::Result aberta =
                conexao_.Consultar(sql::catraca::ComandaAberta, {{"piComanda", *numero}});
            MarcarStatus(true, false);
            liberar = aberta.empty();
        } catch (const std::exception& e) {
            // The gate stays shut when the tab cannot be checked.
            GravaLog("Erro ao consultar comanda " + std::to_string(*numero) + ": " + e.what(), 0);
        }
    }
    EnviarMensagemCatraca(liberar ? MensagemLiberarCatraca(LerConfig()->Config.TempoGiro)
                                  : kMensagemNegarCatraca);
}

void TDMCatraca::ReconectarCatraca() {
    const auto config = LerConfig();
    const std::string ip = config->Config.IPCatraca;
    if (!ServerOnLine(ip)) {
        GravaLog(ip + ": OFF", 0);
        return;
    }
    try {
        AbrirCatraca();
    } catch (const std::exception& e) {
        GravaLog(std::string(e.what()) + "\r" + ip + ":" + std::to_string(config->Config.PortaCatraca), 0);
    }
}

bool TDMCatraca::ServerOnLine(const std::string& pHost) {
    try {
        return !pHost.empty() && alcance_->Answers(pHost);
    } catch (...) {
        return false;
    }
}

}  // namespace vorn
