#include "app_setup.h"

#include <QAction>
#include <QApplication>
#include <QChildEvent>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>
#include <QTranslator>

#include <utility>

#include "controls.h"

namespace ui {

void use_real_screen_dpi()
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}

namespace {

bool loadChineseTranslation(QTranslator& translator)
{
    return translator.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

// The windows name the faces of the original desktop; these are the closest
// installed faces, with WenQuanYi Micro Hei last so that every Chinese
// character has a glyph.  Made on each call: a library holds no static
// object that its unloading would destroy under a window still open.
QList<std::pair<QString, QStringList>> standIns()
{
    const QStringList cjk = {QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Serif CJK SC"),
                             QStringLiteral("WenQuanYi Micro Hei")};
    return {
        {QStringLiteral("宋体"), cjk},
        {QStringLiteral("SimSun"), cjk},
        {QStringLiteral("微软雅黑"), {QStringLiteral("WenQuanYi Micro Hei")}},
        {QStringLiteral("Microsoft YaHei"), {QStringLiteral("WenQuanYi Micro Hei")}},
        {QStringLiteral("Consolas"), {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("WenQuanYi Micro Hei Mono")}},
    };
}

}  // namespace

void install_chinese_translation(QCoreApplication& app)
{
    static QTranslator* translator = nullptr;
    if (translator)
        return;
    translator = new QTranslator(&app);
    if (loadChineseTranslation(*translator))
        QCoreApplication::installTranslator(translator);
}

void install_font_substitutions()
{
    for (const auto& [face, installed] : standIns())
        QFont::insertSubstitutions(face, installed);
}

QFont font_of_face(const QString& face)
{
    QStringList families{face};
    for (const auto& [named, installed] : standIns())
        if (named.compare(face, Qt::CaseInsensitive) == 0)
            families += installed;
    QFont f;
    f.setFamilies(families);
    return f;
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

std::unique_ptr<QStyle> make_program_style()
{
    return std::make_unique<WholeMenuItemsStyle>();
}

namespace {

// Follows a library's window: every widget made in it is watched from its
// making on and gets the style when it is first polished, before it is
// shown; a menu's items made by the toolkit (a box's edit menu) get the
// texts a program's translation gives them.
class ProgramLook final : public QObject {
public:
    ProgramLook(QWidget* window, QStyle* style)
        : QObject(window)
        , style_(style)
    {
        translated_ = loadChineseTranslation(translator_);
        follow(window);
        adopt(window);
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            follow(widget);
            adopt(widget);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        (void)watched;
        if (event->type() == QEvent::ChildAdded) {
            // Still being made: only watched now, given the style once polished.
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child->isWidgetType())
                follow(child);
        } else if (event->type() == QEvent::ChildPolished) {
            if (auto* widget = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
                adopt(widget);
        }
        return false;
    }

private:
    void follow(QObject* object) { object->installEventFilter(this); }

    void adopt(QWidget* widget)
    {
        if (!widget->property(kAdopted).toBool()) {
            widget->setProperty(kAdopted, true);
            widget->setStyle(style_);
        }
        if (auto* menu = qobject_cast<QMenu*>(widget))
            translate(menu);
    }

    // "&Undo\tCtrl+Z" -> "撤消(&U)\tCtrl+Z": the text before the tab as the
    // toolkit's translation gives it, the keys after it as they are.
    void translate(QMenu* menu)
    {
        if (!translated_)
            return;
        for (QAction* action : menu->actions()) {
            const QString text = action->text();
            const qsizetype tab = text.indexOf(QLatin1Char('\t'));
            const QString source = tab < 0 ? text : text.left(tab);
            for (const char* context : {"QLineEdit", "QWidgetTextControl", "QAbstractSpinBox"}) {
                const QString translation = translator_.translate(context, source.toUtf8().constData());
                if (!translation.isEmpty()) {
                    action->setText(tab < 0 ? translation : translation + text.mid(tab));
                    break;
                }
            }
        }
    }

    static constexpr const char* kAdopted = "qm_program_look";
    QPointer<QStyle> style_;
    QTranslator translator_;
    bool translated_ = false;
};

}  // namespace

void use_program_look(QWidget* window, QStyle* style)
{
    new ProgramLook(window, style);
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
    QFont f = font_of_face(face);
    f.setPixelSize(pixelHeight);
    f.setBold(bold);
    return f;
}

}  // namespace ui
