// Throttling of the checks of employee passwords (PINs: a few digits, so a small space to guess).
//
// Two layers, both on the same clock:
// - per address, as for any login (TLimiteTentativas): an address, or one employee from that
//   address, that failed a few times close together waits, the wait doubling with each failure;
// - per employee, across addresses: while an employee's password has failed recently from some
//   address, the checks of that employee from every *other* address without a recent login of the
//   employee share one pace (one check per Intervalo, at most Rajada at once). A check over the
//   pace is told to wait, without being compared. So a thousand addresses together compare about
//   one password a second, while one address alone is held back by the first layer only (a
//   mistype and the retry from the same tablet are never paced).
//
// An address that logged the employee in recently (Confianca) is never paced: the employee's own
// devices go on at once during a guessing episode. Checks still being compared count as failures
// of their address for the pace, so that a wave sent at once is paced as well.
//
// The lane of new addresses. A device that has not logged the employee in yet (a waiter's first
// login of a shift, a swapped tablet) would share the pace with the guessers and, against a few
// hundred of them, never get a turn. So a check over the pace from an address that has neither
// failed nor had its turn in the episode is compared at once, on a turn of the pace taken ahead:
// the addresses that failed wait until the pace has made up for it. At most Adiantadas turns are
// ahead at a time. Each address has one such turn per episode, spent when it asks, whether it is
// let through or refused (Adiantadas turns ahead already): a guesser's addresses spend theirs on
// their first round, and the lane is free again for the devices that come later.
//
// The bound, per employee, over any stretch of time T: the checks compared from addresses without
// a recent login of the employee, while more than one address is at it, are at most Rajada +
// Adiantadas + T / Intervalo (13 + T/1 s with the defaults), however many addresses take part: the
// lane only lets new addresses go first, it adds no comparison. (One address alone meets the first
// layer.) What the lane cannot do: an attacker who keeps Adiantadas turns taken, spending a new
// address every Intervalo, refuses a new device as before; the employee's known devices still go at
// once, and the attacker's comparisons stay within the bound.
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
//   if (!vez) -> refuse without checking, "try again in vez.Espera()"
//   check; then vez.Falhou() or vez.Acertou() (neither when the check could not be made).
// `conta` names the employee for the log and keys it ("funcionário 7 (banco M)").
//
// Threads: every member is thread-safe; the state is under mutex_ (see its comment). Never
// raises (log sink failures are swallowed). Memory: every table is bounded (MaxFuncionarios,
// MaxConhecidos, MaxEnderecosContados and the per-address layer's MaxRegistros): an attacker has
// many addresses and employee codes. When MaxEnderecosContados is spent, an address the episode
// could not note gets no turn in the lane.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "server/unLimiteTentativas.h"

namespace vorn {

struct TOpcoesRitmoSenhas {
    std::chrono::milliseconds Intervalo{1000};  // one paced check per interval...
    int Rajada = 3;                             // ...and at most this many at once
    std::chrono::seconds Memoria{120};          // failures this recent keep the pace on
    int Adiantadas = 10;                        // turns the lane of new addresses may take ahead
    std::chrono::seconds Confianca{12 * 3600};  // a login this recent makes the address known
    std::chrono::seconds Resumo{15 * 60};       // a long episode's log line, at this interval
    std::size_t MaxFuncionarios = 2000;         // employees with recent checks from unknown addresses
    std::size_t MaxConhecidos = 20000;          // (employee, address) pairs of recent logins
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

    // One check asked for: let through (true) or refused with the time to wait. A check let through
    // reports its outcome once; one destroyed without it counts as neither.
    class TVez {
      public:
        TVez(TVez&& Outra) noexcept;
        TVez& operator=(TVez&& Outra) noexcept;  // a turn held is given back without an outcome
        TVez(const TVez&) = delete;
        TVez& operator=(const TVez&) = delete;
        ~TVez();

        explicit operator bool() const { return limite_ != nullptr; }
        // Refused: the time still to wait (whole seconds, at least 1).
        std::chrono::seconds Espera() const { return espera_; }

        void Falhou();   // the credential was wrong
        void Acertou();  // it was right (a missing permission included)

      private:
        friend class TLimiteSenhaFuncionario;
        void Soltar() noexcept;  // gives a turn held back without an outcome
        explicit TVez(std::chrono::seconds Espera) : espera_(Espera) {}
        TVez(TLimiteSenhaFuncionario& Limite, std::string Endereco, std::string Conta, bool EmCurso)
            : limite_(&Limite), endereco_(std::move(Endereco)), conta_(std::move(Conta)), emCurso_(EmCurso) {}

        TLimiteSenhaFuncionario* limite_ = nullptr;  // null: refused, or outcome given
        std::string endereco_;
        std::string conta_;
        bool emCurso_ = false;  // counted among the checks being compared
        std::chrono::seconds espera_{0};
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
        double Fichas = 0;  // checks the pace allows now (at Reposto)
        Instante Reposto{};
        bool TemFalha = false;  // the last failure and its address...
        Hash UltimoFalho = 0;
        Instante UltimaFalha{};
        bool TemOutro = false;  // ...and the last of another address
        Hash OutroFalho = 0;
        Instante FalhaDeOutro{};
        std::unordered_multiset<Hash> EmCurso;  // addresses of the checks being compared
        TEpisodio Episodio;
        Instante UltimoUso{};
    };

    // A known (employee, address) pair: its last login, and its place among the pairs by age.
    struct TConhecido {
        Instante Login{};
        std::multimap<Instante, std::string_view>::iterator Idade{};
    };

    enum class TDesfecho { Nenhum, Falhou, Acertou };

    // Under mutex_; the lines to write go to `Linhas` (written after the lock is released).
    TVez PedirRitmo(std::string Endereco, std::string Conta, Instante Agora,
                    std::vector<std::string>& Linhas);
    // The address's turn in the lane: a turn of the pace taken ahead; false when it has none (spent
    // all the same).
    bool VezNova(TFuncionario& F, Hash Endereco);
    void Concluir(const TVez& Vez, TDesfecho Desfecho);
    bool Conhecido(const std::string& Endereco, std::string_view Conta, Instante Agora);
    void Conhecer(const std::string& Endereco, std::string_view Conta, Instante Agora);
    TFuncionario* Achar(std::string_view Conta);
    TFuncionario& Obter(std::string_view Conta, Instante Agora, std::vector<std::string>& Linhas);
    void Repor(TFuncionario& F, Instante Agora) const;
    bool RitmoLigado(const TFuncionario& F, Hash Endereco, Instante Agora) const;
    static void Abrir(TEpisodio& E, Instante Agora);
    void Contar(TEpisodio& E, Hash Endereco, Instante Agora);
    // Notes the address in the episode (no longer new); false when the counting budget is spent.
    bool Notar(TEpisodio& E, Hash Endereco);
    // Ends the episode when it is over, or writes its line when it is due; true when the record is
    // idle and may go.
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

    // mutex_ guards everything below. Invariants: an employee's Fichas is never below -Adiantadas
    // (only the lane takes turns ahead); EmCurso holds the address of every check let through and
    // not yet concluded; an address in an episode's Enderecos has no turn in the lane;
    // enderecosContados_ is the sum of the sizes of the open episodes' Enderecos.
    std::mutex mutex_;
    std::map<std::string, TFuncionario, std::less<>> funcionarios_;
    std::map<std::string, TConhecido, std::less<>> conhecidos_;  // conta + NUL + address
    std::multimap<Instante, std::string_view> idades_;  // the known pairs, oldest login first (their keys)
    std::size_t enderecosContados_ = 0;                 // over every open episode
};

}  // namespace vorn
