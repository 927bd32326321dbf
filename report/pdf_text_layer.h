#pragma once
// The toolkit's PDF writer tells a reader which character a glyph stands for
// only for characters of the Basic Multilingual Plane.  The rare ideographs
// outside it (CJK Extension B and later, found in some names) would print
// but be missing from the PDF's text: from a search, a copy, a screen reader.
//
// This fills that gap.  Before anything else of the report is drawn, each
// such character is drawn once with its face, off the page, so that the
// writer numbers the face's glyphs 1, 2, 3, ... in a known order; the face's
// character map in the finished PDF is then given those numbers.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

class QPainter;

namespace report {

class SupplementaryText {
public:
    // Notes the characters outside the Basic Multilingual Plane that another
    // face than the report's draws, in order of first appearance.
    void add(const QString& text);
    bool isEmpty() const { return faces_.isEmpty(); }

    // To be called on the first page before anything else is drawn.
    void drawOffPage(QPainter& painter) const;

    // The PDF with the noted characters in the character maps of their
    // faces.  A PDF whose structure is not as expected is given back as it
    // was: the characters then still print, only without their text.
    QByteArray withCharacterMaps(const QByteArray& pdf) const;

private:
    struct Face {
        QByteArray postscriptName;
        QList<quint32> glyphs;      // in the order drawn: numbered 1, 2, ...
        QList<char32_t> characters; // the character of each glyph
    };
    QMap<QString, Face> faces_;  // by family
};

}  // namespace report
