#include "platform/ui/Application.h"

#include <QApplication>
#include <QGuiApplication>

#include <clocale>
#include <cstdlib>

namespace vlm::ui {

bool DisplayReachable() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

bool EnsureApplication() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        return true;
    if (QCoreApplication::instance() || !DisplayReachable())
        return false;
    // Qt keeps argc and argv for the application's life.
    static int argc = 1;
    static char name[] = "velmora";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv); // lives until the process ends
    // Qt takes the user's locale for the C library too: numbers are written and read with a point
    // whatever it is, as the stored settings, the SQL texts and the printed pages need.
    std::setlocale(LC_NUMERIC, "C");
    return true;
}

bool EnsureOffscreenApplication() {
    if (!QCoreApplication::instance())
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return EnsureApplication();
}

bool HasUser() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != "offscreen" && platform != "minimal";
}

} // namespace vlm::ui
