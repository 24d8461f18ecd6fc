// XMLJSON: an XML element as JSON text, for the fiscal documents' XML that the client apps read as
// JSON objects.
//
//   child element with one text child     "name": "text"
//   child element with one CDATA child    "name": "'text'" (inner single quotes doubled)
//   empty child without attributes        "name": "nil"
//   any other child element               "name attr=value ...": {its children, by these rules}
//   other nodes (comments, text between elements) are skipped
//
// Repeated sibling names stay repeated pairs, in document order (so the result is JSON text, not a
// JSON value). Strings are fully escaped: quotes, backslashes and control characters are written
// as JSON escapes, accents as they are.
//
// Thread-safety: no shared state. Errors: never raises for a well-formed tree.
#pragma once

#include <pugixml.hpp>
#include <string>

namespace vorn {

// " name=value" for each attribute in order; empty without attributes.
std::string XMLAtributosTexto(const pugi::xml_node& No);

// The children of `No` as one JSON object; with ComRaiz the object holds one pair named after `No`
// (name and XMLAtributosTexto) whose value is that object.
void XMLParaJSON(const pugi::xml_node& No, bool ComRaiz, std::string& Texto);
std::string XMLParaJSON(const pugi::xml_node& No, bool ComRaiz);

}  // namespace vorn
