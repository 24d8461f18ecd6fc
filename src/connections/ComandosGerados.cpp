/*
 * Runs all the statements through the connection's transaction and rethrows any standard exception
 * as std::runtime_error, with kErroExecutarComando before its message.
 */
#include "connections/ComandosGerados.h"

#include <stdexcept>
#include <string>

namespace vorn {

void ExecutarEmTransacao(TConexaoBanco& Conexao, const std::vector<TComandoSQL>& Comandos) {
    try {
        Conexao.ExecutarTransacao(Comandos);
    } catch (const std::exception& e) {
        throw std::runtime_error(kErroExecutarComando + std::string(e.what()));
    }
}

}  // namespace vorn
