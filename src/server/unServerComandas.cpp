/*
 * Builds the store's application server and maps store options onto the shared configuration. The
 * constructor registers the standard facade class first and then each of the nine client classes.
 * ParaClasse turns each client definition into an HTTP class: its factory makes the instance, and
 * its operations are the inherited facade operations merged with the class's own. ApplyOptions
 * passes the server and client option texts from the current state to AplicarOpcoesLoja. That
 * function writes known keys of five options sections into the configuration through
 * AlterarConfig.
 */
#include "server/unServerComandas.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "core/unConfig.h"
#include "core/unJSONUtils.h"
#include "platform/http/RestUrl.h"

namespace vorn {

namespace {

// Reads the option as text and lets ValorSim decide whether it means on; every boolean key below
// goes through it.
bool Switch(const TJSONValor* valor) {
    return ValorSim(JSONValorTexto(valor));
}

// Applies a key of an options object when it is present.
template <class F>
void SePresente(const TJSONValor& objeto, const char* chave, F aplicar) {
    // A missing key yields null, so an omitted key leaves its field as configured; for example,
    // {"Tempo":30} under [IMPRESSAO] sets only Imp.Tempo.
    if (const auto* valor = ValorOpcao(objeto, chave)) aplicar(valor);
}

// Both factories capture the server by reference, so the server must outlive the registered class;
// a custom Fabrica is copied into its lambda.
http::ClassDef ParaClasse(TServerPadrao& servidor, const TDefinicaoClasseServidor& definicao) {
    http::ClassDef classe;
    classe.name = definicao.Nome;
    classe.roles = definicao.Papeis;
    if (definicao.Fabrica) {
        classe.factory = [&servidor, fabrica = definicao.Fabrica]() -> std::unique_ptr<http::ServerObject> {
            return fabrica(servidor);
        };
    } else {
        // Without a factory, each instance is a plain TFacadePadrao carrying the class's own name.
        classe.factory = [&servidor, nome = definicao.Nome]() -> std::unique_ptr<http::ServerObject> {
            return std::make_unique<TFacadePadrao>(servidor, nome);
        };
    }
    // The inherited operations first; an operation of the class replaces an inherited one.
    classe.methods = TFacadePadrao::MetodosPublicados(false);
    // Matching ignores case and replacement keeps the inherited slot: an own "execsql" overwrites
    // an inherited "ExecSQL" in place, while a new name is appended after every inherited
    // operation.
    for (const auto& proprio : definicao.Metodos) {
        const auto herdado = std::find_if(
            classe.methods.begin(), classe.methods.end(),
            [&](const http::MethodDef& m) { return http::EqualsIgnoreCase(m.name, proprio.name); });
        if (herdado != classe.methods.end()) {
            *herdado = proprio;
        } else {
            classe.methods.push_back(proprio);
        }
    }
    return classe;
}

}  // namespace

// Built afresh on each call; TRavex has no roles, and every entry has a null Fabrica and no own
// operations.
std::vector<TDefinicaoClasseServidor> ClassesClientesPadrao() {
    return {
        {"TV1", {"admin", "kelda"}, nullptr, {}},
        {"TPreAtend", {"admin", "preatend"}, nullptr, {}},
        {"TPelto", {"admin", "pelto"}, nullptr, {}},
        {"TPeltoFood", {"admin", "peltofood"}, nullptr, {}},
        {"TPeltoCardapio", {"admin", "peltocardapio"}, nullptr, {}},
        {"TPeltoPreTouch", {"admin", "peltopretouch"}, nullptr, {}},
        {"TGestorPedidosDelivery", {"admin", "gestorpedidosdelivery"}, nullptr, {}},
        {"TPeltoKDS", {"admin", "peltokds"}, nullptr, {}},
        {"TRavex", {}, nullptr, {}},
    };
}

std::vector<std::string> PapeisClasseCliente(const std::string& Nome) {
    for (const TDefinicaoClasseServidor& classe : ClassesClientesPadrao()) {
        // Compares names exactly, with case; TRavex's empty roles look the same as the result for
        // an unknown name.
        if (classe.Nome == Nome) return classe.Papeis;
    }
    return {};
}

TServerComandas::TServerComandas(TOpcoesServidor Opcoes) : TServerPadrao(std::move(Opcoes)) {
    // The standard class goes first; each client class then passes through DefinirClasse, like any
    // later definition.
    RegistrarClasse(TFacadePadrao::DefinicaoClasse(*this));
    for (auto& definicao : ClassesClientesPadrao()) DefinirClasse(std::move(definicao));
}

TServerComandas::~TServerComandas() {
    // Stops the server while the TServerComandas object is still whole, before the base destructor
    // runs.
    Encerrar();
}

void TServerComandas::DefinirClasse(TDefinicaoClasseServidor Definicao) {
    RegistrarClasse(ParaClasse(*this, Definicao));
}

void TServerComandas::ApplyOptions() {
    // One snapshot of the state supplies both texts, so the server and client options come from
    // the same moment.
    const TEstadoServidor estado = Estado();
    AplicarOpcoesLoja(estado.SERVER_OPTIONS, estado.SERVER_OPTIONS_CLI);
}

void AplicarOpcoesLoja(const std::string& OpcoesServidor, const std::string& OpcoesCliente) {
    // Each section handler makes its own AlterarConfig call, so the five sections are applied as
    // five separate configuration changes.
    AplicarSecaoOpcoes(OpcoesServidor, OpcoesCliente, "[CONFIG]", [](const TJSONValor& o) {
        AlterarConfig([&](TConfiguracao& c) {
            SePresente(o, "UsaCatraca", [&](const TJSONValor* v) { c.Config.UsaCatraca = Switch(v); });
            SePresente(o, "CaracterBipaFicha",
                       [&](const TJSONValor* v) { c.Config.CaracterBipaFicha = JSONValorTexto(v); });
            SePresente(o, "IntervaloTicketsIni",
                       [&](const TJSONValor* v) { c.Config.IntervaloTicketsIni = JSONValorInteiro(v); });
            SePresente(o, "IntervaloTicketsFim",
                       [&](const TJSONValor* v) { c.Config.IntervaloTicketsFim = JSONValorInteiro(v); });
            SePresente(o, "IntervaloTicketsOfflineIni", [&](const TJSONValor* v) {
                c.Config.IntervaloTicketsOfflineIni = JSONValorInteiro(v);
            });
            SePresente(o, "IntervaloTicketsOfflineFim", [&](const TJSONValor* v) {
                c.Config.IntervaloTicketsOfflineFim = JSONValorInteiro(v);
            });
            SePresente(o, "ResetTickets",
                       [&](const TJSONValor* v) { c.Config.ResetTickets = JSONValorInteiro(v); });
        });
    });
    AplicarSecaoOpcoes(OpcoesServidor, OpcoesCliente, "[IMPRESSAO]", [](const TJSONValor& o) {
        AlterarConfig([&](TConfiguracao& c) {
            SePresente(o, "Ativo", [&](const TJSONValor* v) { c.Imp.Ativo = Switch(v); });
            SePresente(o, "Tempo", [&](const TJSONValor* v) { c.Imp.Tempo = JSONValorInteiro(v); });
            SePresente(o, "PathPDF", [&](const TJSONValor* v) { c.Imp.PathPDF = JSONValorTexto(v); });
            SePresente(o, "PathImp", [&](const TJSONValor* v) { c.Imp.PathImp = JSONValorTexto(v); });
            SePresente(o, "ImpressoraPadrao",
                       [&](const TJSONValor* v) { c.Imp.ImpressoraPadrao = JSONValorTexto(v); });
        });
    });
    AplicarSecaoOpcoes(OpcoesServidor, OpcoesCliente, "[CARDAPIO]", [](const TJSONValor& o) {
        AlterarConfig([&](TConfiguracao& c) {
            SePresente(o, "Ativo", [&](const TJSONValor* v) { c.Cardapio.Ativo = Switch(v); });
            SePresente(o, "Tempo", [&](const TJSONValor* v) { c.Cardapio.Tempo = JSONValorInteiro(v); });
            SePresente(o, "Chave", [&](const TJSONValor* v) { c.Cardapio.Chave = JSONValorTexto(v); });
        });
    });
    AplicarSecaoOpcoes(OpcoesServidor, OpcoesCliente, "[MARKETPLACE]", [](const TJSONValor& o) {
        AlterarConfig([&](TConfiguracao& c) {
            // This section's end key is IntervaloFin, not the Fim used by the [CONFIG] ticket
            // intervals.
            SePresente(o, "IntervaloIni",
                       [&](const TJSONValor* v) { c.Marketplace.IntervaloIni = JSONValorInteiro(v); });
            SePresente(o, "IntervaloFin",
                       [&](const TJSONValor* v) { c.Marketplace.IntervaloFin = JSONValorInteiro(v); });
        });
    });
    AplicarSecaoOpcoes(OpcoesServidor, OpcoesCliente, "[MONTAGEM_CARDAPIO]", [](const TJSONValor& o) {
        AlterarConfig([&](TConfiguracao& c) {
            SePresente(o, "Ativo", [&](const TJSONValor* v) { c.MontagemCardapio.Ativo = Switch(v); });
            SePresente(o, "Tempo",
                       [&](const TJSONValor* v) { c.MontagemCardapio.Tempo = JSONValorInteiro(v); });
        });
    });
}

}  // namespace vorn
