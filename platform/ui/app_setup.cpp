#include "app_setup.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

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

void setup_application(QCoreApplication& app)
{
    install_chinese_translation(app);
    install_font_substitutions();
}

QFont font(const QString& face, int pixelHeight, bool bold)
{
    QFont f(face);
    f.setPixelSize(pixelHeight);
    f.setBold(bold);
    return f;
}

}  // namespace ui
