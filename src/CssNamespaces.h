#pragma once

#include <string>

namespace tf {

// Namespace-prefixed selectors in terms the layout engine can match. The
// engine ignores @namespace rules and reads "epub|type" or "*|p" as names no
// element has, so books' rules for `epub:type` never apply (Standard Ebooks
// hide their title page's text and size its picture that way).
//
// After rewrite(): a type selector with a declared prefix or "*" ("svg|rect",
// "*|p") names the element alone; an attribute with a declared prefix
// ("[epub|type~=x]") names the attribute as XHTML writes it, "prefix:name",
// with the prefix books use for that namespace ("epub" for the OPS namespace,
// "xml", "xlink") whatever the sheet called it; "[*|name]" and "[|name]"
// name the plain attribute; "[epub\:type]" loses its escape. A selector with
// an undeclared prefix is left as it is (CSS drops it; the engine matches
// nothing with it). The @namespace rules themselves go.
class CssNamespaces {
public:
    // Whether the sheet may hold anything rewrite() changes (a cheap test).
    static bool mayNeed(const std::string& css);
    // The sheet with its namespaces applied; comments must be gone already.
    static std::string rewrite(const std::string& css);
};

} // namespace tf
