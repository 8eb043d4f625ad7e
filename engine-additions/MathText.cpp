/*
 * Turns a MathML tree into one line of text. `linear` uses the collapsed `alttext` unless it is a
 * placeholder; otherwise `read` dispatches on each element's tag and recurses into children. `row`
 * concatenates children, `child` reads one child or gives an empty string when it is absent, and
 * `group` wraps any non-atomic operand in parentheses.
 */
#include "engine-additions/MathText.h"

#include <algorithm>

namespace tf {

namespace {

// True for an empty alt or one of a few fixed phrases, compared after collapsing white space and
// lower-casing ASCII letters.
bool placeholder(const std::string& alt) {
    // Some converters write a placeholder for every formula: it reads nothing.
    std::string lower = MathNode::collapse(alt);
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return lower.empty() || lower == "alternative text not available" || lower == "math" || lower == "formula";
}

// One code point, or letters and digits only: needs no parentheses after "^", "_", "/" or "√".
bool atomic(const std::string& s) {
    if (s.empty())
        return true;
    // Counts UTF-8 code points by skipping continuation bytes, so "√" counts once; "x2" has two
    // points but passes the alphanumeric test, while "a+b" fails and is grouped as "(a+b)".
    size_t points = 0;
    for (unsigned char c : s)
        points += (c & 0xC0) != 0x80;
    if (points == 1)
        return true;
    for (unsigned char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.'))
            return false;
    return true;
}

std::string group(const std::string& s) {
    return atomic(s) ? s : "(" + s + ")";
}

std::string read(const MathNode& node);

std::string row(const MathNode& node, size_t from = 0) {
    std::string out;
    for (size_t i = from; i < node.children.size(); ++i)
        out += read(node.children[i]);
    return out;
}

std::string child(const MathNode& node, size_t i) {
    return i < node.children.size() ? read(node.children[i]) : std::string();
}

std::string read(const MathNode& node) {
    const std::string& t = node.tag;
    if (node.isToken())
        return t == "ms" ? "\"" + node.text + "\"" : node.text;
    if (t == "mphantom" || t == "annotation" || t == "annotation-xml" || t == "mspace" || t == "none" ||
        t == "mprescripts")
        return std::string();
    if (t == "semantics" || t == "maction")
        return child(node, 0);
    if (t == "mfrac")
        return group(child(node, 0)) + "/" + group(child(node, 1));
    if (t == "msqrt")
        return "√" + group(row(node));
    // The index is child 1 and the base child 0, so x with index 3 reads "√[3]x".
    if (t == "mroot")
        return "√[" + child(node, 1) + "]" + group(child(node, 0));
    if (t == "msub" || t == "munder")
        return child(node, 0) + "_" + group(child(node, 1));
    if (t == "msup" || t == "mover")
        return child(node, 0) + "^" + group(child(node, 1));
    if (t == "msubsup" || t == "munderover")
        return child(node, 0) + "_" + group(child(node, 1)) + "^" + group(child(node, 2));
    if (t == "mmultiscripts") {
        std::string out = child(node, 0);
        // Stops at `mprescripts`, so prescripts are never read; a sub or sup that reads empty,
        // such as `none`, adds nothing.
        for (size_t i = 1; i + 1 < node.children.size() && node.children[i].tag != "mprescripts"; i += 2) {
            const std::string sub = read(node.children[i]), sup = read(node.children[i + 1]);
            if (!sub.empty())
                out += "_" + group(sub);
            if (!sup.empty())
                out += "^" + group(sup);
        }
        return out;
    }
    if (t == "mtable") {
        std::string out;
        for (const MathNode& r : node.children) {
            if (!out.empty())
                out += "; ";
            std::string cells;
            for (const MathNode& cell : r.children) {
                // The first cell of a labeled row is its label and is skipped.
                if (r.tag == "mlabeledtr" && &cell == &r.children.front())
                    continue;
                if (!cells.empty())
                    cells += ", ";
                cells += read(cell);
            }
            // A child that is not a row is read whole, and its cells string is discarded.
            out += r.tag == "mtr" || r.tag == "mlabeledtr" ? cells : read(r);
        }
        return out;
    }
    if (t == "mfenced") {
        std::vector<std::string> separators;
        for (const std::string& c : MathNode::codePoints(node.attribute("separators", ",")))
            if (c != " " && c != "\n" && c != "\t" && c != "\r")
                separators.push_back(c);
        std::string out = node.attribute("open", "(");
        for (size_t i = 0; i < node.children.size(); ++i) {
            if (i > 0 && !separators.empty())
                out += separators[std::min(i - 1, separators.size() - 1)];
            out += read(node.children[i]);
        }
        return out + node.attribute("close", ")");
    }
    return row(node);
}

} // namespace

std::string MathText::linear(const MathNode& math) {
    const std::string* alt = math.attribute("alttext");
    if (alt && !placeholder(*alt))
        return MathNode::collapse(*alt);
    return read(math);
}

} // namespace tf
