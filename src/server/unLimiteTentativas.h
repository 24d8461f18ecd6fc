// Throttling of failed logins, per client address and per account from that address (an HTTP
// Basic user, an employee code): after a few failures close together the address, or the account
// from that address, is refused for a while, the wait doubling with each further failure, so that
// credentials cannot be guessed at speed. Failures fade with time (a leaky count), so occasional
// mistypes never add up; a correct login after a mistype or two goes through at once. One log line
// marks each episode (the first refusal of an address or account since its failures faded away or
// the account logged in) and names the address.
//
// Nothing is counted against an account as a whole: every tablet of an app shares one HTTP Basic
// user, and an employee works from several devices, so a count across addresses would let anyone
// on the network lock everybody out with a few wrong passwords. A correct credential from an
// address with no recent failures is therefore never refused. (Employee passwords, a small space,
// are also paced across addresses: TLimiteSenhaFuncionario, which uses this class per address.)
//
// Use, around every check of a credential that comes from outside:
//   if (auto espera = limite.Espera(endereco, conta)) -> refuse without checking, "try in *espera"
//   check the credential; then limite.Falhou(endereco, conta) or limite.Acertou(endereco, conta).
// `conta` names the account for the log and keys it: "usuário <user>", "funcionário <code>".
//
// Threads: every member is thread-safe (one lock). Never raises (the log sink's failures are
// swallowed). Memory: at most MaxRegistros records; a record is forgotten once its failures have
// faded, and when the table is full the record closest to fading gives way to the new one.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

struct TRegraTentativas {
    int FalhasLivres = 5;                    // failures (not yet faded) that bring the first refusal
    std::chrono::seconds EsperaInicial{1};   // the first refusal; doubles with each further failure
    std::chrono::seconds EsperaMaxima{300};  // the wait never grows past this
    // FalhasLivres failures fade over this time (one every Esquecimento / FalhasLivres), which
    // also bounds a patient guesser to about one try per that interval.
    std::chrono::seconds Esquecimento{15 * 60};
};

struct TOpcoesLimiteTentativas {
    // An address may serve several people (a shared tablet): it gets more room than one account.
    TRegraTentativas Endereco{10};
    TRegraTentativas Conta{5};  // one account from one address
    std::size_t MaxRegistros = 10000;
};

class TLimiteTentativas {
  public:
    using Relogio = std::function<std::chrono::steady_clock::time_point()>;
    using Registro = std::function<void(const std::string& Linha)>;

    // Log: the sink of the episode lines (none when empty); Agora: the clock (steady clock when empty).
    explicit TLimiteTentativas(TOpcoesLimiteTentativas Opcoes = {}, Registro Log = {}, Relogio Agora = {});

    // The time still to wait when the address, or the account from that address, is refused now
    // (rounded up to whole seconds, at least 1); nullopt when the credential may be checked. An
    // empty address is not counted on its own; an empty account is not counted.
    std::optional<std::chrono::seconds> Espera(std::string_view Endereco, std::string_view Conta);
    // A checked credential was wrong.
    void Falhou(std::string_view Endereco, std::string_view Conta);
    // A checked credential was right: the account's failures from that address are forgotten (the
    // address's fade with time, so that a known login cannot clear the way for guesses at other
    // accounts).
    void Acertou(std::string_view Endereco, std::string_view Conta);

    // The records held now (addresses and accounts with failures not yet faded).
    std::size_t Registros();

  private:
    using Instante = std::chrono::steady_clock::time_point;
    // Records by the time their failures will have faded: the next to forget first. The text is
    // the key of the record in registros_ (a view of the map's own key).
    using Vencimentos = std::multimap<Instante, std::string_view>;

    struct TRegistro {
        double Falhas = 0;  // at the last failure; fades from then on
        Instante UltimaFalha{};
        Instante Liberacao{};  // refused until then
        bool Avisado = false;  // the episode's log line is written
        Vencimentos::iterator Vencimento{};
    };
    using Tabela = std::map<std::string, TRegistro, std::less<>>;

    // The failures of a record still counted at `Agora`.
    static double FalhasAtuais(const TRegistro& Registro, const TRegraTentativas& Regra, Instante Agora);
    std::optional<Instante> Bloqueio(const std::string& Chave, const TRegraTentativas& Regra, Instante Agora);
    void Contar(const std::string& Chave, const TRegraTentativas& Regra, Instante Agora);
    Tabela::iterator Novo(const std::string& Chave, Instante Agora);
    void Apagar(Tabela::iterator Registro);
    void Esquecer(Instante Agora);  // drops the records whose failures have faded
    const TRegraTentativas& RegraDe(const std::string& Chave) const;
    void Registrar(const std::string& Linha) const;

    const TOpcoesLimiteTentativas opcoes_;
    const Registro log_;
    const Relogio agora_;
    std::mutex mutex_;
    Tabela registros_;  // "E" + address, "C" + address + NUL + account
    Vencimentos vencimentos_;
};

}  // namespace vorn
