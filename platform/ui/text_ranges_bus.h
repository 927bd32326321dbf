#pragma once
// The desktop's question for the pieces of a text inside a rectangle
// (GetBoundedRanges) gets an answer.

namespace ui {

// The toolkit's screen-reader bridge (Qt 6.4) answers that question with a
// list of text ranges whose type it never registered for the bus, so its
// answer is never sent and the screen reader waits until it gives up.  This
// registers that type, as the desktop's text interface lays a range out
// ("a(iisv)": start, end, text, a value).  Process-wide: for a program, not a
// library.  Safe to call more than once.
void let_text_ranges_be_answered();

}  // namespace ui
