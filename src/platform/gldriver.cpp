#include "platform/gldriver.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QString>

namespace {

const char kVariable[] = "QT_XCB_GL_INTEGRATION";
bool setHere = false;

} // namespace

void skipGlDriverOnX11()
{
    if (qEnvironmentVariableIsSet(kVariable))
        return;
    qputenv(kVariable, QByteArrayLiteral("none"));
    setHere = true;
}

void settleGlDriverChoice()
{
    if (!setHere)
        return;
    setHere = false;
    // The X11 platform reads the variable once, when it is first asked about OpenGL; asked
    // now, it keeps that answer after the variable is gone.
    if (qApp && QGuiApplication::platformName() == QLatin1String("xcb"))
        QOpenGLContext::supportsThreadedOpenGL();
    qunsetenv(kVariable);
}
