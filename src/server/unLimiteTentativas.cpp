/*
 * Throttles failed logins with one leaky count per key, either an address or an account from an
 * address, and one lock over two linked tables. registros_ holds the counts, and vencimentos_
 * orders the same records by the moment their count will reach zero. Each public call reads the
 * clock, takes the lock and first drops faded records through Esquecer. Espera then reads the
 * refusal time, and Falhou adds a failure and sets the refusal. Apagar removes a record from both
 * tables, so the two stay one-to-one.
 */
#include "server/unLimiteTentativas.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vorn {

namespace {

using Instante = std::chrono::steady_clock::time_point;

// The first character of every key picks its rule in RegraDe: 'E' is an address, and anything else
// is an account.
constexpr char kEndereco = 'E';
constexpr char kConta = 'C';
// The NUL separator lets Descricao split an account's key back into its address and its account.
constexpr char kSeparador = '\0';   // between the address and the account in an account's key
// Caps the doubling loop's count, so a large failure count cannot make it run for long.
constexpr int kDobrasMaximas = 30;  // 2^30 times the first wait is past any sensible maximum

std::string ChaveEndereco(std::string_view Endereco) {
    std::string chave(1, kEndereco);
    chave.append(Endereco);
    return chave;
}

std::string ChaveConta(std::string_view Endereco, std::string_view Conta) {
    std::string chave(1, kConta);
    chave.append(Endereco);
    chave.push_back(kSeparador);
    chave.append(Conta);
    return chave;
}

// What a record's log line names: the address, or the account and the address it failed from.
std::string Descricao(const std::string& chave) {
    // An account key with an empty address, such as "C\0ana", has its separator at index 1, so
    // only the account is named.
    if (!chave.empty() && chave.front() == kEndereco) return "endereço " + chave.substr(1);
    const auto separador = chave.find(kSeparador);
    std::string descricao = chave.substr(separador + 1);
    if (separador > 1) descricao += " no endereço " + chave.substr(1, separador - 1);
    return descricao;
}

// With the account rule (5 free, 1 s first wait, 300 s maximum), 5 failures give 0 doublings and 1
// s, and 6 give 2 s. 14 failures would give 512 s, but the loop stops at the maximum and the
// result is 300 s. Below FalhasLivres the doublings are negative, the loop does not run, and the
// first wait is returned.
std::chrono::seconds EsperaApos(double Falhas, const TRegraTentativas& Regra) {
    const int dobras = std::min(static_cast<int>(std::lround(Falhas)) - Regra.FalhasLivres, kDobrasMaximas);
    auto espera = Regra.EsperaInicial;
    for (int i = 0; i < dobras && espera < Regra.EsperaMaxima; ++i) espera *= 2;
    return std::min(espera, Regra.EsperaMaxima);
}

// The seconds one failure takes to fade.
double SegundosPorFalha(const TRegraTentativas& Regra) {
    // With the defaults, an account's 900 s over 5 failures is 180 s each, and an address's 900 s
    // over 10 is 90 s each. The max(1, …) keeps a rule of 0 free failures from dividing by zero.
    return std::chrono::duration<double>(Regra.Esquecimento).count() / std::max(1, Regra.FalhasLivres);
}

}  // namespace

// With no clock given, the steady clock is used.
TLimiteTentativas::TLimiteTentativas(TOpcoesLimiteTentativas Opcoes, Registro Log, Relogio Agora)
    : opcoes_(std::move(Opcoes)),
      log_(std::move(Log)),
      agora_(Agora ? std::move(Agora) : Relogio([] { return std::chrono::steady_clock::now(); })) {}

const TRegraTentativas& TLimiteTentativas::RegraDe(const std::string& Chave) const {
    return !Chave.empty() && Chave.front() == kEndereco ? opcoes_.Endereco : opcoes_.Conta;
}

std::optional<std::chrono::seconds> TLimiteTentativas::Espera(std::string_view Endereco,
                                                              std::string_view Conta) {
    // The clock is read before the lock, so the time spent waiting for the lock does not count.
    const Instante agora = agora_();
    std::optional<Instante> liberacao;
    const std::lock_guard lock(mutex_);
    Esquecer(agora);
    const auto considerar = [&](const std::string& chave) {
        // When both keys are refused, the later release wins.
        if (const auto ate = Bloqueio(chave, RegraDe(chave), agora))
            liberacao = std::max(liberacao.value_or(*ate), *ate);
    };
    if (!Endereco.empty()) considerar(ChaveEndereco(Endereco));
    if (!Conta.empty()) considerar(ChaveConta(Endereco, Conta));
    if (!liberacao) return std::nullopt;
    // Rounds up and returns at least 1 s, so a refusal never reports a wait of zero. For example,
    // 0.2 s left is reported as 1 s.
    const auto falta = std::chrono::ceil<std::chrono::seconds>(*liberacao - agora);
    return std::max(falta, std::chrono::seconds(1));
}

void TLimiteTentativas::Falhou(std::string_view Endereco, std::string_view Conta) {
    const Instante agora = agora_();
    const std::lock_guard lock(mutex_);
    Esquecer(agora);
    if (!Endereco.empty()) Contar(ChaveEndereco(Endereco), opcoes_.Endereco, agora);
    if (!Conta.empty()) Contar(ChaveConta(Endereco, Conta), opcoes_.Conta, agora);
}

void TLimiteTentativas::Acertou(std::string_view Endereco, std::string_view Conta) {
    // Only the account's record is cleared. The address keeps its count until it fades.
    if (Conta.empty()) return;
    const std::lock_guard lock(mutex_);
    const auto achado = registros_.find(ChaveConta(Endereco, Conta));
    if (achado != registros_.end()) Apagar(achado);
}

std::size_t TLimiteTentativas::Registros() {
    const Instante agora = agora_();
    const std::lock_guard lock(mutex_);
    Esquecer(agora);
    return registros_.size();
}

double TLimiteTentativas::FalhasAtuais(const TRegistro& Registro, const TRegraTentativas& Regra,
                                       Instante Agora) {
    const double porFalha = SegundosPorFalha(Regra);
    // A non-positive forget time gives a count of zero, so such a record is always treated as
    // faded.
    if (porFalha <= 0) return 0;
    const double passado = std::chrono::duration<double>(Agora - Registro.UltimaFalha).count();
    // For example, 3 failures with 270 s passed at 180 s each leave 1.5.
    return Registro.Falhas - passado / porFalha;
}

std::optional<Instante> TLimiteTentativas::Bloqueio(const std::string& Chave, const TRegraTentativas& Regra,
                                                    Instante Agora) {
    const auto achado = registros_.find(Chave);
    if (achado == registros_.end()) return std::nullopt;
    const TRegistro& registro = achado->second;
    // Esquecer has already dropped most faded records. This check catches a record that rounding
    // left whose count is already at zero.
    if (FalhasAtuais(registro, Regra, Agora) <= 0) {
        Apagar(achado);
        return std::nullopt;
    }
    if (Agora < registro.Liberacao) return registro.Liberacao;
    return std::nullopt;
}

void TLimiteTentativas::Contar(const std::string& Chave, const TRegraTentativas& Regra, Instante Agora) {
    auto achado = registros_.find(Chave);
    if (achado == registros_.end()) {
        achado = Novo(Chave, Agora);
        // A new key may evict the record closest to fading to make room.
        if (achado == registros_.end()) return;  // MaxRegistros 0: nothing is kept
    }
    TRegistro& registro = achado->second;
    const double restantes = FalhasAtuais(registro, Regra, Agora);
    // The Vencimento iterator is kept so it can be erased below. The reset also clears Avisado, so
    // the new episode gets its own log line.
    if (restantes <= 0) {  // faded away: a new episode
        const auto vencimento = registro.Vencimento;
        registro = TRegistro{};
        registro.Vencimento = vencimento;
    }
    registro.Falhas = std::max(0.0, restantes) + 1;
    registro.UltimaFalha = Agora;
    // The expiry falls when the count will reach zero. For example, 2.5 failures at 180 s each
    // give 450 s.
    const auto fade = std::chrono::ceil<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::max(0.0, registro.Falhas * SegundosPorFalha(Regra))));
    vencimentos_.erase(registro.Vencimento);
    registro.Vencimento = vencimentos_.emplace(Agora + fade, achado->first);
    // The count is rounded, so 4.6 failures under 5 free already refuse.
    if (std::lround(registro.Falhas) < Regra.FalhasLivres) return;
    const auto espera = EsperaApos(registro.Falhas, Regra);
    registro.Liberacao = Agora + espera;
    if (registro.Avisado) return;
    registro.Avisado = true;
    Registrar("Login: " + std::to_string(std::lround(registro.Falhas)) + " falhas seguidas de " +
              Descricao(Chave) + "; novas tentativas recusadas por " + std::to_string(espera.count()) +
              " s, e por tempo dobrado a cada nova falha (até " + std::to_string(Regra.EsperaMaxima.count()) +
              " s).");
}

TLimiteTentativas::Tabela::iterator TLimiteTentativas::Novo(const std::string& Chave, Instante Agora) {
    // The new record is filed at Agora. Contar re-files it right away at its true fade time.
    if (opcoes_.MaxRegistros == 0) return registros_.end();
    if (registros_.size() >= opcoes_.MaxRegistros) {
        // Full of records still counting: the one closest to fading gives way.
        Apagar(registros_.find(vencimentos_.begin()->second));
    }
    const auto novo = registros_.emplace(Chave, TRegistro{}).first;
    novo->second.Vencimento = vencimentos_.emplace(Agora, novo->first);
    return novo;
}

// The expiry entry is erased first, because its string_view points into the map's key that the
// second erase frees.
void TLimiteTentativas::Apagar(Tabela::iterator Registro) {
    vencimentos_.erase(Registro->second.Vencimento);
    registros_.erase(Registro);
}

void TLimiteTentativas::Esquecer(Instante Agora) {
    // Drops every record due at or before Agora, oldest first.
    while (!vencimentos_.empty() && vencimentos_.begin()->first <= Agora) {
        Apagar(registros_.find(vencimentos_.begin()->second));
    }
}

// Exceptions from the log sink are swallowed, so a logging failure never interrupts the throttle.
void TLimiteTentativas::Registrar(const std::string& Linha) const {
    if (!log_) return;
    try {
        log_(Linha);
    } catch (...) {
    }
}

}  // namespace vorn
