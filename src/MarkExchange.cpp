/*
 * Exports a book's marks as Markdown or as Web Annotation JSON, and imports that JSON back into
 * the mark store. The JSON is written by hand, string by string; cfis() supplies each mark's CFI,
 * and quoted() escapes every text value. Import goes in stages: parse() checks the file's size and
 * nesting before the JSON parser runs, then readAnnotation() turns each item into a Mark. import()
 * then fills in missing entries from CFIs and missing quotes from positions, places each mark in
 * the book, and merges the placed and the lost marks into the store separately. Failures that
 * concern the whole file refuse it; failures in a single annotation only leave that annotation
 * out.
 */
#include "src/MarkExchange.h"

#include <cstdio>
#include <ctime>
#include <map>

#include <nlohmann/json.hpp>

#include "src/MarkAnchor.h"
#include "src/MarkBook.h"
#include "src/MarkStore.h"
#include "utility/FoldedText.h"
#include "utility/log.h"

namespace tf {

namespace {

using Json = nlohmann::json;

const char* const kContext = "http://www.w3.org/ns/anno.jsonld";
const char* const kCfiSpec = "http://www.idpf.org/epub/linking/cfi/epub-cfi.html";

// Formats UTC seconds as a second-precision ISO 8601 time with a Z suffix; a time gmtime_r cannot
// convert gives an empty string, and the caller then writes an empty value.
std::string isoTime(long long seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm))
        return std::string();
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return out;
}

// Reads only the first 19 characters as a UTC date and time; fractions and zone offsets after them
// are ignored, so an offset is not applied.
long long fromIsoTime(const std::string& text) {
    std::tm tm{};
    // A missing or malformed time gives 0, which json() treats as no time and leaves out on
    // export.
    if (text.size() < 19 || std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &tm.tm_year, &tm.tm_mon,
                                        &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
        return 0;
    // struct tm counts years from 1900 and months from 0, so the parsed values are shifted before
    // timegm.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    const std::time_t t = timegm(&tm);
    // Times before the epoch are stored as 0 (unknown) rather than as negative values.
    return t < 0 ? 0 : static_cast<long long>(t);
}

// `text` as a JSON string; bytes that are no UTF-8 become U+FFFD.
void quoted(std::string& out, const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    // Text is decoded to code points and re-encoded, so invalid UTF-8 is replaced here instead of
    // being written into the JSON as it is.
    for (char32_t c : FoldedText::decode(text)) {
        switch (c) {
        case U'"': out += "\\\""; break;
        case U'\\': out += "\\\\"; break;
        case U'\n': out += "\\n"; break;
        case U'\r': out += "\\r"; break;
        case U'\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                FoldedText::append(out, c);
            }
        }
    }
    out += '"';
}

// One line of a quote or note per Markdown line, each behind `lead`.
void appendLines(std::string& out, const std::string& text, const std::string& lead) {
    size_t from = 0;
    // The `<=` makes every text yield at least one line, so an empty note still prints the lead
    // alone, and a trailing newline adds one last empty line.
    while (from <= text.size()) {
        size_t to = text.find('\n', from);
        if (to == std::string::npos)
            to = text.size();
        out += lead + text.substr(from, to - from) + "\n";
        // Moving past the newline goes to size()+1 after the last line, which ends the loop.
        from = to + 1;
    }
}

// Deeper nesting than `limit` (the parser need not see it).
bool tooDeep(const std::string& text, size_t limit) {
    // Only brackets outside JSON strings count; an escaped quote inside a string does not end it.
    size_t depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Stops at the first bracket past the limit, so a deep file is refused without being
            // scanned to its end.
            if (++depth > limit)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

// A string member of a bound length; false with `why` for a wrong type or length.
bool textOf(const Json& object, const char* name, size_t limit, std::string& out, std::string& why) {
    auto it = object.find(name);
    // A missing or null member is accepted and leaves `out` unchanged, so callers keep their
    // defaults.
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_string()) {
        why = std::string("\"") + name + "\" is not text";
        return false;
    }
    const std::string& value = it->get_ref<const std::string&>();
    // The limit is in bytes of the raw UTF-8 value, not in characters.
    if (value.size() > limit) {
        why = std::string("\"") + name + "\" is longer than " + std::to_string(limit) + " bytes";
        return false;
    }
    out = value;
    return true;
}

bool offsetOf(const Json& object, const char* name, long& out, std::string& why) {
    auto it = object.find(name);
    // Only non-negative integers up to 0x7FFFFFFF are accepted, so every accepted value fits in a
    // 32-bit long; a float, a string or a missing member gives an error.
    if (it == object.end() || !it->is_number_integer() || it->get<long long>() < 0 ||
        it->get<long long>() > 0x7FFFFFFFLL) {
        why = std::string("\"") + name + "\" is no character offset";
        return false;
    }
    out = static_cast<long>(it->get<long long>());
    return true;
}

// The last (`tail`) or first characters of a context, at most the context kept.
std::string bounded(const std::string& utf8, bool tail) {
    // The length is measured in decoded characters so that the cut never splits a UTF-8 sequence.
    std::u32string text = FoldedText::decode(utf8);
    const size_t keep = static_cast<size_t>(MarkAnchor::kContext);
    if (text.size() <= keep)
        return utf8;
    // A prefix keeps its last kContext characters, the ones closest to the quote; a suffix keeps
    // its first ones.
    return tail ? FoldedText::encode(text, text.size() - keep) : FoldedText::encode(text, 0, keep);
}

// One annotation as a mark; false with `why` when it is not one we can take.
bool readAnnotation(const Json& item, Mark& mark, std::string& cfi, std::string& why) {
    if (!item.is_object()) {
        why = "an annotation is not an object";
        return false;
    }
    std::string motivation;
    if (!textOf(item, "motivation", MarkExchange::kMaxTextBytes, motivation, why))
        return false;
    // Any motivation other than "bookmarking", including none, makes a highlight.
    mark.kind = motivation == "bookmarking" ? Mark::BOOKMARK : Mark::HIGHLIGHT;
    std::string created, modified;
    if (!textOf(item, "created", MarkExchange::kMaxTextBytes, created, why) ||
        !textOf(item, "modified", MarkExchange::kMaxTextBytes, modified, why))
        return false;
    // Missing or unreadable times become 0 here.
    mark.created = fromIsoTime(created);
    mark.modified = fromIsoTime(modified);

    auto bodies = item.find("body");
    if (bodies != item.end()) {
        // A single body object is wrapped in an array, so both shapes go through the same loop.
        const Json list = bodies->is_array() ? *bodies : Json::array({*bodies});
        for (const Json& body : list) {
            if (!body.is_object()) {
                why = "a body is not an object";
                return false;
            }
            std::string value, purpose;
            if (!textOf(body, "value", MarkExchange::kMaxNoteBytes, value, why) ||
                !textOf(body, "purpose", MarkExchange::kMaxTextBytes, purpose, why))
                return false;
            // For a bookmark every body's value becomes its label; for a highlight, tagging bodies
            // are ignored and every other body's value becomes the note. In both cases a later
            // body overwrites an earlier one.
            if (mark.kind == Mark::BOOKMARK)
                mark.label = value.substr(0, MarkExchange::kMaxTextBytes);
            else if (purpose != "tagging")
                mark.note = value;
        }
    }

    auto targets = item.find("target");
    if (targets == item.end()) {
        why = "no target";
        return false;
    }
    const Json* target = &*targets;
    // Only the first of several targets is read; an empty array stays an array and is rejected
    // just below.
    if (target->is_array() && !target->empty())
        target = &target->front();
    if (!target->is_object()) {
        why = "the target is not an object";
        return false;
    }
    std::string style;
    // The target's source is taken as the mark's entry name and is resolved against the book only
    // later, in import().
    if (!textOf(*target, "source", MarkExchange::kMaxTextBytes, mark.entry, why) ||
        !textOf(*target, "styleClass", MarkExchange::kMaxTextBytes, style, why))
        return false;
    // The style name goes through Mark::styleOf whatever its value; an empty name is passed on
    // too.
    mark.style = Mark::styleOf(style);
    auto selectors = target->find("selector");
    if (selectors == target->end()) {
        why = "no selector";
        return false;
    }
    // One selector or a list of selectors are both accepted; selectors of unknown types are
    // skipped without error.
    const Json list = selectors->is_array() ? *selectors : Json::array({*selectors});
    bool quoted = false, positioned = false;
    for (const Json& selector : list) {
        if (!selector.is_object()) {
            why = "a selector is not an object";
            return false;
        }
        std::string type;
        if (!textOf(selector, "type", MarkExchange::kMaxTextBytes, type, why))
            return false;
        if (type == "TextQuoteSelector") {
            std::string prefix, suffix;
            if (!textOf(selector, "exact", MarkExchange::kMaxQuoteBytes, mark.quote, why) ||
                !textOf(selector, "prefix", MarkExchange::kMaxTextBytes, prefix, why) ||
                !textOf(selector, "suffix", MarkExchange::kMaxTextBytes, suffix, why))
                return false;
            // The contexts are cut to the length a mark keeps, so a long prefix or suffix is
            // shortened rather than refused.
            mark.prefix = bounded(prefix, true);
            mark.suffix = bounded(suffix, false);
            // A TextQuoteSelector with an empty exact text does not count as a quote.
            quoted = !mark.quote.empty();
        } else if (type == "TextPositionSelector") {
            if (!offsetOf(selector, "start", mark.start, why) || !offsetOf(selector, "end", mark.end, why))
                return false;
            // start == end is allowed, which gives an empty range, as a bookmark may have.
            if (mark.end < mark.start) {
                why = "the position ends before it starts";
                return false;
            }
            positioned = true;
        } else if (type == "FragmentSelector") {
            std::string value;
            if (!textOf(selector, "value", MarkExchange::kMaxTextBytes, value, why))
                return false;
            // Any FragmentSelector value is taken as a CFI without checking conformsTo; entryOfCfi
            // checks it later.
            cfi = value;
        }
    }
    // An annotation needs at least a non-empty quote or a valid position; either alone can be
    // placed later.
    if (!quoted && !positioned) {
        why = "neither a quote nor a position";
        return false;
    }
    // A mark with only a quote gets offsets of -1, which the export reads as having no place.
    if (!positioned)
        mark.start = mark.end = -1;
    return true;
}

// A short form of a quote for a message.
std::string shortQuote(const std::string& quote) {
    std::u32string text = FoldedText::decode(quote);
    for (char32_t& c : text)
        if (c == U'\n')
            c = U' ';
    // Quotes longer than 60 characters are cut to 60 and marked with "...", counting characters
    // rather than bytes.
    return text.size() > 60 ? FoldedText::encode(text, 0, 60) + "..." : FoldedText::encode(text);
}

} // namespace

std::string MarkExchange::markdown(MarkBook& book, const std::vector<Mark>& marks) {
    std::string out = "# " + book.title() + "\n\n";
    if (!book.authors().empty())
        out += "*" + book.authors() + "*\n\n";
    bool first = true;
    // -2 can never be a contents line (none is -1), and `first` forces the opening heading anyway.
    int group = -2;
    bool lost = false;
    for (const Mark& mark : marks) {
        // The "Not found" heading is printed once; this relies on the marks being in order()
        // order, where lost marks come last.
        if (mark.status == Mark::NOT_FOUND) {
            if (!lost)
                out += "## Not found in this edition\n\n";
            lost = true;
        } else {
            const int line = book.contentsLine(mark);
            // A new heading is printed only when the contents line changes, so the marks under one
            // line share it.
            if (first || line != group) {
                const std::string label = book.contentsLabel(line);
                out += "## " + (label.empty() ? std::string("Beginning") : label) + "\n\n";
                group = line;
            }
        }
        first = false;
        // A bookmark is one list item: its label, or else a short form of its quote.
        if (mark.kind == Mark::BOOKMARK) {
            out += "- Bookmark: " + (mark.label.empty() ? shortQuote(mark.quote) : mark.label) + "\n\n";
            continue;
        }
        // A highlight is its quote as a block quote, with each line prefixed by "> ", followed by
        // its note as plain paragraphs.
        appendLines(out, mark.quote, "> ");
        out += "\n";
        if (!mark.note.empty()) {
            appendLines(out, mark.note, "");
            out += "\n";
        }
    }
    return out;
}

std::string MarkExchange::json(MarkBook& book, const std::vector<Mark>& marks) {
    // Written directly: a few thousand marks in well under the time a tree of values takes.
    std::string out;
    // Reserved on an estimate of about 900 bytes per mark plus the header, to avoid repeated
    // growing.
    out.reserve(marks.size() * 900 + 256);
    out += "{\n  \"@context\": \"";
    out += kContext;
    out += "\",\n  \"type\": \"AnnotationCollection\",\n  \"label\": ";
    quoted(out, book.title());
    out += ",\n  \"total\": " + std::to_string(marks.size());
    out += ",\n  \"first\": {\n    \"type\": \"AnnotationPage\",\n    \"startIndex\": 0,\n    \"items\": [";
    // All CFIs are computed up front so that each entry's markup is read once, not once per mark.
    const std::vector<std::string> cfis = book.cfis(marks);
    for (size_t i = 0; i < marks.size(); ++i) {
        const Mark& mark = marks[i];
        out += i ? ",\n      {" : "\n      {";
        out += "\n        \"type\": \"Annotation\",";
        if (mark.id > 0)
            out += "\n        \"id\": \"urn:orinel:mark:" + std::to_string(mark.id) + "\",";
        out += "\n        \"motivation\": \"";
        // A highlight with a note is exported as "commenting", one without as "highlighting";
        // readAnnotation reads both back as highlights.
        out += mark.kind == Mark::BOOKMARK ? "bookmarking" : mark.note.empty() ? "highlighting" : "commenting";
        out += "\",";
        // Each optional member ends with a comma, since "target" always follows and closes the
        // object.
        if (mark.created > 0)
            out += "\n        \"created\": \"" + isoTime(mark.created) + "\",";
        if (mark.modified > 0)
            out += "\n        \"modified\": \"" + isoTime(mark.modified) + "\",";
        const bool labelled = mark.kind == Mark::BOOKMARK && !mark.label.empty();
        // At most one body is written: a bookmark's label or a highlight's note.
        if (labelled || (mark.kind == Mark::HIGHLIGHT && !mark.note.empty())) {
            out += "\n        \"body\": {\"type\": \"TextualBody\", \"value\": ";
            quoted(out, labelled ? mark.label : mark.note);
            out += ", \"format\": \"text/plain\", \"purpose\": \"";
            out += labelled ? "describing" : "commenting";
            out += "\"},";
        }
        out += "\n        \"target\": {\n          \"source\": ";
        quoted(out, mark.entry);
        if (mark.kind == Mark::HIGHLIGHT) {
            out += ",\n          \"styleClass\": \"";
            out += Mark::styleName(mark.style);
            out += "\"";
        }
        out += ",\n          \"selector\": [\n            {\"type\": \"TextQuoteSelector\", \"exact\": ";
        quoted(out, mark.quote);
        out += ", \"prefix\": ";
        quoted(out, mark.prefix);
        out += ", \"suffix\": ";
        quoted(out, mark.suffix);
        out += "}";
        if (mark.start >= 0) // a mark imported without a place and never found has none
            out += ",\n            {\"type\": \"TextPositionSelector\", \"start\": " + std::to_string(mark.start) +
                   ", \"end\": " + std::to_string(mark.end) + "}";
        // cfis[i] is empty for non-EPUB books and for marks that cannot be placed, and then no
        // FragmentSelector is written.
        if (!cfis[i].empty()) {
            out += ",\n            {\"type\": \"FragmentSelector\", \"conformsTo\": \"";
            out += kCfiSpec;
            out += "\", \"value\": ";
            quoted(out, cfis[i]);
            out += "}";
        }
        out += "\n          ]\n        }\n      }";
    }
    // An empty list closes the array on the same line; otherwise it closes on a line of its own.
    out += marks.empty() ? "]\n  }\n}\n" : "\n    ]\n  }\n}\n";
    return out;
}

bool MarkExchange::parse(const std::string& text, Parsed& out, std::string& error) {
    // The result is reset first, so nothing from an earlier call survives a refusal.
    out = Parsed();
    if (text.size() > kMaxFileBytes) {
        error = "the file is larger than " + std::to_string(kMaxFileBytes >> 20) + " MB: refused";
        return false;
    }
    // The nesting check runs before the parser so that a very deep file is refused before it can
    // recurse that far.
    if (tooDeep(text, kMaxDepth)) {
        error = "the JSON nests deeper than " + std::to_string(kMaxDepth) + " levels: refused";
        return false;
    }
    // Parsing without exceptions marks bad input as discarded instead of throwing.
    const Json root = Json::parse(text, nullptr, false);
    if (root.is_discarded()) {
        error = "not JSON";
        return false;
    }
    const Json* items = nullptr;
    Json single;
    // Four shapes are accepted: a bare array, a collection with first.items, an object with items
    // (used when first has no items), and a single annotation with a target, wrapped as a one-item
    // list.
    if (root.is_array()) {
        items = &root;
    } else if (root.is_object()) {
        auto first = root.find("first");
        auto list = root.find("items");
        if (first != root.end() && first->is_object() && first->contains("items"))
            items = &(*first)["items"];
        else if (list != root.end())
            items = &*list;
        else if (root.contains("target")) {
            single = Json::array({root});
            items = &single;
        }
    }
    if (!items || !items->is_array()) {
        error = "no annotations: neither a list nor an annotation collection";
        return false;
    }
    // The count is checked before any item is read, so an oversized list is refused whole.
    if (items->size() > kMaxMarks) {
        error = "too many marks (" + std::to_string(items->size()) + "; at most " + std::to_string(kMaxMarks) +
                " are taken): refused";
        return false;
    }
    for (size_t i = 0; i < items->size(); ++i) {
        Mark mark;
        std::string cfi, why;
        if (readAnnotation((*items)[i], mark, cfi, why)) {
            out.marks.push_back(std::move(mark));
            out.cfis.push_back(cfi);
        } else {
            // Numbers in the messages count from 1, in file order, so a user can find the item.
            out.skipped.push_back("annotation " + std::to_string(i + 1) + " left out: " + why);
        }
    }
    return true;
}

bool MarkExchange::import(const std::string& text, MarkBook& book, MarkStore& store, Report& report,
                          std::string& error) {
    // The report is reset, so a refusal leaves it empty.
    report = Report();
    Parsed parsed;
    if (!parse(text, parsed, error))
        return false;
    report.skipped = static_cast<int>(parsed.skipped.size());
    report.messages = parsed.skipped;
    // The book row is created when the store has none, so marks can be imported into a book never
    // marked before.
    const long long id = store.bookId(book.key(), true);
    if (id <= 0) {
        error = "the library cannot keep marks for this book";
        return false;
    }
    std::vector<Mark> found, lost;
    for (size_t i = 0; i < parsed.marks.size(); ++i) {
        Mark& mark = parsed.marks[i];
        // When the source names no entry of this book, the CFI may still lead to one; if it does
        // not, the entry becomes empty.
        if (book.spineIndex(mark.entry) < 0 && !parsed.cfis[i].empty())
            mark.entry = book.entryOfCfi(parsed.cfis[i]);
        const long index = book.spineIndex(mark.entry);
        // A position without a quote takes its quote from the text at those offsets, and only when
        // the end still lies inside the entry.
        if (mark.quote.empty() && index >= 0) {
            // A position alone: what stands there now is the quote.
            BookTextCache::Text entryText = book.text().text(static_cast<size_t>(index));
            if (entryText && mark.end <= static_cast<long>(entryText->size()))
                MarkAnchor::describe(mark, *entryText);
        }
        // A highlight with no quote by now cannot be shown or found again, so it is skipped; a
        // bookmark without one is kept.
        if (mark.quote.empty() && mark.kind == Mark::HIGHLIGHT) {
            report.messages.push_back("annotation left out: its place is not in this book");
            ++report.skipped;
            continue;
        }
        // Marks not found are still stored, so a later edition can place them again.
        if (MarkAnchor::placeInBook(mark, book.text()) == Mark::NOT_FOUND) {
            report.messages.push_back("not found in this edition: \"" + shortQuote(mark.quote) + "\"");
            ++report.notFound;
            lost.push_back(std::move(mark));
        } else {
            found.push_back(std::move(mark));
        }
    }
    // Placed and lost marks are merged in two calls, and only the first call's count goes into
    // report.placed; lost marks are counted under notFound instead.
    const MarkStore::Merge placed = store.merge(id, found);
    const MarkStore::Merge kept = store.merge(id, lost);
    report.placed = placed.placed;
    report.merged = placed.merged + kept.merged;
    report.duplicates = placed.duplicates + kept.duplicates;
    report.failed = placed.failed + kept.failed;
    // Every skip and not-found message is logged as well as returned in the report.
    for (const std::string& message : report.messages)
        TF_LOG(LOG_INFO, message);
    return true;
}

} // namespace tf
