#include "app_setup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QProxyStyle>
#include <QStyleOption>
#include <QTranslator>

#include "controls.h"

namespace ui {

void use_real_screen_dpi()
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}

void install_chinese_translation(QCoreApplication& app)
{
    static QTranslator* translator = nullptr;
    if (translator)
        return;
    translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (translator->load(QStringLiteral("qtbase_zh_CN"), folder))
        QCoreApplication::installTranslator(translator);
}

void install_font_substitutions()
{
    // The windows name the faces of the original desktop; these are the
    // closest installed faces, with WenQuanYi Micro Hei last so that every
    // Chinese character has a glyph.
    const QStringList cjk = {QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Serif CJK SC"),
                             QStringLiteral("WenQuanYi Micro Hei")};
    QFont::insertSubstitutions(QStringLiteral("宋体"), cjk);
    QFont::insertSubstitutions(QStringLiteral("SimSun"), cjk);
    QFont::insertSubstitutions(QStringLiteral("微软雅黑"), {QStringLiteral("WenQuanYi Micro Hei")});
    QFont::insertSubstitutions(QStringLiteral("Microsoft YaHei"), {QStringLiteral("WenQuanYi Micro Hei")});
    QFont::insertSubstitutions(QStringLiteral("Consolas"),
                               {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("WenQuanYi Micro Hei Mono")});
}

namespace {

// The toolkit's style sizes a menu item a little narrower than it draws it
// at large font sizes, and then cuts the middle of the text ("复制全…人信息").
// One character height more keeps every item whole.
class WholeMenuItemsStyle final : public QProxyStyle {
public:
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_MenuItem && option)
            result.rwidth() += option->fontMetrics.height();
        return result;
    }
};

}  // namespace

void install_menu_style()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || dynamic_cast<WholeMenuItemsStyle*>(QApplication::style()))
        return;
    QApplication::setStyle(new WholeMenuItemsStyle);
}

void setup_application(QCoreApplication& app)
{
    install_chinese_translation(app);
    install_font_substitutions();
    install_menu_style();
    install_accessibility();
}

QFont font(const QString& face, int pixelHeight, bool bold)
{
    QFont f(face);
    f.setPixelSize(pixelHeight);
    f.setBold(bold);
    return f;
}

}  // namespace ui
