#include "platform/gldriver.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QString>

namespace {

struct Choice
{
    const char* variable;
    const char* platform;
    bool setHere;
};

// No integration of that name exists: the platform then makes plain windows of shared
// memory or of the X server.
Choice choices[] = {
    {"QT_XCB_GL_INTEGRATION", "xcb", false},
    {"QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "wayland", false},
};

QtMessageHandler g_previousHandler = nullptr;

// The Wayland platform says that it found no integration of that name, and which there
// are: true while the choice is settled, and nothing the user needs to read.
void withoutChoiceNotes(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg
        && (text.startsWith(QLatin1String("Failed to load client buffer integration"))
            || text.startsWith(QLatin1String("Available client buffer integrations"))))
        return;
    g_previousHandler(type, context, text);
}

} // namespace

void skipGlDriver()
{
    for (Choice& choice : choices) {
        if (qEnvironmentVariableIsSet(choice.variable))
            continue;
        qputenv(choice.variable, QByteArrayLiteral("none"));
        choice.setHere = true;
    }
}

void settleGlDriverChoice()
{
    for (Choice& choice : choices) {
        if (!choice.setHere)
            continue;
        choice.setHere = false;
        // The platform reads the variable once, when it is first asked about OpenGL; asked
        // now, it keeps that answer after the variable is gone.
        if (qApp && QGuiApplication::platformName() == QLatin1String(choice.platform)) {
            g_previousHandler = qInstallMessageHandler(withoutChoiceNotes);
            QOpenGLContext::supportsThreadedOpenGL();
            qInstallMessageHandler(g_previousHandler);
            g_previousHandler = nullptr;
        }
        qunsetenv(choice.variable);
    }
}
