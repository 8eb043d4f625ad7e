/*
 * Registers the font files of books with Qt and maps the names a book uses onto the names they
 * were registered under. A process-wide registry keyed by the file's SHA-1 digest, behind its own
 * mutex, keeps each registration, failed ones included, so a file is offered to Qt at most once.
 * Each instance then keeps, behind m_mutex, the book's members, its @font-face families and the
 * families the files name themselves. fontFaces scans style sheet text for @font-face blocks, and
 * alias turns each Face into a lookup entry, which needs add to have run for that member first.
 * apply rewrites a family list through these maps, choosing faces with best.
 */
#include "EmbeddedFonts.h"

#include <QCryptographicHash>
#include <QFontDatabase>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "utility/FontFile.h"
#include "utility/log.h"
#include "utility/text.h"

namespace tf {

namespace {

// What the names of books' fonts start with.
const QLatin1String kPrefix("Orinel book font ");

// Fonts registered in this process, by digest. They stay for the process:
// Qt reuses the slot of a removed font, and faces kept per thread are keyed by
// slot, so a removal could have a thread draw with another font's face. A book
// opened again finds its fonts here and adds nothing.
struct Held {
    int id = -1; // -1: Qt could not use the file (or took it under another name)
    QString name;
    FontFile::Info info;
};
std::mutex g_registryMutex;
std::map<QByteArray, Held> g_registry;

// Trims, strips one pair of matching quotes, then trims again: ` "Foo Bar" ` gives `Foo Bar`;
// mismatched quotes stay.
std::string unquote(std::string value) {
    value = trim(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return trim(value);
}

// A comment left open removes the rest of the text.
std::string withoutComments(const std::string& css) {
    std::string out;
    out.reserve(css.size());
    for (size_t i = 0; i < css.size();) {
        if (css.compare(i, 2, "/*") == 0) {
            const size_t end = css.find("*/", i + 2);
            i = end == std::string::npos ? css.size() : end + 2;
        } else {
            out += css[i++];
        }
    }
    return out;
}

// The value of `name` inside one declaration block, "" when absent.
std::string declaration(const std::string& block, const std::string& name) {
    // `name` must be lower case; positions found in the lower-case copy index `block` itself. The
    // value runs from the colon to the next semicolon or the end of the block and is not trimmed:
    // "src : url(a)" gives " url(a)".
    const std::string lower = str2lower(block);
    for (size_t at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1)) {
        // A whole property name: not the tail of another one.
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(lower[at - 1])) || lower[at - 1] == '-'))
            continue;
        size_t colon = at + name.size();
        while (colon < block.size() && std::isspace(static_cast<unsigned char>(block[colon])))
            ++colon;
        if (colon >= block.size() || block[colon] != ':')
            continue;
        const size_t end = block.find(';', colon);
        return block.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
    }
    return std::string();
}

// Anything but "normal", "bold" or a whole number from 1 to 1000 with nothing after it takes
// `fallback`: "bolder" and "350.5" both do.
int weightOf(const std::string& word, int fallback) {
    if (word == "normal")
        return 400;
    if (word == "bold")
        return 700;
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    return end && *end == '\0' && v >= 1 && v <= 1000 ? static_cast<int>(v) : fallback;
}

// How far a face of weights [lo, hi] is from `wanted`, in the order CSS
// font matching tries weights (smaller is tried first).
int weightDistance(int lo, int hi, int wanted) {
    // Wanted 400: a face at 500 scores 100, one at 300 scores 1100, one at 600 scores 2200. Wanted
    // 300: 200 scores 100, 500 scores 1200. Wanted 700: 800 scores 100, 600 scores 1100.
    if (wanted >= lo && wanted <= hi)
        return 0;
    const int nearest = wanted < lo ? lo : hi;
    if (wanted >= 400 && wanted <= 500) {
        if (nearest > wanted && nearest <= 500)
            return nearest - wanted;
        return nearest < wanted ? 1000 + wanted - nearest : 2000 + nearest - wanted;
    }
    if (wanted < 400)
        return nearest < wanted ? wanted - nearest : 1000 + nearest - wanted;
    return nearest > wanted ? nearest - wanted : 1000 + wanted - nearest;
}

} // namespace

// The registry lock is released before m_mutex is taken, so the two are never held together.
QStringList EmbeddedFonts::add(const std::string& entry, const QByteArray& bytes) {
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    Registered font;
    FontFile::Info info;
    {
        std::lock_guard<std::mutex> lock(g_registryMutex);
        auto it = g_registry.find(digest);
        if (it == g_registry.end()) {
            Held held;
            // The new name is the prefix followed by the first 16 hex digits of the digest, so the
            // same bytes always get the same name.
            held.name = kPrefix + QString::fromLatin1(digest.toHex().left(16));
            const QByteArray nameUtf8 = held.name.toUtf8();
            const std::string file = FontFile::renamed(std::string(bytes.constData(), static_cast<size_t>(bytes.size())),
                                                       nameUtf8.toStdString(), &held.info);
            // An empty result from FontFile::renamed leaves id at -1, and that failure is stored
            // too, so the same bytes are not tried again.
            if (!file.empty())
                held.id = QFontDatabase::addApplicationFontFromData(
                    QByteArray(file.data(), static_cast<qsizetype>(file.size())));
            if (held.id >= 0 && !QFontDatabase::applicationFontFamilies(held.id).contains(held.name)) {
                // Left registered (see above), but never named: its own name could stand for a system font.
                TF_LOG(LOG_WARN, "a book's font was not taken under its new name: '" << entry << "'");
                held.id = -1;
            } else if (held.id < 0) {
                TF_LOG(LOG_WARN, "a book's font cannot be used: '" << entry << "'");
            }
            it = g_registry.emplace(digest, held).first;
        }
        if (it->second.id < 0)
            return QStringList();
        font.name = it->second.name;
        info = it->second.info;
    }
    font.weight = info.weight;
    font.italic = info.italic;
    QStringList own;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A member added again replaces its entry. Each family the file names itself becomes a face
    // whose weight range is the file's single weight; when the file names none, the registered
    // name is returned instead.
    m_entries[entry] = font;
    for (const std::string& family : info.families) {
        const QString name = QString::fromUtf8(family.data(), static_cast<qsizetype>(family.size()));
        own << name;
        m_ownNames[name.toLower()].push_back({{font.weight, font.weight}, font});
    }
    return own.isEmpty() ? QStringList{font.name} : own;
}

// Registrations in the process-wide registry are untouched, so reopening a book finds them there.
void EmbeddedFonts::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
    m_faces.clear();
    m_ownNames.clear();
}

QStringList EmbeddedFonts::systemFamilies() {
    QStringList out;
    for (const QString& family : QFontDatabase::families())
        if (!family.startsWith(kPrefix))
            out << family;
    return out;
}

// Fails for a member never added or an empty family. The face takes the lowest weight of the
// rule's range, and a face already known with the same font, range and style is not stored twice.
bool EmbeddedFonts::alias(const Face& face, const std::string& entry) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(entry);
    if (it == m_entries.end() || face.family.empty())
        return false;
    Registered font = it->second;
    font.weight = face.weightMin;
    font.italic = face.italic;
    auto& faces = m_faces[QString::fromUtf8(face.family.data(), static_cast<qsizetype>(face.family.size())).toLower()];
    for (const auto& known : faces)
        if (known.second.name == font.name && known.first == std::make_pair(face.weightMin, face.weightMax) &&
            known.second.italic == font.italic)
            return true;
    faces.push_back({{face.weightMin, face.weightMax}, font});
    return true;
}

// A style mismatch costs 10000, more than any weight distance, so style is settled first and
// weight second; on a tie the earlier face wins, and an empty list gives null.
const EmbeddedFonts::Registered* EmbeddedFonts::best(
    const std::vector<std::pair<std::pair<int, int>, Registered>>& faces, int weight, bool italic) {
    const Registered* found = nullptr;
    int score = 0;
    for (const auto& face : faces) {
        const int s = (face.second.italic == italic ? 0 : 10000) + weightDistance(face.first.first, face.first.second, weight);
        if (!found || s < score) {
            found = &face.second;
            score = s;
        }
    }
    return found;
}

// A family with @font-face rules is looked up there, never among the files' own names; unknown
// families pass through unchanged. Names already in the output are skipped regardless of case, so
// two families that map to one font leave a single name.
QStringList EmbeddedFonts::apply(const QStringList& families, int weight, bool italic) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_faces.empty() && m_ownNames.empty())
        return families;
    QStringList out;
    for (const QString& family : families) {
        const QString key = family.toLower();
        const Registered* font = nullptr;
        auto it = m_faces.find(key);
        if (it != m_faces.end())
            font = best(it->second, weight, italic);
        else if ((it = m_ownNames.find(key)) != m_ownNames.end())
            font = best(it->second, weight, italic);
        const QString& name = font ? font->name : family;
        if (!out.contains(name, Qt::CaseInsensitive))
            out.push_back(name);
    }
    return out;
}

// Comments go first so that a commented-out rule is not read. A block ends at its first '}'; a
// rule with no '{' ends the scan, and a rule lacking a family or any url() source is skipped.
std::vector<EmbeddedFonts::Face> EmbeddedFonts::fontFaces(const std::string& text) {
    std::vector<Face> faces;
    const std::string css = withoutComments(text);
    const std::string lower = str2lower(css);
    for (size_t at = lower.find("@font-face"); at != std::string::npos; at = lower.find("@font-face", at + 1)) {
        const size_t open = css.find('{', at);
        if (open == std::string::npos)
            break;
        const size_t close = css.find('}', open);
        const std::string block = css.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        Face face;
        face.family = unquote(declaration(block, "font-family"));
        const std::string src = declaration(block, "src");
        const std::string srcLower = str2lower(src);
        for (size_t url = srcLower.find("url("); url != std::string::npos; url = srcLower.find("url(", url + 4)) {
            const size_t end = src.find(')', url + 4);
            if (end == std::string::npos)
                break;
            const std::string ref = unquote(src.substr(url + 4, end - url - 4));
            if (!ref.empty())
                face.sources.push_back(ref);
        }
        if (face.family.empty() || face.sources.empty())
            continue;
        // "300 700" gives 300 to 700, "bold" gives 700 to 700, "700 300" is swapped into 300 to
        // 700, and a missing descriptor keeps 400.
        std::string weight = str2lower(declaration(block, "font-weight"));
        weight = trim(weight);
        if (!weight.empty()) {
            const size_t space = weight.find_first_of(" \t");
            face.weightMin = weightOf(weight.substr(0, space), 400);
            face.weightMax = space == std::string::npos ? face.weightMin : weightOf(unquote(weight.substr(space)), face.weightMin);
            if (face.weightMax < face.weightMin)
                std::swap(face.weightMin, face.weightMax);
        }
        std::string style = str2lower(declaration(block, "font-style"));
        style = trim(style);
        // Any value starting with "italic" or "oblique" counts, so "oblique 10deg" is italic.
        face.italic = style.compare(0, 6, "italic") == 0 || style.compare(0, 7, "oblique") == 0;
        faces.push_back(std::move(face));
    }
    return faces;
}

} // namespace tf
