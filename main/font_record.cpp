/*
 * Copies a font record onto a box: its face, its point size, and effect bits 1, 2, 4 and 8 as
 * bold, italic, underline and strike-out. The text colour goes into the palette unless the record
 * holds the automatic value; 0x000000FF, for instance, gives pure red.
 */
#include "font_record.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QWidget>

void apply_font_record(QWidget* box, const globals::FontRecord& record)
{
    QFont font(record.face);
    font.setPointSize(record.points);
    font.setBold(record.effects & 1);
    font.setItalic(record.effects & 2);
    font.setUnderline(record.effects & 4);
    font.setStrikeOut(record.effects & 8);
    box->setFont(font);
    if (record.colour != globals::FontRecord::kAutomaticColour) {
        QPalette pal = box->palette();
        // The record keeps the desktop's 0x00BBGGRR.
        pal.setColor(QPalette::Text, QColor(record.colour & 0xFF, (record.colour >> 8) & 0xFF,
                                            (record.colour >> 16) & 0xFF));
        box->setPalette(pal);
    }
}
