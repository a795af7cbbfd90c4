/*
 * Keeps the application object and a single main window in a private Impl; the window is made by
 * the first ShowMainWindow and reused by later ones.
 */
#include "platform/widgets/VxApplicationShell.h"

#include <QApplication>
#include <QMainWindow>
#include <QString>

struct VxApplicationShell::Impl
{
    Impl(int& argc, char** argv) : application(argc, argv) {}
    // Declared before the window, so it is constructed first and destroyed last.
    QApplication application;
    std::unique_ptr<QMainWindow> window;
};

VxApplicationShell::VxApplicationShell(int& argc, char** argv, const std::string& applicationName)
    : m_impl(std::make_unique<Impl>(argc, argv))
{
    QApplication::setApplicationName(QString::fromStdString(applicationName));
}

// The window goes before the application object it belongs to.
VxApplicationShell::~VxApplicationShell()
{
    m_impl->window.reset();
}

void VxApplicationShell::ShowMainWindow(const std::string& title, int width, int height)
{
    // A second call changes the title and size of the same window.
    if (!m_impl->window)
        m_impl->window = std::make_unique<QMainWindow>();
    m_impl->window->setWindowTitle(QString::fromStdString(title));
    m_impl->window->resize(width, height);
    m_impl->window->show();
}

int VxApplicationShell::Run()
{
    return QApplication::exec();
}
