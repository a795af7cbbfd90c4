#include "foundation/VxCleanupManager.h"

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
    int result = app.exec();
    // Process-wide services (the background request thread first of all) end here, while
    // the application object still exists, rather than during static destruction.
    try
    {
        VxCleanupManager::GetInstance().RunRequests();
    }
    catch (...)
    {
        result = 1;
    }
    return result;
}
