/*
 * Moves data between JSON arrays and rows. Replies are one-element arrays holding a single text
 * pair. Database results become arrays of objects whose values are all texts, keyed by unique
 * column names. JSON arrays are read into TClientDataSet records or into name=value lines; the
 * record fields come from the first object's names, where a type suffix such as "_ftDate" sets the
 * field type and is cut from the name. Text that is not valid UTF-8 is read as CP1252 and
 * converted.
 */
#include "core/LinhasJSON.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <variant>

#include "core/Texto.h"
#include "platform/sys/DataHora.h"
#include "platform/sys/Encoding.h"

namespace vorn {

// ---------------------------------------------------------------------------------------------
// Reply texts

std::string NormalizarAspasTipograficas(std::string_view Texto) {
    // Typographic single and double quotes become their ASCII forms.
    std::string texto = SubstituirTodos(Texto, "\u2019", "'");
    texto = SubstituirTodos(texto, "\u2018", "'");
    texto = SubstituirTodos(texto, "\u201C", "\"");
    return SubstituirTodos(texto, "\u201D", "\"");
}

std::string EscaparTextoJSON(std::string_view Texto) {
    // The backslash is doubled first; done later, it would also double the backslashes added for
    // tab, CR and LF.
    std::string texto = SubstituirTodos(Texto, "\\", "\\\\");
    texto = SubstituirTodos(texto, "\t", "\\t");
    texto = SubstituirTodos(texto, "\r", "\\r");
    texto = SubstituirTodos(texto, "\n", "\\n");
    return NormalizarAspasTipograficas(texto);
}

TJSONValor TextoParaJSONArray(const std::string& Chave, const std::string& Texto) {
    TJSONValor objeto = TJSONValor::object();
    std::string texto = NormalizarAspasTipograficas(Texto);
    // Quote normalization runs on the text as given, before the UTF-8 check; text that fails the
    // check is then read as CP1252.
    if (!sys::IsValidUtf8(texto)) {
        texto = sys::Cp1252ToUtf8(texto);
    }
    objeto[Chave] = std::move(texto);
    TJSONValor lista = TJSONValor::array();
    lista.push_back(std::move(objeto));
    return lista;
}

// An error reply has the form [{"Erro": message}].
TJSONValor RespostaErroJSON(const std::string& Mensagem) {
    return TextoParaJSONArray("Erro", Mensagem);
}

// ---------------------------------------------------------------------------------------------
// Rows as JSON

namespace {

std::string TextoUtf8(std::string texto) {
    return sys::IsValidUtf8(texto) ? texto : sys::Cp1252ToUtf8(texto);
}

std::string TextoDataHora(db::ColumnKind tipo, TDateTime valor) {
    const TPartesDataHora d = DecodificarDataHora(valor);
    const std::string data = fmt::format("{:02}/{:02}/{:04}", d.Dia, d.Mes, d.Ano);
    // Date columns, and times of exactly midnight, give the date alone, so 25569.0 is
    // "01/01/1970". In any other column kind, 25569.5 gives "01/01/1970 12:00:00". Milliseconds
    // are never shown.
    if (tipo == db::ColumnKind::Date || (d.Hora == 0 && d.Minuto == 0 && d.Segundo == 0)) {
        return data;
    }
    return fmt::format("{} {:02}:{:02}:{:02}", data, d.Hora, d.Minuto, d.Segundo);
}

}  // namespace

// Each alternative of the cell's variant becomes text. The column kind is passed on only for
// date-time texts, and bytes are read as text with the same CP1252 fallback.
std::string TextoCampoJSON(db::ColumnKind Tipo, const db::Value& Valor) {
    struct TVisitante {
        db::ColumnKind tipo;
        std::string operator()(db::Null) const { return {}; }
        std::string operator()(bool v) const { return v ? "True" : "False"; }
        std::string operator()(std::int64_t v) const { return std::to_string(v); }
        std::string operator()(double v) const { return FloatParaTextoSQL(false, v); }
        std::string operator()(const std::string& v) const {
            return NormalizarAspasTipograficas(TextoUtf8(v));
        }
        std::string operator()(TDateTime v) const { return TextoDataHora(tipo, v); }
        std::string operator()(const db::Decimal& v) const { return v.text(); }
        std::string operator()(const db::Bytes& v) const {
            return TextoUtf8(std::string(v.data.begin(), v.data.end()));
        }
    };
    return std::visit(TVisitante{Tipo}, Valor.variant());
}

namespace {

// Column names made unique the way a dataset does it: a repeated name gets "_1", "_2"...
std::vector<std::string> NomesUnicos(const std::vector<db::Column>& colunas) {
    std::vector<std::string> nomes;
    for (const auto& coluna : colunas) {
        std::string nome = coluna.name;
        // Names compare ignoring case, and a suffix already taken pushes the counter on: columns
        // ID, Nome, id, id give "ID", "Nome", "id_1", "id_2".
        for (int n = 1; ContemSemCaixa(nomes, nome); ++n) {
            nome = coluna.name + "_" + std::to_string(n);
        }
        nomes.push_back(std::move(nome));
    }
    return nomes;
}

}  // namespace

bool DataSetParaJSON(const db::Result& DataSet, TJSONValor& Dados, bool ComNulos) {
    try {
        TJSONValor linhas = TJSONValor::array();
        const auto& colunas = DataSet.columns();
        const std::vector<std::string> nomes = NomesUnicos(colunas);
        for (const auto& linha : DataSet.rows()) {
            TJSONValor objeto = TJSONValor::object();
            // Only cells present in both the column list and the row are read.
            for (std::size_t i = 0; i < colunas.size() && i < linha.size(); ++i) {
                // Null cells are left out of the object, or written as JSON null when ComNulos is
                // set.
                if (!linha[i].isNull()) {
                    objeto[nomes[i]] = TextoCampoJSON(colunas[i].kind, linha[i]);
                } else if (ComNulos) {
                    objeto[nomes[i]] = nullptr;
                }
            }
            linhas.push_back(std::move(objeto));
        }
        Dados = std::move(linhas);
        return true;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Erro ao montar JSONArray: ") + e.what());
    }
}

TJSONValor DataSetParaJSON(const db::Result& DataSet, bool ComNulos) {
    TJSONValor dados;
    DataSetParaJSON(DataSet, dados, ComNulos);
    return dados;
}

// ---------------------------------------------------------------------------------------------
// JSON as rows

void TClientDataSet::AdicionarCampo(std::string Nome, TTipoCampo Tipo, int Tamanho) {
    // Names must be unique ignoring case. A field added after records exist grows each record with
    // a default value.
    if (IndiceCampo(Nome) >= 0) {
        throw std::runtime_error("Campo duplicado: " + Nome);
    }
    campos_.push_back({std::move(Nome), Tipo, Tamanho});
    for (auto& registro : registros_) {
        registro.resize(campos_.size());
    }
}

int TClientDataSet::IndiceCampo(std::string_view Nome) const {
    for (std::size_t i = 0; i < campos_.size(); ++i) {
        if (sys::EqualsIgnoreCaseAscii(campos_[i].Nome, Nome)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::size_t TClientDataSet::NovoRegistro() {
    // A new record holds a default value for each field; the returned index is what DefinirValor
    // takes.
    registros_.emplace_back(campos_.size());
    return registros_.size() - 1;
}

namespace {

// Cuts a UTF-8 text after `limite` characters.
std::string CortarCaracteres(const std::string& texto, int limite) {
    int contados = 0;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const auto c = static_cast<unsigned char>(texto[i]);
        // Only bytes that are not UTF-8 continuation bytes (10xxxxxx) start a character, so a cut
        // never splits one; for example, "ação" with limit 2 keeps "aç".
        if ((c & 0xC0) != 0x80) {
            if (contados == limite) {
                return texto.substr(0, i);
            }
            ++contados;
        }
    }
    return texto;
}

}  // namespace

void TClientDataSet::DefinirValor(std::size_t Registro, int Campo, TValor Valor) {
    auto& registro = registros_.at(Registro);
    const auto& campo = campos_.at(static_cast<std::size_t>(Campo));
    // Only text values of fields with a positive size are cut; a bad record or field index throws
    // std::out_of_range from at().
    if (Valor && campo.Tamanho > 0) {
        if (auto* texto = std::get_if<std::string>(&*Valor)) {
            *texto = CortarCaracteres(*texto, campo.Tamanho);
        }
    }
    registro.at(static_cast<std::size_t>(Campo)) = std::move(Valor);
}

const TClientDataSet::TValor& TClientDataSet::Valor(std::size_t Registro, std::string_view Campo) const {
    const int indice = IndiceCampo(Campo);
    // An unknown field name throws std::out_of_range instead of returning a value.
    if (indice < 0) {
        throw std::out_of_range("Campo não encontrado: " + std::string(Campo));
    }
    return registros_.at(Registro).at(static_cast<std::size_t>(indice));
}

namespace {

struct TSufixoTipo {
    std::string_view Sufixo;
    TTipoCampo Tipo;
    int Tamanho;
};

// A suffix is found anywhere in the name and the first match wins, so "_ftDatetime" must come
// before "_ftDate", which it contains.
constexpr TSufixoTipo kSufixos[] = {
    {"_ftDatetime", TTipoCampo::ftDateTime, 0}, {"_ftDate", TTipoCampo::ftDate, 0},
    {"_ftInteger", TTipoCampo::ftInteger, 0},   {"_ftFloat", TTipoCampo::ftFloat, 0},
    {"_ftCurrency", TTipoCampo::ftCurrency, 0}, {"_ftString", TTipoCampo::ftString, 255},
};

constexpr int kTamanhoTextoPadrao = 255;

}  // namespace

bool CriarCamposClientDataSet(TJSONValor& Dados, TClientDataSet& DataSet, bool TodosTexto) {
    try {
        // Fields come from the first object's pairs alone; names that appear only in later objects
        // do not become fields.
        if (!Dados.is_array() || Dados.empty() || !Dados.front().is_object()) {
            return false;
        }
        std::vector<std::pair<std::string, std::string>> renomear;
        for (const auto& [nome, valor] : Dados.front().items()) {
            (void)valor;
            if (TodosTexto) {
                DataSet.AdicionarCampo(nome, TTipoCampo::ftString, kTamanhoTextoPadrao);
                continue;
            }
            const auto sufixo =
                std::find_if(std::begin(kSufixos), std::end(kSufixos),
                             [&](const TSufixoTipo& s) { return nome.find(s.Sufixo) != std::string::npos; });
            if (sufixo == std::end(kSufixos)) {
                DataSet.AdicionarCampo(nome, TTipoCampo::ftString, kTamanhoTextoPadrao);
                continue;
            }
            // For example, "Emissao_ftDate" gives the ftDate field "Emissao"; every occurrence of
            // the suffix is removed from the name.
            const std::string novoNome = SubstituirTodos(nome, sufixo->Sufixo, "");
            renomear.emplace_back(nome, novoNome);
            DataSet.AdicionarCampo(novoNome, sufixo->Tipo, sufixo->Tamanho);
        }
        // Pairs are renamed in the objects only after the loop, which iterates over the first
        // object's own pairs.
        for (const auto& [antigo, novo] : renomear) {
            if (!JSONArrayRenomearCampo(Dados, antigo, novo)) {
                return false;
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool JSONParaClientDataSet(TJSONValor& Dados, TClientDataSet& DataSet) {
    try {
        if (!Dados.is_array()) {
            throw std::runtime_error("os dados não são uma lista");
        }
        // Fields are taken from the data only when the dataset has none; otherwise the existing
        // fields decide which pairs are kept.
        if (DataSet.Campos().empty() && !Dados.empty()) {
            CriarCamposClientDataSet(Dados, DataSet, false);
        }
        DataSet.Esvaziar();
        for (const auto& objeto : Dados) {
            if (!objeto.is_object()) {
                throw std::runtime_error("elemento que não é um objeto");
            }
            const std::size_t registro = DataSet.NovoRegistro();
            for (const auto& [nome, valor] : objeto.items()) {
                // A pair whose name, after RemoverAspas, matches no field (ignoring case) is
                // skipped.
                const int campo = DataSet.IndiceCampo(RemoverAspas(nome));
                if (campo < 0) {
                    continue;
                }
                // JSON null is stored as an empty value; any other value is converted for the
                // field's type by JSONValorVariant.
                if (valor.is_null()) {
                    DataSet.DefinirValor(registro, campo, std::nullopt);
                } else {
                    const auto tipo = DataSet.Campos()[static_cast<std::size_t>(campo)].Tipo;
                    DataSet.DefinirValor(registro, campo, JSONValorVariant(tipo, valor));
                }
            }
        }
        return true;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Erro ao montar ClientDataSet: ") + e.what());
    }
}

bool JSONParaStringList(const TJSONValor& Dados, std::vector<std::string>& Lista) {
    try {
        // The list is cleared first, so after an error it holds the lines of the objects read
        // before the error.
        Lista.clear();
        if (!Dados.is_array()) {
            throw std::runtime_error("os dados não são uma lista");
        }
        for (const auto& objeto : Dados) {
            if (!objeto.is_object()) {
                throw std::runtime_error("elemento que não é um objeto");
            }
            for (const auto& [nome, valor] : objeto.items()) {
                Lista.push_back(nome + "=" + JSONValorTexto(valor));
            }
            // An empty line closes each object's name=value lines and marks where one record ends
            // and the next begins.
            Lista.emplace_back();
        }
        return true;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Erro ao montar StringList: ") + e.what());
    }
}

}  // namespace vorn
