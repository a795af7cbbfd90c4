#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lenticular Composer"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Lenticular Composer"));
    window.resize(1024, 720);
    window.show();
    return app.exec();
}
