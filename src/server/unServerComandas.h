// The store's application server container: the standard server class plus the server classes
// of the client apps, the turnstile and the partner, and the options sections of the cloud
// configuration that belong to tabs, orders, menus, printing and the turnstile.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/unPadraoServerContainer.h"
#include "server/unPadraoServerMethods.h"

namespace vorn {

// What a client server class publishes: its name, authorised roles, how an instance is made and
// its own operations (the inherited ones of TFacadePadrao are added by the container).
struct TDefinicaoClasseServidor {
    std::string Nome;
    std::vector<std::string> Papeis;
    std::function<std::unique_ptr<TFacadePadrao>(TServerPadrao&)> Fabrica;  // null: a plain TFacadePadrao
    std::vector<http::MethodDef> Metodos;
};

// The nine client server classes in their registration order, with their roles and (until their
// modules fill them) no operations of their own.
std::vector<TDefinicaoClasseServidor> ClassesClientesPadrao();

// The roles of one of those classes (the one place where a class's roles are declared); empty for
// a name that is none of them.
std::vector<std::string> PapeisClasseCliente(const std::string& Nome);

class TServerComandas : public TServerPadrao {
  public:
    explicit TServerComandas(TOpcoesServidor Opcoes = {});
    ~TServerComandas() override;

    // Registration hook of the client server classes: replaces the definition of a class of the
    // same name (or adds one) and registers it at once.
    void DefinirClasse(TDefinicaoClasseServidor Definicao);

  protected:
    void ApplyOptions() override;
};

// Reads the options sections of the store ("[CONFIG]", "[IMPRESSAO]", "[CARDAPIO]",
// "[MARKETPLACE]", "[MONTAGEM_CARDAPIO]") from the server's text, then the client's.
void AplicarOpcoesLoja(const std::string& OpcoesServidor, const std::string& OpcoesCliente);

}  // namespace vorn
