#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tf {

// The fonts the book open in a view carries. Each is registered with Qt under
// a name of the reader's own (FontFile), never under the family written in
// it, so that it cannot stand in for a font of the system or of another
// book; it stays registered for the process (once per file, by digest). A book's
// style sheets name its fonts through @font-face rules (any family name, with
// weight and style descriptors choosing among the faces of one family), and
// its pages may name a font by the family written in it.
// Loads add, layout reads, on any thread: every member takes the lock.
class EmbeddedFonts {
public:
    // One @font-face rule: its family, descriptors and the addresses of its sources.
    struct Face {
        std::string family;
        int weightMin = 400, weightMax = 400;
        bool italic = false;
        std::vector<std::string> sources;
    };

    // Registers a font's bytes for the book's member `entry`. The families
    // the file gives itself, empty when Qt cannot use it.
    QStringList add(const std::string& entry, const QByteArray& bytes);
    // Forgets the book's members and names (a new book opens); the fonts stay registered.
    void clear();

    // For an @font-face rule: the face of family `face.family` is the font in member `entry`.
    bool alias(const Face& face, const std::string& entry);
    // `families` with every family of the book replaced by the name its font
    // is registered under: the face that fits `weight` and `italic` best.
    QStringList apply(const QStringList& families, int weight = 400, bool italic = false) const;

    // The font families of the system, without those of books.
    static QStringList systemFamilies();

    // The @font-face rules of `css`.
    static std::vector<Face> fontFaces(const std::string& css);

private:
    struct Registered {
        QString name; // the name the font is registered under
        int weight = 400;
        bool italic = false;
    };
    // Of the faces under one family name, the one CSS font matching picks.
    static const Registered* best(const std::vector<std::pair<std::pair<int, int>, Registered>>& faces, int weight,
                                  bool italic);

    mutable std::mutex m_mutex;
    std::map<std::string, Registered> m_entries;
    // lower-case family -> faces ((weight range), font): @font-face rules first, then the files' own names.
    std::map<QString, std::vector<std::pair<std::pair<int, int>, Registered>>> m_faces;
    std::map<QString, std::vector<std::pair<std::pair<int, int>, Registered>>> m_ownNames;
};

} // namespace tf
