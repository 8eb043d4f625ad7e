#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tf {

// An EPUB canonical fragment identifier: "epubcfi(/6/4[ch2]!/4/2/1:12)", a
// place in a book as a path of child steps. Even steps count child elements
// (2 the first), odd ones the text between them (1 before the first element);
// "[id]" asserts the id of the element stepped to, ":N" is a character offset
// into the text stepped to, "!" passes from the package document's reading
// order into the content document an itemref names. A range
// ("epubcfi(P,S,E)") stands for its start, P followed by S.
//
// Text from a book or a link is untrusted: parsing is bounded (length, steps,
// numbers) and a CFI that cannot be read is simply not valid.
class Cfi {
public:
    static constexpr size_t kMaxLength = 4096;
    static constexpr size_t kMaxSteps = 256;
    static constexpr unsigned long kMaxIndex = 1000000;

    struct Step {
        unsigned long index = 0; // even: element index * 2; odd: a text chunk
        std::string id;          // the asserted id, "" when none
    };

    Cfi() = default;
    // Parses the text at once (see valid()).
    explicit Cfi(const std::string& text);

    // Whether a link's fragment is meant as a CFI (it may still not parse).
    static bool isCfi(const std::string& fragment);
    // False for text that is no CFI, or one too long or deep to take.
    bool parse(const std::string& text);
    bool valid() const { return m_valid; }

    // The steps through the package document before "!" (empty without one).
    const std::vector<Step>& packageSteps() const { return m_package; }
    // The steps inside the content document (after "!", or all of them).
    const std::vector<Step>& contentSteps() const { return m_content; }
    bool indirect() const { return m_indirect; }
    // The character offset after the last step; -1 when there is none.
    long offset() const { return m_offset; }

    // The whole CFI, written canonically; "" when not valid.
    std::string str() const;
    // The place inside the content document alone, as a CFI of its own
    // ("epubcfi(/4/2/1:12)"): what a link to that document carries.
    std::string contentStr() const;

    // The idref of the itemref the package steps name in the package
    // document's markup; "" when they lead elsewhere.
    std::string spineIdref(const std::string& packageMarkup) const;
    // Puts an empty element with id `id` where the content steps lead in a
    // chapter's markup (as far down as they resolve; an id assertion that the
    // index contradicts wins), so that the page can be scrolled to it as to
    // any id. False, markup untouched, when the markup is not well-formed or
    // the steps lead to no place in its body.
    bool markPlace(std::string& markup, const std::string& id) const;

    // A CFI of the element that carries `id` in a content document's markup
    // (its index steps with the id asserted at the end), inside the spine item
    // at `spineIndex` (0-based) of a package whose spine element is the
    // `spineStep`th step (6 when it follows metadata and manifest). "" when
    // the markup is not well-formed or has no such element.
    static std::string ofElementId(const std::string& markup, const std::string& id, size_t spineIndex,
                                   unsigned long spineStep = 6);

    // A range CFI of characters [start, end) of an entry's extracted text
    // (EntryText of `markup`, code points), as "epubcfi(P!/4/2,/1:5,/3:2)"
    // with offsets in UTF-16 code units of the document's text nodes. The
    // two texts are matched by their characters other than white space.
    // "" when the markup is not well-formed or the range lies outside it.
    static std::string ofTextRange(const std::string& markup, const std::u32string& text, long start, long end,
                                   size_t spineIndex, unsigned long spineStep = 6);
    // The same for many ranges of one entry in one reading of its markup ("" for those out of it).
    static std::vector<std::string> ofTextRanges(const std::string& markup, const std::u32string& text,
                                                 const std::vector<std::pair<long, long>>& ranges, size_t spineIndex,
                                                 unsigned long spineStep = 6);

private:
    bool parsePath(const std::string& s, size_t& i, bool allowOffset);

    std::vector<Step> m_package;
    std::vector<Step> m_content;
    bool m_indirect = false;
    long m_offset = -1;
    bool m_valid = false;
};

} // namespace tf
