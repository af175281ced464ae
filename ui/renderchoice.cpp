/*
 * Decides whether the Qt Quick view draws with the software renderer, setting that graphics API
 * when it does. A backend the user chose in the environment wins, then a Linux machine without a
 * GPU render node, then the renderer name a throwaway OpenGL context reports, matched against
 * known software rasterizers.
 */
#include "ui/renderchoice.h"

#include "core/base/logging.h"

#include <QByteArray>
#include <QDir>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

bool isSoftwareGlRenderer(const QByteArray &renderer)
{
    const QByteArray r = renderer.toLower();
    // Matched as lower-cased substrings: "llvmpipe (LLVM 15.0, 256 bits)" contains "llvmpipe", so
    // it is taken as software.
    for (const char *name : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "microsoft basic render"}) {
        if (r.contains(name))
            return true;
    }
    return false;
}

namespace {
// Without a DRM render node there is no GPU to draw with: the answer needs no OpenGL
// context, whose software rasterizer alone would map tens of megabytes.
bool linuxWithoutGpu()
{
#ifdef Q_OS_LINUX
    return QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty();
#else
    return false;
#endif
}
}

bool preferSoftwareQuickWithoutGpu()
{
    // A backend named by the user is left as it stands: false, and no graphics API is set here.
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return false;
    if (linuxWithoutGpu()) {
        qCInfo(lcUi) << "no GPU render node - the view uses the software renderer";
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return true;
    }
    QByteArray renderer;
    {
        QOpenGLContext context;
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        if (context.create() && surface.isValid() && context.makeCurrent(&surface)) {
            renderer = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
            context.doneCurrent();
        }
    }
    // An empty name, from a context that could not be made current, also counts as software.
    const bool software = renderer.isEmpty() || isSoftwareGlRenderer(renderer);
    qCInfo(lcUi) << "OpenGL renderer" << (renderer.isEmpty() ? QByteArray("none") : renderer)
                 << (software ? "- the view uses the software renderer" : "- the view uses OpenGL");
    if (software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return software;
}
