// The list of every unit's statements. A new unit of statements adds its line here.
#include <iterator>

#include "sql/Carrinho.h"
#include "sql/CatalogoProdutos.h"
#include "sql/Catraca.h"
#include "sql/Comandas.h"
#include "sql/ConsultasComanda.h"
#include "sql/DocumentoFiscal.h"
#include "sql/Impressao.h"
#include "sql/Instrucao.h"
#include "sql/InstrucoesClienteTransacoes.h"
#include "sql/InstrucoesPedidos.h"
#include "sql/InstrucoesPromocoes.h"
#include "sql/InstrucoesRelatorios.h"
#include "sql/InstrucoesTerminalFiscal.h"
#include "sql/InstrucoesVendas.h"
#include "sql/KDS.h"
#include "sql/Lojas.h"
#include "sql/MontagemCardapio.h"
#include "sql/NFeDocumento.h"
#include "sql/Servico.h"

namespace vorn::sql {

namespace {

// Copies every element of a fixed list, such as a unit's Todas array, onto the end of the
// catalogue in its own order. Any range that std::begin and std::end accept will do.
template <class Lista>
void Acrescentar(std::vector<TInstrucao>& catalogo, const Lista& lista) {
    catalogo.insert(catalogo.end(), std::begin(lista), std::end(lista));
}

}  // namespace

// Builds a new vector on each call, unit by unit in the order below, so an entry's position
// depends on this order. Codes are not unique and nothing here removes repeats: cadastro alone
// gives S32 to nine entries, and several entries carry an empty code.
std::vector<TInstrucao> CatalogoInstrucoes() {
    std::vector<TInstrucao> catalogo;
    Acrescentar(catalogo, servico::Todas);
    Acrescentar(catalogo, lojas::Todas);
    // These four tab reads exist only as plain texts, so they get their codes here. They are
    // stored as written, row-limit markers included.
    catalogo.push_back({"S18", SQL_MostrarComandasAbertas});
    catalogo.push_back({"S19", SQL_MostrarComandasItens});
    catalogo.push_back({"S112", SQL_ImprimirComanda});
    catalogo.push_back({"S113", SQL_ImprimirCozinha});
    Acrescentar(catalogo, comandas::Todas);
    Acrescentar(catalogo, impressao::Todas);
    Acrescentar(catalogo, carrinho::Todas);
    Acrescentar(catalogo, documento::Todas);
    Acrescentar(catalogo, kds::Todas);
    Acrescentar(catalogo, pedidos::Todas);
    Acrescentar(catalogo, vendas::Todas);
    Acrescentar(catalogo, relatorios::Todas);
    Acrescentar(catalogo, promocoes::Todas);
    Acrescentar(catalogo, catraca::Todas);
    Acrescentar(catalogo, transacoes::Todas);
    Acrescentar(catalogo, terminal::Todas);
    Acrescentar(catalogo, montagem::Todas);
    Acrescentar(catalogo, cadastro::Todas);
    Acrescentar(catalogo, nfedocumento::Todas);
    return catalogo;
}

}  // namespace vorn::sql
