// TDMCatraca: the status tick, the status times in ctr_cfg and in the cloud, and the ticket pool.
#include <algorithm>
#include <stdexcept>

#include "cloud/unCloudContrato.h"
#include "cloud/unDMRest.h"
#include "core/unArquivos.h"
#include "platform/db/Conexao.h"
#include "platform/sys/DataHora.h"
#include "sql/Catraca.h"
#include "turnstile/unDMCatraca.h"
#include "turnstile/unFuncCatraca.h"

namespace vorn {

namespace {

// A pool larger than this is taken as a mistake of the settings rather than filled.
constexpr long long kMaximoTickets = 1000000;

db::Value DataHoraOuNulo(TDateTime valor) {
    return valor > SemDataHora ? db::Value(valor) : db::Value(db::Null{});
}

std::int64_t Contar(TConexaoBanco& conexao, std::string_view texto) {
    const db::Result r = conexao.Consultar(texto);
    return r.empty() ? 0 : r.at(0, "quantidade").toInt64().value_or(0);
}

}  // namespace

void TDMCatraca::MarcarStatus(bool Banco, bool Catraca) {
    const TDateTime agora = Agora();
    const std::lock_guard<std::mutex> trava(mutexStatus_);
    if (Banco) status_.StatusBanco = agora;
    if (Catraca) status_.StatusCatraca = agora;
}

TStatusCatraca TDMCatraca::Status() const {
    const std::lock_guard<std::mutex> trava(mutexStatus_);
    return status_;
}

void TDMCatraca::TickStatus() {
    RegistrarDescartes();  // a minute without traffic ends a burst of bad data
    const auto config = LerConfig();
    if (config->Config.TipoCatraca == TTipoCatraca::HRY) {
        if (!CatracaConectada() || ConsultarRelogioCatraca() == SemDataHora) ReconectarCatraca();
    }
    {
        const std::lock_guard<std::recursive_mutex> trava(trava_);
        if (!conexao_.Ativa()) {
            conexao_.Fechar();
            try {
                conexao_.Conectar();
            } catch (...) {
                // quietly: the next tick tries again
            }
        }
    }
    const TStatusCatraca antes = Status();
    if (antes.StatusBanco != antes.SalvoBanco || antes.StatusCatraca != antes.SalvoCatraca) {
        if (UpdateStatus()) {
            const std::lock_guard<std::mutex> trava(mutexStatus_);
            status_.SalvoBanco = antes.StatusBanco;
            status_.SalvoCatraca = antes.StatusCatraca;
        }
    }
    const int hora = DecodificarDataHora(Agora()).Hora;
    bool enviar = false;
    {
        const std::lock_guard<std::mutex> trava(mutexStatus_);
        if (hora != status_.UltimaHoraStatus) {
            status_.UltimaHoraStatus = hora;
            enviar = true;
        }
    }
    if (enviar) EnviarStatusCatraca();
}

bool TDMCatraca::UpdateStatus() {
    const TStatusCatraca status = Status();
    try {
        Executar(sql::catraca::AtualizarStatus, {{"sts_bco", DataHoraOuNulo(status.StatusBanco)},
                                                 {"sts_ctr", DataHoraOuNulo(status.StatusCatraca)},
                                                 {"cnpj", LerConfig()->Config.CNPJCatraca}});
        return true;
    } catch (const std::exception&) {
        return false;  // logged by Executar
    }
}

void TDMCatraca::EnviarStatusCatraca() {
    try {
        const auto config = LerConfig();
        const std::string cnpj =
            config->Config.CNPJCatraca.empty() ? config->Config.CNPJ : config->Config.CNPJCatraca;
        const TStatusCatraca status = Status();
        const auto rest = ModuloREST();
        rest->ExecutaComandoRest(
            rest->LerConfigRest().Vorn_URL_JSON, std::string(nuvem::UpdStsCatraca),
            ParametrosNuvem(nuvem::UpdStsCatraca,
                            {cnpj, DataHoraOuNull(status.StatusBanco), DataHoraOuNull(status.StatusCatraca)}),
            "", "", 10000);
    } catch (...) {
        // the cloud status is sent again next hour
    }
}

void TDMCatraca::PrepararTickets() {
    GravaLog("Preparando tickets...", 0);
    try {
        AlterarConfig([](TConfiguracao& c) {
            TConfig& k = c.Config;
            if (k.CaracterBipaFicha.empty()) k.CaracterBipaFicha = "K";
            if (k.IntervaloTicketsIni == 0) k.IntervaloTicketsIni = 1;
            if (k.IntervaloTicketsFim == 0) k.IntervaloTicketsFim = 89999;
            if (k.IntervaloTicketsOfflineIni == 0) k.IntervaloTicketsOfflineIni = 90000;
            if (k.IntervaloTicketsOfflineFim == 0) k.IntervaloTicketsOfflineFim = 99999;
            if (k.ResetTickets == 0) k.ResetTickets = 3000;
        });
        const TConfig config = LerConfig()->Config;
        PreencherTickets(config.IntervaloTicketsIni, config.IntervaloTicketsFim);
        RearmarTickets(config.ResetTickets);
        GravaLog("Preparação de Tickets finalizada.", 0);
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao preparar comandas: ") + e.what(), 0);
    }
}

// Numbers Inicio to Fim, in batches that end at each multiple of 1000 (one transaction each), while
// the pool holds fewer tickets than the range. The lock is taken per batch, so that access requests
// are answered while a first start fills the pool.
void TDMCatraca::PreencherTickets(int Inicio, int Fim) {
    const long long quantidade = static_cast<long long>(Fim) - Inicio + 1;
    if (quantidade <= 0) return;
    if (quantidade > kMaximoTickets) {
        throw std::runtime_error("Intervalo de tickets grande demais: " + std::to_string(Inicio) + " a " +
                                 std::to_string(Fim) + ".");
    }
    for (long long inicio = Inicio; inicio <= Fim;) {
        const long long resto = ((inicio % 1000) + 1000) % 1000;
        const long long fim = std::min<long long>(Fim, resto == 0 ? inicio : inicio + (1000 - resto));
        if (parando_) throw std::runtime_error("Serviço em parada.");
        const std::lock_guard<std::recursive_mutex> trava(trava_);
        if (Contar(conexao_, sql::catraca::ContarTickets) >= quantidade) return;
        try {
            const auto banco = conexao_.Banco();
            db::Transaction transacao(*banco);
            for (long long d = inicio; d <= fim; ++d) {
                banco->execute(sql::catraca::InserirTicket, {{"num_comanda", d}});
            }
            transacao.commit();
        } catch (const std::exception& e) {
            const std::string mensagem = std::string("Erro ao executar comando SQL: ") + e.what();
            GravaLog(mensagem, 0);
            throw std::runtime_error(mensagem);
        }
        inicio = fim + 1;
    }
}

// While fewer than ResetTickets tickets are free: first the returned and never-used tickets last
// moved before today, then any ticket last moved seven days ago or earlier; never one whose number
// an open tab uses.
void TDMCatraca::RearmarTickets(int ResetTickets) {
    const TDateTime hoje = SomenteDia(Agora());
    const std::lock_guard<std::recursive_mutex> trava(trava_);
    if (Contar(conexao_, sql::catraca::ContarTicketsLivres) < ResetTickets) {
        Executar(sql::catraca::RearmarDevolvidos, {{"hoje", hoje}});
    }
    if (Contar(conexao_, sql::catraca::ContarTicketsLivres) < ResetTickets) {
        Executar(sql::catraca::RearmarAntigos, {{"limite", hoje - std::chrono::days{6}}});
    }
}

}  // namespace vorn
