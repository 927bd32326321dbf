// The case view for test_line_paste, apart from the visit windows' headers.
#include <memory>

#include "case_view/case_view_window.h"

std::unique_ptr<QWidget> openCaseView()
{
    return std::make_unique<CaseViewWindow>();
}
