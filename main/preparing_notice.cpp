#include "preparing_notice.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

#include "globals.h"
#include "ui/controls.h"
#include "ui/progress_reports.h"
#include "ui/screen_reader.h"

const char* const kPreparingNoticeText = "正在准备病例数据，请稍候…";
const char* const kPreparingNoticeTitle = "正在准备病例数据";

PreparingNotice::PreparingNotice()
{
    // Read as a window of its own, as the program's other windows are.
    ui::install_accessibility();
    const QString text = QString::fromUtf8(kPreparingNoticeText);
    setObjectName(QStringLiteral("窗口_准备数据"));
    setWindowTitle(QString::fromUtf8(kPreparingNoticeTitle));
    setAccessibleName(QString::fromUtf8(kPreparingNoticeTitle));
    setAttribute(Qt::WA_DeleteOnClose, false);
    // As large as the program's other windows draw their text.
    const int dpi = globals::state().screen_dpi > 0 ? globals::state().screen_dpi : 96;
    const auto scaled = [dpi](int pixels) { return pixels * dpi / 96; };

    text_ = new QLabel(text, this);
    text_->setObjectName(QStringLiteral("准备提示"));
    text_->setFont(ui::control_font(QStringLiteral("微软雅黑"), scaled(28), false));
    text_->setAlignment(Qt::AlignCenter);

    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("准备进度"));
    bar_->setFont(ui::control_font(QStringLiteral("微软雅黑"), scaled(24), false));
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setFormat(QStringLiteral("%p%"));
    bar_->setAlignment(Qt::AlignCenter);
    // The bar holds the focus, so that a screen reader reads the text with
    // the share done when the window comes up and the share as it grows.
    bar_->setFocusPolicy(Qt::StrongFocus);
    bar_->setAccessibleName(text);
    bar_->setAccessibleDescription(QStringLiteral("准备完成后将自动打开主界面。"));
    // Its share is heard as the quarters below, not as a report of every
    // step, which a screen reader falls behind on.
    ui::tell_progress_by_notices_only(bar_);
    text_->setBuddy(bar_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(scaled(32), scaled(24), scaled(32), scaled(24));
    layout->setSpacing(scaled(16));
    layout->addWidget(text_);
    layout->addWidget(bar_);
    setFixedSize(scaled(640), scaled(200));
    ui::fix_size_and_centre(this);
    setFocusProxy(bar_);
    bar_->setFocus();
}

void PreparingNotice::set_percent(int percent)
{
    percent = std::clamp(percent, 0, 100);
    const int quarterBefore = bar_->value() / 25;
    bar_->setValue(percent);
    // Each quarter done is said, so that the doctor hears the work go on
    // (the bar's own reports of its steps are held back).  The whole is not
    // said: the main window follows at once.
    if (percent / 25 > quarterBefore && percent < 100)
        ui::say(this, QStringLiteral("已完成%1%").arg(percent));
}

int PreparingNotice::percent() const
{
    return bar_->value();
}

void PreparingNotice::closeEvent(QCloseEvent* event)
{
    event->ignore();
}
