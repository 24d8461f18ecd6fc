#include "core/unFronteira.h"

#include "core/unArquivos.h"

namespace vorn {

std::string RegistrarErro(std::string_view Prefixo, std::string_view Mensagem) {
    std::string texto;
    texto.reserve(Prefixo.size() + Mensagem.size());
    texto.append(Prefixo).append(Mensagem);
    GravaLog(texto, 0);
    return texto;
}

}  // namespace vorn
