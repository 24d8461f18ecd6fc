/*
 * Turns a JSON array of objects into parameterized SQL statements, one insert, update or upsert
 * pair per object, each as a TComandoSQL. Table and column names must be plain identifiers and are
 * wrapped in brackets, while values are bound as :p1, :p2 and so on, in the order they are met.
 * Server fields override a value the JSON sends for the same column and are added when it sends
 * none, either as raw SQL expressions or as bound values. One TMontadorComando per object keeps
 * its parameter count across Listas and Onde, so numbering runs on from the value list into the
 * where clause; Comando moves the parameters out and so must come last.
 */
#include "core/ComandosJSON.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/Texto.h"
#include "platform/sys/Encoding.h"

namespace vorn {

bool IdentificadorValido(std::string_view Nome) {
    // Empty is refused; the first character must be an ASCII letter or underscore, the rest
    // letters, digits or underscores. "_a1" passes, while "1a", "a-b" and any non-ASCII byte fail.
    if (Nome.empty()) {
        return false;
    }
    const auto letra = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    const auto digito = [](char c) { return c >= '0' && c <= '9'; };
    if (!letra(Nome.front())) {
        return false;
    }
    return std::all_of(Nome.begin(), Nome.end(), [&](char c) { return letra(c) || digito(c); });
}

namespace {

// A name that is not a plain identifier is refused as it was sent, never rewritten into one.
std::string Identificador(std::string_view nome, std::string_view oQue) {
    if (!IdentificadorValido(nome)) {
        throw std::runtime_error(fmt::format("Nome de {} inválido: {}", oQue, nome));
    }
    // "Cliente" becomes "[Cliente]".
    return "[" + std::string(nome) + "]";
}

// Builds the pieces of one object's statement, binding the values as it goes.
class TMontadorComando {
  public:
    // Keeps references to objeto and campos, so both must outlive the builder.
    TMontadorComando(const TJSONValor& objeto, const TCamposServidor& campos)
        : objeto_(objeto), campos_(campos) {
        if (!objeto_.is_object()) {
            throw std::runtime_error("elemento que não é um objeto");
        }
    }

    // The SQL text of one value: a bound parameter, the word null or a server expression.
    std::string Valor(const TJSONValor* valor, std::string_view nome) {
        // A server field wins even when the JSON sends a value. Absent or null becomes the literal
        // null, with no parameter. Otherwise the value's text is bound and its column recorded:
        // the first value, in "nome", gives ":p1" and the entry {"p1", "nome", structured or not}.
        if (const TCampoServidor* servidor = CampoServidor(nome)) {
            return ValorServidor(*servidor);
        }
        if (valor == nullptr || valor->is_null()) {
            return "null";
        }
        std::string parametro = Vincular(db::Value(JSONValorTexto(valor)));
        colunas_.push_back({parametro.substr(1), std::string(nome), valor->is_structured()});
        return parametro;
    }

    // The where clause over the keys.
    std::string Onde(const std::vector<std::string>& chaves) {
        std::string onde;
        for (const auto& chave : chaves) {
            const std::string coluna = Identificador(chave, "coluna");
            const TJSONValor* valor = JSONGetValorCI(objeto_, chave);
            const bool servidor = CampoServidor(chave) != nullptr;
            // An absent or null key that is not a server field is matched with "is null", because
            // "= null" matches no row in SQL.
            if (!servidor && (valor == nullptr || valor->is_null())) {
                onde += coluna + " is null and ";
            } else {
                onde += coluna + " = " + Valor(valor, chave) + " and ";
            }
        }
        // Cuts the trailing " and " (five characters); keys a and b give "[a] = :p1 and [b] =
        // :p2", and no keys give an empty string.
        return onde.substr(0, onde.size() - std::min<std::size_t>(onde.size(), 5));
    }

    struct TListas {
        std::string Colunas, Valores, Atribuicoes;
    };

    // JSON fields come first in object order, then server fields the JSON did not send. A name
    // repeated in a different case throws. Names in semAtualizar still go into Colunas and Valores
    // but not Atribuicoes.
    TListas Listas(const std::vector<std::string>& semAtualizar) {
        TListas listas;
        std::vector<std::string> nomes;
        for (const auto& [nome, valor] : objeto_.items()) {
            if (ContemSemCaixa(nomes, nome)) {
                throw std::runtime_error(fmt::format("Coluna informada mais de uma vez: {}", nome));
            }
            Acrescentar(listas, nome, &valor, semAtualizar);
            nomes.push_back(nome);
        }
        for (const auto& campo : campos_) {
            if (!ContemSemCaixa(nomes, campo.Nome)) {
                Acrescentar(listas, campo.Nome, nullptr, semAtualizar);
            }
        }
        return listas;
    }

    // The statement of `texto` on `tabela` with the values bound so far.
    TComandoSQL Comando(std::string texto, const std::string& tabela) && {
        // Only callable on an rvalue; the parameters and columns are moved out, so the builder is
        // spent afterwards.
        return {std::move(texto), std::move(parametros_), tabela, std::move(colunas_)};
    }

  private:
    void Acrescentar(TListas& listas, const std::string& nome, const TJSONValor* valor,
                     const std::vector<std::string>& semAtualizar) {
        const std::string coluna = Identificador(nome, "coluna");
        const std::string texto = Valor(valor, nome);
        const auto juntar = [](std::string& lista, const std::string& item) {
            lista += (lista.empty() ? "" : ", ") + item;
        };
        juntar(listas.Colunas, coluna);
        juntar(listas.Valores, texto);
        if (!ContemSemCaixa(semAtualizar, nome)) {
            juntar(listas.Atribuicoes, coluna + "=" + texto);
        }
    }

    const TCampoServidor* CampoServidor(std::string_view nome) const {
        for (const auto& campo : campos_) {
            if (sys::EqualsIgnoreCaseAscii(campo.Nome, nome)) {
                return &campo;
            }
        }
        return nullptr;
    }

    std::string ValorServidor(const TCampoServidor& campo) {
        // An expression goes into the SQL unbound; a value is bound unless it is null.
        if (const auto* expressao = std::get_if<TExpressaoSQL>(&campo.Valor)) {
            return expressao->Texto;
        }
        const auto& valor = std::get<db::Value>(campo.Valor);
        return valor.isNull() ? std::string("null") : Vincular(valor);
    }

    std::string Vincular(db::Value valor) {
        // Names follow the count bound so far, so the third value of a statement is p3.
        const std::string nome = fmt::format("p{}", parametros_.size() + 1);
        parametros_.set(nome, std::move(valor));
        return fmt::format(":{}", nome);
    }

    const TJSONValor& objeto_;
    const TCamposServidor& campos_;
    db::Params parametros_;
    std::vector<TParametroColuna> colunas_;
};

std::vector<std::string> JuntarChavesSemAtualizar(const std::vector<std::string>& chaves,
                                                  const std::vector<std::string>& camposSemUpdate) {
    // Keys join the excluded names so an update never sets the columns its where clause matches
    // on.
    std::vector<std::string> todos = chaves;
    todos.insert(todos.end(), camposSemUpdate.begin(), camposSemUpdate.end());
    return todos;
}

TComandoSQL InsertDoObjeto(const TJSONValor& objeto, const std::string& tabela,
                           const std::vector<std::string>& chaves, const TCamposServidor& campos) {
    TMontadorComando montador(objeto, campos);
    const auto listas = montador.Listas({});
    std::string texto;
    // With keys, the row is inserted only if none matches them: {"id":5,"nome":"x"} with key id
    // gives "insert into [T] ([id], [nome]) select :p1, :p2 where not exists (select 1 from [T]
    // where [id] = :p3)".
    if (chaves.empty()) {
        texto = "insert into " + tabela + " (" + listas.Colunas + ") values (" + listas.Valores + ")";
    } else {
        const std::string onde = montador.Onde(chaves);
        texto = "insert into " + tabela + " (" + listas.Colunas + ") select " + listas.Valores +
                " where not exists (select 1 from " + tabela + " where " + onde + ")";
    }
    return std::move(montador).Comando(std::move(texto), tabela);
}

// The update of one object; nullopt when `omitirSemAtribuicoes` and nothing is left to set.
std::optional<TComandoSQL> UpdateDoObjeto(const TJSONValor& objeto, const std::string& tabela,
                                          const std::vector<std::string>& chaves,
                                          const std::vector<std::string>& camposSemUpdate,
                                          const TCamposServidor& campos, bool omitirSemAtribuicoes) {
    TMontadorComando montador(objeto, campos);
    const auto listas = montador.Listas(JuntarChavesSemAtualizar(chaves, camposSemUpdate));
    // Only the upsert passes true, so an object with nothing to set yields just its insert.
    if (omitirSemAtribuicoes && listas.Atribuicoes.empty()) {
        return std::nullopt;
    }
    std::string texto = "update " + tabela + " set " + listas.Atribuicoes;
    // With no keys there is no where clause, and the update applies to every row of the table.
    if (!chaves.empty()) {
        texto += " where " + montador.Onde(chaves);
    }
    return std::move(montador).Comando(std::move(texto), tabela);
}

template <class Gerar>
bool GerarParaCadaObjeto(const TJSONValor& Dados, const std::string& Tabela, std::string_view tipo,
                         Gerar&& gerar) {
    // Used only in the error message; RemoverAspas lets a name that fails validation still be
    // shown.
    const std::string nomeTabela = fmt::format("[{}]", RemoverAspas(Tabela));
    try {
        // Checked inside the try so a bad table name or non-array data are reported with the
        // statement type too.
        const std::string tabela = Identificador(Tabela, "tabela");
        if (!Dados.is_array()) {
            throw std::runtime_error("os dados não são uma lista");
        }
        // Statements are appended as they are made, so an object that fails leaves the earlier
        // objects' statements in Lista; failure throws, and true is the only return value.
        for (const auto& objeto : Dados) {
            gerar(objeto, tabela);
        }
        return true;
    } catch (const std::exception& e) {
        throw std::runtime_error(
            fmt::format("Erro ao gerar SQL de {} na tabela {}: {}", tipo, nomeTabela, e.what()));
    }
}

}  // namespace

bool GerarSQLInsert(const TJSONValor& Dados, const std::string& Tabela,
                    const std::vector<std::string>& Chaves, std::vector<TComandoSQL>& Lista,
                    const TCamposServidor& CamposServidor) {
    return GerarParaCadaObjeto(Dados, Tabela, "INSERT",
                               [&](const TJSONValor& objeto, const std::string& tabela) {
                                   Lista.push_back(InsertDoObjeto(objeto, tabela, Chaves, CamposServidor));
                               });
}

bool GerarSQLUpdate(const TJSONValor& Dados, const std::string& Tabela,
                    const std::vector<std::string>& Chaves, const std::vector<std::string>& CamposSemUpdate,
                    std::vector<TComandoSQL>& Lista, const TCamposServidor& CamposServidor) {
    return GerarParaCadaObjeto(
        Dados, Tabela, "UPDATE", [&](const TJSONValor& objeto, const std::string& tabela) {
            // With false the optional always has a value, so the dereference holds.
            Lista.push_back(*UpdateDoObjeto(objeto, tabela, Chaves, CamposSemUpdate, CamposServidor, false));
        });
}

bool GerarSQLUpsert(const TJSONValor& Dados, const std::string& Tabela,
                    const std::vector<std::string>& Chaves, const std::vector<std::string>& CamposSemUpdate,
                    std::vector<TComandoSQL>& Lista, const TCamposServidor& CamposServidor) {
    return GerarParaCadaObjeto(
        Dados, Tabela, "UPSERT", [&](const TJSONValor& objeto, const std::string& tabela) {
            // The update, when keys exist and anything is left to set, is listed before the
            // guarded insert, so the insert adds the row only if no row matches the keys; without
            // keys only the plain insert is listed.
            if (!Chaves.empty()) {
                if (auto update =
                        UpdateDoObjeto(objeto, tabela, Chaves, CamposSemUpdate, CamposServidor, true)) {
                    Lista.push_back(std::move(*update));
                }
            }
            Lista.push_back(InsertDoObjeto(objeto, tabela, Chaves, CamposServidor));
        });
}

}  // namespace vorn
