/*
 * Implements the two-layer throttle declared in the header. Pedir asks the per-address layer
 * first, then, under mutex_, picks a lane (the employee's own, the store's or the new addresses')
 * and takes a turn of its pace. The TVez it returns carries the lane and address back to Concluir
 * when the caller reports the outcome. Concluir releases the in-flight count, then records a login
 * or counts a failure in the employee's episode. Log lines are gathered while the lock is held and
 * written after it is released, and Varrer drops records that have gone idle.
 */
#include "server/unLimiteSenhaFuncionario.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace vorn {

namespace {

// The NUL splits a pair key at a single place, provided the account name itself holds no NUL.
constexpr char kSeparadorConhecido = '\0';  // between the employee and the address of a known pair

std::string ChaveConhecido(std::string_view Conta, std::string_view Endereco) {
    std::string chave(Conta);
    chave.push_back(kSeparadorConhecido);
    chave.append(Endereco);
    return chave;
}

// Episodes store only this hash, so two addresses with equal hashes count as one.
std::uint64_t HashEndereco(std::string_view Endereco) {
    return std::hash<std::string_view>{}(Endereco);
}

// Adivinhacao treats an episode as guessing from this many counted addresses, provided at least
// one failure was compared.
constexpr std::size_t kEnderecosDeUmaAdivinhacao = 3;

// duration_cast truncates toward zero, so the log line shows 2.9 s as 2.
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
      faixa_(Outra.faixa_),
      semVez_(Outra.semVez_),
      propria_(Outra.propria_),
      espera_(Outra.espera_),
      peloRitmo_(Outra.peloRitmo_) {}

// The self-move guard matters because Soltar would otherwise hand back the very check about to be
// moved in.
TLimiteSenhaFuncionario::TVez& TLimiteSenhaFuncionario::TVez::operator=(TVez&& Outra) noexcept {
    if (this == &Outra) return *this;
    Soltar();
    limite_ = std::exchange(Outra.limite_, nullptr);
    endereco_ = std::move(Outra.endereco_);
    conta_ = std::move(Outra.conta_);
    faixa_ = Outra.faixa_;
    semVez_ = Outra.semVez_;
    propria_ = Outra.propria_;
    espera_ = Outra.espera_;
    peloRitmo_ = Outra.peloRitmo_;
    return *this;
}

TLimiteSenhaFuncionario::TVez::~TVez() {
    Soltar();
}

// limite_ is cleared before Concluir runs, so the destructor after a Falhou or Acertou, or a
// second Soltar, does nothing; exceptions are dropped because this runs from the destructor.
void TLimiteSenhaFuncionario::TVez::Soltar() noexcept {
    auto* limite = std::exchange(limite_, nullptr);
    if (limite == nullptr) return;
    try {
        limite->Concluir(*this, TDesfecho::Nenhum);
    } catch (...) {
    }
}

// Clearing limite_ first means the outcome is reported at most once, and the later destructor does
// not report it again as Nenhum.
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
    // The per-address layer refuses before any pace is consulted, so its refusals carry PeloRitmo
    // false and take no turn.
    if (const auto espera = porEndereco_.Espera(Endereco, Conta)) return TVez(*espera, false);
    // With no account there is no pace record; Concluir will only inform the per-address layer.
    if (Conta.empty()) return TVez(*this, std::string(Endereco), std::string(), TFaixa::Nova, false);
    const Instante agora = agora_();
    std::vector<std::string> linhas;
    // The lambda scopes the lock, so Escrever runs the log sink without mutex_ held.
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
    // The employee's own lane, while its failures and its checks in flight leave room.
    if (TLogin* propria = proprias_.Achar(ChaveConhecido(Conta, Endereco), Agora, ritmo_.Confianca);
        propria != nullptr && propria->Falhas + propria->EmCurso < ritmo_.FalhasConhecido) {
        // The check in flight counts as a failure until it ends: with FalhasConhecido 3, two
        // failures plus one check in flight send the next check to the store's or the new lane.
        ++propria->EmCurso;
        TVez vez(*this, std::move(Endereco), std::move(Conta), TFaixa::Propria, false);
        // The Serie lets Liberar decrement only the entry this check started on, not a newer entry
        // under the same key.
        vez.propria_ = propria->Serie;
        return vez;
    }
    // The store's lane needs only a recent login of any employee from this address.
    const TFaixa faixa =
        daLoja_.Achar(Endereco, Agora, ritmo_.Confianca) != nullptr ? TFaixa::Loja : TFaixa::Nova;
    const Hash endereco = HashEndereco(Endereco);
    TFuncionario& f = Obter(Conta, Agora, Linhas);
    f.UltimoUso = Agora;
    // This closes a faded episode and refills both paces before the token test below.
    Encerrar(Conta, f, Agora, Linhas);
    const auto soltar = [&](bool SemVez) {
        ++f.EmCurso;
        return TVez(*this, std::move(Endereco), std::move(Conta), faixa, SemVez);
    };
    TRitmo& ritmo = faixa == TFaixa::Loja ? f.Loja : f.Novos;
    // A token is taken even while the pace is off, so that the pace reflects how many checks came.
    if (ritmo.Fichas >= 1) {
        ritmo.Fichas -= 1;
        return soltar(false);
    }
    // The pace is off and no token is left, so the check goes ahead untracked; ContarFalha charges
    // it if the pace comes on before it fails.
    if (!RitmoLigado(f, Agora)) return soltar(true);
    if (faixa == TFaixa::Nova && VezNova(f, endereco)) return soltar(false);
    // A refusal keeps the episode open and counts the address for the log line.
    ++f.Episodio.Recusadas;
    Contar(f.Episodio, endereco, Agora);
    // Refused by the pace and not compared; EsperaDe gives the wait, and limite_ stays null so no
    // outcome is expected.
    return TVez(EsperaDe(ritmo), true);
}

void TLimiteSenhaFuncionario::Concluir(const TVez& Vez, TDesfecho Desfecho) {
    // The per-address layer is told outside mutex_ and also for an empty account.
    if (Desfecho == TDesfecho::Falhou) porEndereco_.Falhou(Vez.endereco_, Vez.conta_);
    if (Desfecho == TDesfecho::Acertou) porEndereco_.Acertou(Vez.endereco_, Vez.conta_);
    if (Vez.conta_.empty()) return;
    const Instante agora = agora_();
    std::vector<std::string> linhas;
    {
        const std::lock_guard lock(mutex_);
        Liberar(Vez, agora);
        if (Desfecho == TDesfecho::Acertou) {
            // A right password makes the address known twice: for this employee's own lane and for
            // the store's lane; Registrar also resets the pair's Falhas.
            proprias_.Registrar(ChaveConhecido(Vez.conta_, Vez.endereco_), agora, ritmo_.MaxConhecidos);
            daLoja_.Registrar(Vez.endereco_, agora, ritmo_.MaxConhecidos);
        } else if (Desfecho == TDesfecho::Falhou) {
            ContarFalha(Vez, agora, linhas);
        }
    }
    Escrever(linhas);
}

void TLimiteSenhaFuncionario::Liberar(const TVez& Vez, Instante Agora) {
    if (Vez.faixa_ != TFaixa::Propria) {
        // The record stays while the check is in flight.
        if (TFuncionario* f = Achar(Vez.conta_); f != nullptr && f->EmCurso > 0) --f->EmCurso;
        return;
    }
    // Not when the login has gone since (faded, or pushed out by the bound): the entry there now
    // does not count this check.
    TLogin* propria = proprias_.Achar(ChaveConhecido(Vez.conta_, Vez.endereco_), Agora, ritmo_.Confianca);
    // A new Serie means the entry was replaced, so its EmCurso never counted this check.
    if (propria != nullptr && propria->Serie == Vez.propria_ && propria->EmCurso > 0) --propria->EmCurso;
}

void TLimiteSenhaFuncionario::ContarFalha(const TVez& Vez, Instante Agora, std::vector<std::string>& Linhas) {
    const Hash endereco = HashEndereco(Vez.endereco_);
    if (Vez.faixa_ == TFaixa::Propria) {
        // A mistype on the employee's own device: counted against its lane, never for the pace.
        if (TLogin* propria =
                proprias_.Achar(ChaveConhecido(Vez.conta_, Vez.endereco_), Agora, ritmo_.Confianca))
            ++propria->Falhas;
    }
    // Obter recreates the record if it gave way while the check was in flight.
    TFuncionario& f = Obter(Vez.conta_, Agora, Linhas);
    Encerrar(Vez.conta_, f, Agora, Linhas);  // a faded episode ends before this one starts
    Abrir(f.Episodio, Agora);
    ++f.Episodio.Comparadas;
    Contar(f.Episodio, endereco, Agora);
    f.UltimoUso = Agora;
    // Own-lane failures feed the episode's counts only, so they never set TemFalha and never turn
    // the pace on.
    if (Vez.faixa_ == TFaixa::Propria) return;
    // Example: A fails at t=0, then B at t=5; FalhaDeOutro becomes 0, so with Memoria 120 s the
    // pace stays on until t=120 unless another address fails later.
    if (f.TemFalha && f.UltimoFalho != endereco) {
        f.TemOutro = true;
        f.FalhaDeOutro = f.UltimaFalha;
    }
    f.TemFalha = true;
    f.UltimoFalho = endereco;
    f.UltimaFalha = Agora;
    // Compared without a turn while the pace was off, failed with it on: the pace owes it.
    if (Vez.semVez_ && RitmoLigado(f, Agora)) (Vez.faixa_ == TFaixa::Loja ? f.Loja : f.Novos).Fichas -= 1;
}

void TLimiteSenhaFuncionario::Varrer() {
    const Instante agora = agora_();
    std::vector<std::string> linhas;
    {
        const std::lock_guard lock(mutex_);
        for (auto it = funcionarios_.begin(); it != funcionarios_.end();) {
            // Encerrar returns true only for an idle record; Esquecer first returns its noted
            // addresses so enderecosContados_ stays equal to the sum over the records that remain.
            if (Encerrar(it->first, it->second, agora, linhas)) {
                Esquecer(it->second);
                it = funcionarios_.erase(it);
            } else {
                ++it;
            }
        }
        proprias_.Esquecer(agora, ritmo_.Confianca);
        daLoja_.Esquecer(agora, ritmo_.Confianca);
    }
    Escrever(linhas);
}

std::size_t TLimiteSenhaFuncionario::Registros() {
    // This count is read before mutex_ is taken, so the total combines two moments.
    const std::size_t porEndereco = porEndereco_.Registros();
    const std::lock_guard lock(mutex_);
    return porEndereco + funcionarios_.size() + proprias_.Itens.size() + daLoja_.Itens.size();
}

// ---------------------------------------------------------------------------------------------
// Recent logins

TLimiteSenhaFuncionario::TLogin* TLimiteSenhaFuncionario::TLogins::Achar(std::string_view Chave,
                                                                         Instante Agora,
                                                                         std::chrono::seconds Confianca) {
    const auto achado = Itens.find(Chave);
    if (achado == Itens.end()) return nullptr;
    // Expired entries are erased on lookup, not only by Esquecer; at exactly Confianca the entry
    // is already gone.
    if (Agora - achado->second.Quando < Confianca) return &achado->second;
    Idades.erase(achado->second.Idade);
    Itens.erase(achado);
    return nullptr;
}

void TLimiteSenhaFuncionario::TLogins::Registrar(std::string Chave, Instante Agora, std::size_t Maximo) {
    // With Maximo zero nothing is remembered, so every address stays in the new lane.
    if (Maximo == 0) return;
    auto achado = Itens.find(Chave);
    if (achado == Itens.end()) {
        // The front of Idades is the earliest Quando, which is the oldest login.
        if (Itens.size() >= Maximo) {  // the oldest login gives way
            Itens.erase(Itens.find(Idades.begin()->second));
            Idades.erase(Idades.begin());
        }
        achado = Itens.emplace(std::move(Chave), TLogin{}).first;
        // Only a fresh entry gets a new Serie; a re-login keeps its Serie and EmCurso, so checks
        // in flight still end on it.
        achado->second.Serie = ++Series;
    } else {
        Idades.erase(achado->second.Idade);
    }
    achado->second.Quando = Agora;
    achado->second.Falhas = 0;
    // Idades keeps a view of the map's key; map nodes do not move, so the view is valid while the
    // entry exists.
    achado->second.Idade = Idades.emplace(Agora, achado->first);
}

void TLimiteSenhaFuncionario::TLogins::Esquecer(Instante Agora, std::chrono::seconds Confianca) {
    // Idades is ordered by time, so the loop stops at the first login still within Confianca.
    while (!Idades.empty() && Agora - Idades.begin()->first >= Confianca) {
        Itens.erase(Itens.find(Idades.begin()->second));
        Idades.erase(Idades.begin());
    }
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
    // max with 1 means a MaxFuncionarios of 0 still allows one record.
    if (!funcionarios_.empty() && funcionarios_.size() >= std::max<std::size_t>(1, ritmo_.MaxFuncionarios)) {
        // Full: the record used longest ago gives way, of those that hold nothing of the pace when
        // there is one; otherwise of them all, so that no employee is ever held back for want of room.
        auto vitima = funcionarios_.end();
        auto maisAntigo = funcionarios_.end();
        for (auto it = funcionarios_.begin(); it != funcionarios_.end(); ++it) {
            const auto antes = [&](auto outro) {
                // The comparison is strict, so on equal UltimoUso the first record in key order
                // stays the choice.
                return outro == funcionarios_.end() || it->second.UltimoUso < outro->second.UltimoUso;
            };
            if (antes(maisAntigo)) maisAntigo = it;
            if (!Retido(it->second, Agora) && antes(vitima)) vitima = it;
        }
        if (vitima == funcionarios_.end()) vitima = maisAntigo;
        // Fechar writes the victim's episode line if it was a guessing one before the record is
        // erased.
        Fechar(vitima->first, vitima->second, Linhas);
        Esquecer(vitima->second);
        funcionarios_.erase(vitima);
    }
    TFuncionario& novo = funcionarios_.emplace(std::string(Conta), TFuncionario{}).first->second;
    // A new record starts each pace full, for example 3 tokens with the default Rajada.
    novo.Novos = novo.Loja = TRitmo{static_cast<double>(ritmo_.Rajada), Agora};
    novo.UltimoUso = Agora;
    return novo;
}

// The pace is on, or one more failing address turns it on (RitmoLigado needs a failure this
// recent); turns are owed; or a check's outcome is still to come.
bool TLimiteSenhaFuncionario::Retido(TFuncionario& F, Instante Agora) const {
    // Refilling first lets a debt that has been paid back free the record.
    Repor(F.Novos, Agora);
    Repor(F.Loja, Agora);
    return (F.TemFalha && Agora - F.UltimaFalha < ritmo_.Memoria) || F.Novos.Fichas < 0 ||
           F.Loja.Fichas < 0 || F.EmCurso > 0;
}

void TLimiteSenhaFuncionario::Repor(TRitmo& R, Instante Agora) const {
    if (Agora > R.Reposto && ritmo_.Intervalo.count() > 0) {
        // Example: Intervalo 1000 ms, Fichas -1.5, 2.5 s since Reposto: Fichas becomes 1.0, capped
        // at Rajada.
        const double passadas = std::chrono::duration<double>(Agora - R.Reposto) /
                                std::chrono::duration<double>(ritmo_.Intervalo);
        R.Fichas = std::min<double>(ritmo_.Rajada, R.Fichas + passadas);
    } else if (ritmo_.Intervalo.count() <= 0) {
        // An Intervalo of zero or less keeps each pace always full.
        R.Fichas = ritmo_.Rajada;
    }
    // Reposto never moves backward, so a later call with an earlier time adds nothing.
    R.Reposto = std::max(R.Reposto, Agora);
}

// The time until the pace has a turn again.
std::chrono::seconds TLimiteSenhaFuncionario::EsperaDe(const TRitmo& R) const {
    const auto falta = std::chrono::duration<double>(ritmo_.Intervalo) * (1 - R.Fichas);
    // Example: Fichas -2 with Intervalo 1000 ms gives 3 s; a fractional 0.4 gives ceil(0.6 s),
    // which is 1 s.
    return std::max(std::chrono::ceil<std::chrono::seconds>(falta), std::chrono::seconds(1));
}

// The pace is on while two addresses failed recently outside the employee's own lane (the other
// address's failure is never newer than the last one): one address alone is left to the
// per-address layer.
bool TLimiteSenhaFuncionario::RitmoLigado(const TFuncionario& F, Instante Agora) const {
    return F.TemOutro && Agora - F.FalhaDeOutro < ritmo_.Memoria;
}

// The lane: a turn of the pace taken ahead of the addresses that failed, for an address new to the
// episode, once.
bool TLimiteSenhaFuncionario::VezNova(TFuncionario& F, Hash Endereco) {
    // Notar records the address even when the test below refuses, which is how the turn is spent
    // either way.
    if (F.Episodio.Enderecos.contains(Endereco) || !Notar(F.Episodio, Endereco)) return false;
    // Example: Adiantadas 10 and Fichas -9.5: -10.5 is below -10, so no turn ahead is given.
    if (F.Novos.Fichas - 1 < -ritmo_.Adiantadas) return false;
    F.Novos.Fichas -= 1;
    return true;
}

void TLimiteSenhaFuncionario::Abrir(TEpisodio& E, Instante Agora) {
    if (E.Aberto) return;
    E.Aberto = true;
    E.Inicio = E.Ultimo = Agora;
}

void TLimiteSenhaFuncionario::Contar(TEpisodio& E, Hash Endereco, Instante Agora) {
    E.Ultimo = Agora;
    // Once the budget is spent the address goes uncounted, and the line then says "mais de".
    if (!Notar(E, Endereco)) return;
    bool& contado = E.Enderecos.find(Endereco)->second;
    // Each address is counted once per summing; Encerrar clears the flags when it sums an episode
    // up.
    if (!contado) {
        contado = true;
        ++E.Contados;
    }
}

bool TLimiteSenhaFuncionario::Notar(TEpisodio& E, Hash Endereco) {
    if (E.Enderecos.contains(Endereco)) return true;
    // The budget is shared by every open episode, so one employee's attack can use up other
    // employees' lane turns.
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
    // An episode lasts while its failures are recent or it refused a check recently.
    const bool ativo = falhasRecentes || (F.Episodio.Aberto && Agora - F.Episodio.Ultimo < ritmo_.Memoria);
    // Clearing both flags once failures fade turns the pace off and starts the next count of
    // addresses afresh.
    if (!falhasRecentes) F.TemFalha = F.TemOutro = false;
    if (F.Episodio.Aberto && !ativo) {
        Fechar(Conta, F, Linhas);
    } else if (F.Episodio.Aberto && Adivinhacao(F.Episodio) && Agora - F.Episodio.Inicio >= ritmo_.Resumo) {
        // A long episode is summed up as it goes; the counting starts again, the turns taken stay.
        Resumir(Conta, F.Episodio, Linhas);
        TEpisodio& e = F.Episodio;
        // Addresses stay noted, so they get no new turn in the lane; only their counting restarts.
        for (auto& [endereco, contado] : e.Enderecos) contado = false;
        e.Contados = 0;
        e.EnderecosDemais = false;
        e.Comparadas = e.Recusadas = 0;
        e.Inicio = e.Ultimo = Agora;
    }
    Repor(F.Novos, Agora);
    Repor(F.Loja, Agora);
    // A record may go only when both paces are back at Rajada, so no debt is lost by erasing it.
    return !ativo && !F.Episodio.Aberto && F.Novos.Fichas >= ritmo_.Rajada &&
           F.Loja.Fichas >= ritmo_.Rajada && F.EmCurso == 0;
}

void TLimiteSenhaFuncionario::Fechar(const std::string& Conta, TFuncionario& F,
                                     std::vector<std::string>& Linhas) {
    Resumir(Conta, F.Episodio, Linhas);
    Esquecer(F);
}

void TLimiteSenhaFuncionario::Resumir(const std::string& Conta, const TEpisodio& E,
                                      std::vector<std::string>& Linhas) const {
    // An episode that is not a guess, such as one mistype, writes nothing.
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
    // min keeps the unsigned counter from wrapping if the sizes ever disagree.
    enderecosContados_ -= std::min(enderecosContados_, F.Episodio.Enderecos.size());
    F.Episodio = TEpisodio{};
}

void TLimiteSenhaFuncionario::Escrever(const std::vector<std::string>& Linhas) const {
    if (!log_) return;
    for (const std::string& linha : Linhas) {
        // Each line is tried on its own, so one failing write does not drop the lines after it.
        try {
            log_(linha);
        } catch (...) {
        }
    }
}

}  // namespace vorn
