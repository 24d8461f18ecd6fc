/*
 * Converts between database results, JSON arrays of row objects, an in-memory field-and-record
 * dataset, XML trees and parameterised SQL statements. Result rows become arrays of objects whose
 * values are all text (DataSetParaJSON through TextoCampoJSON); a JSON array fills a
 * TClientDataSet whose fields come from the first object's names and type suffixes
 * (CriarCamposClientDataSet, then JSONParaClientDataSet); XML is written straight to JSON text
 * through a tree of TParXML pairs that keeps repeated names; and JSON objects become insert,
 * update or upsert statements whose values TMontadorComando binds as :p1, :p2... Converters that
 * fail rethrow as std::runtime_error with a prefix naming the operation.
 */
#include "core/unJSONDataset.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "platform/sys/Encoding.h"

namespace vorn {

namespace {

// Scans left to right and resumes after each replacement, so inserted text is never scanned again:
// "a'b" with "'" to "''" gives "a''b", not an endless doubling.
std::string SubstituirTodos(std::string_view texto, std::string_view de, std::string_view para) {
    std::string saida;
    saida.reserve(texto.size());
    std::size_t inicio = 0;
    for (std::size_t pos = texto.find(de); pos != std::string_view::npos; pos = texto.find(de, inicio)) {
        saida.append(texto.substr(inicio, pos - inicio));
        saida.append(para);
        inicio = pos + de.size();
    }
    saida.append(texto.substr(inicio));
    return saida;
}

// Every field, column and server-field name lookup below goes through this comparison, so names
// match whatever their letter case.
bool IgualSemCaixa(std::string_view a, std::string_view b) {
    return sys::EqualsIgnoreCaseAscii(a, b);
}

// Linear scan; used both to find a name and to detect duplicates as a list is built.
bool ContemSemCaixa(const std::vector<std::string>& lista, std::string_view nome) {
    return std::any_of(lista.begin(), lista.end(),
                       [&](const std::string& item) { return IgualSemCaixa(item, nome); });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reply helpers

std::string NormalizarAspasTipograficas(std::string_view Texto) {
    // Each replacement feeds the next; typographic single quotes become ' and typographic double
    // quotes become ".
    std::string texto = SubstituirTodos(Texto, "\u2019", "'");
    texto = SubstituirTodos(texto, "\u2018", "'");
    texto = SubstituirTodos(texto, "\u201C", "\"");
    return SubstituirTodos(texto, "\u201D", "\"");
}

// Backslashes are doubled first; doing it after tab, CR and LF would double the backslashes those
// escapes add.
std::string EscaparTextoJSON(std::string_view Texto) {
    std::string texto = SubstituirTodos(Texto, "\\", "\\\\");
    texto = SubstituirTodos(texto, "\t", "\\t");
    texto = SubstituirTodos(texto, "\r", "\\r");
    texto = SubstituirTodos(texto, "\n", "\\n");
    return NormalizarAspasTipograficas(texto);
}

// Answers [{Chave: texto}]; text that is not valid UTF-8 is taken as CP1252 and converted before
// it goes into the object.
TJSONValor TextoParaJSONArray(const std::string& Chave, const std::string& Texto) {
    TJSONValor objeto = TJSONValor::object();
    std::string texto = NormalizarAspasTipograficas(Texto);
    if (!sys::IsValidUtf8(texto)) {
        texto = sys::Cp1252ToUtf8(texto);
    }
    objeto[Chave] = std::move(texto);
    TJSONValor lista = TJSONValor::array();
    lista.push_back(std::move(objeto));
    return lista;
}

// The error reply shape read by callers: [{"Erro": Mensagem}].
TJSONValor RespostaErroJSON(const std::string& Mensagem) {
    return TextoParaJSONArray("Erro", Mensagem);
}

// ---------------------------------------------------------------------------------------------
// Rows as JSON

namespace {

// Same fallback as TextoParaJSONArray: invalid UTF-8 is read as CP1252.
std::string TextoUtf8(std::string texto) {
    return sys::IsValidUtf8(texto) ? texto : sys::Cp1252ToUtf8(texto);
}

// Dates print as dd/mm/yyyy; the time is added only for non-Date columns whose time is not exactly
// midnight, so a DateTime at 00:00:00 prints like a Date.
std::string TextoDataHora(db::ColumnKind tipo, TDateTime valor) {
    const TPartesDataHora d = DecodificarDataHora(valor);
    const std::string data = fmt::format("{:02}/{:02}/{:04}", d.Dia, d.Mes, d.Ano);
    if (tipo == db::ColumnKind::Date || (d.Hora == 0 && d.Minuto == 0 && d.Segundo == 0)) {
        return data;
    }
    return fmt::format("{} {:02}:{:02}:{:02}", data, d.Hora, d.Minuto, d.Segundo);
}

}  // namespace

// Every kind becomes text, so each JSON value built from a row is a string: null as empty, bool as
// "True"/"False", integers in decimal, doubles through FloatParaTextoSQL, decimals by their own
// text, bytes and strings as UTF-8, strings also with typographic quotes normalized. The column
// kind matters only for dates.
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
        // Comparison ignores case, and suffixed names are checked too: columns ID, id, ID give
        // "ID", "id_1", then "ID_2", because "ID_1" already matches "id_1".
        for (int n = 1; ContemSemCaixa(nomes, nome); ++n) {
            nome = coluna.name + "_" + std::to_string(n);
        }
        nomes.push_back(std::move(nome));
    }
    return nomes;
}

}  // namespace

// The array is built in a local and moved into Dados only at the end, so Dados keeps its old value
// if a field fails. Null fields are left out unless ComNulos, which writes JSON null. The result
// is always true; failures throw.
bool DataSetParaJSON(const db::Result& DataSet, TJSONValor& Dados, bool ComNulos) {
    try {
        TJSONValor linhas = TJSONValor::array();
        const auto& colunas = DataSet.columns();
        const std::vector<std::string> nomes = NomesUnicos(colunas);
        for (const auto& linha : DataSet.rows()) {
            TJSONValor objeto = TJSONValor::object();
            // A row shorter or longer than the column list gives only the fields both have.
            for (std::size_t i = 0; i < colunas.size() && i < linha.size(); ++i) {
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
        // Any failure, from a field conversion or the JSON itself, comes out as one runtime_error
        // with this lead-in.
        throw std::runtime_error(std::string("Erro ao montar JSONArray: ") + e.what());
    }
}

// Value-returning form; its failures throw as the other's do.
TJSONValor DataSetParaJSON(const db::Result& DataSet, bool ComNulos) {
    TJSONValor dados;
    DataSetParaJSON(DataSet, dados, ComNulos);
    return dados;
}

// ---------------------------------------------------------------------------------------------
// In-memory dataset

void TClientDataSet::AdicionarCampo(std::string Nome, TTipoCampo Tipo, int Tamanho) {
    // The duplicate check ignores case through IndiceCampo, so "Nome" and "NOME" cannot both be
    // fields.
    if (IndiceCampo(Nome) >= 0) {
        throw std::runtime_error("Campo duplicado: " + Nome);
    }
    campos_.push_back({std::move(Nome), Tipo, Tamanho});
    // Records made before this field grow with an empty value, keeping every record as long as the
    // field list.
    for (auto& registro : registros_) {
        registro.resize(campos_.size());
    }
}

// First case-insensitive match; -1 when the name is absent.
int TClientDataSet::IndiceCampo(std::string_view Nome) const {
    for (std::size_t i = 0; i < campos_.size(); ++i) {
        if (IgualSemCaixa(campos_[i].Nome, Nome)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The new record holds one empty value per current field; its index is returned for DefinirValor.
std::size_t TClientDataSet::NovoRegistro() {
    registros_.emplace_back(campos_.size());
    return registros_.size() - 1;
}

namespace {

// Cuts a UTF-8 text after `limite` characters.
std::string CortarCaracteres(const std::string& texto, int limite) {
    // Counts only lead bytes (those not of the form 10xxxxxx) and cuts at the lead byte of the
    // character after the limit, so a multi-byte character is never split: "ação" with limit 2
    // stops at byte 3, the lead of "ã", giving "aç".
    int contados = 0;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const auto c = static_cast<unsigned char>(texto[i]);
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
    // Only text values are cut, and only for fields with a positive Tamanho; an empty value is
    // stored as it is.
    if (Valor && campo.Tamanho > 0) {
        if (auto* texto = std::get_if<std::string>(&*Valor)) {
            *texto = CortarCaracteres(*texto, campo.Tamanho);
        }
    }
    // at() makes an out-of-range record or field throw std::out_of_range; a negative Campo becomes
    // a huge index and throws too.
    registro.at(static_cast<std::size_t>(Campo)) = std::move(Valor);
}

// An unknown field name throws std::out_of_range before the record index is checked.
const TClientDataSet::TValor& TClientDataSet::Valor(std::size_t Registro, std::string_view Campo) const {
    const int indice = IndiceCampo(Campo);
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

// Searched in order; the first suffix found anywhere in the name wins. "_ftDatetime" must precede
// "_ftDate": otherwise "Abertura_ftDatetime" would match "_ftDate", be typed as a date and renamed
// "Aberturatime".
constexpr TSufixoTipo kSufixos[] = {
    {"_ftDatetime", TTipoCampo::ftDateTime, 0}, {"_ftDate", TTipoCampo::ftDate, 0},
    {"_ftInteger", TTipoCampo::ftInteger, 0},   {"_ftFloat", TTipoCampo::ftFloat, 0},
    {"_ftCurrency", TTipoCampo::ftCurrency, 0}, {"_ftString", TTipoCampo::ftString, 255},
};

constexpr int kTamanhoTextoPadrao = 255;

}  // namespace

bool CriarCamposClientDataSet(TJSONValor& Dados, TClientDataSet& DataSet, bool TodosTexto) {
    try {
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
            // Removes every occurrence of the suffix: "Total_ftCurrency" becomes the currency
            // field "Total".
            const std::string novoNome = SubstituirTodos(nome, sufixo->Sufixo, "");
            renomear.emplace_back(nome, novoNome);
            DataSet.AdicionarCampo(novoNome, sufixo->Tipo, sufixo->Tamanho);
        }
        // Renaming waits until every field is added; a rename that fails makes the whole call
        // false.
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

// Fields are created only when DataSet has none and Dados is not empty; that call's result is
// ignored, so a first element that is not an object leaves no fields and the loop below then
// throws on it. Once fields exist, keys renamed by CriarCamposClientDataSet are found under their
// stripped names. Esvaziar runs before the first record is added.
bool JSONParaClientDataSet(TJSONValor& Dados, TClientDataSet& DataSet) {
    try {
        if (!Dados.is_array()) {
            throw std::runtime_error("os dados não são uma lista");
        }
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
                // Names go through RemoverAspas before lookup; keys that match no field are
                // skipped.
                const int campo = DataSet.IndiceCampo(RemoverAspas(nome));
                if (campo < 0) {
                    continue;
                }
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

// Each object gives one "name=text" line per pair, then one empty line as a separator. Lista is
// cleared first, so after a failure it holds only the lines made before it.
bool JSONParaStringList(const TJSONValor& Dados, std::vector<std::string>& Lista) {
    try {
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
            Lista.emplace_back();
        }
        return true;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Erro ao montar StringList: ") + e.what());
    }
}

// ---------------------------------------------------------------------------------------------
// XML as JSON

namespace {

// A pair of a JSON object whose pair names may repeat (XML siblings keep their order and names):
// a string value, or a nested object made of further pairs.
struct TParXML {
    std::string Nome;
    bool Objeto = false;
    std::string Texto;
    std::vector<TParXML> Pares;
};

void EscreverTextoJSON(std::string& saida, std::string_view texto) {
    saida.push_back('"');
    for (const char c : texto) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                saida += "\\\"";
                break;
            case '\\':
                saida += "\\\\";
                break;
            case '\n':
                saida += "\\n";
                break;
            case '\r':
                saida += "\\r";
                break;
            case '\t':
                saida += "\\t";
                break;
            case '\b':
                saida += "\\b";
                break;
            case '\f':
                saida += "\\f";
                break;
            default:
                if (u < 0x20) {
                    saida += fmt::format("\\u{:04x}", u);
                } else {
                    saida.push_back(c);
                }
        }
    }
    saida.push_back('"');
}

// Pairs are written in their order with their names as given, so repeated sibling names all reach
// the text.
void EscreverObjeto(std::string& saida, const std::vector<TParXML>& pares) {
    saida.push_back('{');
    bool primeiro = true;
    for (const auto& par : pares) {
        if (!primeiro) {
            saida.push_back(',');
        }
        primeiro = false;
        EscreverTextoJSON(saida, par.Nome);
        saida.push_back(':');
        if (par.Objeto) {
            EscreverObjeto(saida, par.Pares);
        } else {
            EscreverTextoJSON(saida, par.Texto);
        }
    }
    saida.push_back('}');
}

std::vector<TParXML> MontarObjeto(const pugi::xml_node& no);

TParXML ParTexto(std::string nome, std::string texto) {
    TParXML par;
    par.Nome = std::move(nome);
    par.Texto = std::move(texto);
    return par;
}

// The key is the element name followed by its attributes: <item id=3> gives the key "item id=3".
TParXML ParObjeto(const pugi::xml_node& no) {
    TParXML par;
    par.Nome = std::string(no.name()) + XMLAtributosTexto(no);
    par.Objeto = true;
    par.Pares = MontarObjeto(no);
    return par;
}

// Chosen per child element: a lone text child gives a string under the bare name (any attributes
// are not written); a lone CDATA child gives its text in single quotes with inner quotes doubled
// ("it's" becomes "'it''s'"); no children and no attributes gives "nil"; anything else becomes a
// nested object.
TParXML ParDoFilho(const pugi::xml_node& filho) {
    const pugi::xml_node unico = filho.first_child();
    if (unico && !unico.next_sibling()) {
        if (unico.type() == pugi::node_pcdata) {
            return ParTexto(filho.name(), unico.value());
        }
        if (unico.type() == pugi::node_cdata) {
            return ParTexto(filho.name(), fmt::format("'{}'", SubstituirTodos(unico.value(), "'", "''")));
        }
    }
    if (!filho.first_child() && !filho.first_attribute()) {
        return ParTexto(filho.name(), "nil");
    }
    return ParObjeto(filho);
}

// Only element children become pairs; text, comments and other nodes between elements are dropped.
std::vector<TParXML> MontarObjeto(const pugi::xml_node& no) {
    std::vector<TParXML> pares;
    for (const pugi::xml_node& filho : no.children()) {
        if (filho.type() == pugi::node_element) {
            pares.push_back(ParDoFilho(filho));
        }
    }
    return pares;
}

}  // namespace

// Each attribute is " name=value", unquoted; an element with none gives the empty string.
std::string XMLAtributosTexto(const pugi::xml_node& No) {
    std::string texto;
    for (const pugi::xml_attribute& atributo : No.attributes()) {
        texto += " ";
        texto += atributo.name();
        texto += "=";
        texto += atributo.value();
    }
    return texto;
}

// With ComRaiz the node itself is the single top-level pair; without it, its children are. Texto
// is cleared before writing.
void XMLParaJSON(const pugi::xml_node& No, bool ComRaiz, std::string& Texto) {
    const std::vector<TParXML> pares = ComRaiz ? std::vector<TParXML>{ParObjeto(No)} : MontarObjeto(No);
    Texto.clear();
    EscreverObjeto(Texto, pares);
}

std::string XMLParaJSON(const pugi::xml_node& No, bool ComRaiz) {
    std::string texto;
    XMLParaJSON(No, ComRaiz, texto);
    return texto;
}

// ---------------------------------------------------------------------------------------------
// Statements from JSON

bool IdentificadorValido(std::string_view Nome) {
    // An ASCII letter or underscore, then letters, digits or underscores: "Valor_1" passes, while
    // "1Valor", "dbo.Tab" and "[x]" are refused.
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
    // Only plain identifiers pass, so a name wrapped in brackets can never hold a closing bracket.
    if (!IdentificadorValido(nome)) {
        throw std::runtime_error(fmt::format("Nome de {} inválido: {}", oQue, nome));
    }
    return "[" + std::string(nome) + "]";
}

// Builds the pieces of one object's statement, binding the values as it goes.
class TMontadorComando {
  public:
    // Keeps references to the object and the server fields; both must outlive the builder.
    TMontadorComando(const TJSONValor& objeto, const TCamposServidor& campos)
        : objeto_(objeto), campos_(campos) {
        if (!objeto_.is_object()) {
            throw std::runtime_error("elemento que não é um objeto");
        }
    }

    // The SQL text of one value: a bound parameter, the word null or a server expression.
    std::string Valor(const TJSONValor* valor, std::string_view nome) {
        // A server field wins over the object's own value, even when the object sends one. Other
        // values are bound as the text JSONValorTexto gives, and colunas_ records the parameter
        // name without ":", the column and whether the value was an array or object; server values
        // bound below are not recorded there.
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
        // A key with no value compares with "is null", since "= null" never matches in SQL; server
        // fields always compare with "=". Called after Listas, so keys are bound again under new
        // numbers: {Id:5, Nome:"x"} with key Id binds p1 and p2 in the lists, then p3 here, giving
        // "[Id] = :p3".
        std::string onde;
        for (const auto& chave : chaves) {
            const std::string coluna = Identificador(chave, "coluna");
            const TJSONValor* valor = JSONGetValorCI(objeto_, chave);
            const bool servidor = CampoServidor(chave) != nullptr;
            if (!servidor && (valor == nullptr || valor->is_null())) {
                onde += coluna + " is null and ";
            } else {
                onde += coluna + " = " + Valor(valor, chave) + " and ";
            }
        }
        // Drops the trailing " and " (5 characters); min keeps an empty key list from
        // underflowing.
        return onde.substr(0, onde.size() - std::min<std::size_t>(onde.size(), 5));
    }

    struct TListas {
        std::string Colunas, Valores, Atribuicoes;
    };

    // The object's own pairs come first in their order, then the server fields it lacks; a name
    // sent twice (ignoring case) throws. Names in semAtualizar still reach the column and value
    // lists, only not the assignments.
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
        return {std::move(texto), std::move(parametros_), tabela, std::move(colunas_)};
    }

  private:
    void Acrescentar(TListas& listas, const std::string& nome, const TJSONValor* valor,
                     const std::vector<std::string>& semAtualizar) {
        // The name is checked before its value is bound, so a refused column binds nothing.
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
            if (IgualSemCaixa(campo.Nome, nome)) {
                return &campo;
            }
        }
        return nullptr;
    }

    // An expression's text goes into the SQL verbatim; a null value becomes the word null; any
    // other value is bound.
    std::string ValorServidor(const TCampoServidor& campo) {
        if (const auto* expressao = std::get_if<TExpressaoSQL>(&campo.Valor)) {
            return expressao->Texto;
        }
        const auto& valor = std::get<db::Value>(campo.Valor);
        return valor.isNull() ? std::string("null") : Vincular(valor);
    }

    // Names follow the binding order from the count so far: p1, p2, p3...
    std::string Vincular(db::Value valor) {
        const std::string nome = fmt::format("p{}", parametros_.size() + 1);
        parametros_.set(nome, std::move(valor));
        return fmt::format(":{}", nome);
    }

    const TJSONValor& objeto_;
    const TCamposServidor& campos_;
    db::Params parametros_;
    std::vector<TParametroColuna> colunas_;
};

// Keys and the caller's non-updated fields together: none of them appears in an update's set list.
std::vector<std::string> JuntarChavesSemAtualizar(const std::vector<std::string>& chaves,
                                                  const std::vector<std::string>& camposSemUpdate) {
    std::vector<std::string> todos = chaves;
    todos.insert(todos.end(), camposSemUpdate.begin(), camposSemUpdate.end());
    return todos;
}

TComandoSQL InsertDoObjeto(const TJSONValor& objeto, const std::string& tabela,
                           const std::vector<std::string>& chaves, const TCamposServidor& campos) {
    TMontadorComando montador(objeto, campos);
    const auto listas = montador.Listas({});
    std::string texto;
    // Without keys a plain insert; with keys "insert ... select values where not exists (select 1
    // ... where keys)", which adds nothing when a row with those key values exists.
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
    // Keys are left out of the set list; without keys the statement has no where clause.
    TMontadorComando montador(objeto, campos);
    const auto listas = montador.Listas(JuntarChavesSemAtualizar(chaves, camposSemUpdate));
    if (omitirSemAtribuicoes && listas.Atribuicoes.empty()) {
        return std::nullopt;
    }
    std::string texto = "update " + tabela + " set " + listas.Atribuicoes;
    if (!chaves.empty()) {
        texto += " where " + montador.Onde(chaves);
    }
    return std::move(montador).Comando(std::move(texto), tabela);
}

template <class Gerar>
bool GerarParaCadaObjeto(const TJSONValor& Dados, const std::string& Tabela, std::string_view tipo,
                         Gerar&& gerar) {
    // Built before validation so the error message can name even a refused table, its quotes
    // removed.
    const std::string nomeTabela = fmt::format("[{}]", RemoverAspas(Tabela));
    try {
        // Validation sits inside the try, so a refused table name gets the same wrapped message as
        // a failed object.
        const std::string tabela = Identificador(Tabela, "tabela");
        if (!Dados.is_array()) {
            throw std::runtime_error("os dados não são uma lista");
        }
        for (const auto& objeto : Dados) {
            // Stops at the first failing object; statements for earlier objects are already in the
            // caller's list and stay there.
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
    // One statement per object, appended to Lista.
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
            // With omitirSemAtribuicoes false, UpdateDoObjeto always returns a statement.
            Lista.push_back(*UpdateDoObjeto(objeto, tabela, Chaves, CamposSemUpdate, CamposServidor, false));
        });
}

bool GerarSQLUpsert(const TJSONValor& Dados, const std::string& Tabela,
                    const std::vector<std::string>& Chaves, const std::vector<std::string>& CamposSemUpdate,
                    std::vector<TComandoSQL>& Lista, const TCamposServidor& CamposServidor) {
    return GerarParaCadaObjeto(
        Dados, Tabela, "UPSERT", [&](const TJSONValor& objeto, const std::string& tabela) {
            // With keys: an update (left out when nothing is left to set) followed by the guarded
            // insert, whose not-exists check skips the row the update just matched. Without keys
            // only a plain insert is appended.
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
