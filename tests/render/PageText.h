#pragma once

// The text a laid-out page holds against the text its markup holds as XML:
// what the HTML parser lost (or made up) shows as a difference.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "TestView.h"

#include <el_comment.h>

#include "readers/xhtml/XmlDoc.h"

namespace test {

inline void appendWithoutSpace(std::string& out, const char* text, size_t size) {
    for (size_t i = 0; i < size; ++i)
        if (!std::isspace(static_cast<unsigned char>(text[i])))
            out += text[i];
}

inline std::string lowerName(const rapidxml::xml_node<char>* n) {
    std::string name(n->name(), n->name_size());
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// The XML's text below `node`, without white space; the text of scripts and
// style sheets is none. The parser leaves references XML does not define as
// written: those the corpus uses are written out here as HTML reads them.
inline void xmlText(const rapidxml::xml_node<char>* node, std::string& out) {
    for (const rapidxml::xml_node<char>* n = node->first_node(); n; n = n->next_sibling()) {
        if (n->type() == rapidxml::node_data || n->type() == rapidxml::node_cdata) {
            std::string text(n->value(), n->value_size());
            for (size_t at; (at = text.find("&nbsp;")) != std::string::npos;)
                text.replace(at, 6, "\xC2\xA0");
            appendWithoutSpace(out, text.data(), text.size());
        } else if (n->type() == rapidxml::node_element) {
            const std::string name = lowerName(n);
            if (name != "script" && name != "style")
                xmlText(n, out);
        }
    }
}

// The text of the engine's elements below `el`, without white space;
// generated content (::before, ::after) and comments are not the page's.
inline void pageText(const litehtml::element::ptr& el, std::string& out) {
    const char* tag = el->get_tagName();
    if ((tag && tag[0] == ':') || dynamic_cast<const litehtml::el_comment*>(el.get()))
        return;
    if (el->get_children_count() == 0) {
        litehtml::tstring text;
        el->get_text(text);
        appendWithoutSpace(out, text.data(), text.size());
        return;
    }
    for (size_t i = 0; i < el->get_children_count(); ++i)
        pageText(el->get_child(static_cast<int>(i)), out);
}

// Where two texts part, with some of each around it.
inline std::string firstDifference(const std::string& xml, const std::string& page) {
    size_t at = 0;
    while (at < xml.size() && at < page.size() && xml[at] == page[at])
        ++at;
    const size_t from = at > 60 ? at - 60 : 0;
    return "at " + std::to_string(at) + " of " + std::to_string(xml.size()) + "\n  xml:  " + xml.substr(from, 160) +
           "\n  page: " + page.substr(from, 160);
}

// The body's text in `markup` read as XML (the root's for a page that is no
// html element) and in the page `doc` (its body) built from it; false when
// the markup is no XML. Both without white space.
inline bool bodyTexts(const std::string& markup, const litehtml::document::ptr& doc, std::string& xml,
                      std::string& page) {
    tf::XmlDoc parsed(markup);
    if (!parsed.root_node() || parsed.root_node()->isEmpty())
        return false;
    const rapidxml::xml_node<char>* root = parsed.root_node()->getNode();
    const rapidxml::xml_node<char>* body = lowerName(root) == "html" ? root->first_node("body") : root;
    if (body)
        xmlText(body, xml);
    if (doc && doc->root())
        if (auto pageBody = find_tag(doc->root(), "body"))
            pageText(pageBody, page);
    return true;
}

// Fails when the page shown lost or gained text against its markup's XML;
// false when the markup is no XML (nothing to compare).
inline bool expectPageHoldsXmlText(const std::string& markup, const litehtml::document::ptr& doc,
                                   const std::string& where) {
    std::string xml, page;
    if (!bodyTexts(markup, doc, xml, page))
        return false;
    EXPECT_TRUE(xml == page) << where << ": " << firstDifference(xml, page);
    return true;
}

} // namespace test
