// The NFC-e that order reception stored in the SQLite store databases of a test, and their check
// against both official schema packages: the reception surroundings run it when a test ends, so
// every NFC-e the test suite stores is a valid document.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/NFeTestXml.h"
#include "support/SqliteApoio.h"

namespace vorn::testes {

struct DocumentoGravado {
    std::string banco;  // file name of the store database
    std::string id;     // the order's id
    std::string xml;
};

// The pending sales documents (flg_tipo_documento 'V') that carry an NF-e of our writer, from
// every store database (*.db) of `pastaBancos`. Rows a test wrote by hand with other contents, and
// databases without the table, are skipped.
inline std::vector<DocumentoGravado> DocumentosNFCeGravados(const std::filesystem::path& pastaBancos) {
    std::vector<DocumentoGravado> documentos;
    if (!std::filesystem::is_directory(pastaBancos)) return documentos;
    for (const auto& arquivo : std::filesystem::directory_iterator(pastaBancos)) {
        if (arquivo.path().extension() != ".db") continue;
        const BancoSqlite db = AbrirSqlite(arquivo.path(), SQLITE_OPEN_READONLY);
        sqlite3_stmt* bruta = nullptr;
        const char* sql =
            "select id, documento_xml_envio from NFE_DOCUMENTO_ELETRONICO where flg_tipo_documento = 'V' "
            "and documento_xml_envio like '%<infNFe versao=\"4.00\"%'";
        if (sqlite3_prepare_v2(db.get(), sql, -1, &bruta, nullptr) != SQLITE_OK) continue;
        const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(bruta, &sqlite3_finalize);
        while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
            const auto texto = [&](int coluna) {
                const auto* valor = sqlite3_column_text(stmt.get(), coluna);
                return valor ? std::string(reinterpret_cast<const char*>(valor)) : std::string();
            };
            documentos.push_back({arquivo.path().filename().string(), texto(0), texto(1)});
        }
    }
    return documentos;
}

// "" when every document validates against both schema packages (or xmllint and the packages are
// not there); otherwise one line per failing document and package with xmllint's report.
inline std::string ErrosDeEsquemaDosDocumentos(const std::vector<DocumentoGravado>& documentos) {
    if (documentos.empty() || !teste::EsquemaDisponivel()) return {};
    std::vector<std::string> xmls;
    for (const auto& d : documentos) xmls.push_back(d.xml);
    std::string erros;
    for (const std::string& pacote : teste::PacotesEsquema()) {
        for (const auto& [indice, relatorio] : teste::ErrosDeEsquemaEmLote(xmls, pacote)) {
            erros += documentos[indice].banco + "/" + documentos[indice].id + ": " + relatorio + "\n";
        }
    }
    return erros;
}

}  // namespace vorn::testes
