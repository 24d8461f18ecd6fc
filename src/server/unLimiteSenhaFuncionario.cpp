#include "server/unLimiteSenhaFuncionario.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace vorn {

namespace {

constexpr char kSeparadorConhecido = '\0';  // between the employee and the address of a known pair

std::string ChaveConhecido(std::string_view Conta, std::string_view Endereco) {
    std::string chave(Conta);
    chave.push_back(kSeparadorConhecido);
    chave.append(Endereco);
    return chave;
}

std::uint64_t HashEndereco(std::string_view Endereco) {
    return std::hash<std::string_view>{}(Endereco);
}

constexpr std::size_t kEnderecosDeUmaAdivinhacao = 3;

template <typename Duracao>
long long SegundosInteiros(Duracao d) {
    return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// A check's turn

TLimiteSenhaFuncionario::TVez::TVez(TVez&& Outra) noexcept
    : limite_(std::exchange(Outra.limite_, nullptr)),
      endereco_(std::move(Outra.endereco_)),
      conta_(std::move(Outra.conta_)),
      emCurso_(Outra.emCurso_),
      espera_(Outra.espera_) {}

TLimiteSenhaFuncionario::TVez& TLimiteSenhaFuncionario::TVez::operator=(TVez&& Outra) noexcept {
    if (this == &Outra) return *this;
    Soltar();
    limite_ = std::exchange(Outra.limite_, nullptr);
    endereco_ = std::move(Outra.endereco_);
    conta_ = std::move(Outra.conta_);
    emCurso_ = Outra.emCurso_;
    espera_ = Outra.espera_;
    return *this;
}

TLimiteSenhaFuncionario::TVez::~TVez() {
    Soltar();
}

void TLimiteSenhaFuncionario::TVez::Soltar() noexcept {
    auto* limite = std::exchange(limite_, nullptr);
    if (limite == nullptr) return;
    try {
        limite->Concluir(*this, TDesfecho::Nenhum);
    } catch (...) {
    }
}

void TLimiteSenhaFuncionario::TVez::Falhou() {
    if (auto* limite = std::exchange(limite_, nullptr)) limite->Concluir(*this, TDesfecho::Falhou);
}

void TLimiteSenhaFuncionario::TVez::Acertou() {
    if (auto* limite = std::exchange(limite_, nullptr)) limite->Concluir(*this, TDesfecho::Acertou);
}

// ---------------------------------------------------------------------------------------------

TLimiteSenhaFuncionario::TLimiteSenhaFuncionario(TOpcoesLimiteSenhas Opcoes, Registro Log, Relogio Agora)
    : ritmo_(Opcoes.Ritmo),
      log_(std::move(Log)),
      agora_(Agora ? std::move(Agora) : Relogio([] { return std::chrono::steady_clock::now(); })),
      porEndereco_(std::move(Opcoes.PorEndereco), log_, agora_) {}

TLimiteSenhaFuncionario::TVez TLimiteSenhaFuncionario::Pedir(std::string_view Endereco,
                                                             std::string_view Conta) {
    if (const auto espera = porEndereco_.Espera(Endereco, Conta)) return TVez(*espera);
    if (Conta.empty()) return TVez(*this, std::string(Endereco), std::string(), false);
    const Instante agora = agora_();
    std::vector<std::string> linhas;
    TVez vez = [&] {
        const std::lock_guard lock(mutex_);
        return PedirRitmo(std::string(Endereco), std::string(Conta), agora, linhas);
    }();
    Escrever(linhas);
    return vez;
}

TLimiteSenhaFuncionario::TVez TLimiteSenhaFuncionario::PedirRitmo(std::string Endereco, std::string Conta,
                                                                  Instante Agora,
                                                                  std::vector<std::string>& Linhas) {
    if (Conhecido(Endereco, Conta, Agora)) return TVez(*this, std::move(Endereco), std::move(Conta), false);
    const Hash endereco = HashEndereco(Endereco);
    TFuncionario& f = Obter(Conta, Agora, Linhas);
    f.UltimoUso = Agora;
    Encerrar(Conta, f, Agora, Linhas);
    Repor(f, Agora);
    // A check without the pace on still takes its share, so that the pace knows how many came.
    if (f.Fichas >= 1) {
        f.Fichas -= 1;
    } else if (RitmoLigado(f, endereco, Agora)) {
        Abrir(f.Episodio, Agora);
        if (VezNova(f, endereco)) {
            f.EmCurso.insert(endereco);
            return TVez(*this, std::move(Endereco), std::move(Conta), true);
        }
        ++f.Episodio.Recusadas;
        Contar(f.Episodio, endereco, Agora);
        const auto falta = std::chrono::duration<double>(ritmo_.Intervalo) * (1 - f.Fichas);
        return TVez(std::max(std::chrono::ceil<std::chrono::seconds>(falta), std::chrono::seconds(1)));
    }
    f.EmCurso.insert(endereco);
    return TVez(*this, std::move(Endereco), std::move(Conta), true);
}

void TLimiteSenhaFuncionario::Concluir(const TVez& Vez, TDesfecho Desfecho) {
    if (Desfecho == TDesfecho::Falhou) porEndereco_.Falhou(Vez.endereco_, Vez.conta_);
    if (Desfecho == TDesfecho::Acertou) porEndereco_.Acertou(Vez.endereco_, Vez.conta_);
    if (Vez.conta_.empty()) return;
    const Instante agora = agora_();
    const Hash endereco = HashEndereco(Vez.endereco_);
    std::vector<std::string> linhas;
    {
        const std::lock_guard lock(mutex_);
        TFuncionario* f = Achar(Vez.conta_);
        if (f != nullptr && Vez.emCurso_) {
            if (const auto item = f->EmCurso.find(endereco); item != f->EmCurso.end()) f->EmCurso.erase(item);
        }
        if (Desfecho == TDesfecho::Acertou) Conhecer(Vez.endereco_, Vez.conta_, agora);
        if (Desfecho == TDesfecho::Falhou) {
            if (f == nullptr) f = &Obter(Vez.conta_, agora, linhas);
            Encerrar(Vez.conta_, *f, agora, linhas);  // a faded episode ends before this one starts
            Abrir(f->Episodio, agora);
            ++f->Episodio.Comparadas;
            Contar(f->Episodio, endereco, agora);
            if (f->TemFalha && f->UltimoFalho != endereco) {
                f->TemOutro = true;
                f->OutroFalho = f->UltimoFalho;
                f->FalhaDeOutro = f->UltimaFalha;
            }
            f->TemFalha = true;
            f->UltimoFalho = endereco;
            f->UltimaFalha = agora;
            f->UltimoUso = agora;
        }
    }
    Escrever(linhas);
}

void TLimiteSenhaFuncionario::Varrer() {
    const Instante agora = agora_();
    std::vector<std::string> linhas;
    {
        const std::lock_guard lock(mutex_);
        for (auto it = funcionarios_.begin(); it != funcionarios_.end();) {
            if (Encerrar(it->first, it->second, agora, linhas)) {
                Esquecer(it->second);
                it = funcionarios_.erase(it);
            } else {
                ++it;
            }
        }
        while (!idades_.empty() && agora - idades_.begin()->first >= ritmo_.Confianca) {
            conhecidos_.erase(conhecidos_.find(idades_.begin()->second));
            idades_.erase(idades_.begin());
        }
    }
    Escrever(linhas);
}

std::size_t TLimiteSenhaFuncionario::Registros() {
    const std::size_t porEndereco = porEndereco_.Registros();
    const std::lock_guard lock(mutex_);
    return porEndereco + funcionarios_.size() + conhecidos_.size();
}

// ---------------------------------------------------------------------------------------------
// Known addresses

bool TLimiteSenhaFuncionario::Conhecido(const std::string& Endereco, std::string_view Conta, Instante Agora) {
    const auto achado = conhecidos_.find(ChaveConhecido(Conta, Endereco));
    if (achado == conhecidos_.end()) return false;
    if (Agora - achado->second.Login < ritmo_.Confianca) return true;
    idades_.erase(achado->second.Idade);
    conhecidos_.erase(achado);
    return false;
}

void TLimiteSenhaFuncionario::Conhecer(const std::string& Endereco, std::string_view Conta, Instante Agora) {
    if (ritmo_.MaxConhecidos == 0) return;
    std::string chave = ChaveConhecido(Conta, Endereco);
    auto achado = conhecidos_.find(chave);
    if (achado == conhecidos_.end()) {
        if (conhecidos_.size() >= ritmo_.MaxConhecidos) {  // the oldest login gives way
            conhecidos_.erase(conhecidos_.find(idades_.begin()->second));
            idades_.erase(idades_.begin());
        }
        achado = conhecidos_.emplace(std::move(chave), TConhecido{}).first;
    } else {
        idades_.erase(achado->second.Idade);
    }
    achado->second.Login = Agora;
    achado->second.Idade = idades_.emplace(Agora, achado->first);
}

// ---------------------------------------------------------------------------------------------
// Employees

TLimiteSenhaFuncionario::TFuncionario* TLimiteSenhaFuncionario::Achar(std::string_view Conta) {
    const auto achado = funcionarios_.find(Conta);
    return achado == funcionarios_.end() ? nullptr : &achado->second;
}

TLimiteSenhaFuncionario::TFuncionario& TLimiteSenhaFuncionario::Obter(std::string_view Conta, Instante Agora,
                                                                      std::vector<std::string>& Linhas) {
    if (TFuncionario* f = Achar(Conta)) return *f;
    if (!funcionarios_.empty() && funcionarios_.size() >= std::max<std::size_t>(1, ritmo_.MaxFuncionarios)) {
        // Full: the record used longest ago gives way, one with checks being compared last.
        auto vitima = funcionarios_.begin();
        for (auto it = funcionarios_.begin(); it != funcionarios_.end(); ++it) {
            const bool livre = it->second.EmCurso.empty();
            const bool vitimaLivre = vitima->second.EmCurso.empty();
            if ((livre && !vitimaLivre) ||
                (livre == vitimaLivre && it->second.UltimoUso < vitima->second.UltimoUso)) {
                vitima = it;
            }
        }
        Fechar(vitima->first, vitima->second, Linhas);
        Esquecer(vitima->second);
        funcionarios_.erase(vitima);
    }
    TFuncionario& novo = funcionarios_.emplace(std::string(Conta), TFuncionario{}).first->second;
    novo.Fichas = ritmo_.Rajada;
    novo.Reposto = Agora;
    novo.UltimoUso = Agora;
    return novo;
}

void TLimiteSenhaFuncionario::Repor(TFuncionario& F, Instante Agora) const {
    if (Agora > F.Reposto && ritmo_.Intervalo.count() > 0) {
        const double passadas = std::chrono::duration<double>(Agora - F.Reposto) /
                                std::chrono::duration<double>(ritmo_.Intervalo);
        F.Fichas = std::min<double>(ritmo_.Rajada, F.Fichas + passadas);
    } else if (ritmo_.Intervalo.count() <= 0) {
        F.Fichas = ritmo_.Rajada;
    }
    F.Reposto = std::max(F.Reposto, Agora);
}

// The pace holds a check from `Endereco` back while another address failed recently or has a
// check being compared: one address alone is left to the per-address layer.
bool TLimiteSenhaFuncionario::RitmoLigado(const TFuncionario& F, Hash Endereco, Instante Agora) const {
    const auto recente = [&](Instante quando) { return Agora - quando < ritmo_.Memoria; };
    // The other address's failure is never newer than the last one.
    if (F.TemFalha && recente(F.UltimaFalha) && F.UltimoFalho != Endereco) return true;
    if (F.TemOutro && recente(F.FalhaDeOutro)) return true;
    return F.EmCurso.size() > F.EmCurso.count(Endereco);
}

// The lane: a turn of the pace taken ahead of the addresses that failed, for an address new to the
// episode, once.
bool TLimiteSenhaFuncionario::VezNova(TFuncionario& F, Hash Endereco) {
    if (F.Episodio.Enderecos.contains(Endereco) || !Notar(F.Episodio, Endereco)) return false;
    if (F.Fichas - 1 < -ritmo_.Adiantadas) return false;
    F.Fichas -= 1;
    return true;
}

void TLimiteSenhaFuncionario::Abrir(TEpisodio& E, Instante Agora) {
    if (E.Aberto) return;
    E.Aberto = true;
    E.Inicio = E.Ultimo = Agora;
}

void TLimiteSenhaFuncionario::Contar(TEpisodio& E, Hash Endereco, Instante Agora) {
    E.Ultimo = Agora;
    if (!Notar(E, Endereco)) return;
    bool& contado = E.Enderecos.find(Endereco)->second;
    if (!contado) {
        contado = true;
        ++E.Contados;
    }
}

bool TLimiteSenhaFuncionario::Notar(TEpisodio& E, Hash Endereco) {
    if (E.Enderecos.contains(Endereco)) return true;
    if (enderecosContados_ >= ritmo_.MaxEnderecosContados) {
        E.EnderecosDemais = true;
        return false;
    }
    E.Enderecos.emplace(Endereco, false);
    ++enderecosContados_;
    return true;
}

bool TLimiteSenhaFuncionario::Encerrar(const std::string& Conta, TFuncionario& F, Instante Agora,
                                       std::vector<std::string>& Linhas) {
    const bool falhasRecentes = F.TemFalha && Agora - F.UltimaFalha < ritmo_.Memoria;
    // An episode lasts while its failures are recent, checks are being compared, or it refused a
    // check recently (a wave refused before its first failure belongs to the episode it starts).
    const bool ativo = falhasRecentes || !F.EmCurso.empty() ||
                       (F.Episodio.Aberto && Agora - F.Episodio.Ultimo < ritmo_.Memoria);
    if (!falhasRecentes) F.TemFalha = F.TemOutro = false;
    if (F.Episodio.Aberto && !ativo) {
        Fechar(Conta, F, Linhas);
    } else if (F.Episodio.Aberto && Adivinhacao(F.Episodio) && Agora - F.Episodio.Inicio >= ritmo_.Resumo) {
        // A long episode is summed up as it goes; the counting starts again, the turns taken stay.
        Resumir(Conta, F.Episodio, Linhas);
        TEpisodio& e = F.Episodio;
        for (auto& [endereco, contado] : e.Enderecos) contado = false;
        e.Contados = 0;
        e.EnderecosDemais = false;
        e.Comparadas = e.Recusadas = 0;
        e.Inicio = e.Ultimo = Agora;
    }
    Repor(F, Agora);
    return !ativo && !F.Episodio.Aberto && F.Fichas >= ritmo_.Rajada;
}

void TLimiteSenhaFuncionario::Fechar(const std::string& Conta, TFuncionario& F,
                                     std::vector<std::string>& Linhas) {
    Resumir(Conta, F.Episodio, Linhas);
    Esquecer(F);
}

void TLimiteSenhaFuncionario::Resumir(const std::string& Conta, const TEpisodio& E,
                                      std::vector<std::string>& Linhas) const {
    if (!E.Aberto || !Adivinhacao(E)) return;
    Linhas.push_back(fmt::format(
        "Login: senha de {} tentada de {}{} endereço(s) em {} s: {} senha(s) errada(s) conferida(s), {} "
        "tentativa(s) adiada(s) (uma conferência a cada {} ms para os endereços sem login recente "
        "desse funcionário).",
        Conta, E.EnderecosDemais ? "mais de " : "", E.Contados, SegundosInteiros(E.Ultimo - E.Inicio),
        E.Comparadas, E.Recusadas, ritmo_.Intervalo.count()));
}

bool TLimiteSenhaFuncionario::Adivinhacao(const TEpisodio& E) {
    return E.Comparadas > 0 &&
           (E.Recusadas > 0 || E.EnderecosDemais || E.Contados >= kEnderecosDeUmaAdivinhacao);
}

void TLimiteSenhaFuncionario::Esquecer(TFuncionario& F) {
    enderecosContados_ -= std::min(enderecosContados_, F.Episodio.Enderecos.size());
    F.Episodio = TEpisodio{};
}

void TLimiteSenhaFuncionario::Escrever(const std::vector<std::string>& Linhas) const {
    if (!log_) return;
    for (const std::string& linha : Linhas) {
        try {
            log_(linha);
        } catch (...) {
        }
    }
}

}  // namespace vorn
