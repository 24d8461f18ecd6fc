// Test helpers for the fiscal XML writers: element-by-element comparison of
// two XML documents, golden files, and the official NF-e schema check.
#pragma once

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <pugixml.hpp>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/PastaTemporaria.h"

namespace vorn::teste {

// First difference between two element trees ("" when equal): names,
// attributes (as a set), child elements in order and the text of leaf
// elements. Whitespace between elements does not count.
inline std::string DiferencaXML(const pugi::xml_node& esperado, const pugi::xml_node& obtido,
                                const std::string& caminho = "") {
    const std::string aqui = caminho + "/" + esperado.name();
    if (std::string(esperado.name()) != obtido.name()) {
        return fmt::format("{}: elemento '{}' onde se esperava '{}'", caminho, obtido.name(),
                           esperado.name());
    }
    std::set<std::pair<std::string, std::string>> attrE, attrO;
    for (const auto& a : esperado.attributes()) attrE.emplace(a.name(), a.value());
    for (const auto& a : obtido.attributes()) attrO.emplace(a.name(), a.value());
    if (attrE != attrO) return aqui + ": atributos diferentes";

    std::vector<pugi::xml_node> filhosE, filhosO;
    for (const auto& n : esperado.children()) {
        if (n.type() == pugi::node_element) filhosE.push_back(n);
    }
    for (const auto& n : obtido.children()) {
        if (n.type() == pugi::node_element) filhosO.push_back(n);
    }
    if (filhosE.empty() && filhosO.empty()) {
        const std::string textoE = esperado.text().get();
        const std::string textoO = obtido.text().get();
        if (textoE != textoO) {
            return fmt::format("{}: texto '{}' onde se esperava '{}'", aqui, textoO, textoE);
        }
        return {};
    }
    for (std::size_t i = 0; i < std::max(filhosE.size(), filhosO.size()); ++i) {
        if (i >= filhosE.size()) return fmt::format("{}: elemento a mais '{}'", aqui, filhosO[i].name());
        if (i >= filhosO.size()) return fmt::format("{}: falta o elemento '{}'", aqui, filhosE[i].name());
        const std::string diferenca = DiferencaXML(filhosE[i], filhosO[i], aqui);
        if (!diferenca.empty()) return diferenca;
    }
    return {};
}

// Compares the document `xml` with the golden file `arquivo` of tests/fixtures/xml.
inline std::string DiferencaDoGabarito(const std::string& arquivo, const std::string& xml) {
    pugi::xml_document esperado, obtido;
    const std::string caminho = std::string(VORN_FIXTURES) + "/xml/" + arquivo;
    if (!esperado.load_file(caminho.c_str())) return "gabarito ilegível: " + caminho;
    const auto resultado = obtido.load_string(xml.c_str());
    if (!resultado) return std::string("XML gerado mal formado: ") + resultado.description();
    return DiferencaXML(esperado.document_element(), obtido.document_element());
}

using testes::PastaTemporaria;

// The folder of the official schema packages: $VORN_XSD_DIR when set, else the project's copy
// (tests/fixtures/xsd).
inline std::filesystem::path PastaEsquemas() {
    if (const char* pasta = std::getenv("VORN_XSD_DIR"); pasta && *pasta) return pasta;
    return std::filesystem::path(VORN_FIXTURES) / "xsd";
}

// The official schema packages the documents are checked against.
inline const std::vector<std::string>& PacotesEsquema() {
    static const std::vector<std::string> pacotes{"nfe/PL_009o_NT2024_001_v100",
                                                  "nfe/PL_010e_NT2025.002_v1.01"};
    return pacotes;
}

inline bool EsquemaDisponivel() {
    return std::system("command -v xmllint >/dev/null 2>&1") == 0 &&
           std::filesystem::exists(PastaEsquemas() / "validate-nfe-unsigned.sh") &&
           std::filesystem::exists(PastaEsquemas() / PacotesEsquema().front() / "nfe_v4.00.xsd");
}

// Runs the schema check of an unsigned NF-e (placeholder signature, untouched
// package) on a temporary copy of `xml`; "" when valid, else xmllint's report.
inline std::string ErrosDeEsquema(const std::string& xml, const std::string& pacote) {
    const PastaTemporaria pasta;
    const auto documento = pasta.Caminho() / "nfe.xml";
    const auto relatorio = pasta.Caminho() / "xmllint.txt";
    std::ofstream(documento) << xml;
    const std::string comando =
        fmt::format("cd '{}' && sh ./validate-nfe-unsigned.sh '{}' '{}' >'{}' 2>&1", PastaEsquemas().string(),
                    pacote, documento.string(), relatorio.string());
    const int codigo = std::system(comando.c_str());
    if (codigo == 0) return {};
    std::ifstream entrada(relatorio);
    std::stringstream texto;
    texto << entrada.rdbuf();
    return fmt::format("[{}] código {}: {}", pacote, codigo, texto.str());
}

// Checks many unsigned documents against one package with a single xmllint run, on a temporary
// copy of the package in which the signature is optional (as validate-nfe-unsigned.sh does in its
// "patched" mode). Returns, for each document that does not validate, its index and xmllint's
// lines about it; empty when every document validates.
inline std::map<std::size_t, std::string> ErrosDeEsquemaEmLote(const std::vector<std::string>& xmls,
                                                               const std::string& pacote) {
    std::map<std::size_t, std::string> erros;
    if (xmls.empty()) return erros;
    const PastaTemporaria pasta;
    const auto esquemas = pasta.Caminho() / "esquema";
    std::filesystem::create_directories(esquemas);
    for (const auto& arquivo : std::filesystem::directory_iterator(PastaEsquemas() / pacote)) {
        if (arquivo.path().extension() == ".xsd")
            std::filesystem::copy_file(arquivo.path(), esquemas / arquivo.path().filename());
    }
    {
        const auto leiaute = esquemas / "leiauteNFe_v4.00.xsd";
        std::ifstream entrada(leiaute);
        std::stringstream texto;
        texto << entrada.rdbuf();
        std::string conteudo = texto.str();
        const std::string assinatura = "<xs:element ref=\"ds:Signature\"/>";
        const auto posicao = conteudo.find(assinatura);
        if (posicao != std::string::npos) {
            conteudo.replace(posicao, assinatura.size(),
                             "<xs:element ref=\"ds:Signature\" minOccurs=\"0\"/>");
        }
        std::ofstream(leiaute, std::ios::trunc) << conteudo;
    }
    std::string nomes;
    for (std::size_t i = 0; i < xmls.size(); ++i) {
        std::ofstream(pasta.Caminho() / fmt::format("d{}.xml", i)) << xmls[i];
        nomes += fmt::format(" d{}.xml", i);
    }
    const auto relatorio = pasta.Caminho() / "xmllint.txt";
    const std::string comando =
        fmt::format("cd '{}' && xmllint --noout --schema esquema/nfe_v4.00.xsd{} >'{}' 2>&1",
                    pasta.Caminho().string(), nomes, relatorio.string());
    const int codigo = std::system(comando.c_str());
    std::ifstream entrada(relatorio);
    std::map<std::size_t, std::string> linhas;
    std::set<std::size_t> validos;
    std::string geral;
    for (std::string linha; std::getline(entrada, linha);) {
        std::size_t indice = 0;
        char depois = 0;
        if (std::sscanf(linha.c_str(), "d%zu.xml%c", &indice, &depois) == 2 && indice < xmls.size()) {
            if (linha == fmt::format("d{}.xml validates", indice)) {
                validos.insert(indice);
            } else {
                linhas[indice] += linha + "\n";
            }
        } else {
            geral += linha + "\n";
        }
    }
    for (std::size_t i = 0; i < xmls.size(); ++i) {
        if (validos.count(i) == 0) {
            erros[i] = fmt::format("[{}] código {}: {}{}", pacote, codigo, linhas[i],
                                   linhas[i].empty() ? geral : "");
        }
    }
    return erros;
}

}  // namespace vorn::teste
