/*
 * Loads the program's and the toolkit's Chinese catalogues from resources when lang is "0".
 * ChineseTranslatorScope installs them application-wide for its lifetime and removes them when
 * destroyed. ThreadTranslator loads only the program's catalogue into its own object and looks
 * texts up directly.
 */
#include "core/base/translation.h"

#include "core/base/logging.h"

#include <QCoreApplication>

namespace {
const QString kProgramCatalogue = QStringLiteral(":/zh.qm");
const QString kToolkitCatalogue = QStringLiteral(":/qt_zh_CN.qm");

std::unique_ptr<QTranslator> installCatalogue(const QString &path)
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(path)) {
        qCWarning(lcCore) << "cannot load translation" << path;
        // A null result tells the destructor there is nothing of this catalogue to remove.
        return nullptr;
    }
    QCoreApplication::installTranslator(translator.get());
    return translator;
}
}

ChineseTranslatorScope::ChineseTranslatorScope(const QString &lang)
{
    if (!isChineseLang(lang))
        return;
    m_program = installCatalogue(kProgramCatalogue);
    m_toolkit = installCatalogue(kToolkitCatalogue);
}

ChineseTranslatorScope::~ChineseTranslatorScope()
{
    // A catalogue that failed to load is null and skipped here.
    if (m_toolkit)
        QCoreApplication::removeTranslator(m_toolkit.get());
    if (m_program)
        QCoreApplication::removeTranslator(m_program.get());
}

ThreadTranslator::ThreadTranslator(const QString &lang)
{
    if (isChineseLang(lang))
        m_loaded = m_program.load(kProgramCatalogue);
}

QString ThreadTranslator::translate(const char *context, const char *source) const
{
    if (m_loaded) {
        const QString t = m_program.translate(context, source);
        // An empty lookup means the catalogue lacks the source, so the source itself is returned.
        if (!t.isEmpty())
            return t;
    }
    return QString::fromUtf8(source);
}
