// The smallest Qt Widgets program with a window: the reference start-up
// time for bench_startup, linked against Qt Widgets alone.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare empty window"));
    window.resize(800, 600);
    window.show();
    return app.exec();
}
