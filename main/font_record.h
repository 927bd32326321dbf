#pragma once
// A font record applied to a box as its default character format.
#include "globals.h"

class QWidget;

void apply_font_record(QWidget* box, const globals::FontRecord& record);
