#pragma once
// Which face draws which character of the report.  The report's own face
// carries all Chinese text and gives a correct PDF text layer, but some of
// its glyphs are present and empty (℃, some Roman numerals, the pinyin tone
// letters): the toolkit never falls back for those, and the paper shows a
// blank.  It also lacks the rare ideographs outside the Basic Multilingual
// Plane that some names are written with.  Such characters are drawn from
// another installed face that has ink for them.
#include <QList>
#include <QString>

namespace report {

// The face of every report text.
inline const QString kReportFace = QStringLiteral("WenQuanYi Micro Hei");

// A stretch of a text that another face must draw.
struct FaceRun {
    qsizetype start = 0;
    qsizetype length = 0;
    QString family;
};

// The stretches of text, in order, whose characters the report's face draws
// without ink and another installed face draws with ink.  Characters that no
// installed face can draw stay with the report's face.
QList<FaceRun> fallback_runs(const QString& text);

}  // namespace report
