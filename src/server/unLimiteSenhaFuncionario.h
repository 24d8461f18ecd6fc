// Throttling of the checks of employee passwords (PINs: a few digits, so a small space to guess).
//
// Two layers, both on the same clock:
// - per address, as for any login (TLimiteTentativas): an address, or one employee from that
//   address, that failed a few times close together waits, the wait doubling with each failure;
// - per employee, across addresses: the pace. It is on only while the employee's password has
//   failed from two or more addresses within Memoria; otherwise nothing is paced, so a rush of
//   right passwords (twenty tablets at once), a mistype and its retry, or one address guessing
//   alone (held by the first layer) are never refused or delayed by it. While it is on, a check
//   over the pace is told to wait without being compared (TVez::PeloRitmo: the app must not be told
//   its password was wrong). So a thousand addresses together compare about one password a second.
//
// Lanes, by what the address did before (a login accepted there within Confianca):
// - the employee's own: an address where this employee logged in. Never paced, through
//   FalhasConhecido (3) failures of the employee there since that login, the checks there still in
//   flight counted as failures until they end (they never turn the pace on either); a right
//   password there starts the count again. Past them, the address is in the store's lane.
// - the store's: an address where some employee logged in (a tablet a waiter takes over from a
//   colleague). Its own pace per employee (one check per Intervalo, at most Rajada at once), which
//   addresses never seen cannot touch: a waiter there gets in at once during an attack, whatever
//   the attacker's addresses do.
// - addresses never seen share the other pace (one check per Intervalo, at most Rajada at once)
//   with the guessers. A check over it from an address that has neither failed nor had its turn in
//   the episode goes ahead, on a turn of the pace taken ahead (at most Adiantadas at a time; the
//   addresses that failed wait until the pace has made up for it). Each address has one such turn
//   per episode, spent when it asks, whether let through or refused. A device never seen thus gets
//   in at once while a turn ahead is free (against any fixed set of guessing addresses, which spend
//   theirs on their first round); against an attacker who spends a new address every Intervalo or
//   faster, not until the attack stops, and then within (Adiantadas + 1) * Intervalo (11 s), one
//   Intervalo more for each check charged to the pace as below (at most E).
//
// While the pace is off, a check still takes a turn of its lane's pace when one is there (so that
// the pace knows how many came) and goes without one otherwise. One that went without a turn and
// fails once the pace is on (a wave sent before the first failures came back) is charged to its
// lane's pace afterwards, which then owes it.
//
// The bound, per employee, over any stretch of time T, on the wrong passwords compared (E is the
// most checks the server compares at once: its 32 workers):
// - from addresses never seen: at most Rajada + Adiantadas + E + T / Intervalo (45 + T/1 s with the
//   defaults), however many addresses take part, besides the first layer's for the one address
//   that failed before the pace came on;
// - from the store's addresses outside the employee's own lane: at most Rajada + E + T / Intervalo
//   more (an address gets there only by a login, so only someone who knows some employee's
//   password can add to it);
// - from the employee's own lane: FalhasConhecido per address the employee logged in from, and as
//   many again after each right password there (checks in flight included: no more than
//   FalhasConhecido are ever compared or in flight there at once without a right one between).
//
// One log line per episode (an employee's failures from the first until Memoria has passed
// without one; a long episode is summed up every Resumo) names the employee, how many addresses
// took part and how many checks were compared and refused, when it was a guessing episode (the
// pace refused a check, or three or more addresses failed). Passwords never reach the log.
//
// The HTTP Basic login has its own TLimiteTentativas: employee password failures never refuse an
// app's Basic login, and Basic failures never hold up an employee check.
//
// Use, around every check of an employee credential that comes from outside:
//   auto vez = limite.Pedir(endereco, conta);
//   if (!vez) -> refuse without checking, "try again in vez.Espera()" (vez.PeloRitmo(): the pace,
//                not this address's failures, refused it)
//   check; then vez.Falhou() or vez.Acertou() (neither when the check could not be made).
// `conta` names the employee for the log and keys it ("funcionário 7 (banco M)").
//
// Threads: every member is thread-safe; the state is under mutex_ (see its comment). Never
// raises (log sink failures are swallowed). Memory: every table is bounded (MaxFuncionarios,
// MaxConhecidos for the employees' logins and again for the store's addresses,
// MaxEnderecosContados and the per-address layer's MaxRegistros): an attacker has many addresses
// and employee codes. When MaxEnderecosContados is spent, an address the episode could not note
// gets no turn in the lane. An employee's record gives way to a new one (the one used longest ago)
// only when it holds nothing of the pace: no failure within Memoria (so the pace is neither on nor
// one failing address away from it), no turn owed and no check in flight. So checks naming made-up
// accounts (a made-up code or database) never free a guessed employee of the pace, unless they
// fail for MaxFuncionarios accounts within Memoria: when every record holds something, the one used
// longest ago gives way all the same (a guessed employee's record is used at every guess), since a
// full table must never hold back the store's own logins.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/unLimiteTentativas.h"

namespace vorn {

struct TOpcoesRitmoSenhas {
    std::chrono::milliseconds Intervalo{1000};  // one paced check per interval...
    int Rajada = 3;                             // ...and at most this many at once (each pace)
    std::chrono::seconds Memoria{120};          // failures this recent keep the pace on
    int Adiantadas = 10;                        // turns the lane of new addresses may take ahead
    int FalhasConhecido = 3;                    // failures the employee's own lane goes through
    std::chrono::seconds Confianca{12 * 3600};  // a login this recent makes the address known
    std::chrono::seconds Resumo{15 * 60};       // a long episode's log line, at this interval
    std::size_t MaxFuncionarios = 2000;         // employees with recent checks from unknown addresses
    std::size_t MaxConhecidos = 20000;          // recent logins: (employee, address) pairs, and addresses
    std::size_t MaxEnderecosContados = 50000;   // addresses the open episodes note (log, lane turns)
};

struct TOpcoesLimiteSenhas {
    TOpcoesLimiteTentativas PorEndereco;
    TOpcoesRitmoSenhas Ritmo;
};

class TLimiteSenhaFuncionario {
  public:
    using Relogio = TLimiteTentativas::Relogio;
    using Registro = TLimiteTentativas::Registro;

    // Log: the sink of the episode lines (none when empty); Agora: the clock (steady when empty).
    explicit TLimiteSenhaFuncionario(TOpcoesLimiteSenhas Opcoes = {}, Registro Log = {}, Relogio Agora = {});
    TLimiteSenhaFuncionario(const TLimiteSenhaFuncionario&) = delete;
    TLimiteSenhaFuncionario& operator=(const TLimiteSenhaFuncionario&) = delete;

    // The lanes (see above).
    enum class TFaixa { Propria, Loja, Nova };

    // One check asked for: let through (true) or refused with the time to wait. A check let through
    // reports its outcome once; one destroyed without it counts as neither.
    class TVez {
      public:
        TVez(TVez&& Outra) noexcept;
        TVez& operator=(TVez&& Outra) noexcept;  // a check held is given back without an outcome
        TVez(const TVez&) = delete;
        TVez& operator=(const TVez&) = delete;
        ~TVez();

        explicit operator bool() const { return limite_ != nullptr; }
        // Refused: the time still to wait (whole seconds, at least 1).
        std::chrono::seconds Espera() const { return espera_; }
        // Refused by the pace across addresses (the password was not compared, and this address
        // may never have sent a wrong one); false when by this address's own failures.
        bool PeloRitmo() const { return peloRitmo_; }

        void Falhou();   // the credential was wrong
        void Acertou();  // it was right (a missing permission included)

      private:
        friend class TLimiteSenhaFuncionario;
        void Soltar() noexcept;  // gives a check held back without an outcome
        TVez(std::chrono::seconds Espera, bool PeloRitmo) : espera_(Espera), peloRitmo_(PeloRitmo) {}
        TVez(TLimiteSenhaFuncionario& Limite, std::string Endereco, std::string Conta, TFaixa Faixa,
             bool SemVez)
            : limite_(&Limite),
              endereco_(std::move(Endereco)),
              conta_(std::move(Conta)),
              faixa_(Faixa),
              semVez_(SemVez) {}

        TLimiteSenhaFuncionario* limite_ = nullptr;  // null: refused, or outcome given
        std::string endereco_;
        std::string conta_;
        TFaixa faixa_ = TFaixa::Nova;
        bool semVez_ = false;        // let through with the pace off and no turn of it taken
        std::uint64_t propria_ = 0;  // the own lane: the login (TLogin::Serie) it is in flight at
        std::chrono::seconds espera_{0};
        bool peloRitmo_ = false;
    };

    TVez Pedir(std::string_view Endereco, std::string_view Conta);

    // Ends the episodes that are over (writing their lines) and forgets what has faded; the server
    // timer calls it every second, so that a line is not held back until the next check.
    void Varrer();

    // Records held now, over all tables (tests).
    std::size_t Registros();

  private:
    using Instante = std::chrono::steady_clock::time_point;
    using Hash = std::uint64_t;

    // A pace: the checks it allows now (at Reposto), one more each Intervalo up to Rajada.
    struct TRitmo {
        double Fichas = 0;
        Instante Reposto{};
    };

    struct TEpisodio {
        bool Aberto = false;
        Instante Inicio{};
        Instante Ultimo{};  // the last failure or refusal
        // The addresses the episode met: none has a turn in the lane any more. True: counted for
        // the log line being summed up (failed or refused); false: only its turn taken.
        std::unordered_map<Hash, bool> Enderecos;
        std::size_t Contados = 0;      // the true ones
        bool EnderecosDemais = false;  // the counting budget ran out
        long long Comparadas = 0;      // failures compared
        long long Recusadas = 0;       // checks refused by the pace
    };

    struct TFuncionario {
        TRitmo Novos;  // the pace of the addresses never seen
        TRitmo Loja;   // the pace of the store's addresses
        // The last failure outside the employee's own lane and its address, and the time of the
        // last of another address: the pace is on while that one is recent.
        bool TemFalha = false;
        Hash UltimoFalho = 0;
        Instante UltimaFalha{};
        bool TemOutro = false;
        Instante FalhaDeOutro{};
        int EmCurso = 0;  // checks let through in the store's or the new lane, not yet ended
        TEpisodio Episodio;
        Instante UltimoUso{};
    };

    // Recent logins by key (an employee and an address, or an address): the last one, the
    // failures there since and the checks there in flight (the employee's own lane), the entry's
    // place among them by age, and its number (a check in flight ends on the entry it counts in).
    struct TLogin {
        Instante Quando{};
        int Falhas = 0;
        int EmCurso = 0;
        std::uint64_t Serie = 0;
        std::multimap<Instante, std::string_view>::iterator Idade{};
    };
    struct TLogins {
        std::map<std::string, TLogin, std::less<>> Itens;
        std::multimap<Instante, std::string_view> Idades;  // oldest login first (the keys of Itens)
        std::uint64_t Series = 0;                          // the last entry's Serie

        TLogin* Achar(std::string_view Chave, Instante Agora, std::chrono::seconds Confianca);
        // Falhas back to 0; EmCurso and Serie kept when the entry is there.
        void Registrar(std::string Chave, Instante Agora, std::size_t Maximo);
        void Esquecer(Instante Agora, std::chrono::seconds Confianca);
    };

    enum class TDesfecho { Nenhum, Falhou, Acertou };

    // Under mutex_; the lines to write go to `Linhas` (written after the lock is released).
    TVez PedirRitmo(std::string Endereco, std::string Conta, Instante Agora,
                    std::vector<std::string>& Linhas);
    // The check no longer in flight.
    void Liberar(const TVez& Vez, Instante Agora);
    // The address's turn in the lane: a turn of the pace taken ahead; false when it has none (spent
    // all the same).
    bool VezNova(TFuncionario& F, Hash Endereco);
    void Concluir(const TVez& Vez, TDesfecho Desfecho);
    void ContarFalha(const TVez& Vez, Instante Agora, std::vector<std::string>& Linhas);
    TFuncionario* Achar(std::string_view Conta);
    // The employee's record, made when missing (see the header's note on which record gives way).
    TFuncionario& Obter(std::string_view Conta, Instante Agora, std::vector<std::string>& Linhas);
    // A record that may not give way: a failure within Memoria, a turn owed, or a check in flight.
    bool Retido(TFuncionario& F, Instante Agora) const;
    void Repor(TRitmo& R, Instante Agora) const;
    std::chrono::seconds EsperaDe(const TRitmo& R) const;
    bool RitmoLigado(const TFuncionario& F, Instante Agora) const;
    static void Abrir(TEpisodio& E, Instante Agora);
    void Contar(TEpisodio& E, Hash Endereco, Instante Agora);
    // Notes the address in the episode (no longer new); false when the counting budget is spent.
    bool Notar(TEpisodio& E, Hash Endereco);
    // Ends the episode when it is over, or writes its line when it is due; true when the record is
    // idle and may go (no check in flight either).
    bool Encerrar(const std::string& Conta, TFuncionario& F, Instante Agora,
                  std::vector<std::string>& Linhas);
    void Fechar(const std::string& Conta, TFuncionario& F, std::vector<std::string>& Linhas);
    void Resumir(const std::string& Conta, const TEpisodio& E, std::vector<std::string>& Linhas) const;
    // An episode worth a log line: wrong passwords, and the pace refused some check or several
    // addresses took part (a device's mistype or two is no news).
    static bool Adivinhacao(const TEpisodio& E);
    void Esquecer(TFuncionario& F);
    void Escrever(const std::vector<std::string>& Linhas) const;

    const TOpcoesRitmoSenhas ritmo_;
    const Registro log_;
    const Relogio agora_;
    TLimiteTentativas porEndereco_;

    // mutex_ guards everything below. Invariants: a pace's Fichas is never above Rajada; the pace
    // of new addresses goes below 0 only by turns taken ahead (each only while it leaves
    // -Adiantadas or more) and by failures charged, the store's only by failures charged; a charge
    // is not bounded by Adiantadas (a wave charges each of its checks in flight when the pace came
    // on, at most E); the pace is on for an employee exactly while TemOutro and FalhaDeOutro is
    // within Memoria (two addresses failed outside the own lane); an address in an episode's
    // Enderecos has no turn in the lane; every address in proprias_ (an employee's login) is in
    // daLoja_ unless the bound pushed it out first; enderecosContados_ is the sum of the sizes of
    // the open episodes' Enderecos.
    std::mutex mutex_;
    std::map<std::string, TFuncionario, std::less<>> funcionarios_;
    TLogins proprias_;                   // conta + NUL + address: the employees' own lanes
    TLogins daLoja_;                     // address: the store's lane
    std::size_t enderecosContados_ = 0;  // over every open episode
};

}  // namespace vorn
