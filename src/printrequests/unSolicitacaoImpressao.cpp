/*
 * Records a print request: it checks the text lengths, binds the values, and runs the reopen
 * statement and then the insert statement in one transaction. A key violation from a concurrent
 * request for the same document makes the pair run once more. Any other error, or a second
 * failure, is rethrown with the kErroExecutarComando prefix.
 */
#include "printrequests/unSolicitacaoImpressao.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "connections/unPadraoConexao.h"
#include "platform/db/Conexao.h"
#include "platform/db/DbError.h"
#include "platform/sys/Encoding.h"
#include "sql/Impressao.h"

namespace vorn {

namespace {

// Counts UTF-8 characters, not bytes: "ação" is 4 characters in 6 bytes. It runs before the try
// block, so its message gets no prefix.
void VerificarTamanho(std::string_view Coluna, std::string_view Texto, std::size_t Maximo) {
    if (sys::CountUtf8Characters(Texto) > Maximo) {
        throw std::runtime_error(fmt::format("{} com mais de {} caracteres: '{}'.", Coluna, Maximo, Texto));
    }
}

// A unique or primary key refused the row: SQLSTATE class 23 (ODBC) or SQLITE_CONSTRAINT.
bool ViolacaoChave(const db::DbError& Erro) {
    // Extended SQLite codes keep the primary code in the low byte: 2067 & 0xFF is 19. For other
    // drivers, any SQLSTATE starting with "23" counts.
    if (Erro.code() == "SQLITE") return (Erro.nativeCode() & 0xFF) == 19;
    return Erro.code().rfind("23", 0) == 0;
}

void GravarSolicitacao(TConexaoBanco& Conexao, const db::Params& Parametros, bool ComLista) {
    const auto banco = Conexao.Banco();
    db::Transaction transacao(*banco);
    // The list variant is chosen only when a print list was given. Commit runs only after both
    // statements succeed.
    banco->execute(ComLista ? sql::impressao::SolicitacaoReabrirLista : sql::impressao::SolicitacaoReabrir,
                   Parametros);
    banco->execute(sql::impressao::SolicitacaoInserir, Parametros);
    transacao.commit();
}

}  // namespace

void SolicitarImpressao(TConexaoBanco& Conexao, int Origem, std::string_view Tipo,
                        const std::string& Documento, const std::string& Impressora,
                        std::optional<int> CodLista) {
    VerificarTamanho("TIPO_IMPRESSAO", Tipo, 25);
    VerificarTamanho("DOCUMENTO", Documento, 50);
    VerificarTamanho("IMPRESSORA", Impressora, 50);
    db::Params parametros;
    parametros.set("id_tabela", Origem);
    parametros.set("tipo", Tipo);
    parametros.set("documento", Documento);
    parametros.set("impressora", Impressora);
    if (CodLista) {
        parametros.set("cod_lista", *CodLista);
    } else {
        parametros.set("cod_lista", db::Null{});
    }
    try {
        try {
            GravarSolicitacao(Conexao, parametros, CodLista.has_value());
        } catch (const db::DbError& e) {
            // Another request for the same document inserted the row between our update and our
            // insert: this time the update finds it.
            if (!ViolacaoChave(e)) throw;
            GravarSolicitacao(Conexao, parametros, CodLista.has_value());
        }
    } catch (const std::exception& e) {
        throw std::runtime_error(kErroExecutarComando + std::string(e.what()));
    }
}

}  // namespace vorn
