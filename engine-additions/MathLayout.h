#pragma once

#include <string>
#include <utility>
#include <vector>

#include <litehtml.h>

#include "engine-additions/MathNode.h"

namespace tf {

// Lays a MathML formula out as mathematics: fractions, scripts, roots,
// under- and overscripts, tables, stretched fences and radicals. Text is
// measured by the page's own container (fonts of the page, sizes in pixels),
// so the formula sits in its line like any other inline box.
class MathLayout {
public:
    // Fonts and widths, from the document's container.
    class Measure {
    public:
        struct Font {
            litehtml::uint_ptr handle = 0;
            int ascent = 0;
            int descent = 0;
        };
        virtual Font font(int px, bool italic, bool bold) = 0;
        virtual int width(const std::string& text, litehtml::uint_ptr font) = 0;
        // A `mathcolor` / `mathbackground` value; `fallback` when it names none.
        virtual litehtml::web_color color(const std::string& value, litehtml::web_color fallback) = 0;

    protected:
        ~Measure() = default;
    };

    // One thing to paint, relative to the formula's left end and baseline.
    struct Draw {
        enum Kind { Text, Stroke, Fill };
        Kind kind = Text;
        int x = 0, y = 0; // text: left end and baseline
        std::string text;
        litehtml::uint_ptr font = 0;
        int ascent = 0; // of the font: the container draws a run from its top
        int height = 0; // of the font's line
        int width = 0;  // of the text
        std::vector<std::pair<float, float>> points; // a polyline (Stroke) or polygon (Fill)
        float thickness = 1;
        litehtml::web_color color;
    };

    struct Box {
        int width = 0;
        int ascent = 0;
        int descent = 0;
        std::vector<Draw> draws;
        // Set on an operator that stretches (a fence, a bar): its character, for the row to stretch it.
        std::string stretch;
        bool largeOp = false;
        bool movableLimits = false;
        bool italic = false; // a slanted letter: scripts after it move right a little
        int lspace = 0, rspace = 0;
    };

    struct Limits {
        // Stretched fences and radicals beyond this are cut (a WARN).
        int maxStretch = 4000;
        // Table rows and columns beyond these are left out (a WARN).
        size_t maxRows = 256;
        size_t maxColumns = 256;
    };

    // `px`: the formula's font size; `minPx`: the smallest script size.
    MathLayout(Measure& measure, int px, int minPx, litehtml::web_color color);
    MathLayout(Measure& measure, int px, int minPx, litehtml::web_color color, Limits limits);

    // The formula whose root is `math` (a `math` element): `display` for a block formula.
    Box layout(const MathNode& math, bool display);

    // How often the limits cut something in the last layout.
    int cuts() const { return m_cuts; }

private:
    struct Style {
        int level = 0;
        bool display = false;
        int px = 16;
        litehtml::web_color color;
    };

    Box node(const MathNode& n, const Style& s);
    Box row(const std::vector<const MathNode*>& items, const Style& s);
    Box token(const MathNode& n, const Style& s);
    Box op(const std::string& text, const MathNode* n, const Style& s, bool first, bool last);
    Box text(const std::string& text, const Style& s, bool italic, bool bold);
    Box fraction(const MathNode& n, const Style& s);
    Box radical(const MathNode& n, const Style& s, bool root);
    Box scripts(const MathNode& n, const Style& s);
    Box underOver(const MathNode& n, const Style& s);
    Box multiscripts(const MathNode& n, const Style& s);
    Box table(const MathNode& n, const Style& s);
    Box fenced(const MathNode& n, const Style& s);
    Box enclose(const MathNode& n, const Style& s);
    Box padded(const MathNode& n, const Style& s);
    // A stretchy operator grown to cover `ascent` above and `descent` below the baseline.
    Box stretched(const std::string& c, int ascent, int descent, const Style& s);
    // A stretchy operator grown across `width`.
    Box stretchedAcross(const std::string& c, int width, const Style& s);

    Style scriptStyle(const Style& s, int levels = 1) const;
    Style withAttributes(const MathNode& n, Style s) const;
    int length(const std::string& value, const Style& s, int fallback) const;
    int axis(const Style& s) const { return s.px / 4; }
    int rule(const Style& s) const { return std::max(1, (s.px + 9) / 18); }

    static void place(Box& into, const Box& part, int dx, int dy);
    Draw stroke(std::vector<std::pair<float, float>> points, float thickness, const Style& s) const;

    Measure& m_measure;
    int m_px;
    int m_minPx;
    litehtml::web_color m_color;
    Limits m_limits;
    int m_cuts = 0;
};

} // namespace tf
