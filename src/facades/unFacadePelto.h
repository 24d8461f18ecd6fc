// TPelto: the server class of the main Pelto app (point of sale: tabs, orders, sales, cash).
#pragma once

#include <vector>

#include "facades/unFacadeBase.h"

namespace vorn {

class TPelto : public TFacadeCliente {
  public:
    explicit TPelto(TServerPadrao& Servidor, TFabricaModulo FabricaModulo = {});
};

inline constexpr const char* NomeClassePelto = "TPelto";

// The operations of TPelto in the order of its method table.
std::vector<TOperacao> OperacoesPelto();

// The class for the store container (roles "admin,pelto").
TDefinicaoClasseServidor DefinicaoPelto(TFacadeCliente::TFabricaModulo FabricaModulo = {});

// Puts TPelto with its operations into the container.
void RegistrarPelto(TServerComandas& Servidor);

}  // namespace vorn
