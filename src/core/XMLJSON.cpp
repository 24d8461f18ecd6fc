/*
 * Turns a pugixml element into JSON text in two passes. `MontarObjeto` and `ParDoFilho` first
 * build a tree of `TParXML` pairs, choosing text, "nil" or a nested object for each child element.
 * `EscreverObjeto` then serialises that tree by hand, so repeated sibling names stay as separate
 * pairs in document order. `XMLParaJSON` decides whether the tree starts at the node itself or at
 * its children.
 */
#include "core/XMLJSON.h"

#include <fmt/format.h>

#include <string_view>
#include <utility>
#include <vector>

#include "core/Texto.h"

namespace vorn {

namespace {

// A pair of a JSON object whose pair names may repeat (XML siblings keep their order and names):
// a string value, or a nested object made of further pairs.
struct TParXML {
    std::string Nome;
    // Selects which member is written: `Pares` when true, `Texto` otherwise. The other one is
    // ignored.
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

// Writes with no whitespace; an empty list gives "{}".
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

// Declared ahead because `ParObjeto` and `MontarObjeto` call each other for each level of nesting.
std::vector<TParXML> MontarObjeto(const pugi::xml_node& no);

TParXML ParTexto(std::string nome, std::string texto) {
    TParXML par;
    par.Nome = std::move(nome);
    par.Texto = std::move(texto);
    return par;
}

TParXML ParObjeto(const pugi::xml_node& no) {
    TParXML par;
    // Attribute values go into the name unquoted: `<det nItem="1">` gives the name "det nItem=1".
    par.Nome = std::string(no.name()) + XMLAtributosTexto(no);
    par.Objeto = true;
    par.Pares = MontarObjeto(no);
    return par;
}

TParXML ParDoFilho(const pugi::xml_node& filho) {
    const pugi::xml_node unico = filho.first_child();
    // A lone text or CDATA child is chosen before attributes are looked at, so that element's
    // attributes are left out: `<v a="1">10</v>` gives "v": "10".
    if (unico && !unico.next_sibling()) {
        if (unico.type() == pugi::node_pcdata) {
            return ParTexto(filho.name(), unico.value());
        }
        if (unico.type() == pugi::node_cdata) {
            // Inner single quotes are doubled before wrapping: it's becomes 'it''s'.
            return ParTexto(filho.name(), fmt::format("'{}'", SubstituirTodos(unico.value(), "'", "''")));
        }
    }
    // An element whose only child is a comment is not empty here; it becomes an object, and that
    // comment is then skipped, giving {}.
    if (!filho.first_child() && !filho.first_attribute()) {
        return ParTexto(filho.name(), "nil");
    }
    return ParObjeto(filho);
}

std::vector<TParXML> MontarObjeto(const pugi::xml_node& no) {
    std::vector<TParXML> pares;
    for (const pugi::xml_node& filho : no.children()) {
        // Text, CDATA and comments that sit beside sibling elements are dropped.
        if (filho.type() == pugi::node_element) {
            pares.push_back(ParDoFilho(filho));
        }
    }
    return pares;
}

}  // namespace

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

void XMLParaJSON(const pugi::xml_node& No, bool ComRaiz, std::string& Texto) {
    const std::vector<TParXML> pares = ComRaiz ? std::vector<TParXML>{ParObjeto(No)} : MontarObjeto(No);
    // Any earlier content of `Texto` is replaced, not appended to.
    Texto.clear();
    EscreverObjeto(Texto, pares);
}

std::string XMLParaJSON(const pugi::xml_node& No, bool ComRaiz) {
    std::string texto;
    XMLParaJSON(No, ComRaiz, texto);
    return texto;
}

}  // namespace vorn
