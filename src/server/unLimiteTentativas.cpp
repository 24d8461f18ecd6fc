#include "server/unLimiteTentativas.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vorn {

namespace {

using Instante = std::chrono::steady_clock::time_point;

constexpr char kEndereco = 'E';
constexpr char kConta = 'C';
constexpr int kDobrasMaximas = 30;  // 2^30 times the first wait is past any sensible maximum

std::string Chave(char Tipo, std::string_view Nome) {
    std::string chave(1, Tipo);
    chave.append(Nome);
    return chave;
}

std::string Descricao(const std::string& chave) {
    if (!chave.empty() && chave.front() == kEndereco) return "endereço " + chave.substr(1);
    return chave.substr(1);
}

std::chrono::seconds EsperaApos(double Falhas, const TRegraTentativas& Regra) {
    const int dobras = std::min(static_cast<int>(std::lround(Falhas)) - Regra.FalhasLivres, kDobrasMaximas);
    auto espera = Regra.EsperaInicial;
    for (int i = 0; i < dobras && espera < Regra.EsperaMaxima; ++i) espera *= 2;
    return std::min(espera, Regra.EsperaMaxima);
}

}  // namespace

TLimiteTentativas::TLimiteTentativas(TOpcoesLimiteTentativas Opcoes, Registro Log, Relogio Agora)
    : opcoes_(std::move(Opcoes)),
      log_(std::move(Log)),
      agora_(Agora ? std::move(Agora) : Relogio([] { return std::chrono::steady_clock::now(); })) {}

const TRegraTentativas& TLimiteTentativas::RegraDe(const std::string& Chave) const {
    return !Chave.empty() && Chave.front() == kEndereco ? opcoes_.Endereco : opcoes_.Conta;
}

std::optional<std::chrono::seconds> TLimiteTentativas::Espera(std::string_view Endereco,
                                                              std::string_view Conta) {
    const Instante agora = agora_();
    std::optional<Instante> liberacao;
    const std::lock_guard lock(mutex_);
    for (const auto& [tipo, nome] : {std::pair{kEndereco, Endereco}, std::pair{kConta, Conta}}) {
        if (nome.empty()) continue;
        const std::string chave = Chave(tipo, nome);
        if (const auto ate = Bloqueio(chave, RegraDe(chave), agora))
            liberacao = std::max(liberacao.value_or(*ate), *ate);
    }
    if (!liberacao) return std::nullopt;
    const auto falta = std::chrono::ceil<std::chrono::seconds>(*liberacao - agora);
    return std::max(falta, std::chrono::seconds(1));
}

void TLimiteTentativas::Falhou(std::string_view Endereco, std::string_view Conta) {
    const Instante agora = agora_();
    const std::lock_guard lock(mutex_);
    if (!Endereco.empty()) Contar(Chave(kEndereco, Endereco), opcoes_.Endereco, agora);
    if (!Conta.empty()) Contar(Chave(kConta, Conta), opcoes_.Conta, agora);
}

void TLimiteTentativas::Acertou(std::string_view, std::string_view Conta) {
    if (Conta.empty()) return;
    const std::lock_guard lock(mutex_);
    const auto achado = registros_.find(Chave(kConta, Conta));
    if (achado != registros_.end()) registros_.erase(achado);
}

double TLimiteTentativas::FalhasAtuais(const TRegistro& Registro, const TRegraTentativas& Regra,
                                       Instante Agora) {
    const double porFalha =
        std::chrono::duration<double>(Regra.Esquecimento).count() / std::max(1, Regra.FalhasLivres);
    if (porFalha <= 0) return 0;
    const double passado = std::chrono::duration<double>(Agora - Registro.UltimaFalha).count();
    return Registro.Falhas - passado / porFalha;
}

std::optional<Instante> TLimiteTentativas::Bloqueio(const std::string& Chave, const TRegraTentativas& Regra,
                                                    Instante Agora) {
    const auto achado = registros_.find(Chave);
    if (achado == registros_.end()) return std::nullopt;
    const TRegistro& registro = achado->second;
    if (FalhasAtuais(registro, Regra, Agora) <= 0) {
        registros_.erase(achado);
        return std::nullopt;
    }
    if (Agora < registro.Liberacao) return registro.Liberacao;
    return std::nullopt;
}

void TLimiteTentativas::Contar(const std::string& Chave, const TRegraTentativas& Regra, Instante Agora) {
    auto achado = registros_.find(Chave);
    if (achado == registros_.end()) {
        if (registros_.size() >= opcoes_.MaxRegistros) AbrirEspaco(Agora);
        if (registros_.size() >= opcoes_.MaxRegistros) return;  // MaxRegistros 0: nothing is kept
        achado = registros_.emplace(Chave, TRegistro{}).first;
    }
    TRegistro& registro = achado->second;
    const double restantes = FalhasAtuais(registro, Regra, Agora);
    if (restantes <= 0) registro = TRegistro{};  // faded away: a new episode
    registro.Falhas = std::max(0.0, restantes) + 1;
    registro.UltimaFalha = Agora;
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

void TLimiteTentativas::AbrirEspaco(Instante Agora) {
    for (auto it = registros_.begin(); it != registros_.end();) {
        if (FalhasAtuais(it->second, RegraDe(it->first), Agora) <= 0) {
            it = registros_.erase(it);
        } else {
            ++it;
        }
    }
    if (registros_.size() < opcoes_.MaxRegistros || registros_.empty()) return;
    const auto maisAntigo = std::min_element(
        registros_.begin(), registros_.end(),
        [](const auto& a, const auto& b) { return a.second.UltimaFalha < b.second.UltimaFalha; });
    registros_.erase(maisAntigo);
}

void TLimiteTentativas::Registrar(const std::string& Linha) const {
    if (!log_) return;
    try {
        log_(Linha);
    } catch (...) {
    }
}

}  // namespace vorn
